#include "board/timed_page_io.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace korvant::board {

// What one call shares with its thread. The thread holds it until the call
// returns, however long after the caller gave up.
struct TimedPageIo::Pending {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

namespace {

template <typename Result> struct Slot {
    std::optional<Result> value;
};

} // namespace

TimedPageIo::TimedPageIo(std::chrono::milliseconds limit, std::shared_ptr<PageIo> inner)
    : limit_(limit), inner_(inner ? std::move(inner) : std::make_shared<PageIo>()) {}

bool TimedPageIo::answering() const {
    if (!stuck_)
        return true;
    std::lock_guard<std::mutex> guard(stuck_->mutex);
    return stuck_->done;
}

// Runs `call(inner)` on its own thread; true with its result in `out` when it
// came back within the limit.
template <typename Result, typename Call> bool TimedPageIo::run(Call call, Result& out) {
    if (!answering())
        return false;
    stuck_.reset();
    auto pending = std::make_shared<Pending>();
    auto slot = std::make_shared<Slot<Result>>();
    std::thread([pending, slot, inner = inner_, call = std::move(call)]() mutable {
        Result result = call(*inner);
        std::lock_guard<std::mutex> guard(pending->mutex);
        slot->value = std::move(result);
        pending->done = true;
        pending->finished.notify_all();
    }).detach();
    std::unique_lock<std::mutex> guard(pending->mutex);
    if (!pending->finished.wait_for(guard, limit_, [&] { return pending->done; })) {
        stuck_ = pending;
        return false;
    }
    out = std::move(*slot->value);
    return true;
}

// A call that fills one out-value: on no answer the value is the empty one.
template <typename Out>
platform::IoError TimedPageIo::ask(const std::filesystem::path& file,
                                   platform::IoError (PageIo::*call)(const std::filesystem::path&, Out&), Out& out) {
    using Result = std::pair<platform::IoError, Out>;
    Result result;
    if (!run([file, call](PageIo& io) {
                Result r;
                r.first = (io.*call)(file, r.second);
                return r;
            },
             result)) {
        out = Out{};
        return noAnswer();
    }
    out = std::move(result.second);
    return result.first;
}

platform::IoError TimedPageIo::stamp(const std::filesystem::path& file, platform::FileStamp& out) {
    return ask(file, &PageIo::stamp, out);
}

platform::IoError TimedPageIo::read(const std::filesystem::path& file, platform::SharedRead& out) {
    return ask(file, &PageIo::read, out);
}

platform::IoError TimedPageIo::peek(const std::filesystem::path& file, std::string& out) {
    return ask(file, &PageIo::peek, out);
}

platform::IoError TimedPageIo::backup(const std::filesystem::path& page, const std::filesystem::path& backup) {
    platform::IoError result;
    if (!run([page, backup](PageIo& io) { return io.backup(page, backup); }, result))
        return noAnswer();
    return result;
}

platform::IoError TimedPageIo::lock(const std::filesystem::path& file, bool create, platform::EditLock& lock) {
    // The lock is taken into the thread's own object: handed over when in
    // time, closed with it (released) when the caller has given up.
    using Result = std::pair<platform::IoError, std::shared_ptr<platform::EditLock>>;
    Result result;
    if (!run([file, create](PageIo& io) {
                Result r{platform::IoError{}, std::make_shared<platform::EditLock>()};
                r.first = io.lock(file, create, *r.second);
                return r;
            },
             result))
        return noAnswer();
    lock = std::move(*result.second);
    return result.first;
}

bool TimedPageIo::directoryReachable(const std::filesystem::path& file) {
    bool reachable = false;
    return run([file](PageIo& io) { return io.directoryReachable(file); }, reachable) && reachable;
}

bool TimedPageIo::directoryIdentity(const std::filesystem::path& file, std::pair<std::uint64_t, std::uint64_t>& out) {
    using Found = std::pair<bool, std::pair<std::uint64_t, std::uint64_t>>;
    Found found{false, {}};
    if (!run([file](PageIo& io) {
                Found f{false, {}};
                f.first = io.directoryIdentity(file, f.second);
                return f;
            },
             found) ||
        !found.first)
        return false;
    out = found.second;
    return true;
}

} // namespace korvant::board
