// The desktop session heard on private buses: logind's signals (with a
// pretend logind) and the screen saver's, each ending in a real save.

#include "app/app_fixture.h"
#include "app/desktop_session_widget.h"
#include "board/page_file.h"
#include "private_bus.h"

#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <poll.h>
#include <unistd.h>

namespace korvant::testing {
namespace {

// SetUp gives this row to the "Whereabouts" setting and savedPresence() reads it back, so both
// follow one number. Row 3 starts in on the sample page; the "行先3" checked below also belongs to
// it.
constexpr int kOwnRow = 3;
const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_37");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");

class DesktopSessionTest : public BoardTest {
protected:
    void SetUp() override {
        if (!systemBus.running() || !sessionBus.running())
            GTEST_FAIL() << "dbus-daemon did not start (the dbus-daemon package is in the test set-up)";
        writePage(1, samplePage());
        copy.ini("Option", "FollowSession", "1");
        copy.ini("Jump", "Group", "1");
        copy.ini("Jump", "Whereabouts", std::to_string(kOwnRow));
        // The page and the settings are written first, so that this load finds them.
        copy->onLoad();
        // A session id inherited from the shell running the tests would name a session the pretend
        // logind does not know; it answers only GetSessionByPID and Inhibit.
        unsetenv("XDG_SESSION_ID");
    }
    void TearDown() override {
        // Still -1 when no Inhibit call was answered, and then there is nothing to close.
        if (delayReadEnd >= 0)
            ::close(delayReadEnd);
    }
    // A logind that knows this process's session and hands out a delay
    // inhibitor: the write end of a pipe whose read end the test keeps.
    void playLogind() {
        logind = std::make_unique<FakeService>(systemBus, QStringLiteral("org.freedesktop.login1"));
        manager = &logind->serve(kLogindPath, [this](const QDBusMessage& call) {
            if (call.member() == QLatin1String("GetSessionByPID"))
                return call.createReply(QVariant::fromValue(QDBusObjectPath(kSessionPath)));
            if (call.member() == QLatin1String("Inhibit")) {
                int fds[2];
                if (::pipe(fds) != 0)
                    return call.createErrorReply(QDBusError::Failed, QStringLiteral("pipe"));
                delayReadEnd = fds[0];
                // QDBusUnixFileDescriptor duplicates the descriptor it is given, so the test's own
                // write end must be closed as well. Left open, it would keep the pipe from ever
                // reaching its end, and delayReleased() would time out.
                const QDBusMessage reply = call.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fds[1])));
                ::close(fds[1]);
                return reply;
            }
            return call.createErrorReply(QDBusError::UnknownMethod, call.member());
        });
    }
    // The caller holds the watch as a local, so it is destroyed before the fixture's presence and
    // buses.
    std::unique_ptr<app::DesktopSessionWatch> startWatch() {
        auto watch = std::make_unique<app::DesktopSessionWatch>(presence, sessionBus.connect(QStringLiteral("board")),
                                                                systemBus.connect(QStringLiteral("board")));
        watch->start();
        return watch;
    }
    // Read from the file on disk, not from the board's memory, so a match proves a save.
    std::string savedPresence() {
        return board::parsePageFile(readFile(page(1))).page.row(kOwnRow).Presence.text();
    }
    // Until the row shows `out`, then the ticks that save it.
    bool shownAndSaved(bool out) {
        // Signals arrive through the event loop, so the row is waited for before any tick.
        if (!waitFor([&] { return copy->rowIsOut(kOwnRow) == out; }))
            return false;
        copy.tick(3);
        return savedPresence() == (out ? "2" : "1");
    }
    // The board has closed its copy of the delay inhibitor.
    bool delayReleased() {
        return waitFor([&] {
            pollfd p{delayReadEnd, POLLIN, 0};
            char c;
            // While a write end is open and nothing is written, poll returns 0 and the read, which
            // would block, is skipped. Once the last write end closes, poll returns 1 and read
            // gives 0, the end of the pipe.
            return ::poll(&p, 1, 0) == 1 && ::read(delayReadEnd, &c, 1) == 0;
        });
    }

    // The buses are declared before the services on them, so they are destroyed after them.
    PrivateBus systemBus{QStringLiteral("system")};
    PrivateBus sessionBus{QStringLiteral("session")};
    std::unique_ptr<FakeService> logind;
    // Owned by logind, and set only once playLogind() has run.
    FakeObject* manager = nullptr;
    int delayReadEnd = -1;
    app::SessionPresence presence{copy.w()};
};

