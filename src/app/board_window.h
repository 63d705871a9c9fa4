#pragma once
// The main window's behaviour: start-up and exit, the page shown and its
// change tracking, the one-second tick (save, refresh, taking the edit
// lock), the F2 display and the board commands. Qt-free: the binding
// (board_window_widget) forwards widget events to the on...() handlers and
// mirrors state changes reported through BoardViewObserver.
//
// Texts are UTF-8 with CR LF line breaks, as in the files.

#include "app/board_settings.h"
#include "app/overdue_returns.h"
#include "app/seams.h"
#include "board/group_list.h"
#include "board/page.h"
#include "board/page_file.h"
#include "board/page_session.h"
#include "board/page_snapshot.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvant::app {

struct Rgb {
    std::uint8_t r = 255, g = 255, b = 255;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
inline constexpr Rgb kWhite{255, 255, 255}; // in, "1"
inline constexpr Rgb kRed{255, 0, 0};       // out, "2"
inline constexpr Rgb kGrey{192, 192, 192};  // stale row, display only

inline constexpr int kSaveDelaySeconds = 1;
inline constexpr int kKeyF2 = 113;

// The messages the board shows.
inline constexpr const char* kBusyMessage =
    "他の方がこのページを修正中です。ＯＫボタンを押し、５秒ほどお待ち下さい。";
inline constexpr const char* kListChangedMessage =
    "この作業中に、他の方がこのページを修正しましたので、変更は無効となります。";
inline constexpr const char* kListBusyMessage = "他の方がこのページを修正中ですので、変更は無効となります。";
inline constexpr const char* kClickWhereaboutsMessage = "行先欄をクリックして下さい。";
inline constexpr const char* kJumpConfirmHead = "ジャンプ先として登録します。";
// The status line while another copy holds the page shown.
inline constexpr const char* kBeingEditedStatus = "他の方がこのページを修正中です（前回保存された内容を表示しています）";

struct StartupPaths {
    std::filesystem::path settingsDir; // holds KORVANT.INI and Control.INI
    std::filesystem::path programDir;  // the fall-back data directory
    // System-wide KORVANT.INI files under the member's, the most important first.
    std::vector<std::filesystem::path> sharedSettings = {};
};

// Outer frame of the main window, twips.
struct WindowGeometry {
    float top = 0, left = 0, height = 0, width = 0;
    friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

enum class Field { Whereabouts, Return, Message };

// The page state shared with the dialogs.
struct PageState {
    std::string PageFileName;
    bool PageModified = false;
    bool PageLocked = false;
    platform::FileStamp PageStamp; // none = "0"
    platform::SerialDate LastLoadTime = 0;
    platform::SerialDate LastChangeTime = 0;
    bool RefreshInProgress = false;
    bool MarqueePending = false;
    std::string MarqueeText;
    bool UpdateTimeShown = false;
};

// What a look at the page file for a refresh came to.
enum class RefreshOutcome {
    notNow,     // the refresh may not run now (edited, a dialog or message box open, minimised)
    unchanged,  // the file's date is the one of the last load or save: nothing read
    reloaded,   // another copy's version is on the screen
    dateFailed, // the file's date could not be read (silent reset)
    readFailed, // the date changed but the page could not be read (e.g. still being
                // written under the lock): the screen stays, the next look reloads
};

enum class ListSaveOutcome {
    saved,               // written and read back
    changedMessageShown, // another copy saved meanwhile; nothing written
    failedMessageShown,  // could not date, lock or write the page
};

class BoardWindow {
public:
    // `io`: the session's file work, the real one when null (tests interleave
    // other copies' work with it).
    BoardWindow(const platform::Clock& clock, Prompter& prompter, DialogHost& dialogs, StartupPaths paths,
                board::SessionOptions sessionOptions = {}, board::PageIo* io = nullptr);
    ~BoardWindow();
    BoardWindow(const BoardWindow&) = delete;
    BoardWindow& operator=(const BoardWindow&) = delete;

