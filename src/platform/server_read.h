#pragma once
// Reading a locked page as the file server holds it.
//
// A client of a network or FUSE share may answer a read, and even a stat
// that asks to be synchronised, from its own caches: a same-size save made
// from another machine a moment ago then looks as if it never happened, and
// a copy that compares "what I loaded" with that cached view saves over it.
// Under the edit lock the server's bytes are the only ones worth comparing.

#include "platform/files.h"

#include <string>

namespace korvant::platform {

// Reads the whole file through the held lock's descriptor past the client's
// caches: first a call the client must forward to the server and after which
// it drops what it keeps for the file (an allocation that keeps the size, so
// no byte changes), then a direct read that bypasses the page cache. Where
// the file system has neither, it is a plain read through the lock.
//
// The allocation leaves a new modification time, as taking the lock for an
// edit does anyway; call it after the stamp was compared, before the touch.
IoError readFromServer(EditLock& lock, std::string& out);

} // namespace korvant::platform
