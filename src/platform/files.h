#pragma once
// File services of the board: the page file's edit lock and shared reads,
// stamps, the backup copy, whole-file replacement, directories.
//
// The edit lock is an exclusive OFD lock (fcntl F_OFD_SETLK) on the page file
// opened read-write without truncation; readers take a shared OFD lock on
// their own descriptor. Nothing waits: a conflict is an immediate refusal.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace korvant::platform {

// No board file (a page is about 5 KB) or settings file comes near this; a
// larger one is refused unread rather than filling memory.
inline constexpr std::size_t kMaxBoardFileBytes = 1024 * 1024;

// Last-modified time at the file system's full precision, plus the size.
// A default-constructed stamp is "none" and differs from every real one.
struct FileStamp {
    bool present = false;
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    std::uint64_t size = 0;

    static FileStamp none() { return {}; }
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

enum class IoErrorKind {
    none,    // success
    busy,    // another holder: EAGAIN, EACCES (lock conflict), EBUSY (an SMB sharing violation), ETXTBSY
    missing, // ENOENT
    damaged, // EUCLEAN: a page file empty or cut short by an interrupted save; never edited over
    other,   // permission, read-only, full disk, I/O, a symbolic link, ...
};

struct IoError {
    IoErrorKind kind = IoErrorKind::none;
    int code = 0;          // errno, 0 when none
    std::string operation; // what failed: "open", "lock", "write", "fsync", ...

    bool ok() const { return kind == IoErrorKind::none; }
    bool busy() const { return kind == IoErrorKind::busy; }
    std::string describe() const; // "<operation>: <strerror>", empty when ok
    static IoError fromErrno(int code, std::string operation);
};

// The stamp of a path without opening it: statx with AT_STATX_FORCE_SYNC, so
// NFS and SMB ask the server. Never conflicts with a lock.
IoError readStamp(const std::filesystem::path& file, FileStamp& stamp);

// Every open of a board or settings file here refuses a symbolic link and
// anything but a regular file without blocking (a pipe or device under the
// name), and every read stops at kMaxBoardFileBytes (EFBIG). A file about to
// be written in place must have one name only (EMLINK otherwise).

// Reads a whole file as a reader: opened for reading and writing where the
// member may write (read-only otherwise; nothing is written and no date
// changes), a shared OFD lock (refused at once while another copy holds the
// edit lock), the stamp taken from the descriptor while the lock is held, so
// it belongs to exactly these bytes; closed at once.
struct SharedRead {
    std::string bytes;
    FileStamp stamp;
};
IoError readShared(const std::filesystem::path& file, SharedRead& out);

// The edit lock on one page file. Movable, not copyable; the destructor
// closes the descriptor (which releases the lock) without writing.
class EditLock {
public:
    EditLock() = default;
    EditLock(EditLock&& other) noexcept;
    EditLock& operator=(EditLock&& other) noexcept;
    EditLock(const EditLock&) = delete;
    EditLock& operator=(const EditLock&) = delete;
    ~EditLock();

    // Opens read-write with O_CLOEXEC | O_NOFOLLOW, never truncating (created
    // only when `create` and missing, then with the directory's read and
    // write bits and group), takes the exclusive OFD lock without waiting,
    // and checks that the descriptor is still the path's file (st_dev,
    // st_ino). On failure nothing is held and the file is untouched.
    static IoError acquire(const std::filesystem::path& file, bool create, EditLock& out);

    bool held() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }
    bool created() const { return created_; } // made by this acquire

    IoError stamp(FileStamp& out) const;   // from the locked descriptor
    IoError touch();                       // a new modification time: other copies see a new stamp
    IoError readAll(std::string& out);     // through the locked descriptor

    // Replaces the whole content through the locked descriptor: reserves the
    // new size first where the file system can (so a full disk fails before a
    // byte changes), ftruncate, pwrite until complete, fsync when `sync`.
    IoError replaceContents(std::string_view bytes, bool sync = true);

    // Closes the descriptor, releasing the lock; reports a failed close.
    IoError release();

private:
    IoError keepNewer();

    int fd_ = -1;
    std::filesystem::path path_;
    bool created_ = false;
    // The newest modification time this lock has seen on the file. Every
    // change made under the lock leaves a strictly newer one, even where the
    // kernel keeps file times only to its timer tick: otherwise two saves of
    // the same size within one tick would look like one to the other copies.
    std::int64_t floorSeconds_ = 0;
    std::uint32_t floorNanoseconds_ = 0;
};

// Writes `bytes` over `to` under its own exclusive lock, never through a
// symbolic link, flushed.
IoError writeFileLocked(const std::filesystem::path& to, std::string_view bytes);

// Replaces `to` whole with `bytes` by a temporary file renamed over it, so a
// failure (a full disk) leaves the old file whole. The old file's own
// exclusive lock is held meanwhile, as older copies lock it to write it in
// place. The new file takes the mode and group of the file `like` (when
// empty: of the old file, or the directory's for a new one). Where
// the folder forbids replacing another member's file (the sticky bit) it is
// rewritten in place under that lock, after a check for room.
IoError replaceFileWhole(const std::filesystem::path& to, std::string_view bytes,
                         const std::filesystem::path& like = {});

// Copies `from` over `to` (the page backup): reads `from` as a reader, then
// replaceFileWhole.
IoError copyFileLocked(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes `bytes` as a new file under `file`'s name (an old one is removed
// first, so nothing is written through a link planted there), with the mode
// and group of the file `like`, flushed with its directory entry. Where the
// folder forbids removing the old one it is rewritten in place.
IoError writeFresh(const std::filesystem::path& file, std::string_view bytes, const std::filesystem::path& like);

// Removes `file` (missing is fine); where that is not allowed, empties it.
IoError discardFile(const std::filesystem::path& file);

// Reads a whole file without a lock, with the checks above.
IoError readUnlocked(const std::filesystem::path& file, std::string& out);

// Replaces a whole file safely: a temporary file in the same directory,
// flushed, renamed over; keeps the old file's permission bits. Used for
// GROUPS.DAT, KORVANT.INI and Control.INI, never for page files.
IoError writeFileAtomic(const std::filesystem::path& file, std::string_view bytes);

// Reads a whole small file plainly (no lock); for GROUPS.DAT and settings.
IoError readWholeFile(const std::filesystem::path& file, std::string& out);

// True when the directory can be listed (an empty directory counts).
bool canListDirectory(const std::filesystem::path& dir);

// $HOME when absolute, else the password database's home (empty when none).
std::filesystem::path homeDirectory();
// $XDG_CONFIG_HOME/korvant, else ~/.config/korvant (not created here).
std::filesystem::path settingsDirectory();
// $XDG_CACHE_HOME/korvant, else ~/.cache/korvant (not created here).
std::filesystem::path cacheDirectory();
// The directory of the running executable.
std::filesystem::path programDirectory();

// Test seam: called before each write-side system call of this file ("fallocate",
// "ftruncate", "write", "fsync", "close", "rename"), before each OFD lock
// ("lock") and before each open of a board file ("open"); returning an errno makes that call fail with it. Empty in the program.
using FaultInjector = std::function<int(std::string_view operation)>;
void setFaultInjector(FaultInjector injector);

} // namespace korvant::platform
