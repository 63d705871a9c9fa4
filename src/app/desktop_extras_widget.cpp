/*
 * Ties the board to the tray, the session watch and the notices. As the board's page listener,
 * memberChanged keeps ownPresence_ for the tray icon and tooltip, while pageRead and pageWritten
 * hand the page to notices_, and tell announces what pageRead gets back. In the other direction, a
 * tray click goes through the board's own jump and click handlers. Without a tray icon updateTray
 * does nothing, so presence can be tracked either way.
 */
#include "app/desktop_extras_widget.h"
#include "app/language_widget.h"

#include "layouts/layout_support.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QSessionManager>
#include <QSystemTrayIcon>

namespace korvant::app {

namespace {

// Serves as both the service name and the interface name of the Notify call.
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// The board's icon on a square of the member's presence colour.
QIcon presenceIcon(int presence) {
    const QIcon app = layouts::applicationIcon();
    if (presence == 0)
        return app;
    QIcon icon;
    // One pixmap per usual tray size, so that outline and inset suit each. At 16 the pen is 1
    // wide, the inset 3 and the icon 10 across; at 64 they are 4, 12 and 40.
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(64, 64, 64), std::max(1, size / 16)));
        painter.setBrush(presence == 2 ? layouts::colour::red : layouts::colour::white);
        // The half pixel puts the centre of a 1 wide outline in the middle of the edge pixels.
        painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 6.0, size / 6.0);
        const int inset = size / 5;
        app.paint(&painter, QRect(inset, inset, size - 2 * inset, size - 2 * inset));
        // Painting must end before the pixmap is copied into the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

DesktopExtras::DesktopExtras(BoardWindowWidget& window, QDBusConnection session, QDBusConnection system,
                             QObject* parent)
    : QObject(parent), window_(window), board_(window.board()), session_(session), presence_(window.board()) {
    // Held by unique_ptr and also a child of this: the member goes first and takes itself off the
    // child list, so it is deleted once. It is declared after presence_, which it refers to, and
    // so is destroyed before it.
    watch_ = std::make_unique<DesktopSessionWatch>(presence_, session, std::move(system), this);
    connect(watch_.get(), &DesktopSessionWatch::presenceChanged, this, [this] { updateTray(); });
    // popup returns at once, so the menu has to outlive this call; memberMenu_ keeps it.
    connect(&window_, &BoardWindowWidget::memberMenuRequested, this, [this](int row, const QPoint& at) {
        if (QMenu* menu = memberMenu(row))
            menu->popup(at);
    });
    board_.setPageListener(this);
}

DesktopExtras::~DesktopExtras() {
    // The board outlives this object and must not call a listener that is gone.
    board_.setPageListener(nullptr);
}

// To be called once: a second call would connect the session manager again and could add a second
// tray icon.
void DesktopExtras::start() {
    showTray();
    // Takes the row as it stands now instead of waiting for its next change. A JumpRow of 0 is
    // turned away by memberChanged.
    memberChanged(board_.settings().JumpRow);
    watch_->start();
    // The session manager asks before the session ends.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { sessionEnding(); });
}

// Does nothing when the watch was never started, as when following the session is off.
void DesktopExtras::sessionEnding() {
    watch_->sessionEnding();
}

// ---- the tray icon ---------------------------------------------------------------

void DesktopExtras::showTray() {
    // tray_ stays null here, which updateTray and tell both check for.
    if (board_.settings().TrayIcon != 1 || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    tray_ = new QSystemTrayIcon(this);
    tray_->setObjectName(QStringLiteral("TrayIcon"));
    // The window owns the menu, since setContextMenu does not take ownership.
    trayMenu_ = new QMenu(&window_);
    trayMenu_->setObjectName(QStringLiteral("TrayMenu"));
    QAction* open = trayMenu_->addAction(shownText(QStringLiteral("ボードを開く")));
    open->setObjectName(QStringLiteral("TrayOpen"));
    connect(open, &QAction::triggered, this, [this] {
        window_.showNormal();
        window_.raise();
        window_.activateWindow();
    });
    QAction* quit = trayMenu_->addAction(shownText(QStringLiteral("終了")));
    quit->setObjectName(QStringLiteral("TrayQuit"));
    connect(quit, &QAction::triggered, this, [this] { window_.close(); });
    tray_->setContextMenu(trayMenu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click toggles; the context menu is opened by another reason.
        if (reason == QSystemTrayIcon::Trigger)
            toggleOwnPresence();
    });
    // The icon has to be set before show.
    updateTray();
    tray_->show();
}