TEST_F(DesktopSessionTest, LogindsLockAndUnlockOfThisSessionAreSaved) {
    playLogind();
    board::BoardPage p = samplePage();
    p.row(kOwnRow).Presence = "2"; // left out by the last session, long ago
    writePage(1, p);
    // SetUp loaded the page with row 3 in. Without this second load the board would not show it
    // out, and the wait for "in" would pass before the watch had done anything.
    copy->LoadPage();
    auto watch = startWatch();
    EXPECT_TRUE(watch->followsLogind());
    EXPECT_TRUE(watch->holdsDelay());
    EXPECT_TRUE(shownAndSaved(false)) << "the board's start marks in";

    logind->emitSignal(kSessionPath, kSession, QStringLiteral("Lock"));
    EXPECT_TRUE(shownAndSaved(true));
    logind->emitSignal(kSessionPath, kSession, QStringLiteral("Unlock"));
    EXPECT_TRUE(shownAndSaved(false));

    // Another user's session locking is no business of this board.
    logind->emitSignal(QStringLiteral("/org/freedesktop/login1/session/_99"), kSession, QStringLiteral("Lock"));
    // A condition that is never true lets the full 300 ms pass, giving an unwanted signal time to
    // arrive.
    waitFor([] { return false; }, 300);
    EXPECT_FALSE(copy->rowIsOut(kOwnRow));
    // Going out and in with the session leaves the whereabouts text alone.
    EXPECT_EQ(board::parsePageFile(readFile(page(1))).page.row(kOwnRow).WhereaboutsText.text(), "行先3");
}

TEST_F(DesktopSessionTest, AtShutdownTheSaveIsDoneBeforeTheDelayIsLetGo) {
    playLogind();
    auto watch = startWatch();
    ASSERT_TRUE(watch->holdsDelay());
    ASSERT_EQ(manager->calls(QStringLiteral("Inhibit")).size(), 1u);
    logind->emitSignal(kLogindPath, kManager, QStringLiteral("PrepareForShutdown"), {true});
    ASSERT_TRUE(waitFor([&] { return !watch->holdsDelay(); }));
    EXPECT_EQ(savedPresence(), "2"); // saved with no tick in between
    // Checked before the next signal, because a new Inhibit call puts another pipe's read end in
    // delayReadEnd.
    EXPECT_TRUE(delayReleased());

    // Called off (or woken from sleep): back in, and the delay taken again.
    logind->emitSignal(kLogindPath, kManager, QStringLiteral("PrepareForShutdown"), {false});
    EXPECT_TRUE(shownAndSaved(false));
    EXPECT_TRUE(watch->holdsDelay());
}

TEST_F(DesktopSessionTest, WithoutLogindTheScreenSaverIsFollowed) {
    auto watch = startWatch(); // nobody answers on the system bus
    EXPECT_FALSE(watch->followsLogind());
    // The name is taken only after the watch has started, so the watch must also hear a screen
    // saver that appears later.
    FakeService saver(sessionBus, QStringLiteral("org.freedesktop.ScreenSaver"));
    // The signal is tried on both object paths. Each round ends with the row in, so the next "out"
    // is a real change.
    for (const QString& path : {QStringLiteral("/ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver")}) {
        saver.emitSignal(path, QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"), {true});
        EXPECT_TRUE(shownAndSaved(true)) << path.toStdString();
        saver.emitSignal(path, QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"),
                         {false});
        EXPECT_TRUE(shownAndSaved(false)) << path.toStdString();
    }
}

TEST_F(DesktopSessionTest, OffByDefaultNothingIsAskedOrChanged) {
    playLogind();
    // SetUp switched this on, so it is cleared before the watch starts. The pretend logind is
    // running, so the absence of calls comes from the setting and not from a missing service.
    copy->settings().FollowSession = 0;
    auto watch = startWatch();
    logind->emitSignal(kSessionPath, kSession, QStringLiteral("Lock"));
    waitFor([] { return false; }, 300);
    EXPECT_FALSE(copy->rowIsOut(kOwnRow));
    EXPECT_TRUE(manager->calls(QStringLiteral("GetSessionByPID")).empty());
    EXPECT_FALSE(watch->holdsDelay());
}

} // namespace
} // namespace korvant::testing