    void setObserver(BoardViewObserver* observer) { observer_ = observer; }
    // Where the local copies of the pages read are kept (none by default).
    void keepSnapshotsIn(std::filesystem::path root) { snapshots_ = board::SnapshotStore(std::move(root)); }
    const board::SnapshotStore& snapshots() const { return snapshots_; }
    void setPageListener(PageListener* listener) { listener_ = listener; }

    // ---- events -------------------------------------------------------
    void onLoad();   // start-up before the window is shown
    void onUnload(); // exit
    // Timer1, every 1000 ms. Ignored while a message box is open or a tick is
    // running; while a dialog is open only a locked page is saved.
    void onTick();
    // The data directory or the page file changed on this machine (a file
    // system notice): the refresh's look at the page file, now rather than at
    // the end of the interval, under exactly the refresh's conditions. Counts
    // as a refresh for the interval. The interval keeps running regardless,
    // since changes made on other machines raise no notice here.
    RefreshOutcome onPageFileNotice();

    // The widget's text after a change; handled only when it really differs.
    void onWhereaboutsChange(int row, const std::string& text);
    void onReturnChange(int row, const std::string& text);
    void onMessageChange(int row, const std::string& text); // row 0..10
    void onWhereaboutsKeyDown(int row, int key);
    void onWhereaboutsKeyUp(int row, int key);
    // Focus: the binding must not report a focus loss caused by opening a
    // menu or a popup (the jump-mark menu relies on the focused row).
    void onWhereaboutsGotFocus(int row);
    void onWhereaboutsLostFocus(int row);
    void onReturnGotFocus(int row);
    void onMessageGotFocus(int row); // 0..10
    void onGroupGotFocus();
    void onGroupClick(int selectedIndex); // user or program chose an entry
    void onPreviousGroup();               // Command1 "<"
    void onNextGroup();                   // Command3 ">"
    void onJump();                        // "J"
    void onClock3Click();                 // Esc: minimise
    void onMemberClick(int row);
    // Presence set for the member rather than by a click (the desktop
    // session, the tray icon): tracked like the click, but without Auto
    // Clear, so what the member typed stays.
    void setPresence(int row, bool out);
    // Red, or grey over a row that was loaded as out.
    bool rowIsOut(int row) const;
    // A change saved at once rather than by the coming ticks (the session is
    // ending), with the lock rules and messages of any save. False when the
    // change is still unsaved.
    bool saveChangeNow();
    void onBListW(int row);
    void onBListR(int row);
    void onBListM(int row); // 0..10
    void onMenuListGroup();
    void onMenuListName();
    void onMenuListWhereabouts();
    void onMenuListReturn();
    void onMenuListMessage();
    void onMenuJumpMark();
    void onMenuOption();
    void setMinimized(bool minimized);                   // from the window system
    void setWindowGeometry(const WindowGeometry& outer); // current outer frame, twips

    // ---- routines for the dialogs ----------------------------------------
    const std::string& fieldText(Field field, int row) const;
    // A program-set text: same change tracking as typing, when it differs.
    void setFieldText(Field field, int row, const std::string& text);

    BoardSettings& settings() { return settings_; }
    const BoardSettings& settings() const { return settings_; }
    board::BoardPage& page() { return page_; }
    const board::BoardPage& page() const { return page_; }
    board::GroupTable& groups() { return groups_; }
    const board::GroupTable& groups() const { return groups_; }
    const PageState& pageState() const { return state_; }
    // DataDir + PageFileName, when the name can be a file of the data directory.
    const std::optional<std::filesystem::path>& pageFilePath() const { return pagePath_; }
    // An input method is composing in a box: the box counts as being edited,
    // so no refresh replaces the page while the composition lasts.
    void onCompositionChange(Field field, int row, bool active);
    bool composing() const { return composing_ > 0; }
    // The one line of status shown under the caption: a change not yet saved,
    // a share out of reach, a page being edited elsewhere. Empty when all is well.
    const std::string& statusText() const { return statusText_; }
    board::PageSession& session() { return session_; }
    const board::PageSession& session() const { return session_; }
    // Told what the session reads and writes (page loaded, about to write, saved).
    void setSessionObserver(board::PageSessionObserver* observer) { session_.setObserver(observer); }
    // The program's current marquee text, as the options dialog's OK rebuilds it.
    void setMarqueeText(std::string text) { state_.MarqueeText = std::move(text); }

