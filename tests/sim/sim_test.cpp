// A seeded simulation of an office: three board windows and a korvant-board
// style writer over one real data directory, driven by a scheduler that
// interleaves their ticks with typing, presence clicks, group switches, "J",
// list and title edits, exits, kills, a page file replaced by rename, the
// data directory going away and coming back, a backup held by someone else
// and (for some seeds) stamps that only tell seconds. A model records what
// each member did and was told, and after every step the promises are
// checked:
//
//   every change is written to the page file or its member is told it was
//     not (no load replaces it silently; exit saves it or says so);
//   no save replaces a version the saving copy has not loaded;
//   no message box or dialog waits for the member over a held lock;
//   another copy's save shows within the refresh interval, stamps or not;
//   a refused change is never written later with another one;
//   GROUPS.DAT is written only over the version its titles came from.
//
// KORVANT_SIM_SEED=n replays one seed and prints its steps;
// KORVANT_SIM_SECONDS=s runs fresh seeds for that long (KORVANT_SIM_FIRST
// picks the first seed, so several processes can share the work).

#include "app/board_window.h"
#include "board/group_list.h"
#include "board/page_file.h"
#include "board/page_session.h"
#include "dialogs/list_editor.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/profile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace korvant::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kCopies = 3;
constexpr int kGroups = 2; // group 1 has a page from the start, group 2 is created by use
constexpr int kInterval = 3;

