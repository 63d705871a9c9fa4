#pragma once
// Internal: the fault injection seam of files.h, shared by the platform's
// write paths. Returns the errno an injected fault asks for, 0 for none.

#include <string_view>

namespace korvant::platform::detail {

int injectedFault(std::string_view operation);

} // namespace korvant::platform::detail