void DesktopExtras::updateTray() {
    if (tray_ == nullptr)
        return;
    tray_->setIcon(presenceIcon(ownPresence_));
    const int row = board_.settings().JumpRow;
    QString tip = QStringLiteral("Korvant");
    // Both values go in with one arg call, so a "%2" inside a member's name is not replaced.
    if (ownPresence_ != 0)
        tip += QStringLiteral("  %1: %2")
                   .arg(QString::fromStdString(board_.memberCaption(row)),
                        shownText(ownPresence_ == 2 ? QStringLiteral("外出") : QStringLiteral("在席")));
    tray_->setToolTip(tip);
}

void DesktopExtras::toggleOwnPresence() {
    const BoardSettings& s = board_.settings();
    if (!board_.readyForOutsideChange() || s.JumpRow < 1 || s.JumpRow > board::kRows)
        return;
    if (!board_.groupShownIsJumpGroup())
        board_.onJump();
    // Asked again because the jump may not have brought up the group. Without this the click would
    // change the same row number on another group's page.
    if (board_.groupShownIsJumpGroup())
        board_.onMemberClick(s.JumpRow);
}

void DesktopExtras::memberChanged(int row) {
    // Row numbers repeat on every page, so the row is the member's own only while the jump group
    // is shown. Otherwise the last known presence stays.
    if (row < 1 || row != board_.settings().JumpRow || !board_.groupShownIsJumpGroup())
        return;
    const int presence = board_.rowIsOut(row) ? 2 : 1;
    if (presence == ownPresence_)
        return;
    ownPresence_ = presence;
    updateTray();
}

// ---- the notices -----------------------------------------------------------------

QMenu* DesktopExtras::memberMenu(int row) {
    if (board_.settings().NotifyWhenBack != 1 || row < 1 || row > board::kRows ||
        board_.memberCaption(row).empty())
        return nullptr;
    const std::string pageFile = board_.pageState().PageFileName;
    // A menu returned earlier is deleted here, so callers must not keep the pointer.
    delete memberMenu_;
    memberMenu_ = new QMenu(&window_);
    memberMenu_->setObjectName(QStringLiteral("MemberMenu"));
    QAction* notify = memberMenu_->addAction(shownText(QString::fromUtf8(kNotifyWhenBackCaption)));
    notify->setObjectName(QStringLiteral("NotifyWhenBack"));
    notify->setCheckable(true);
    notify->setChecked(notices_.watching(pageFile, row));
    // pageFile and row are captured by value, so the notice belongs to the page the menu was
    // opened on. triggered comes from the user's choice, not from setChecked.
    connect(notify, &QAction::triggered, this, [this, pageFile, row](bool on) {
        if (!on) {
            notices_.cancel(pageFile, row);
            return;
        }
        // An index outside the list, such as -1, gives an empty group title.
        const int group = board_.selectedGroupIndex();
        const auto& titles = board_.groupEntries();
        notices_.watch({pageFile, row, board_.memberCaption(row),
                        group >= 0 && group < static_cast<int>(titles.size()) ? titles[static_cast<std::size_t>(group)]
                                                                             : std::string()},
                       board_.page().row(row).Presence.text() == "2");
    });
    return memberMenu_;
}

void DesktopExtras::pageRead() {
    if (notices_.empty())
        return;
    for (const BackNotice& notice : notices_.pageRead(board_.pageState().PageFileName, board_.page()))
        tell(notice);
}

void DesktopExtras::pageWritten() {
    notices_.pageWritten(board_.pageState().PageFileName, board_.page());
}

void DesktopExtras::tell(const BackNotice& notice) {
    // The text is translated with %1 still in it, so that the lookup finds it whole; the name goes
    // in afterwards.
    const QString summary = shownText(QStringLiteral("%1 さんが在席になりました")).arg(QString::fromStdString(notice.name));
    const QString body = QString::fromStdString(notice.groupTitle);
    QDBusConnectionInterface* bus = session_.isConnected() ? session_.interface() : nullptr;
    // A failed query yields false, which leads on to the tray and then to the window alert.
    if (bus != nullptr && bus->isServiceRegistered(kNotifications).value()) {
        QDBusMessage call = QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications,
                                                           QStringLiteral("Notify"));
        // The 0u asks for a new notification rather than replacing one, and must be unsigned to
        // match Notify's signature; -1 leaves the display time to the server.
        call << QStringLiteral("Korvant") << 0u << QStringLiteral("korvant") << summary << body << QStringList()
             << QVariantMap() << -1;
        // Does not wait for a reply, so noticeSent means handed over, not displayed.
        session_.send(call);
    } else if (tray_ != nullptr && tray_->isVisible()) {
        tray_->showMessage(summary, body, tray_->icon());
    } else {
        QApplication::alert(&window_);
    }
    emit noticeSent(summary);
}

} // namespace korvant::app
