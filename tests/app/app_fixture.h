#pragma once
// One board window over a temporary data directory and settings directory,
// with a settable clock, scripted message boxes and a recording dialog host.

#include "app/board_window.h"
#include "board/page_file.h"
#include "board/page_store.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/files.h"
#include "platform/profile.h"

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvant::testing {

namespace fs = std::filesystem;

// A directory removed with everything in it at the end of the test.
class TempDir {
public:
    explicit TempDir(const char* tag = "app") {
        std::string pattern =
            (fs::temp_directory_path() / (std::string("korvant-") + tag + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    std::string str() const { return path_.string() + "/"; }

private:
    fs::path path_;
};

inline std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A board file written in code page 932 from UTF-8 source text.
inline void writeCp932(const fs::path& file, const std::string& utf8) {
    writeFile(file, platform::Cp932::instance().encode(utf8).bytes);
}

// Records every message box; confirm() answers from a script (OK when empty).
class RecordingPrompter final : public app::Prompter {
public:
    void message(const std::string& text) override {
        messages.push_back(text);
        if (onMessage)
            onMessage(text);
    }
    bool confirm(const std::string& text) override {
        confirmations.push_back(text);
        if (answers.empty())
            return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::vector<std::string> messages;
    std::vector<std::string> confirmations;
    std::deque<bool> answers;
    std::function<void(const std::string&)> onMessage;
};

// Records which dialog opened with which hand-over values; `action` may
// play the dialog (press its buttons) while it is "open".
class RecordingHost final : public app::DialogHost {
public:
    struct Opened {
        std::string dialog;
        std::string zoomField;
        std::string listKind;
        int currentRow = 0;
        bool dialogOpenFlag = false;
    };
    void openZoomEditor(app::BoardWindow& w) override { record("zoom", w); }
    void openListEditor(app::BoardWindow& w) override { record("list", w); }
    void openOptions(app::BoardWindow& w) override { record("options", w); }
    std::vector<Opened> opened;
    std::function<void(app::BoardWindow&)> action;

private:
    void record(const char* dialog, app::BoardWindow& w) {
        opened.push_back({dialog, w.ZoomField(), w.ListKind(), w.CurrentRow(), w.dialogOpen()});
        if (action)
            action(w);
    }
};

class RecordingObserver final : public app::BoardViewObserver {
public:
    void viewChanged(app::ViewPart part, int index) override { changes.emplace_back(part, index); }
    bool saw(app::ViewPart part, int index = 0) const {
        for (const auto& c : changes)
            if (c.first == part && c.second == index)
                return true;
        return false;
    }
    std::vector<std::pair<app::ViewPart, int>> changes;
};

// A page built in code, written as a real page file.
inline board::BoardPage samplePage(const std::string& tag = "") {
    board::BoardPage page;
    for (int i = 1; i <= board::kRows; ++i) {
        auto& row = page.row(i);
        row.Name = "名前" + std::to_string(i) + tag;
        row.Presence = i % 2 == 0 ? "2" : "1";
        row.WhereaboutsText = "行先" + std::to_string(i) + tag;
        row.ReturnText = "戻り" + std::to_string(i) + tag;
        row.MessageText = "伝言" + std::to_string(i) + tag;
        row.UpdateTime = platform::toSerial(2026, 3, 4, 8, i, 0);
    }
    page.PageMessage = "ページの伝言" + tag;
    for (std::size_t k = 0; k < page.WhereaboutsChoices.size(); ++k)
        for (std::size_t j = 0; j < board::kEntries; ++j)
            page.WhereaboutsChoices[k][j] = "候補" + std::to_string(k) + "-" + std::to_string(j + 1);
    for (std::size_t l = 0; l < 2; ++l)
        for (std::size_t j = 0; j < board::kEntries; ++j) {
            page.ReturnChoices[l][j] = "戻" + std::to_string(l) + "-" + std::to_string(j + 1);
            page.MessageChoices[l][j] = "伝" + std::to_string(l) + "-" + std::to_string(j + 1);
        }
    return page;
}

inline std::string pageBytes(const board::BoardPage& page) {
    return board::formatPageFile(page);
}

// The first `records` records of a page file (each ends with CR LF).
inline std::string firstRecords(const std::string& bytes, int records) {
    std::size_t pos = 0;
    int seen = 0;
    bool quoted = false;
    while (pos < bytes.size() && seen < records) {
        const char c = bytes[pos++];
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '\n')
            ++seen;
    }
    return bytes.substr(0, pos);
}

// One copy of the program: its own settings directory, a shared data directory.
class Copy {
public:
    Copy(platform::ManualClock& clock, const fs::path& dataDir, board::PageIo* io = nullptr)
        : clock_(clock), dataDir_(dataDir),
          window_(std::make_unique<app::BoardWindow>(
              clock, prompter, host, app::StartupPaths{settings_.path(), program_.path()}, board::SessionOptions{},
              io)) {
        window_->setObserver(&observer);
        ini("Option", "DataDir", dataDir.string());
    }
    void ini(const std::string& section, const std::string& key, const std::string& value) {
        platform::WritePrivateProfileString(section, key, value, iniPath());
    }
    fs::path iniPath() const { return settings_.path() / "KORVANT.INI"; }
    fs::path controlIni() const { return settings_.path() / "Control.INI"; }
    fs::path settingsDir() const { return settings_.path(); }
    fs::path programDir() const { return program_.path(); }
    std::string iniValue(const std::string& section, const std::string& key) const {
        return platform::GetPrivateProfileString(section, key, "<none>", 256, iniPath());
    }
    app::BoardWindow& w() { return *window_; }
    app::BoardWindow* operator->() { return window_.get(); }

    // One timer tick, one second later.
    void tick(int seconds = 1) {
        for (int i = 0; i < seconds; ++i) {
            clock_.advanceSeconds(1);
            window_->onTick();
        }
    }
    void type(int row, const std::string& text) { window_->onWhereaboutsChange(row, text); }

    RecordingPrompter prompter;
    RecordingHost host;
    RecordingObserver observer;

private:
    platform::ManualClock& clock_;
    fs::path dataDir_;
    TempDir settings_{"settings"};
    TempDir program_{"program"};
    std::unique_ptr<app::BoardWindow> window_;
};

// Group `group`'s page file under its default name.
inline fs::path groupPageFile(const fs::path& dataDir, int group) {
    char name[16];
    std::snprintf(name, sizeof name, "GROUP%02d.DAT", group);
    return dataDir / name;
}

// Another copy holding a page's edit lock from this process: taken with a
// touch of the file's date (as a real copy takes it) or without.
struct OtherCopyLock {
    explicit OtherCopyLock(const fs::path& file, bool touch = true) {
        if (touch)
            EXPECT_EQ(board::lockPage(file, false, nullptr, lock).outcome, board::LockOutcome::locked);
        else
            EXPECT_TRUE(platform::EditLock::acquire(file, false, lock).ok());
    }
    platform::EditLock lock;
};

class BoardTest : public ::testing::Test {
protected:
    fs::path page(int group) const { return groupPageFile(data.path(), group); }
    void writePage(int group, const board::BoardPage& p) { writeFile(page(group), pageBytes(p)); }

    platform::ManualClock clock{platform::toSerial(2026, 3, 5, 9, 0, 0)};
    TempDir data{"data"};
    Copy copy{clock, data.path()};
};

// Started over group 1's sample page; `original` holds the file's bytes.
class LoadedBoardTest : public BoardTest {
protected:
    void SetUp() override {
        writePage(1, samplePage());
        copy->onLoad();
        original = readFile(page(1));
    }
    std::string original;
};

} // namespace korvant::testing
