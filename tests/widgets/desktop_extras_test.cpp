// The name cell's "tell me when they are back" and the tray's toggle, over
// the real window; the notices are seen on a private session bus's
// notification interface.

#include "app/app_fixture.h"
#include "app/board_window_widget.h"
#include "app/desktop_extras_widget.h"
#include "private_bus.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>

namespace korvant::testing {
namespace {

const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");

class DesktopExtrasTest : public BoardTest {
protected:
    void SetUp() override {
        if (!sessionBus.running() || !systemBus.running())
            GTEST_FAIL() << "dbus-daemon did not start (the dbus-daemon package is in the test set-up)";
        writePage(1, samplePage()); // even rows out
        writePage(2, samplePage("B"));
    }
    void start() {
        window = std::make_unique<app::BoardWindowWidget>(copy.w());
        window->start();
        extras = std::make_unique<app::DesktopExtras>(*window, sessionBus.connect(QStringLiteral("board")),
                                                      systemBus.connect(QStringLiteral("board")));
        extras->start();
    }
    void playNotificationServer() {
        server = std::make_unique<FakeService>(sessionBus, kNotifications);
        notify = &server->serve(QStringLiteral("/org/freedesktop/Notifications"), [](const QDBusMessage& call) {
            return call.createReply(QVariant::fromValue(7u));
        });
    }
    // A right click on the name cell, then the menu's entry.
    void askWhenBack(int row) {
        QLabel* cell = window->layout().member[row];
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), cell->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(cell, &event);
        auto* menu = window->findChild<QMenu*>(QStringLiteral("MemberMenu"));
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(menu->isVisible());
        ASSERT_EQ(menu->actions().size(), 1);
        QAction* action = menu->actions().front();
        EXPECT_EQ(action->text().toStdString(), app::kNotifyWhenBackCaption);
        EXPECT_FALSE(action->isChecked());
        action->trigger();
        menu->close();
    }
    // Another copy saves group `group` with `row` set in or out.
    void otherCopySets(int group, int row, bool out, const std::string& tag = "") {
        board::BoardPage p = samplePage(tag);
        p.row(row).Presence = out ? "2" : "1";
        clock.advanceSeconds(1);
        writePage(group, p);
    }
    std::vector<QDBusMessage> notices() {
        waitFor([] { return false; }, 200);
        return notify->calls(QStringLiteral("Notify"));
    }

    PrivateBus sessionBus{QStringLiteral("session")};
    PrivateBus systemBus{QStringLiteral("system")};
    std::unique_ptr<FakeService> server;
    FakeObject* notify = nullptr;
    std::unique_ptr<app::BoardWindowWidget> window;
    std::unique_ptr<app::DesktopExtras> extras;
};

TEST_F(DesktopExtrasTest, ARowComingBackInIsToldOnceOnTheNotificationBus) {
    playNotificationServer();
    start();
    askWhenBack(2);
    copy.tick(6);
    EXPECT_TRUE(notices().empty()); // nothing changed yet

    otherCopySets(1, 2, false);
    copy.tick(6); // the refresh reads it
    std::vector<QDBusMessage> sent = notices();
    ASSERT_EQ(sent.size(), 1u);
    const QList<QVariant> args = sent.front().arguments();
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[0].toString(), QStringLiteral("Korvant"));
    EXPECT_EQ(args[3].toString().toStdString(), "名前2 さんが在席になりました");

    // Once: out and in again is not told again.
    otherCopySets(1, 2, true, "x");
    copy.tick(6);
    otherCopySets(1, 2, false, "y");
    copy.tick(6);
    EXPECT_EQ(notices().size(), 1u);
}

TEST_F(DesktopExtrasTest, AnyGroupTheBoardShowsCountsAndOwnClicksDoNot) {
    playNotificationServer();
    start();
    askWhenBack(4);
    askWhenBack(6);
    copy->onNextGroup(); // group 2 shown: group 1 is not read meanwhile
    otherCopySets(1, 4, false);
    copy.tick(12);
    EXPECT_TRUE(notices().empty());
    copy->onPreviousGroup(); // shown again: read, and row 4 is back
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_EQ(notices().front().arguments()[3].toString().toStdString(), "名前4 さんが在席になりました");

    // Row 6 marked in on this screen is this member's own doing.
    copy->onMemberClick(6);
    copy.tick(3); // saved
    otherCopySets(1, 6, false, "z"); // other texts change: the page is read again
    copy.tick(6);
    ASSERT_EQ(copy->memberCaption(1), "名前1z");
    EXPECT_EQ(notices().size(), 1u);
}

TEST_F(DesktopExtrasTest, WithoutANotificationServiceTheNoticeIsStillGiven) {
    start(); // nobody owns the notification name
    QSignalSpy told(extras.get(), &app::DesktopExtras::noticeSent);
    askWhenBack(2);
    otherCopySets(1, 2, false);
    copy.tick(6);
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.front().front().toString().toStdString(), "名前2 さんが在席になりました");
}

TEST_F(DesktopExtrasTest, TheMenuIsOfferedOnlyOnNamedCellsAndWhenSetOn) {
    board::BoardPage p = samplePage();
    p.row(9).Name = "";
    writePage(1, p);
    copy.ini("Option", "NotifyWhenBack", "1");
    start();
    EXPECT_NE(extras->memberMenu(1), nullptr);
    EXPECT_EQ(extras->memberMenu(9), nullptr);
    copy->settings().NotifyWhenBack = 0;
    EXPECT_EQ(extras->memberMenu(1), nullptr);
}

TEST_F(DesktopExtrasTest, TheTrayToggleShowsTheOwnGroupAndClicksTheOwnRow) {
    copy.ini("Jump", "Group", "1");
    copy.ini("Jump", "Whereabouts", "3");
    copy.ini("Save", "GroupIndex", "2");
    copy.ini("Option", "AutoClear", "1");
    start();
    EXPECT_EQ(extras->ownPresence(), 0); // its page not seen yet
    extras->toggleOwnPresence();
    EXPECT_EQ(copy->selectedGroupIndex(), 0);
    EXPECT_TRUE(copy->rowIsOut(3));
    EXPECT_EQ(extras->ownPresence(), 2);
    extras->toggleOwnPresence(); // back in by hand: Auto Clear applies as to a click
    EXPECT_EQ(extras->ownPresence(), 1);
    EXPECT_EQ(copy->whereaboutsText(3), "");
    copy.tick(3);
    EXPECT_EQ(board::parsePageFile(readFile(page(1))).page.row(3).Presence.text(), "1");
}

} // namespace
} // namespace korvant::testing
