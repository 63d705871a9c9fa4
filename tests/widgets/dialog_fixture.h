/*
 * Lets a test drive a dialog in straight-line code. The test puts a script into the host and calls
 * a menu or button handler of the window; the host then builds the behaviour over that window and
 * the widget over the behaviour, shows it and runs the script. Dialog and behaviour are gone when
 * the handler returns, so later checks read the window, the ini file or the page file. The script
 * must be in place before the handler is called.
 */
#pragma once
// A board window over temporary directories whose dialog host shows the
// real dialog widgets (without a nested event loop) and hands them to the
// test while they are open.

#include "app/app_fixture.h"
#include "app/board_window.h"
#include "board/group_list.h"
#include "board/page_file.h"
#include "dialogs/dialog_samples.h"
#include "dialogs/list_editor_widget.h"
#include "dialogs/option_dialog_widget.h"
#include "dialogs/zoom_editor_widget.h"
#include "platform/clock.h"
#include "platform/profile.h"

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvant::dialogs::widget_test {

namespace fs = std::filesystem;

// The temporary directories and file helpers of the board window's tests.
using korvant::testing::readFile;
using korvant::testing::TempDir;
using korvant::testing::writeFile;

using test::Prompter;
using test::sampleGroups;
using test::samplePage;

class Host final : public app::DialogHost {
public:
    void openZoomEditor(app::BoardWindow& w) override { run<ZoomEditor, ZoomEditorWidget>(w, zoom); }
    void openListEditor(app::BoardWindow& w) override { run<ListEditor, ListEditorWidget>(w, list); }
    void openOptions(app::BoardWindow& w) override { run<OptionDialog, OptionDialogWidget>(w, options); }

    std::function<void(ZoomEditorWidget&)> zoom;
    std::function<void(ListEditorWidget&)> list;
    std::function<void(OptionDialogWidget&)> options;
    double dpi = 96;

private:
    // The widget is built on the behaviour, so the behaviour is declared first and destroyed last.
    template <typename Behaviour, typename Widget>
    void run(app::BoardWindow& w, const std::function<void(Widget&)>& script) {
        Behaviour behaviour(w);
        Widget dialog(behaviour, nullptr, dpi);
        dialog.show();
        // Focus and key events need an active window.
        QApplication::setActiveWindow(&dialog);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // A test may leave its script unset; calling an empty std::function would throw.
        if (script)
            script(dialog);
    }
};

class DialogWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The files and the DataDir entry must exist before onLoad() runs.
        writeFile(data.path() / "GROUPS.DAT", board::formatGroupList(sampleGroups()));
        writeFile(data.path() / "GROUP01.DAT", board::formatPageFile(samplePage()));
        platform::WritePrivateProfileString("Option", "DataDir", data.path().string(), iniPath());
        window.onLoad();
    }
    fs::path iniPath() const { return settings.path() / "KORVANT.INI"; }
    std::string iniValue(const std::string& section, const std::string& key) const {
        // The default tells a missing key from an empty value.
        return platform::GetPrivateProfileString(section, key, "<none>", 256, iniPath());
    }
    // Parses the file anew on each call, so it shows what was saved and not what the window holds.
    board::BoardPage pageOnDisk() const {
        return board::parsePageFile(readFile(data.path() / "GROUP01.DAT")).page;
    }

    platform::ManualClock clock{platform::toSerial(2026, 3, 5, 9, 7, 0)};
    TempDir data{"data"};
    TempDir settings{"settings"};
    TempDir program{"program"};
    Prompter prompter;
    Host host;
    // Declared last because it is built from the members above; it is destroyed before them.
    app::BoardWindow window{clock, prompter, host, app::StartupPaths{settings.path(), program.path()}};
};

// Searches at any depth by object name and type. A control of another type counts as missing: the
// failure names it and null is returned.
template <typename T> T* child(QWidget* dialog, const char* name) {
    T* found = dialog->findChild<T*>(QString::fromUtf8(name));
    if (found == nullptr)
        ADD_FAILURE() << "no control " << name;
    return found;
}

} // namespace korvant::dialogs::widget_test
