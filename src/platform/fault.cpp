#include "platform/fault.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/files.h"

namespace korvant::platform {
namespace {
std::mutex faultMutex;
std::shared_ptr<const FaultInjector> faultInjector;
std::atomic<bool> faultInjectorSet{false};
} // namespace

void setFaultInjector(FaultInjector injector) {
    std::lock_guard lock(faultMutex);
    faultInjector = injector ? std::make_shared<const FaultInjector>(std::move(injector)) : nullptr;
    faultInjectorSet.store(faultInjector != nullptr);
}

namespace detail {
int injectedFault(std::string_view operation) {
    if (!faultInjectorSet.load(std::memory_order_relaxed))
        return 0; // the program: no lock, no copy
    std::shared_ptr<const FaultInjector> injector;
    {
        std::lock_guard lock(faultMutex);
        injector = faultInjector;
    }
    // Called without the mutex: an injector may itself write files (a test
    // that lets another copy save at exactly this moment).
    return injector ? (*injector)(operation) : 0;
}
} // namespace detail
} // namespace korvant::platform
