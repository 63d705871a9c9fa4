#include "app/board_window.h"

#include "board/marquee.h"
#include "board/page_store.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <utility>

namespace korvant::app {

namespace {

constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Whole seconds from `from` to `to`. Serial dates are whole seconds, so the
// distance is rounded rather than compared in raw day fractions, whose last
// bits decide nothing.
long long elapsedSeconds(platform::SerialDate from, platform::SerialDate to) {
    return std::llround((to - from) * 86400.0);
}

// "mm/dd (ddd) hh:mm" into a fixed buffer: the idle tick must not allocate.
void formatClockForm(char (&out)[32], platform::SerialDate date) {
    const platform::DateTime t = platform::fromSerial(date);
    std::snprintf(out, sizeof out, "%02d/%02d (%s) %02d:%02d", t.month, t.day,
                  kWeekdays[(t.weekday % 7 + 7) % 7], t.hour, t.minute);
}

// "m/d (ddd) hh:mm".
void formatCaptionForm(char (&out)[32], platform::SerialDate date) {
    const platform::DateTime t = platform::fromSerial(date);
    std::snprintf(out, sizeof out, "%d/%d (%s) %02d:%02d", t.month, t.day, kWeekdays[(t.weekday % 7 + 7) % 7],
                  t.hour, t.minute);
}

// Assigns only when the text differs, so an unchanged caption costs nothing.
bool assignIfChanged(std::string& target, const char* text) {
    if (target == text)
        return false;
    target.assign(text);
    return true;
}

// Why a file operation failed, in the user's words.
std::string reasonText(const platform::IoError& error) {
    const char* reason = nullptr;
    if (error.operation == "no answer")
        return "データフォルダが応答しません";
    switch (error.code) {
    case ENOENT:
        reason = "ファイルまたはフォルダが見つかりません";
        break;
    case ENOTDIR:
        reason = "フォルダが見つかりません";
        break;
    case EACCES:
    case EPERM:
        reason = "アクセスが許可されていません";
        break;
    case EROFS:
        reason = "読み取り専用の場所です";
        break;
    case ENOSPC:
    case EDQUOT:
        reason = "ディスクの空きがありません";
        break;
    case EIO:
        reason = "読み書きの途中でエラーが起きました";
        break;
    case ELOOP:
        reason = "シンボリックリンクは開きません";
        break;
    case EISDIR:
        reason = "ファイルではなくフォルダです";
        break;
    case EAGAIN:
    case EBUSY:
    case ETXTBSY:
        reason = "他のプログラムが使用中です";
        break;
    case ESTALE:
    case ENOTCONN:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ETIMEDOUT:
        reason = "データフォルダとの接続が切れています";
        break;
    case EUCLEAN:
        reason = "ページファイルが空か途中で切れています（保存が中断されました）。korvant-board restore "
                 "でバックアップから戻して下さい";
        break;
    case EFBIG:
        reason = "ページファイルとしては大きすぎます";
        break;
    case EMLINK:
        reason = "ハードリンクのあるファイルには書き込みません";
        break;
    default:
        break;
    }
    std::string text = reason != nullptr ? std::string(reason) + "。" : std::string();
    text += error.describe();
    return text;
}

// Why the member's settings file was refused, in the user's words.
std::string settingsReasonText(const platform::IoError& error) {
    if (error.code == EFBIG)
        return std::string("設定ファイルとしては大きすぎます") + "。" + error.describe();
    if (error.operation == "type")
        return std::string("通常のファイルではありません") + "。" + error.describe();
    return reasonText(error);
}

bool validRow(int row) {
    return row >= 1 && row <= board::kRows;
}
bool validMessageRow(int row) {
    return row >= 0 && row <= board::kRows;
}

void clearText(board::PageText& text) {
    text = board::PageText();
}

void clearList(board::ChoiceList& list) {
    for (auto& entry : list)
        clearText(entry);
}

} // namespace

BoardWindow::BoardWindow(const platform::Clock& clock, Prompter& prompter, DialogHost& dialogs,
                         StartupPaths paths, board::SessionOptions sessionOptions, board::PageIo* io)
    : clock_(clock), prompter_(prompter), dialogs_(dialogs), paths_(std::move(paths)),
      session_(sessionOptions, io) {
    // Room for the longest forms up front, so that the tick never has to grow them.
    caption_.reserve(256);
    captionScratch_.reserve(256);
    clockCaption_.reserve(64);
    clockText_.reserve(64); // the cells start white: Rgb's default
}

BoardWindow::~BoardWindow() = default;

// ---- helpers ---------------------------------------------------------------

namespace {
constexpr ViewPart kRowParts[] = {ViewPart::Member, ViewPart::Whereabouts, ViewPart::Return, ViewPart::Message};
} // namespace

void BoardWindow::notify(ViewPart part, int index) {
    if (rowNoticesHeld_ && validMessageRow(index)) {
        for (std::size_t k = 0; k < std::size(kRowParts); ++k) {
            if (kRowParts[k] == part) {
                heldRowNotices_[k] |= static_cast<std::uint16_t>(1u << index);
                return;
            }
        }
    }
    if (observer_ != nullptr)
        observer_->viewChanged(part, index);
}

void BoardWindow::holdRowNotices() {
    rowNoticesHeld_ = true;
}

// The binding compares what it shows with the final state, so a box emptied
// and refilled with its old text is not touched at all.
void BoardWindow::releaseRowNotices() {
    rowNoticesHeld_ = false;
    for (std::size_t k = 0; k < std::size(kRowParts); ++k) {
        const std::uint16_t rows = std::exchange(heldRowNotices_[k], 0);
        for (int row = 0; row <= board::kRows; ++row)
            if ((rows & (1u << row)) != 0)
                notify(kRowParts[k], row);
    }
}

// Nothing that waits for a person holds the edit lock: a page being edited
// is saved before a message box or dialog opens.
void BoardWindow::settle() {
    if (settling_ || inTick_ || modalDepth_ > 0 || !state_.PageModified)
        return;
    // A change waiting for the share goes on being retried under the box;
    // a held lock is always let go first.
    if (waiting_ && !session_.locked())
        return;
    settling_ = true;
    saveNow(SaveMode::asked);
    settling_ = false;
}

void BoardWindow::tell(const std::string& text) {
    settle();
    // A tick's message waits until the tick is over, and one shown while a
    // box is open follows it: boxes never stack, and the timer keeps firing
    // (saving, refreshing) under an open one.
    queued_.push_back(text);
    if (inTick_ || modalDepth_ > 0)
        return;
    showQueued();
    afterMessages();
}

bool BoardWindow::ask(const std::string& text) {
    settle();
    ++modalDepth_;
    const bool ok = prompter_.confirm(text);
    --modalDepth_;
    // What the timer had to say while the box was open follows it.
    if (!queued_.empty() && modalDepth_ == 0)
        showQueued();
    afterMessages();
    return ok;
}

// The caption is built in a buffer reserved up front: the minute's tick must
// not allocate.
void BoardWindow::showCaption() {
    captionScratch_.assign(clockCaption_);
    if (!statusText_.empty() && !state_.UpdateTimeShown) {
        captionScratch_ += "  [";
        captionScratch_ += statusText_;
        captionScratch_ += ']';
    }
    if (caption_ != captionScratch_) {
        caption_.swap(captionScratch_);
        notify(ViewPart::Caption);
    }
}

void BoardWindow::setStatus(std::string text) {
    if (statusText_ == text)
        return;
    statusText_ = std::move(text);
    notify(ViewPart::Status);
    showCaption();
}

void BoardWindow::setClockNow(platform::SerialDate now) {
    char clock[32];
    char caption[32];
    formatClockForm(clock, now);
    formatCaptionForm(caption, now);
    if (assignIfChanged(clockText_, clock))
        notify(ViewPart::Clock);
    char full[48];
    std::snprintf(full, sizeof full, "Korvant  %s", caption);
    if (assignIfChanged(clockCaption_, full))
        showCaption();
}
std::string* BoardWindow::textSlot(Field field, int row) {
    switch (field) {
    case Field::Whereabouts:
        return validRow(row) ? &whereabouts_[static_cast<std::size_t>(row)] : nullptr;
    case Field::Return:
        return validRow(row) ? &return_[static_cast<std::size_t>(row)] : nullptr;
    case Field::Message:
        return validMessageRow(row) ? &message_[static_cast<std::size_t>(row)] : nullptr;
    }
    return nullptr;
}

// The one place that decides whether a text changed: some widgets signal an
// unchanged text, and setting an empty box to empty is no change.
void BoardWindow::setText(Field field, int row, const std::string& text, bool fromProgram) {
    std::string* slot = textSlot(field, row);
    if (slot == nullptr || *slot == text)
        return;
    *slot = text;
    if (field == Field::Return)
        overdue_.textChanged(row, text);
    if (fromProgram) {
        switch (field) {
        case Field::Whereabouts:
            notify(ViewPart::Whereabouts, row);
            break;
        case Field::Return:
            notify(ViewPart::Return, row);
            break;
        case Field::Message:
            notify(ViewPart::Message, row);
            break;
        }
    }
    trackChange(field, row);
    if (field == Field::Return)
        judgeOverdue(state_.LastChangeTime, false);
}

void BoardWindow::trackChange(Field field, int row) {
    state_.PageModified = true;
    state_.LastChangeTime = clock_.now();
    if (field == Field::Message)
        return; // a message does not renew the row's update time
    page_.row(row).UpdateTime = state_.LastChangeTime;
    if (field == Field::Whereabouts && settings_.LinkScreenSaver == 1 && settings_.JumpRow == row &&
        groupShownIsJumpGroup()) {
        state_.MarqueePending = true;
        state_.MarqueeText =
            board::marqueeText(settings_.ScreenSaverLeft, whereabouts_[static_cast<std::size_t>(row)],
                               settings_.ScreenSaverRight);
    }
}

// A jump mark counts only when both halves point at something that exists:
// JumpRow 1 to 10 and JumpGroup 1 to Groups. Anything else read from the
// settings file is kept (and written back) but never followed, so "J" and
// the marquee rule cannot reach outside the board.
bool BoardWindow::jumpMarkValid() const {
    return validRow(settings_.JumpRow) && settings_.JumpGroup >= 1 && settings_.JumpGroup <= settings_.Groups;
}

bool BoardWindow::groupShownIsJumpGroup() const {
    return jumpMarkValid() && selectedGroup_ == settings_.JumpGroup - 1;
}

void BoardWindow::setMemberCaption(int row, const std::string& text) {
    auto& slot = memberCaption_[static_cast<std::size_t>(row)];
    if (slot == text)
        return;
    slot = text;
    notify(ViewPart::Member, row);
    if (listener_ != nullptr)
        listener_->memberChanged(row);
}

void BoardWindow::setMemberBackground(int row, Rgb colour) {
    auto& slot = memberBackground_[static_cast<std::size_t>(row)];
    if (slot == colour)
        return;
    slot = colour;
    notify(ViewPart::Member, row);
    judgeOverdue(clock_.now(), false);
    if (listener_ != nullptr)
        listener_->memberChanged(row);
}

void BoardWindow::judgeOverdue(platform::SerialDate now, bool onMinute) {
    OverdueReturns::Rows out;
    for (int i = 1; i <= board::kRows; ++i)
        out[static_cast<std::size_t>(i)] = rowIsOut(i);
    const bool enabled = settings_.ReturnOverdue != 0;
    const OverdueReturns::Rows changed =
        onMinute ? overdue_.judgeOnMinute(now, out, page_, enabled) : overdue_.judge(now, out, page_, enabled);
    for (int i = 1; i <= board::kRows; ++i)
        if (changed[static_cast<std::size_t>(i)])
            notify(ViewPart::ReturnColour, i);
}

// A name GROUPS.DAT must not give a page (it meets another group's files)
// leaves the group without one, as a missing name does.
void BoardWindow::setGroupPage(int group) {
    setPageFileName(groups_.group(group).PageFile.text());
    if (!board::pageNameProblem(groups_, group).empty()) {
        pagePath_.reset();
        backupPath_.reset();
        session_.open(pagePath_, backupPath_);
    }
}

void BoardWindow::setPageFileName(const std::string& name) {
    state_.PageFileName = name;
    pagePath_ = board::boardFilePath(settings_.DataDir, name);
    backupPath_ =
        name.size() >= 3 ? board::boardFilePath(settings_.DataDir, board::backupName(name)) : std::nullopt;
    session_.open(pagePath_, backupPath_);
    state_.PageLocked = false;
    state_.PageStamp = platform::FileStamp::none();
    waiting_ = false;
}

std::string BoardWindow::pagePathText() const {
    return settings_.DataDir + state_.PageFileName;
}

void BoardWindow::ensureSettingsDir() {
    std::error_code ec;
    std::filesystem::create_directories(paths_.settingsDir,
                                        ec); // a failure shows as failed writes, unreported
}

std::string BoardWindow::failedMessage(const board::EditResult& edit) const {
    if (edit.backupFailed)
        return "バックアップ " + settings_.DataDir + board::backupName(state_.PageFileName) + " を作れません（" +
               reasonText(edit.error) + "）。変更は無効となります。";
    return openFailedMessage(edit.error);
}

std::string BoardWindow::openFailedMessage(const platform::IoError& error) const {
    return "ページファイル " + pagePathText() + " を開けません（" + reasonText(error) +
           "）。変更は無効となります。";
}

// ---- start-up and exit -------------------------------------------------------

void BoardWindow::onLoad() {
    const platform::SerialDate now = clock_.now();
    setClockNow(now);

    // The settings directory plays the Windows directory.
    std::string windows = paths_.settingsDir.string();
    while (!windows.empty() && windows.front() == ' ')
        windows.erase(0, 1);
    while (!windows.empty() && windows.back() == ' ')
        windows.pop_back();
    if (windows.empty() || windows.back() != '/')
        windows += '/';
    windowsDir_ = windows;
    settingsPath_ = windowsDir_ + "KORVANT.INI";

    const SettingsFiles settingsFiles{settingsPath_, paths_.sharedSettings};
    // The member's file is there but refused (too large, a pipe, a link):
    // its settings are the defaults, said once the window is set up.
    std::string unreadSettings;
    {
        std::string bytes;
        const platform::IoError error = platform::readWholeFile(settingsPath_, bytes);
        settingsUnread_ = !error.ok() && error.kind != platform::IoErrorKind::missing;
        if (settingsUnread_)
            unreadSettings = "設定ファイル " + settingsPath_ + " を読めません（" + settingsReasonText(error) +
                             "）。既定の設定で始めます。終了してもこのファイルには書き込みません。";
    }
    readSaveSettings(settings_, settingsFiles);
    geometry_ = {settings_.WindowTop, settings_.WindowLeft, settings_.WindowHeight, settings_.WindowWidth};
    notify(ViewPart::WindowGeometry);
    readZoomSettings(settings_, settingsFiles);
    readOtherSettings(settings_, settingsFiles);

    std::string program = paths_.programDir.string();
    if (program.empty() || program.back() != '/')
        program += '/';
    settings_.DataDir = program;
    const std::string configured = readProfileText("Option", "DataDir", settingsFiles);
    // A configured directory that cannot be reached now (a share not yet
    // mounted) stays the data directory: the status line says so and the
    // board shows it as soon as it is there. Only a missing setting takes
    // the fall-back directory.
    if (!configured.empty())
        settings_.DataDir = normaliseDirectory(configured); // a Windows-style value works too

    LoadGroupList();

    // A GroupIndex outside 1 to Groups shows group 1 (and is written back as
    // 1 at exit, since exit takes it from the Group list).
    if (settings_.GroupIndex < 1 || settings_.GroupIndex > settings_.Groups)
        settings_.GroupIndex = 1;
    setGroupPage(settings_.GroupIndex);
    LoadPage();

    rememberedGroup_ = settings_.GroupIndex - 1;
    selectedGroup_ = rememberedGroup_; // no click handling: the page is loaded already
    notify(ViewPart::GroupSelection);

    state_.PageModified = false;
    state_.UpdateTimeShown = false;
    state_.LastLoadTime = clock_.now();
    state_.PageLocked = false;
    state_.RefreshInProgress = false;
    whereaboutsFocusRow_ = 0;
    state_.MarqueePending = false;
    currentRow_ = 1;

    // A box rather than the status line: the next load clears that.
    if (!unreadSettings.empty())
        tell(unreadSettings);
}

void BoardWindow::onUnload() {
    if (state_.PageModified)
        saveNow(SaveMode::exit);
    if (selectedGroup_ >= 0)
        settings_.GroupIndex = static_cast<std::int16_t>(selectedGroup_ + 1);
    if (!minimized_) {
        settings_.WindowTop = geometry_.top;
        settings_.WindowLeft = geometry_.left;
        settings_.WindowHeight = geometry_.height;
        settings_.WindowWidth = geometry_.width;
    }
    // Settings never read from the member's file are not written over it,
    // even when it has become readable since.
    if (!settingsUnread_) {
        ensureSettingsDir();
        writeExitSettings(settings_, minimized_, {settingsPath_, paths_.sharedSettings});
    }
    session_.abandon(); // never locked with PageModified clear; closes without writing
}

// ---- the page ----------------------------------------------------------------

void BoardWindow::clearPageAndView() {
    for (int i = 1; i <= board::kRows; ++i) {
        board::MemberRow& row = page_.row(i);
        clearText(row.Name);
        clearText(row.Presence);
        clearText(row.WhereaboutsText);
        clearText(row.ReturnText);
        clearText(row.MessageText);
        row.UpdateTime = 0;
        clearText(page_.WhereaboutsChoices[0][static_cast<std::size_t>(i - 1)]);
        clearText(page_.ReturnChoices[0][static_cast<std::size_t>(i - 1)]);
        setMemberCaption(i, std::string());
        setMemberBackground(i, kWhite);
        setText(Field::Whereabouts, i, std::string(), true);
        setText(Field::Return, i, std::string(), true);
        setText(Field::Message, i, std::string(), true);
    }
    for (std::size_t k = 1; k < page_.WhereaboutsChoices.size(); ++k)
        clearList(page_.WhereaboutsChoices[k]);
    clearList(page_.ReturnChoices[1]);
    clearList(page_.MessageChoices[0]);
    clearList(page_.MessageChoices[1]);
    clearText(page_.PageMessage);
    setText(Field::Message, 0, std::string(), true);
}

// Applies the whole records of a read in file order, group by group, so that
// a short file has exactly the effects of reading it record by record.
void BoardWindow::applyRead(const board::PageFileRead& read) {
    const int n = read.records;
    const auto has = [n](int record) { return record <= n; };
    for (int i = 1; i <= board::kRows && has(i); ++i) {
        const board::MemberRow& from = read.page.row(i);
        board::MemberRow& row = page_.row(i);
        const auto e = static_cast<std::size_t>(i - 1);
        row.Name = from.Name;
        row.Presence = from.Presence;
        row.WhereaboutsText = from.WhereaboutsText;
        row.ReturnText = from.ReturnText;
        page_.WhereaboutsChoices[0][e] = read.page.WhereaboutsChoices[0][e];
        page_.ReturnChoices[0][e] = read.page.ReturnChoices[0][e];
        setMemberCaption(i, row.Name.text());
        setMemberBackground(i, row.Presence.text() == "2" ? kRed : kWhite);
        setText(Field::Whereabouts, i, row.WhereaboutsText.text(), true);
        setText(Field::Return, i, row.ReturnText.text(), true);
    }
    for (int i = 1; i <= board::kRows && has(10 + i); ++i) {
        page_.row(i).MessageText = read.page.row(i).MessageText;
        setText(Field::Message, i, page_.row(i).MessageText.text(), true);
    }
    for (int i = 1; i <= board::kEntries && has(20 + i); ++i)
        page_.MessageChoices[0][static_cast<std::size_t>(i - 1)] =
            read.page.MessageChoices[0][static_cast<std::size_t>(i - 1)];
    // The file's update times replace those the change tracking just set.
    for (int i = 1; i <= board::kRows && has(30 + i); ++i)
        page_.row(i).UpdateTime = read.page.row(i).UpdateTime;
    for (int k = 1; k <= board::kRows; ++k)
        for (int j = 1; j <= board::kEntries && has(40 + (k - 1) * 10 + j); ++j)
            page_.WhereaboutsChoices[static_cast<std::size_t>(k)][static_cast<std::size_t>(j - 1)] =
                read.page.WhereaboutsChoices[static_cast<std::size_t>(k)][static_cast<std::size_t>(j - 1)];
    for (int i = 1; i <= board::kEntries && has(140 + i); ++i)
        page_.ReturnChoices[1][static_cast<std::size_t>(i - 1)] =
            read.page.ReturnChoices[1][static_cast<std::size_t>(i - 1)];
    for (int i = 1; i <= board::kEntries && has(150 + i); ++i)
        page_.MessageChoices[1][static_cast<std::size_t>(i - 1)] =
            read.page.MessageChoices[1][static_cast<std::size_t>(i - 1)];
    if (has(161)) {
        page_.PageMessage = read.page.PageMessage;
        setText(Field::Message, 0, page_.PageMessage.text(), true);
    }
}

// The page as a load left it. A refresh that could not read keeps the
// screen; a switch or start-up shows what there is, never a stale page.
void BoardWindow::applyLoad(const board::SessionLoad& load) {
    const RowNoticesHeld held(*this);
    const bool refresh = state_.RefreshInProgress;
    switch (load.outcome) {
    case board::LoadOutcome::loaded:
    case board::LoadOutcome::missing:
        clearPageAndView();
        applyRead(load.read);
        setStatus({});
        break;
    case board::LoadOutcome::busy:
        // Another copy is editing: the page as it last saved it, rather than
        // an empty board that looks as if every row had been wiped.
        if (!refresh) {
            clearPageAndView();
            applyRead(load.read);
        }
        setStatus(kBeingEditedStatus);
        break;
    case board::LoadOutcome::damaged:
        // A record cut short: a refresh keeps what it has applied so far,
        // anything else shows the empty page.
        clearPageAndView();
        if (refresh)
            applyRead(load.read);
        break;
    case board::LoadOutcome::failed:
        if (!refresh)
            clearPageAndView();
        if (pagePath_ && (board::shareUnreachable(load.error) || !platform::canListDirectory(settings_.DataDir)))
            setStatus(unreachableStatus(load.error));
        break;
    }
    state_.PageStamp = session_.stamp();
    state_.LastLoadTime = clock_.now();
    state_.PageModified = false;
    judgeOverdue(state_.LastLoadTime, false); // with the update times now shown
    // For a roll call while the share is off; written only when the page changed.
    if (load.outcome == board::LoadOutcome::loaded)
        snapshots_.keep(settings_.DataDir, state_.PageFileName, session_.baseBytes(), session_.stamp(),
                        state_.LastLoadTime);
    if (load.outcome == board::LoadOutcome::loaded && listener_ != nullptr)
        listener_->pageRead();
}

void BoardWindow::LoadPage() {
    applyLoad(session_.load());
}

// A refused list edit is dropped from memory: the page is put back as this
// copy last loaded or saved it, without reading (the share may be away).
void BoardWindow::revertToBase() {
    if (!session_.baseKnown()) {
        LoadPage();
        return;
    }
    const RowNoticesHeld held(*this);
    clearPageAndView();
    if (!session_.baseMissing())
        applyRead(board::parsePageFile(session_.baseBytes()));
    state_.PageModified = false;
    judgeOverdue(state_.LastLoadTime, false); // with the file's update times
}

std::string BoardWindow::unreachableStatus(const platform::IoError& error) const {
    return "データフォルダ " + settings_.DataDir + " に接続できません（" + reasonText(error) + "）";
}

std::string BoardWindow::saveFailedMessage(const platform::IoError& error) const {
    std::string text = "ページファイル " + pagePathText() + " に保存できませんでした（" + reasonText(error) +
                       "）。変更は画面に残してあり、しばらくしてからもう一度保存します。";
    std::error_code ec;
    if (backupPath_ && std::filesystem::exists(*backupPath_, ec))
        text += "前の版はバックアップ " + settings_.DataDir + board::backupName(state_.PageFileName) + " にあります。";
    return text;
}

// The change is kept on screen and tried again; the status line says so.
void BoardWindow::waitForShare(const platform::IoError& error) {
    waiting_ = true;
    retryAfter_ = clock_.now();
    setStatus("変更はまだ保存されていません：" + unreachableStatus(error));
}

// A change that cannot be saved is given up, and the member is told why;
// the page is then shown as the file holds it, so nothing refused is
// written later with another change.
void BoardWindow::refuse(const std::string& text, bool reload) {
    session_.discard();
    state_.PageModified = false;
    state_.PageLocked = false;
    state_.PageStamp = session_.stamp();
    state_.MarqueePending = false;
    waiting_ = false;
    failureTold_ = false;
    setStatus({});
    if (reload)
        reloadAfterTell_ = true;
    tell(text);
}

bool BoardWindow::SavePage() {
    return savePage(SaveMode::asked);
}

bool BoardWindow::savePage(SaveMode mode) {
    if (state_.MarqueePending) {
        ensureSettingsDir();
        board::writeMarquee(windowsDir_, state_.MarqueeText);
        state_.MarqueePending = false;
    }
    // The texts as the user sees them; presence from the cell colour, a grey
    // cell keeping the flag the row was loaded with.
    for (int i = 1; i <= board::kRows; ++i) {
        board::MemberRow& row = page_.row(i);
        const Rgb colour = memberBackground_[static_cast<std::size_t>(i)];
        if (colour == kWhite)
            row.Presence.setText("1");
        else if (colour == kRed)
            row.Presence.setText("2");
        row.WhereaboutsText.setText(whereabouts_[static_cast<std::size_t>(i)]);
        row.ReturnText.setText(return_[static_cast<std::size_t>(i)]);
        row.MessageText.setText(message_[static_cast<std::size_t>(i)]);
    }
    page_.PageMessage.setText(message_[0]);
    board::replacePageQuotes(page_); // the page holds its texts as written

    const platform::IoError error = session_.save(board::formatPageFile(page_));
    state_.PageLocked = false;
    state_.PageStamp = session_.stamp();
    if (error.ok()) {
        state_.PageModified = false;
        waiting_ = false;
        failureTold_ = false;
        setStatus({});
        if (listener_ != nullptr)
            listener_->pageWritten();
        return true;
    }

    // The page stays modified with its texts on screen; the next attempt
    // takes the lock again and writes only over what this copy left there.
    state_.PageModified = true;
    waitForShare(error);
    if (mode == SaveMode::exit) {
        tell(notSavedMessage(error));
        return false;
    }
    // The timer's own retries are told once per run of failures; a save the
    // user asked for (a switch, a menu) is always answered.
    if (mode == SaveMode::asked || !failureTold_) {
        failureTold_ = true;
        tell(saveFailedMessage(error));
    }
    return false;
}

std::string BoardWindow::notSavedMessage(const platform::IoError& error) const {
    return "ページファイル " + pagePathText() + " に保存できませんでした（" + reasonText(error) +
           "）。変更は保存されていません。";
}

void BoardWindow::LoadGroupList() {
    std::string bytes;
    const std::string file = settings_.DataDir + "GROUPS.DAT";
    if (platform::readWholeFile(file, bytes).ok()) {
        board::applyGroupList(bytes, settings_.Groups, groups_);
        // The titles for a roll call while the share is off.
        snapshots_.keep(settings_.DataDir, "GROUPS.DAT", bytes, {}, clock_.now());
        groupsBytes_ = std::move(bytes);
    } else {
        board::loadGroupList(settings_.DataDir, settings_.Groups, groups_); // the defaults
        groupsBytes_.reset();
    }
    groupEntries_.clear();
    for (int n = 1; n <= settings_.Groups; ++n)
        groupEntries_.push_back(groups_.group(n).Title.text());
    selectedGroup_ = -1; // the caller selects the group to show
    notify(ViewPart::GroupList);
    notify(ViewPart::GroupSelection);
}

bool BoardWindow::saveGroupTitles() {
    switch (board::saveGroupListOver(settings_.DataDir, groups_, groupsBytes_)) {
    case board::GroupSaveOutcome::saved:
        return true;
    case board::GroupSaveOutcome::changed:
    case board::GroupSaveOutcome::busy: {
        tell(kListChangedMessage);
        const int index = selectedGroup_;
        LoadGroupList();
        selectGroupIndex(index);
        return false;
    }
    case board::GroupSaveOutcome::failed:
        break;
    }
    // The titles stay in memory for the next OK; the file is as it was.
    tell("I can't open " + settings_.DataDir + "GROUPS.DAT");
    return false;
}

// Takes the edit lock for a save (with the backup when the edit was begun by
// typing). A refusal gives the change up and says why; a share out of reach
// keeps it waiting, and says so in a box only when the member asked for the
// save (the status line says it in any case). The timer's own attempt also
// waits while another copy writes the backup: the moment before it takes
// the page, so the next tick sees which way it went.
BoardWindow::LockTaken BoardWindow::takeLock(bool withBackup, SaveMode mode) {
    if (session_.locked())
        return LockTaken::locked;
    const board::EditResult edit = session_.beginEdit(withBackup);
    switch (edit.outcome) {
    case board::EditOutcome::locked:
        state_.PageLocked = true;
        return LockTaken::locked;
    case board::EditOutcome::busy:
        if (edit.backupBusy && mode == SaveMode::tick)
            return LockTaken::waiting;
        [[fallthrough]];
    case board::EditOutcome::changed:
        refuse(kBusyMessage, mode != SaveMode::exit);
        return LockTaken::refused;
    case board::EditOutcome::failed:
        refuse(failedMessage(edit), mode != SaveMode::exit);
        return LockTaken::refused;
    case board::EditOutcome::absent:
        if (!state_.PageModified) {
            tell(openFailedMessage(edit.error)); // nothing to keep
            return LockTaken::refused;
        }
        waitForShare(edit.error);
        if (mode == SaveMode::exit) {
            tell(notSavedMessage(edit.error));
        } else if (mode == SaveMode::asked) {
            failureTold_ = true;
            tell(saveFailedMessage(edit.error));
        }
        return LockTaken::waiting;
    }
    return LockTaken::refused;
}

// Saves a page being edited now: through the held lock, or by taking it
// first. False when the change is still on screen, unsaved (the share is
// out of reach or the write failed); true when saved or given up and said.
bool BoardWindow::saveNow(SaveMode mode) {
    switch (takeLock(true, mode)) {
    case LockTaken::locked:
        return savePage(mode);
    case LockTaken::refused:
        return true;
    case LockTaken::waiting:
        return false;
    }
    return false;
}

// Path B, before the list editor opens for names and lists.
bool BoardWindow::BeginPageEdit() {
    return takeLock(false, SaveMode::asked) == LockTaken::locked && SavePage();
}

// Path C: the list editor has put the edited names or lists into the page.
// A refusal drops them from memory, so they are never written later with
// an unrelated change; after a conflict the page as it now is is loaded, so
// that the next try in the open editor is judged against it.
ListSaveOutcome BoardWindow::saveEditedLists() {
    if (!session_.locked()) {
        switch (session_.look()) {
        case board::LookOutcome::unchanged:
            break;
        case board::LookOutcome::changed:
            tell(kListChangedMessage);
            LoadPage();
            return ListSaveOutcome::changedMessageShown;
        case board::LookOutcome::failed: {
            platform::FileStamp ignored;
            tell(openFailedMessage(pagePath_ ? platform::readStamp(*pagePath_, ignored)
                                             : platform::IoError::fromErrno(EINVAL, "stat")));
            revertToBase();
            return ListSaveOutcome::failedMessageShown;
        }
        }
        const board::EditResult edit = session_.beginEdit(false);
        switch (edit.outcome) {
        case board::EditOutcome::locked:
            break;
        case board::EditOutcome::changed:
            tell(kListChangedMessage);
            LoadPage();
            return ListSaveOutcome::changedMessageShown;
        case board::EditOutcome::busy:
            tell(kListBusyMessage);
            revertToBase();
            return ListSaveOutcome::failedMessageShown;
        case board::EditOutcome::absent:
        case board::EditOutcome::failed:
            tell(openFailedMessage(edit.error));
            revertToBase();
            return ListSaveOutcome::failedMessageShown;
        }
        state_.PageLocked = true; // only for SavePage, which releases it at once
    }
    if (!SavePage())
        return ListSaveOutcome::failedMessageShown;
    LoadPage();
    return ListSaveOutcome::saved;
}

void BoardWindow::dropPageChange() {
    if (session_.locked())
        SavePage(); // never leave the lock held on an unmodified page
}

// ---- the tick ------------------------------------------------------------------

void BoardWindow::onTick() {
    // One tick at a time. A box shown by a tick waits until the tick is
    // over, so the timer goes on firing (and saving, refreshing) under it.
    if (inTick_)
        return;
    inTick_ = true;
    tick(clock_.now());
    inTick_ = false;
    if (!queued_.empty() && modalDepth_ == 0)
        showQueued();
    afterMessages();
}

void BoardWindow::showQueued() {
    ++modalDepth_;
    while (!queued_.empty()) {
        const std::string next = std::move(queued_.front());
        queued_.erase(queued_.begin());
        prompter_.message(next);
    }
    --modalDepth_;
}

// A refusal reloads the page once its message has been read.
void BoardWindow::afterMessages() {
    if (!reloadAfterTell_ || modalDepth_ > 0 || !queued_.empty() || inTick_)
        return;
    reloadAfterTell_ = false;
    if (!state_.PageModified)
        LoadPage();
}

void BoardWindow::tick(platform::SerialDate now) {
    if (!state_.UpdateTimeShown)
        setClockNow(now);

    if (settings_.PastHours > 0) {
        const long long limit = static_cast<long long>(settings_.PastHours) * 3600;
        for (int i = 1; i <= board::kRows; ++i) {
            const double updated = page_.row(i).UpdateTime;
            if (updated != 0 && elapsedSeconds(updated, now) > limit)
                setMemberBackground(i, kGrey);
        }
    }
    judgeOverdue(now, true);

    if (state_.PageModified && session_.locked()) {
        if (elapsedSeconds(state_.LastChangeTime, now) > kSaveDelaySeconds)
            savePage(SaveMode::tick);
        return;
    }
    // While a dialog is open only a locked page is saved: no refresh (the
    // list editor compares the page with the one of its own save) and no new
    // lock (a dialog may still change the page).
    if (dialogOpen_)
        return;
    if (!state_.PageModified) {
        // Not while a refusal is still to be told, nor under a composition.
        if (reloadAfterTell_ || !queued_.empty() || composing_ > 0)
            return;
        if (elapsedSeconds(state_.LastLoadTime, now) > settings_.Interval)
            tickRefresh(now);
        return;
    }
    tickTakeLock(now);
}

RefreshOutcome BoardWindow::onPageFileNotice() {
    // The tick's own guards, then those of its refresh branch; the notice does
    // not wait for the interval.
    if (inTick_ || modalDepth_ > 0 || dialogOpen_ || state_.RefreshInProgress || state_.PageModified ||
        reloadAfterTell_ || composing_ > 0)
        return RefreshOutcome::notNow;
    if (minimized_ && settings_.RefreshWhenIcon != 1)
        return RefreshOutcome::notNow;
    return tickRefresh(clock_.now());
}

RefreshOutcome BoardWindow::tickRefresh(platform::SerialDate now) {
    state_.LastLoadTime = now;
    if (minimized_ && settings_.RefreshWhenIcon != 1)
        return RefreshOutcome::notNow;
    switch (session_.look()) {
    case board::LookOutcome::unchanged:
        if (!statusText_.empty() && session_.baseKnown())
            setStatus({}); // the share is back
        return RefreshOutcome::unchanged;
    case board::LookOutcome::failed: {
        // Asked through the session's file work first: a share that does not
        // answer must not hold the window up here either.
        platform::FileStamp ignored;
        const platform::IoError why =
            pagePath_ ? session_.io().stamp(*pagePath_, ignored) : platform::IoError{};
        if (pagePath_ && (board::shareUnreachable(why) || !platform::canListDirectory(settings_.DataDir))) {
            // The share is away: the page stays as loaded, and so does the
            // base, so a change typed now is saved when it is back.
            setStatus(unreachableStatus(why));
        } else {
            session_.forgetBase(); // the page file is gone: the next look reads what is there
            state_.PageStamp = session_.stamp();
        }
        return RefreshOutcome::dateFailed;
    }
    case board::LookOutcome::changed:
        break;
    }
    state_.RefreshInProgress = true;
    applyLoad(session_.takeLooked());
    state_.RefreshInProgress = false;
    // A failed read leaves no date, so that the next look reads again.
    return state_.PageStamp.present ? RefreshOutcome::reloaded : RefreshOutcome::readFailed;
}

void BoardWindow::tickTakeLock(platform::SerialDate now) {
    // After a failed attempt the retries are spaced by the refresh interval.
    if (waiting_ && elapsedSeconds(retryAfter_, now) <= settings_.Interval)
        return;
    takeLock(true, SaveMode::tick);
}

// ---- typing and the update-time display ------------------------------------------

void BoardWindow::onWhereaboutsChange(int row, const std::string& text) {
    setText(Field::Whereabouts, row, text, false);
}
void BoardWindow::onReturnChange(int row, const std::string& text) {
    setText(Field::Return, row, text, false);
}
void BoardWindow::onMessageChange(int row, const std::string& text) {
    setText(Field::Message, row, text, false);
}

void BoardWindow::onWhereaboutsKeyDown(int row, int key) {
    if (key != kKeyF2 || !validRow(row))
        return;
    const double updated = page_.row(row).UpdateTime;
    if (updated == 0)
        return;
    char clock[32];
    char caption[32];
    formatClockForm(clock, updated);
    formatCaptionForm(caption, updated);
    char full[64];
    std::snprintf(full, sizeof full, "Korvant  { %s }", caption);
    if (assignIfChanged(caption_, full))
        notify(ViewPart::Caption);
    std::snprintf(full, sizeof full, "{ %s }", clock);
    assignIfChanged(clockText_, full);
    state_.UpdateTimeShown = true;
    notify(ViewPart::Clock);
}

void BoardWindow::onWhereaboutsKeyUp(int /*row*/, int key) {
    if (key != kKeyF2 || !state_.UpdateTimeShown)
        return;
    setClockNow(clock_.now());
    state_.UpdateTimeShown = false;
    showCaption();
    notify(ViewPart::Clock);
}

// ---- focus -----------------------------------------------------------------------

void BoardWindow::onWhereaboutsGotFocus(int row) {
    if (!validRow(row))
        return;
    whereaboutsFocusRow_ = row;
    currentRow_ = row;
}

void BoardWindow::onWhereaboutsLostFocus(int /*row*/) {
    whereaboutsFocusRow_ = 0;
}

void BoardWindow::onReturnGotFocus(int row) {
    if (validRow(row))
        currentRow_ = row;
}

void BoardWindow::onMessageGotFocus(int row) {
    if (validMessageRow(row))
        currentRow_ = row;
}

void BoardWindow::setCurrentRow(int row) {
    if (validMessageRow(row))
        currentRow_ = row;
}

// ---- groups ------------------------------------------------------------------------

void BoardWindow::onGroupGotFocus() {
    rememberedGroup_ = selectedGroup_;
}

// SwitchGroup. False when the page being edited could not be saved: then the
// switch does not happen, so that the change is not lost with the old page.
// A change typed since the last tick is saved too, not left behind.
bool BoardWindow::switchGroup() {
    if (state_.PageModified && !saveNow(SaveMode::asked))
        return false;
    setGroupPage(selectedGroup_ + 1);
    reloadAfterTell_ = false; // the new page is loaded now
    LoadPage();
    return true;
}

void BoardWindow::groupClick() {
    if (rememberedGroup_ == selectedGroup_)
        return;
    const int previous = rememberedGroup_;
    rememberedGroup_ = selectedGroup_;
    if (!switchGroup()) {
        selectedGroup_ = rememberedGroup_ = previous;
        notify(ViewPart::GroupSelection);
    }
}

void BoardWindow::onGroupClick(int selectedIndex) {
    if (selectedIndex < 0 || selectedIndex >= static_cast<int>(groupEntries_.size()))
        return;
    selectedGroup_ = selectedIndex;
    groupClick();
}

void BoardWindow::selectGroupIndex(int index) {
    if (index < 0 || index >= static_cast<int>(groupEntries_.size()))
        return;
    if (selectedGroup_ != index) {
        selectedGroup_ = index;
        notify(ViewPart::GroupSelection);
    }
    groupClick();
}

void BoardWindow::onPreviousGroup() {
    const int n = settings_.Groups;
    selectGroupIndex(selectedGroup_ <= 0 ? n - 1 : selectedGroup_ - 1);
}

void BoardWindow::onNextGroup() {
    const int n = settings_.Groups;
    selectGroupIndex(selectedGroup_ < 0 || selectedGroup_ >= n - 1 ? 0 : selectedGroup_ + 1);
}

void BoardWindow::onJump() {
    if (!jumpMarkValid())
        return;
    const int target = settings_.JumpGroup - 1;
    if (selectedGroup_ != target) {
        const int previous = selectedGroup_;
        selectedGroup_ = target;
        rememberedGroup_ = target;
        notify(ViewPart::GroupSelection);
        if (!switchGroup()) {
            selectedGroup_ = rememberedGroup_ = previous;
            notify(ViewPart::GroupSelection);
            return;
        }
    }
    whereaboutsFocusRow_ = settings_.JumpRow;
    currentRow_ = settings_.JumpRow;
    notify(ViewPart::Focus, settings_.JumpRow);
}

void BoardWindow::onMenuJumpMark() {
    if (whereaboutsFocusRow_ == 0) {
        tell(kClickWhereaboutsMessage);
        return;
    }
    const int row = whereaboutsFocusRow_;
    std::string text = kJumpConfirmHead;
    text += "\r\r";
    if (selectedGroup_ >= 0 && selectedGroup_ < static_cast<int>(groupEntries_.size()))
        text += groupEntries_[static_cast<std::size_t>(selectedGroup_)];
    text += "\r";
    text += memberCaption(row);
    if (!ask(text))
        return;
    settings_.JumpGroup = static_cast<std::int16_t>(selectedGroup_ + 1);
    settings_.JumpRow = static_cast<std::int16_t>(row);
    ensureSettingsDir();
    writeJumpMark(settings_, settingsPath_);
    if (settings_.LinkScreenSaver == 1) {
        state_.MarqueeText =
            board::marqueeText(settings_.ScreenSaverLeft, whereabouts_[static_cast<std::size_t>(row)],
                               settings_.ScreenSaverRight);
        board::writeMarquee(windowsDir_, state_.MarqueeText);
    }
}

// ---- presence, minimise ----------------------------------------------------------------

void BoardWindow::onMemberClick(int row) {
    if (!validRow(row))
        return;
    if (memberBackground_[static_cast<std::size_t>(row)] == kRed) {
        setMemberBackground(row, kWhite);
        if (settings_.AutoClear == 1) {
            setText(Field::Whereabouts, row, std::string(), true);
            setText(Field::Return, row, std::string(), true);
        }
    } else {
        setMemberBackground(row, kRed);
    }
    trackPresence(row);
    currentRow_ = row;
}

void BoardWindow::trackPresence(int row) {
    state_.PageModified = true;
    state_.LastChangeTime = clock_.now();
    page_.row(row).UpdateTime = state_.LastChangeTime;
    judgeOverdue(state_.LastChangeTime, false); // the new update time moves a bare time
}

void BoardWindow::setPresence(int row, bool out) {
    if (!validRow(row) || rowIsOut(row) == out)
        return;
    setMemberBackground(row, out ? kRed : kWhite);
    trackPresence(row);
}

bool BoardWindow::rowIsOut(int row) const {
    if (!validRow(row))
        return false;
    const Rgb colour = memberBackground_[static_cast<std::size_t>(row)];
    return colour == kRed || (colour == kGrey && page_.row(row).Presence.text() == "2");
}

bool BoardWindow::saveChangeNow() {
    if (state_.PageModified)
        saveNow(SaveMode::asked);
    return !state_.PageModified;
}

void BoardWindow::onClock3Click() {
    minimized_ = true;
    notify(ViewPart::WindowState);
}

void BoardWindow::setMinimized(bool minimized) {
    minimized_ = minimized;
}
void BoardWindow::setWindowGeometry(const WindowGeometry& outer) {
    geometry_ = outer;
}

// ---- dialogs ---------------------------------------------------------------------------

void BoardWindow::openDialog(void (DialogHost::*open)(BoardWindow&)) {
    settle(); // no dialog waits for the user over a held lock
    struct Open {
        bool& flag;
        explicit Open(bool& f) : flag(f) { flag = true; }
        ~Open() { flag = false; }
    } guard(dialogOpen_);
    (dialogs_.*open)(*this);
}

void BoardWindow::onCompositionChange(Field field, int row, bool active) {
    if (textSlot(field, row) == nullptr)
        return;
    composing_ = active ? composing_ + 1 : std::max(0, composing_ - 1);
}

void BoardWindow::zoomEdit(const char* field, int row) {
    zoomField_ = field;
    currentRow_ = row;
    openDialog(&DialogHost::openZoomEditor);
}

void BoardWindow::onBListW(int row) {
    if (validRow(row))
        zoomEdit("Whereabouts", row);
}
void BoardWindow::onBListR(int row) {
    if (validRow(row))
        zoomEdit("Return", row);
}
void BoardWindow::onBListM(int row) {
    if (validMessageRow(row))
        zoomEdit("Message", row);
}

void BoardWindow::listEdit(const char* kind) {
    if (!BeginPageEdit())
        return;
    listKind_ = kind;
    openDialog(&DialogHost::openListEditor);
}

void BoardWindow::onMenuListGroup() {
    listKind_ = "Group";
    openDialog(&DialogHost::openListEditor);
}
void BoardWindow::onMenuListName() {
    listEdit("Name");
}
void BoardWindow::onMenuListWhereabouts() {
    listEdit("Whereabouts");
}
void BoardWindow::onMenuListReturn() {
    listEdit("Return");
}
void BoardWindow::onMenuListMessage() {
    listEdit("Message");
}
void BoardWindow::onMenuOption() {
    openDialog(&DialogHost::openOptions);
}

// ---- field access for the dialogs ------------------------------------------------------

const std::string& BoardWindow::fieldText(Field field, int row) const {
    static const std::string empty;
    const std::string* slot = const_cast<BoardWindow*>(this)->textSlot(field, row);
    return slot != nullptr ? *slot : empty;
}

void BoardWindow::setFieldText(Field field, int row, const std::string& text) {
    setText(field, row, text, true);
}

const std::string& BoardWindow::memberCaption(int row) const {
    static const std::string empty;
    return validRow(row) ? memberCaption_[static_cast<std::size_t>(row)] : empty;
}
Rgb BoardWindow::memberBackground(int row) const {
    return validRow(row) ? memberBackground_[static_cast<std::size_t>(row)] : kWhite;
}
const std::string& BoardWindow::whereaboutsText(int row) const {
    return fieldText(Field::Whereabouts, row);
}
const std::string& BoardWindow::returnText(int row) const {
    return fieldText(Field::Return, row);
}
const std::string& BoardWindow::messageText(int row) const {
    return fieldText(Field::Message, row);
}

} // namespace korvant::app