std::optional<std::string> readRaw(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeRaw(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// What a member can change, and where.
enum class Part { Whereabouts, Return, Message, Presence, Name };
struct Key {
    std::string page;
    Part part;
    int row;
    friend bool operator<(const Key& a, const Key& b) {
        return std::tie(a.page, a.part, a.row) < std::tie(b.page, b.part, b.row);
    }
};

std::string partName(Part p) {
    switch (p) {
    case Part::Whereabouts:
        return "where";
    case Part::Return:
        return "return";
    case Part::Message:
        return "message";
    case Part::Presence:
        return "presence";
    case Part::Name:
        return "name";
    }
    return "?";
}

std::string valueIn(const board::BoardPage& page, Part part, int row) {
    switch (part) {
    case Part::Whereabouts:
        return page.row(row).WhereaboutsText.text();
    case Part::Return:
        return page.row(row).ReturnText.text();
    case Part::Message:
        return row == 0 ? page.PageMessage.text() : page.row(row).MessageText.text();
    case Part::Presence:
        return page.row(row).Presence.text() == "2" ? "2" : "1";
    case Part::Name:
        return page.row(row).Name.text();
    }
    return {};
}

std::string valueIn(const std::string& bytes, Part part, int row) {
    return valueIn(board::parsePageFile(bytes).page, part, row);
}

bool discardMessage(const std::string& text) {
    return text == app::kBusyMessage || text == app::kListChangedMessage || text == app::kListBusyMessage ||
           text.find("変更は無効") != std::string::npos || text.find("変更は保存されていません") != std::string::npos;
}

class Sim;

// The copies' file work, with a chance that another member's save happens
// in between, where a real office's timing could put it.
class InterleavingIo final : public board::PageIo {
public:
    explicit InterleavingIo(Sim& sim) : sim_(sim) {}
    platform::IoError stamp(const fs::path& file, platform::FileStamp& out) override;
    platform::IoError read(const fs::path& file, platform::SharedRead& out) override;
    platform::IoError lock(const fs::path& file, bool create, platform::EditLock& lock) override;

private:
    Sim& sim_;
};

struct Copy;

class SimPrompter final : public app::Prompter {
public:
    SimPrompter(Sim& sim, Copy& copy) : sim_(sim), copy_(copy) {}
    void message(const std::string& text) override;
    bool confirm(const std::string& text) override;

private:
    Sim& sim_;
    Copy& copy_;
};

class SimHost final : public app::DialogHost {
public:
    SimHost(Sim& sim, Copy& copy) : sim_(sim), copy_(copy) {}
    void openZoomEditor(app::BoardWindow& w) override;
    void openListEditor(app::BoardWindow& w) override;
    void openOptions(app::BoardWindow& w) override;

private:
    Sim& sim_;
    Copy& copy_;
};

// Follows what a copy's session read and wrote, for the checks.
class SessionWatch final : public board::PageSessionObserver {
public:
    SessionWatch(Sim& sim, int who) : sim_(sim), who_(who) {}
    void pageLoaded(const fs::path& file, std::string_view bytes, const platform::FileStamp&) override;
    void pageWriting(const fs::path& file, std::string_view bytes) override;
    void pageSaved(const fs::path& file, std::string_view bytes, const platform::FileStamp&) override;

    // The version this copy works from, as its session reported it.
    std::optional<std::string> baseFile;
    std::optional<std::string> baseBytes; // none: unknown
    std::optional<std::string> attempted; // a write that did not report saved
    bool overKnown = false;               // the last write began over a version this copy knew
    std::map<std::string, std::string> lastLoaded;

private:
    Sim& sim_;
    int who_;
};

struct Copy {
    Copy(Sim& sim, int id) : id(id), prompter(sim, *this), host(sim, *this), watch(sim, id) {}
    int id;
    fs::path settingsDir, programDir;
    std::unique_ptr<app::BoardWindow> w;
    SimPrompter prompter;
    SimHost host;
    SessionWatch watch;
    std::map<Key, std::string> pending;   // typed, neither saved nor told
    std::map<Key, std::string> discarded; // told as not saved
    // The member changed `key` to `value` (retyping what was refused included).
    void changed(const Key& key, const std::string& value) {
        pending[key] = value;
        discarded.erase(key);
    }
    std::optional<std::string> groupsSeen;
    int toldCount = 0;
    std::string lastTold;
    bool inTitles = false; // the title editor's OK is running
    bool waiting = false; // a message box or dialog is open
    long freeSince = 0;   // when its last box or dialog closed: no refresh is owed before
};

class Sim {
public:
    Sim(std::uint64_t seed, int steps, fs::path root)
        : seed_(seed), steps_(steps), rng_(seed), root_(std::move(root)), io_(*this) {
        secondStamps_ = pick(3) == 0;
        dataDir_ = root_ / "data";
        fs::create_directories(dataDir_);
        board::GroupTable groups;
        for (int n = 1; n <= board::kMaxGroups; ++n)
            groups.group(n) = board::defaultGroupEntry(n);
        groups.group(1).Title = "総務";
        groups.group(2).Title = "営業";
        writeRaw(dataDir_ / "GROUPS.DAT", board::formatGroupList(groups));
        board::BoardPage page;
        for (int i = 1; i <= board::kRows; ++i) {
            page.row(i).Name = "m" + std::to_string(i);
            page.row(i).Presence = "1";
        }
        writeRaw(pagePath(1), board::formatPageFile(page));
        for (int c = 0; c < kCopies; ++c) {
            copies_.push_back(std::make_unique<Copy>(*this, c));
            Copy& copy = *copies_.back();
            copy.settingsDir = root_ / ("settings" + std::to_string(c));
            copy.programDir = root_ / ("program" + std::to_string(c));
            fs::create_directories(copy.settingsDir);
            fs::create_directories(copy.programDir);
            writeRaw(copy.settingsDir / "KORVANT.INI",
                     "[Option]\r\nDataDir=" + dataDir_.string() + "/\r\nGroups=" + std::to_string(kGroups) +
                         "\r\nAutoClear=" + std::to_string(c % 2) + "\r\n[Refresh]\r\nInterval=" +
                         std::to_string(kInterval) + "\r\n[Jump]\r\nGroup=2\r\nWhereabouts=" +
                         std::to_string(c + 1) + "\r\n");
            start(copy);
        }
    }

    ~Sim() {
        backupHeld_.reset();
        if (dirGone_)
            fs::rename(goneDir(), dataDir_);
        for (auto& c : copies_)
            c->w.reset();
    }

    // Runs the schedule and the final quiet phase; empty when every check held.
    std::string run() {
        for (int i = 0; i < steps_ && failure_.empty(); ++i)
            step(false);
        if (failure_.empty())
            quiesce();
        return failure_;
    }

    std::string trace() const {
        std::ostringstream out;
        out << "seed " << seed_ << (secondStamps_ ? " (1-second stamps)" : "") << ", " << trace_.size()
            << " steps:\n";
        for (std::size_t i = 0; i < trace_.size(); ++i)
            out << "  " << i << ": " << trace_[i] << '\n';
        return out.str();
    }

    // ---- hooks from the copies ------------------------------------------------

    void told(Copy& copy, const std::string& text, bool asked) {
        note("  copy " + std::to_string(copy.id) + (asked ? " asked: " : " told: ") + shortText(text));
        if (!asked) {
            ++copy.toldCount;
            copy.lastTold = text;
        }
        if (copy.w && copy.w->session().locked())
            fail("copy " + std::to_string(copy.id) + " waits for its member over a held lock");
        // The title editor's messages are about the titles alone.
        const bool aboutTitles = copy.inTitles && (text == app::kListChangedMessage || text.find("GROUPS.DAT") != std::string::npos);
        if (discardMessage(text) && !aboutTitles) {
            for (auto& [key, value] : copy.pending)
                copy.discarded[key] = value;
            copy.pending.clear();
            if (copy.watch.attempted) {
                copy.watch.attempted.reset(); // the file may hold part of what was given up
                copy.watch.baseBytes.reset();
            }
        }
        waitWhileOpen(copy);
    }

    void dialogClosed(Copy& copy) { copy.freeSince = seconds_; }

    void dialogOpened(Copy& copy) {
        if (copy.w->session().locked())
            fail("copy " + std::to_string(copy.id) + " opened a dialog over a held lock");
    }

    // The member's box stays open while the office goes on.
    void waitWhileOpen(Copy& copy) {
        if (nesting_ > 0 || pick(3) != 0)
            return;
        ++nesting_;
        copy.waiting = true;
        // Mostly a glance, now and then a member who leaves it open for a while.
        const int n = pick(4) == 0 ? 8 + pick(24) : 1 + pick(4);
        for (int i = 0; i < n && failure_.empty(); ++i)
            step(true);
        copy.waiting = false;
        // A box over a dialog: the dialog stops the refresh. A box alone
        // does not: the timer goes on refreshing under it.
        if (copy.w && copy.w->dialogOpen())
            copy.freeSince = seconds_;
        --nesting_;
    }

    void loaded(int who, const fs::path& file, std::string_view bytes) {
        if (who >= 0)
            note("  copy " + std::to_string(who) + " loaded " + file.filename().string());
        Copy* copy = who >= 0 ? copies_[static_cast<std::size_t>(who)].get() : nullptr;
        SessionWatch& watch = copy != nullptr ? copy->watch : *writerWatch_;
        if (copy != nullptr && !copy->pending.empty())
            fail("copy " + std::to_string(who) + " loaded " + file.filename().string() + " over " +
                 std::to_string(copy->pending.size()) + " unsaved change(s), first " + describe(copy->pending));
        watch.baseFile = file.filename().string();
        watch.baseBytes = std::string(bytes);
        watch.attempted.reset();
        watch.lastLoaded[file.filename().string()] = std::string(bytes);
        if (copy != nullptr)
            copy->discarded.clear();
    }

    void writing(int who, const fs::path& file, std::string_view bytes) {
        SessionWatch& watch = who >= 0 ? copies_[static_cast<std::size_t>(who)]->watch : *writerWatch_;
        const std::string now = readRaw(file).value_or("");
        const bool overBase = watch.baseFile == file.filename().string() && watch.baseBytes &&
                              *watch.baseBytes == now;
        const bool overOwnAttempt = watch.attempted && watch.attempted->substr(0, now.size()) == now;
        // Judged when the save reports success: a write refused because the
        // path no longer names the locked file replaced nothing.
        watch.overKnown = overBase || overOwnAttempt;
        watch.attempted = std::string(bytes);
    }

    void saved(int who, const fs::path& file, std::string_view bytes) {
        if (who >= 0)
            note("  copy " + std::to_string(who) + " saved " + file.filename().string());
        SessionWatch& watch = who >= 0 ? copies_[static_cast<std::size_t>(who)]->watch : *writerWatch_;
        const std::string name = file.filename().string();
        if (!watch.overKnown)
            fail(who_name(who) + " wrote over a version of " + name + " it had not loaded");
        if (readRaw(file) != std::string(bytes))
            fail(who_name(who) + " reported a save of " + name + " that the file does not hold");
        if (who >= 0) {
            Copy& copy = *copies_[static_cast<std::size_t>(who)];
            const std::string before = watch.baseBytes.value_or("");
            for (auto it = copy.pending.begin(); it != copy.pending.end();) {
                if (it->first.page != name) {
                    ++it;
                    continue;
                }
                if (valueIn(std::string(bytes), it->first.part, it->first.row) != it->second)
                    fail("copy " + std::to_string(who) + " saved " + name + " without its change " +
                         describeOne(it->first, it->second));
                it = copy.pending.erase(it);
            }
            for (const auto& [key, value] : copy.discarded) {
                if (key.page == name && valueIn(std::string(bytes), key.part, key.row) == value &&
                    valueIn(before, key.part, key.row) != value)
                    fail("copy " + std::to_string(who) + " wrote a refused change later: " + describeOne(key, value));
            }
        }
        watch.baseFile = name;
        watch.baseBytes = std::string(bytes);
        watch.attempted.reset();
        watch.lastLoaded[name] = std::string(bytes);
    }

    // Another member's save inside a copy's file work.
    void maybeInterleave() {
        if (interleaving_ || nesting_ > 0 || pick(25) != 0)
            return;
        interleaving_ = true;
        writerSave("between");
        interleaving_ = false;
    }

    bool secondStamps() const { return secondStamps_; }
    board::PageIo& io() { return io_; }
    void listEdit(Copy& copy, app::BoardWindow& w);
    void zoomEdit(Copy& copy, app::BoardWindow& w);
    void maybeInterleaveTitles();
    int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }

private:
    fs::path pagePath(int group) const {
        char name[16];
        std::snprintf(name, sizeof name, "GROUP%02d.DAT", group);
        return dataDir_ / name;
    }
    fs::path goneDir() const { return root_ / "data.gone"; }
    std::string who_name(int who) const { return who >= 0 ? "copy " + std::to_string(who) : "the writer"; }
    static std::string shortText(const std::string& text) { return text.substr(0, 150); }
    static std::string describeOne(const Key& key, const std::string& value) {
        return key.page + " " + partName(key.part) + " " + std::to_string(key.row) + " = \"" + value + "\"";
    }
    static std::string describe(const std::map<Key, std::string>& changes) {
        return describeOne(changes.begin()->first, changes.begin()->second);
    }

    void note(std::string line) { trace_.push_back(std::move(line)); }
    void fail(const std::string& why) {
        if (failure_.empty())
            failure_ = why + " (at step " + std::to_string(trace_.size()) + ")";
    }

    void start(Copy& copy) {
        board::SessionOptions options;
        options.secondStamps = secondStamps_;
        copy.w = std::make_unique<app::BoardWindow>(clock_, copy.prompter, copy.host,
                                                    app::StartupPaths{copy.settingsDir, copy.programDir}, options,
                                                    &io_);
        copy.w->setSessionObserver(&copy.watch);
        copy.pending.clear();
        copy.discarded.clear();
        copy.watch.baseBytes.reset();
        copy.watch.attempted.reset();
        copy.watch.lastLoaded.clear();
        copy.w->onLoad();
        copy.groupsSeen = readRaw(dataDir_ / "GROUPS.DAT");
    }

    std::string text(const char* tag) { return std::string(tag) + std::to_string(++serial_); }

    std::string shownPage(const Copy& copy) const { return copy.w->pageState().PageFileName; }

    // One step of the schedule. Nested steps run while a member's box is
    // open: that member does nothing but its timer goes on.
    void step(bool nested) {
        const int roll = pick(100);
        if (roll < 30) {
            clock_.advanceSeconds(1);
            ++seconds_;
            note("tick");
            std::vector<int> order;
            for (int c = 0; c < kCopies; ++c)
                order.push_back(c);
            std::shuffle(order.begin(), order.end(), rng_);
            for (int c : order)
                if (copies_[static_cast<std::size_t>(c)]->w)
                    copies_[static_cast<std::size_t>(c)]->w->onTick();
        } else if (roll < 88) {
            Copy& copy = *copies_[static_cast<std::size_t>(pick(kCopies))];
            if (!copy.w || copy.waiting)
                return;
            act(copy, nested);
        } else if (roll < 92) {
            writerSave("set");
        } else if (!nested) {
            fault();
        }
        if (!nested)
            checkShown();
    }

    void typeInto(Copy& copy, Part part, int row, const char* tag,
                  void (app::BoardWindow::*type)(int, const std::string&)) {
        const std::string value = text(tag);
        note("copy " + std::to_string(copy.id) + " types " + partName(part) + " " + std::to_string(row) + " " +
             value);
        copy.changed({shownPage(copy), part, row}, value);
        ((*copy.w).*type)(row, value);
    }

    void act(Copy& copy, bool nested) {
        app::BoardWindow& w = *copy.w;
        const std::string page = shownPage(copy);
        const int row = 1 + pick(board::kRows);
        const std::string who = "copy " + std::to_string(copy.id) + " ";
        switch (pick(nested ? 3 : 14)) {
        case 0:
        case 1:
            typeInto(copy, Part::Whereabouts, row, "w", &app::BoardWindow::onWhereaboutsChange);
            return;
        case 2:
            typeInto(copy, Part::Message, pick(board::kRows + 1), "m", &app::BoardWindow::onMessageChange);
            return;
        case 3: {
            note(who + "clicks presence " + std::to_string(row));
            w.onMemberClick(row);
            const auto record = [&](Part part, const std::string& value) { copy.changed({page, part, row}, value); };
            record(Part::Presence, w.memberBackground(row) == app::kRed ? "2" : "1");
            if (w.whereaboutsText(row).empty())
                record(Part::Whereabouts, "");
            if (w.returnText(row).empty())
                record(Part::Return, "");
            return;
        }
        case 4:
            typeInto(copy, Part::Return, row, "r", &app::BoardWindow::onReturnChange);
            return;
        case 5:
        case 6:
            note(who + "switches group");
            w.onNextGroup();
            return;
        case 7:
            note(who + "presses J");
            w.onJump();
            return;
        case 8:
            note(who + "edits names");
            w.onMenuListName();
            return;
        case 9:
            note(who + "edits group titles");
            w.onMenuListGroup();
            return;
        case 10:
            note(who + "sets the jump mark");
            w.onWhereaboutsGotFocus(row);
            w.onMenuJumpMark();
            return;
        case 11:
            note(who + "zooms where " + std::to_string(row));
            w.onBListW(row);
            return;
        case 12:
            if (pick(2) == 0) {
                note(who + "exits and starts again");
                w.onUnload();
                if (!copy.pending.empty())
                    fail("copy " + std::to_string(copy.id) + " exited without saving or telling: " +
                         describe(copy.pending));
            } else {
                note(who + "is killed and starts again");
            }
            copy.w.reset();
            start(copy);
            return;
        default:
            note(who + "waits");
            return;
        }
    }

    // korvant-board set: its own session over the page, as the command runs it.
    void writerSave(const char* how) {
        const int group = 1 + pick(kGroups);
        board::PageSession session({secondStamps_, }, nullptr);
        SessionWatch watch(*this, -1);
        writerWatch_ = &watch;
        session.setObserver(&watch);
        session.open(pagePath(group), dataDir_ / (pagePath(group).stem().string() + ".BAK"));
        const board::SessionLoad load = session.load();
        std::string outcome = "refused";
        if (load.outcome == board::LoadOutcome::loaded || load.outcome == board::LoadOutcome::missing) {
            board::BoardPage page = load.read.page;
            page.row(1 + pick(board::kRows)).WhereaboutsText = text("k");
            const board::EditResult edit = session.beginEdit(load.outcome == board::LoadOutcome::loaded);
            if (edit.outcome == board::EditOutcome::locked)
                outcome = session.save(board::formatPageFile(page)).ok() ? "saved" : "failed";
        }
        writerWatch_ = nullptr;
        note(std::string("writer ") + how + " " + pagePath(group).filename().string() + ": " + outcome);
    }

    void fault() {
        switch (pick(5)) {
        case 0: {
            // An outside tool replaces the page by rename (a restore, a sync).
            const fs::path page = pagePath(1 + pick(kGroups));
            const auto now = readRaw(page);
            if (!now || dirGone_)
                return;
            board::BoardPage replaced = board::parsePageFile(*now).page;
            replaced.row(1 + pick(board::kRows)).ReturnText = text("x");
            const fs::path temp = dataDir_ / "replace.tmp";
            writeRaw(temp, board::formatPageFile(replaced));
            fs::rename(temp, page);
            note("the page " + page.filename().string() + " is replaced by rename");
            return;
        }
        case 1:
        case 2:
            if (dirGone_) {
                fs::rename(goneDir(), dataDir_);
                note("the data directory is back");
            } else {
                fs::rename(dataDir_, goneDir());
                note("the data directory goes away");
            }
            dirGone_ = !dirGone_;
            return;
        default:
            if (backupHeld_) {
                backupHeld_.reset();
                note("the backup is free");
            } else if (!dirGone_) {
                backupHeld_.emplace();
                const fs::path backup = dataDir_ / ("GROUP0" + std::to_string(1 + pick(kGroups)) + ".BAK");
                if (!platform::EditLock::acquire(backup, true, *backupHeld_).ok())
                    backupHeld_.reset();
                else
                    note(backup.filename().string() + " is held by another copy writing it");
            }
            return;
        }
    }

    // Another copy's save shows within the refresh interval.
    void checkShown() {
        for (int g = 1; g <= kGroups; ++g) {
            const std::string name = pagePath(g).filename().string();
            const std::string now = readRaw(pagePath(g)).value_or("");
            bool held = dirGone_;
            for (auto& c : copies_)
                held = held || (c->w && c->w->session().locked() && shownPage(*c) == name);
            if (held || now != lastContent_[name]) {
                lastContent_[name] = now;
                stableSince_[name] = seconds_;
                continue;
            }
            for (auto& c : copies_) {
                if (!c->w || shownPage(*c) != name || c->w->pageState().PageModified)
                    continue;
                if (seconds_ - std::max(stableSince_[name], c->freeSince) <= kInterval + 2)
                    continue;
                const auto seen = c->watch.lastLoaded.find(name);
                if (seen == c->watch.lastLoaded.end() || seen->second != now)
                    fail("copy " + std::to_string(c->id) + " does not show the saved " + name + " after " +
                         std::to_string(seconds_ - stableSince_[name]) + " s (" +
                         (seen == c->watch.lastLoaded.end() ? "never loaded" : "loaded another version") +
                         ", status \"" + c->w->statusText() + "\"" + stampNote(*c, pagePath(g)) + ")");
            }
        }
    }

    static std::string stampNote(Copy& c, const fs::path& file) {
        platform::FileStamp now;
        platform::readStamp(file, now);
        const platform::FileStamp& mine = c.w->session().stamp();
        return ", stamp " + std::to_string(mine.seconds) + "." + std::to_string(mine.nanoseconds) + "/" +
               std::to_string(mine.size) + " file " + std::to_string(now.seconds) + "." +
               std::to_string(now.nanoseconds) + "/" + std::to_string(now.size) +
               (c.w->session().baseBytes() == readRaw(file).value_or("") ? ", base is the file" : ", base differs");
    }

    void quiesce() {
        note("quiet: everything comes back");
        backupHeld_.reset();
        if (dirGone_) {
            fs::rename(goneDir(), dataDir_);
            dirGone_ = false;
        }
        for (int s = 0; s < 3 * kInterval + 4 && failure_.empty(); ++s) {
            clock_.advanceSeconds(1);
            ++seconds_;
            for (auto& c : copies_)
                c->w->onTick();
            checkShown();
        }
        for (auto& c : copies_) {
            if (!failure_.empty())
                break;
            c->w->onUnload();
            if (!c->pending.empty())
                fail("copy " + std::to_string(c->id) + " ended without saving or telling: " + describe(c->pending));
            c->w.reset();
        }
    }

    friend class SimHost;

    std::uint64_t seed_;
    int steps_;
    std::mt19937_64 rng_;
    fs::path root_, dataDir_;
    InterleavingIo io_;
    bool secondStamps_ = false;
    platform::ManualClock clock_{platform::toSerial(2026, 3, 5, 9, 0, 0)};
    std::vector<std::unique_ptr<Copy>> copies_;
    SessionWatch* writerWatch_ = nullptr;
    std::optional<platform::EditLock> backupHeld_;
    bool dirGone_ = false;
    bool interleaving_ = false;
    int nesting_ = 0;
    int serial_ = 0;
    long seconds_ = 0;
    std::map<std::string, std::string> lastContent_;
    std::map<std::string, long> stableSince_;
    std::vector<std::string> trace_;
    std::string failure_;
};

platform::IoError InterleavingIo::stamp(const fs::path& file, platform::FileStamp& out) {
    sim_.maybeInterleave();
    return PageIo::stamp(file, out);
}
platform::IoError InterleavingIo::read(const fs::path& file, platform::SharedRead& out) {
    sim_.maybeInterleave();
    return PageIo::read(file, out);
}
platform::IoError InterleavingIo::lock(const fs::path& file, bool create, platform::EditLock& lock) {
    sim_.maybeInterleave();
    return PageIo::lock(file, create, lock);
}

void SimPrompter::message(const std::string& text) {
    sim_.told(copy_, text, false);
}
bool SimPrompter::confirm(const std::string& text) {
    sim_.told(copy_, text, true);
    return sim_.pick(2) == 0;
}

void SimHost::openZoomEditor(app::BoardWindow& w) {
    sim_.dialogOpened(copy_);
    sim_.zoomEdit(copy_, w);
}
void SimHost::openListEditor(app::BoardWindow& w) {
    sim_.dialogOpened(copy_);
    sim_.listEdit(copy_, w);
    sim_.dialogClosed(copy_);
}
void SimHost::openOptions(app::BoardWindow&) {
    sim_.dialogOpened(copy_);
}

void Sim::zoomEdit(Copy& copy, app::BoardWindow& w) {
    // The zoom editor's OK puts its text into the box.
    if (pick(2) == 0)
        return;
    const std::string value = text("z");
    const int row = w.CurrentRow();
    note("  copy " + std::to_string(copy.id) + " zoom OK " + value);
    copy.changed({shownPage(copy), Part::Whereabouts, row}, value);
    w.setFieldText(app::Field::Whereabouts, row, value);
}

void Sim::listEdit(Copy& copy, app::BoardWindow& w) {
    dialogs::ListEditor editor(w);
    editor.onLoad();
    const int line = 1 + pick(dialogs::ListEditor::kLines);
    const std::string value = text(w.ListKind() == "Group" ? "t" : "n");
    editor.onDataChange(line, value);
    if (w.ListKind() == "Group") {
        const int toldBefore = copy.toldCount;
        note("  copy " + std::to_string(copy.id) + " title " + std::to_string(line) + " " + value);
        maybeInterleaveTitles();
        const auto between = readRaw(dataDir_ / "GROUPS.DAT");
        copy.inTitles = true;
        editor.onOkClick();
        copy.inTitles = false;
        const auto after = readRaw(dataDir_ / "GROUPS.DAT");
        const bool refused = copy.toldCount != toldBefore;
        if (after != between && between != copy.groupsSeen)
            fail("copy " + std::to_string(copy.id) + " wrote GROUPS.DAT over titles it had not read");
        if (!refused && !dirGone_ && after == between)
            fail("copy " + std::to_string(copy.id) + " lost a title edit without a word");
        // The window reads the titles again after a save and after a conflict.
        if (after != between || (refused && copy.lastTold == app::kListChangedMessage))
            copy.groupsSeen = after;
        return;
    }
    // Names: the editor puts them into the page and saves at its OK, maybe
    // after a while in which the office goes on.
    const std::string page = shownPage(copy);
    note("  copy " + std::to_string(copy.id) + " name " + std::to_string(line) + " " + value);
    waitWhileOpen(copy);
    copy.changed({page, Part::Name, line}, value);
    // Now and then another copy is in the middle of an edit of that page
    // just when OK is pressed.
    std::optional<platform::EditLock> other;
    if (pick(3) == 0 && !dirGone_) {
        other.emplace();
        if (platform::EditLock::acquire(dataDir_ / page, false, *other).ok())
            note("  another copy is editing " + page);
        else
            other.reset();
    }
    editor.onOkClick();
    if (other) {
        other.reset();
        stableSince_[page] = seconds_; // readable again only from now
    }
}

void Sim::maybeInterleaveTitles() {
    if (pick(3) != 0 || dirGone_)
        return;
    // Another copy saved the titles while this one's editor was open.
    board::GroupTable groups;
    board::loadGroupList(dataDir_.string() + "/", board::kMaxGroups, groups);
    groups.group(1).Title.setText(text("o"));
    board::saveGroupList(dataDir_.string() + "/", groups);
    note("  another copy saves the titles");
}

void SessionWatch::pageLoaded(const fs::path& file, std::string_view bytes, const platform::FileStamp&) {
    sim_.loaded(who_, file, bytes);
}
void SessionWatch::pageWriting(const fs::path& file, std::string_view bytes) {
    sim_.writing(who_, file, bytes);
}
void SessionWatch::pageSaved(const fs::path& file, std::string_view bytes, const platform::FileStamp&) {
    sim_.saved(who_, file, bytes);
}

// ---- the runs ---------------------------------------------------------------------

// The schedules test what the copies decide, not the disk: a memory file
// system keeps the flushes of thousands of saves from dominating the run.
fs::path scratchRoot() {
    if (const char* dir = std::getenv("KORVANT_SIM_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return fs::temp_directory_path();
}

struct Scratch {
    Scratch() {
        std::string pattern = (scratchRoot() / "korvant-sim-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

constexpr int kSteps = 120;

// One schedule in a fresh directory: empty when it held.
std::string runSeed(std::uint64_t seed, std::string* trace = nullptr) {
    Scratch scratch;
    Sim sim(seed, kSteps, scratch.path);
    const std::string failure = sim.run();
    if (trace != nullptr)
        *trace = sim.trace();
    return failure;
}

std::optional<long long> envNumber(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::atoll(value);
}

TEST(Simulation, EveryChangeIsSavedOrToldAcrossSeededSchedules) {
    if (const auto seed = envNumber("KORVANT_SIM_SEED")) {
        std::string trace;
        const std::string failure = runSeed(static_cast<std::uint64_t>(*seed), &trace);
        std::printf("%s", trace.c_str());
        EXPECT_EQ(failure, "");
        return;
    }
    const auto seconds = envNumber("KORVANT_SIM_SECONDS");
    const std::uint64_t first = static_cast<std::uint64_t>(envNumber("KORVANT_SIM_FIRST").value_or(1));
    const auto began = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    };
    // The CI share: a fixed set of seeds, so a failure is the same on every run.
    const long long ciSeeds = 250;
    long long runs = 0;
    for (std::uint64_t seed = first;; ++seed) {
        if (seconds ? elapsed() >= static_cast<double>(*seconds) : runs >= ciSeeds)
            break;
        const std::string failure = runSeed(seed);
        ++runs;
        if (!failure.empty()) {
            std::string trace;
            runSeed(seed, &trace);
            ADD_FAILURE() << failure << "\nreplay with KORVANT_SIM_SEED=" << seed << "\n" << trace;
            break;
        }
    }
    std::printf("simulation: %lld schedules (seeds %llu..%llu) in %.1f s\n", runs,
                static_cast<unsigned long long>(first), static_cast<unsigned long long>(first + runs - 1),
                elapsed());
}

} // namespace
} // namespace korvant::testing
