#pragma once
// Board windows over one temporary data directory, each with its own
// settings directory, a settable clock and scripted message boxes. The
// dialog host runs the real dialog behaviour and hands it to the test's
// script while it is "open".

#include "app/app_fixture.h"
#include "app/board_window.h"
#include "board/group_list.h"
#include "board/page_file.h"
#include "dialogs/dialog_samples.h"
#include "dialogs/list_editor.h"
#include "dialogs/option_dialog.h"
#include "dialogs/zoom_editor.h"
#include "platform/clock.h"
#include "platform/profile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvant::dialogs::test {

namespace fs = std::filesystem;

// The temporary directories and file helpers of the board window's tests.
using korvant::testing::readFile;
using korvant::testing::TempDir;
using korvant::testing::writeFile;

// Runs the dialog the board window opens: its load, then the script.
class Host final : public app::DialogHost {
public:
    void openZoomEditor(app::BoardWindow& w) override {
        ZoomEditor dialog(w);
        dialog.onLoad();
        if (zoom)
            zoom(dialog);
        ++opened;
    }
    void openListEditor(app::BoardWindow& w) override {
        ListEditor dialog(w);
        dialog.onLoad();
        if (list)
            list(dialog);
        ++opened;
    }
    void openOptions(app::BoardWindow& w) override {
        OptionDialog dialog(w);
        dialog.onLoad();
        if (options)
            options(dialog);
        ++opened;
    }
    std::function<void(ZoomEditor&)> zoom;
    std::function<void(ListEditor&)> list;
    std::function<void(OptionDialog&)> options;
    int opened = 0;
};

// One copy of the program.
class Copy {
public:
    Copy(platform::ManualClock& clock, const fs::path& dataDir) : clock_(clock) {
        ini("Option", "DataDir", dataDir.string());
        window_ = std::make_unique<app::BoardWindow>(clock, prompter, host,
                                                     app::StartupPaths{settings_.path(), program_.path()});
    }
    void ini(const std::string& section, const std::string& key, const std::string& value) {
        platform::WritePrivateProfileString(section, key, value, iniPath());
    }
    fs::path iniPath() const { return settings_.path() / "KORVANT.INI"; }
    fs::path controlIni() const { return settings_.path() / "Control.INI"; }
    std::string iniValue(const std::string& section, const std::string& key) const {
        return platform::GetPrivateProfileString(section, key, "<none>", 256, iniPath());
    }
    app::BoardWindow& w() { return *window_; }
    app::BoardWindow* operator->() { return window_.get(); }
    void tick(int seconds = 1) {
        for (int i = 0; i < seconds; ++i) {
            clock_.advanceSeconds(1);
            window_->onTick();
        }
    }

    Prompter prompter;
    Host host;

private:
    platform::ManualClock& clock_;
    TempDir settings_{"settings"};
    TempDir program_{"program"};
    std::unique_ptr<app::BoardWindow> window_;
};

// A data directory with GROUPS.DAT and the pages of groups 1 and 2, and one
// copy started over it.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(data.path() / "GROUPS.DAT", board::formatGroupList(sampleGroups()));
        writePage(1, samplePage());
        writePage(2, samplePage("b"));
        copy.w().onLoad();
    }
    fs::path pagePath(int group) const {
        char name[16];
        std::snprintf(name, sizeof name, "GROUP%02d.DAT", group);
        return data.path() / name;
    }
    void writePage(int group, const board::BoardPage& p) {
        writeFile(pagePath(group), board::formatPageFile(p));
    }
    board::BoardPage pageOnDisk(int group = 1) const {
        return board::parsePageFile(readFile(pagePath(group))).page;
    }
    std::string dataDir() const { return data.path().string() + "/"; }

    platform::ManualClock clock{platform::toSerial(2026, 3, 5, 9, 0, 0)};
    TempDir data{"data"};
    Copy copy{clock, data.path()};
};

} // namespace korvant::dialogs::test
