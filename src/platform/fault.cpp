#include "platform/fault.h"

#include <mutex>

#include "platform/files.h"

namespace korvant::platform {
namespace {
std::mutex faultMutex;
FaultInjector faultInjector;
} // namespace

void setFaultInjector(FaultInjector injector) {
    std::lock_guard lock(faultMutex);
    faultInjector = std::move(injector);
}

namespace detail {
int injectedFault(std::string_view operation) {
    std::lock_guard lock(faultMutex);
    return faultInjector ? faultInjector(operation) : 0;
}
} // namespace detail
} // namespace korvant::platform
