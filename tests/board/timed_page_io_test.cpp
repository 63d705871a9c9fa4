/*
 * Checks a wrapper that puts a time limit on page file calls, so that a share that stops answering
 * cannot block its caller for good. HangingIo plays such a share: it does the real file work, but
 * first holds each call until the test lets it go. A test hangs the inner object, sees the call on
 * io_ fail with ETIMEDOUT, lets the share answer and waits until io_ notices. Only after that do
 * calls get through again.
 */
#include "board/timed_page_io.h"
#include "board_test_util.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace korvant::board {
namespace {

using namespace std::chrono_literals;

// A share whose calls hang while `hung` is set, the way every call blocks
// on a hard mount whose server is away, and go on when it is cleared.
class HangingIo final : public PageIo {
public:
    void hang() {
        std::lock_guard<std::mutex> guard(mutex_);
        hung_ = true;
    }
    void answer() {
        std::lock_guard<std::mutex> guard(mutex_);
        hung_ = false;
        changed_.notify_all();
    }
    platform::IoError stamp(const std::filesystem::path& file, platform::FileStamp& out) override {
        // The hold comes before the real call, so a call that its caller has given up on still
        // does its work once the share answers.
        wait();
        return PageIo::stamp(file, out);
    }
    platform::IoError read(const std::filesystem::path& file, platform::SharedRead& out) override {
        wait();
        return PageIo::read(file, out);
    }
    platform::IoError peek(const std::filesystem::path& file, std::string& out) override {
        wait();
        return PageIo::peek(file, out);
    }
    platform::IoError backup(const std::filesystem::path& page, const std::filesystem::path& backup) override {
        wait();
        return PageIo::backup(page, backup);
    }
    platform::IoError lock(const std::filesystem::path& file, bool create, platform::EditLock& lock) override {
        wait();
        return PageIo::lock(file, create, lock);
    }
    bool directoryReachable(const std::filesystem::path& file) override {
        wait();
        return PageIo::directoryReachable(file);
    }
    // Atomic, since a held call is counted on another thread than the test that reads the number.
    std::atomic<int> calls{0};

private:
    void wait() {
        // Counted before the hold, so that a call stuck in it shows in the number too.
        ++calls;
        std::unique_lock<std::mutex> guard(mutex_);
        changed_.wait(guard, [this] { return !hung_; });
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool hung_ = false;
};

class TimedPageIoTest : public ::testing::Test {
protected:
    void SetUp() override { test::writeFile(page_, "page bytes\r\n"); }
    void TearDown() override {
        inner_->answer(); // no thread of this test stays stuck
        // Waits at most 500 * 10 ms, five seconds, for the stuck call to come back.
        for (int i = 0; i < 500 && !io_.answering(); ++i)
            std::this_thread::sleep_for(10ms);
    }
    void waitForAnswer() {
        for (int i = 0; i < 500 && !io_.answering(); ++i)
            std::this_thread::sleep_for(10ms);
        // A failure here ends only this helper; the calling test goes on.
        ASSERT_TRUE(io_.answering());
    }

    test::TempDir dir_;
    std::filesystem::path page_ = dir_.path() / "GROUP01.DAT";
    std::shared_ptr<HangingIo> inner_ = std::make_shared<HangingIo>();
    // The limit of 50 ms is what each hung call costs the test. inner_ has to be declared first,
    // as it is passed in here.
    TimedPageIo io_{50ms, inner_};
};

// Each kind of call, in turn, as it fails when the share hangs.
struct Call {
    const char* name;
    // Each entry drops the data it gets and returns just the error, so that the tests can treat
    // all kinds of call alike.
    std::function<platform::IoError(PageIo&, const std::filesystem::path&)> run;
};
const Call kCalls[] = {
    {"stamp",
     [](PageIo& io, const std::filesystem::path& f) {
         platform::FileStamp s;
         return io.stamp(f, s);
     }},
    {"read",
     [](PageIo& io, const std::filesystem::path& f) {
         platform::SharedRead r;
         return io.read(f, r);
     }},
    {"peek",
     [](PageIo& io, const std::filesystem::path& f) {
         std::string s;
         return io.peek(f, s);
     }},
    {"backup",
     [](PageIo& io, const std::filesystem::path& f) {
         return io.backup(f, f.parent_path() / "GROUP01.BAK");
     }},
    {"lock",
     [](PageIo& io, const std::filesystem::path& f) {
         platform::EditLock l;
         return io.lock(f, false, l);
     }},
    {"directory",
     [](PageIo& io, const std::filesystem::path& f) {
         // This call can only say yes or no, so a no is turned into the time-out error that the
         // tests look for.
         return io.directoryReachable(f) ? platform::IoError{} : TimedPageIo::noAnswer();
     }},
};

TEST_F(TimedPageIoTest, AnsweringCallsGiveTheShareResults) {
    platform::FileStamp stamp;
    ASSERT_TRUE(io_.stamp(page_, stamp).ok());
    EXPECT_TRUE(stamp.present);
    // Ten characters of text plus CR LF.
    EXPECT_EQ(stamp.size, 12u);
    platform::SharedRead read;
    ASSERT_TRUE(io_.read(page_, read).ok());
    EXPECT_EQ(read.bytes, "page bytes\r\n");
    EXPECT_EQ(read.stamp, stamp);
    EXPECT_EQ(io_.stamp(dir_.path() / "missing", stamp).kind, platform::IoErrorKind::missing);
    // stamp still held the page's values from above; the failed call must reset them.
    EXPECT_FALSE(stamp.present);
    platform::EditLock lock;
    ASSERT_TRUE(io_.lock(page_, false, lock).ok());
    EXPECT_TRUE(lock.held());
    platform::EditLock other;
    EXPECT_TRUE(io_.lock(page_, false, other).busy());
    EXPECT_TRUE(io_.directoryReachable(page_));
}

TEST_F(TimedPageIoTest, AHungShareCostsOneWaitThenEveryCallFailsAtOnceUntilItAnswers) {
    for (const Call& call : kCalls) {
        SCOPED_TRACE(call.name);
        inner_->hang();
        const int before = inner_->calls;
        const platform::IoError first = call.run(io_, page_);
        EXPECT_EQ(first.code, ETIMEDOUT);
        EXPECT_FALSE(io_.answering());
        // Nothing more is sent into the hung share.
        for (const Call& other : kCalls)
            EXPECT_EQ(other.run(io_, page_).code, ETIMEDOUT) << other.name;
        // One more, from the first call alone: the six calls of the inner loop are refused before
        // they reach inner_.
        EXPECT_EQ(inner_->calls, before + 1);
        inner_->answer();
        // io_ learns of the answer only when the stuck call returns on its own thread, a little
        // after answer(), so a call made at once could still be refused.
        waitForAnswer();
        EXPECT_TRUE(call.run(io_, page_).ok());
    }
}

TEST_F(TimedPageIoTest, ALockTheHungCallTakesLateIsReleased) {
    inner_->hang();
    platform::EditLock lock;
    // The caller gives up here, but the stuck call goes on and takes the lock after answer(). With
    // nobody left to own that lock it has to be let go, or the page would stay locked.
    EXPECT_EQ(io_.lock(page_, false, lock).code, ETIMEDOUT);
    EXPECT_FALSE(lock.held());
    inner_->answer();
    waitForAnswer();
    platform::EditLock after;
    // Taken directly, not through io_, so success shows that the file itself is free.
    EXPECT_TRUE(platform::EditLock::acquire(page_, false, after).ok());
}

} // namespace
} // namespace korvant::board