    const std::string& windowsDir() const { return windowsDir_; }
    const std::string& settingsPath() const { return settingsPath_; }
    const std::string& dataDir() const { return settings_.DataDir; }

    void LoadPage();
    // Writes the page through the held lock. False when the write failed
    // (reported; the page stays modified for the next save to retry).
    bool SavePage();
    void LoadGroupList();              // GroupTable and the Group list's entries; selects nothing
    bool BeginPageEdit();              // path B
    ListSaveOutcome saveEditedLists(); // path C: the list editor's OK for names and lists
    // The Group-title editor's last step: saves a locked page, so the lock
    // is never held unmodified. A change waiting for the share is kept.
    void dropPageChange();
    // The Group-title editor's OK: GROUPS.DAT is written only over the
    // version the titles were edited from; otherwise the conflict message
    // and the titles are loaded again. False when nothing was written.
    bool saveGroupTitles();
    void selectGroupIndex(int index); // as if the user chose the entry

    int selectedGroupIndex() const { return selectedGroup_; }
    // A jump mark is set (row 1 to 10 of a group 1 to Groups) and its group is shown.
    bool groupShownIsJumpGroup() const;
    int CurrentRow() const { return currentRow_; }
    void setCurrentRow(int row);
    int WhereaboutsFocusRow() const { return whereaboutsFocusRow_; }
    int RememberedGroupIndex() const { return rememberedGroup_; }
    const std::string& ZoomField() const { return zoomField_; }
    const std::string& ListKind() const { return listKind_; }
    bool dialogOpen() const { return dialogOpen_; }
    // No dialog, message box or tick is running: a change from outside the
    // window (the desktop session, the tray) may be made now.
    bool readyForOutsideChange() const { return !dialogOpen_ && modalDepth_ == 0 && !inTick_; }

    Prompter& prompter() { return prompter_; }
    const platform::Clock& clock() const { return clock_; }

    // ---- view state (mirrored by the binding) ------------------------------
    const std::string& caption() const { return caption_; }
    const std::string& clockText() const { return clockText_; }
    bool clockRed() const { return state_.UpdateTimeShown; } // red while F2 shows an update time
    const std::vector<std::string>& groupEntries() const { return groupEntries_; }
    const std::string& memberCaption(int row) const;
    Rgb memberBackground(int row) const;
    const std::string& whereaboutsText(int row) const;
    const std::string& returnText(int row) const;
    const std::string& messageText(int row) const; // 0..10
    bool minimized() const { return minimized_; }
    const WindowGeometry& windowGeometry() const { return geometry_; }
    // The row is out and its return time has passed (shown in red).
    bool returnOverdue(int row) const { return overdue_.overdue(row); }

private:
    void notify(ViewPart part, int index = 0);
    // Row notices gathered while a load replaces the page, sent once at the end.
    struct RowNoticesHeld {
        BoardWindow& window;
        explicit RowNoticesHeld(BoardWindow& w) : window(w) { window.holdRowNotices(); }
        ~RowNoticesHeld() { window.releaseRowNotices(); }
        RowNoticesHeld(const RowNoticesHeld&) = delete;
        RowNoticesHeld& operator=(const RowNoticesHeld&) = delete;
    };
    void holdRowNotices();
    void releaseRowNotices();
    void tell(const std::string& text);
    bool ask(const std::string& text);
    void setClockNow(platform::SerialDate now);
    std::string* textSlot(Field field, int row);
    void setText(Field field, int row, const std::string& text, bool fromProgram);
    void trackChange(Field field, int row);
    void setMemberCaption(int row, const std::string& text);
    void setMemberBackground(int row, Rgb colour);
    void judgeOverdue(platform::SerialDate now, bool onMinute);
    void trackPresence(int row);
    void clearPageAndView();
    void applyRead(const board::PageFileRead& read);
    void applyLoad(const board::SessionLoad& load);
    void setPageFileName(const std::string& name);
    void setGroupPage(int group); // 1-based; no page when GROUPS.DAT names it badly
    enum class SaveMode { tick, asked, exit };
    enum class LockTaken { locked, refused, waiting };
    LockTaken takeLock(bool withBackup, SaveMode mode);
    bool saveNow(SaveMode mode);
    bool savePage(SaveMode mode);
    void refuse(const std::string& text, bool reload);
    void settle();
    void showQueued();
    void afterMessages();
    void tick(platform::SerialDate now);
    void revertToBase();
    std::string unreachableStatus(const platform::IoError& error) const;
    std::string saveFailedMessage(const platform::IoError& error) const;
    std::string notSavedMessage(const platform::IoError& error) const;
    std::string failedMessage(const board::EditResult& edit) const;
    void setStatus(std::string text);
    void showCaption();
    void waitForShare(const platform::IoError& error);
    bool switchGroup();
    void groupClick();
    RefreshOutcome tickRefresh(platform::SerialDate now);
    void tickTakeLock(platform::SerialDate now);
    void openDialog(void (DialogHost::*open)(BoardWindow&));
    void zoomEdit(const char* field, int row);
    void listEdit(const char* kind);
    bool jumpMarkValid() const;
    std::string pagePathText() const;
    std::string openFailedMessage(const platform::IoError& error) const;
    void ensureSettingsDir();

