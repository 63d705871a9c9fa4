#pragma once
// Page file calls with a time limit, so that a share that stops answering
// (a hard NFS mount whose server is away, a FUSE server that hangs) never
// holds up the caller's thread for longer than that.
//
// Each call runs on a thread of its own and the caller waits at most the
// limit. A call that does not come back in time is left to finish by
// itself; until it has, every further call fails at once, so a hung share
// costs the caller one wait, not one per call. A failed call says
// ETIMEDOUT, operation "no answer": the share is out of reach, and a change
// waits for it. A lock that the stuck call takes after all is released by
// that thread, never handed to a caller who has given up on it.

#include "board/page_session.h"

#include <chrono>
#include <memory>

namespace korvant::board {

class TimedPageIo final : public PageIo {
public:
    explicit TimedPageIo(std::chrono::milliseconds limit, std::shared_ptr<PageIo> inner = nullptr);

    platform::IoError stamp(const std::filesystem::path& file, platform::FileStamp& out) override;
    platform::IoError read(const std::filesystem::path& file, platform::SharedRead& out) override;
    platform::IoError peek(const std::filesystem::path& file, std::string& out) override;
    platform::IoError backup(const std::filesystem::path& page, const std::filesystem::path& backup) override;
    platform::IoError lock(const std::filesystem::path& file, bool create, platform::EditLock& lock) override;
    bool directoryReachable(const std::filesystem::path& file) override;
    bool directoryIdentity(const std::filesystem::path& file, std::pair<std::uint64_t, std::uint64_t>& out) override;

    // False while a call that ran out of time is still stuck in the share.
    bool answering() const;

    static platform::IoError noAnswer() { return platform::IoError::fromErrno(ETIMEDOUT, "no answer"); }

private:
    struct Pending;
    template <typename Result, typename Call> bool run(Call call, Result& out);
    template <typename Out>
    platform::IoError ask(const std::filesystem::path& file,
                          platform::IoError (PageIo::*call)(const std::filesystem::path&, Out&), Out& out);

    std::chrono::milliseconds limit_;
    std::shared_ptr<PageIo> inner_;
    std::shared_ptr<Pending> stuck_; // the call still out, if any
};

} // namespace korvant::board