    const platform::Clock& clock_;
    Prompter& prompter_;
    DialogHost& dialogs_;
    StartupPaths paths_;
    BoardViewObserver* observer_ = nullptr;
    // While a load empties and refills the page, the rows' notices are held
    // and told once at its end, so the view touches only what really changed.
    bool rowNoticesHeld_ = false;
    std::array<std::uint16_t, 4> heldRowNotices_{}; // Member, Whereabouts, Return, Message: a bit a row
    PageListener* listener_ = nullptr;

    BoardSettings settings_;
    std::string windowsDir_;
    std::string settingsPath_;
    bool settingsUnread_ = false; // the member's file is there but was refused at start-up
    board::BoardPage page_;
    board::GroupTable groups_;
    PageState state_;
    board::PageSession session_;                    // the page file: base, lock, backup
    board::SnapshotStore snapshots_;
    std::optional<std::filesystem::path> pagePath_; // DataDir + PageFileName, when a plain name
    std::optional<std::filesystem::path> backupPath_;
    std::optional<std::string> groupsBytes_; // GROUPS.DAT as the titles were loaded (none: missing)
    // A change that could not be saved yet (the share out of reach, a write
    // that failed) waits for the next attempt, spaced by the interval.
    bool waiting_ = false;
    platform::SerialDate retryAfter_ = 0;
    int modalDepth_ = 0; // a message box is open
    bool inTick_ = false;
    bool settling_ = false;
    bool reloadAfterTell_ = false; // a refusal: the page is loaded again once it is told
    bool failureTold_ = false;     // this run of failed saves has been told
    std::vector<std::string> queued_; // messages waiting for the open box to close
    std::string pendingMessage_;      // a tick's refusal, told once the tick is over
    int composing_ = 0;
    std::string statusText_;
    std::string clockCaption_;
    std::string captionScratch_;

    int currentRow_ = 1;
    int whereaboutsFocusRow_ = 0;
    int rememberedGroup_ = 0;
    int selectedGroup_ = -1;
    std::string zoomField_;
    std::string listKind_;
    bool dialogOpen_ = false;

    std::string caption_ = "Korvant";
    std::string clockText_ = "99/99 (XXX) 99:99";
    std::vector<std::string> groupEntries_;
    std::array<std::string, board::kRows + 1> memberCaption_; // [0] unused
    std::array<Rgb, board::kRows + 1> memberBackground_{};
    std::array<std::string, board::kRows + 1> whereabouts_; // [0] unused
    std::array<std::string, board::kRows + 1> return_;      // [0] unused
    std::array<std::string, board::kRows + 1> message_;     // [0] = Message(0), the page's line
    bool minimized_ = false;
    WindowGeometry geometry_;
    OverdueReturns overdue_;
};

} // namespace korvant::app
