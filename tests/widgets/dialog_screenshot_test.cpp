// Pictures of the three dialogs for a person to look at, written only when
// KORVANT_SCREENSHOT_DIR names a directory (run under Xvfb for real fonts).

#include "dialog_fixture.h"

#include <QPixmap>

namespace korvant::dialogs::widget_test {
namespace {

class DialogScreenshots : public DialogWidgetTest {
protected:
    void SetUp() override {
        const char* dir = std::getenv("KORVANT_SCREENSHOT_DIR");
        // The skip returns from SetUp and keeps the test body from running. It comes before the
        // base SetUp, so no sample files are written for a skipped test.
        if (dir == nullptr || *dir == '\0')
            GTEST_SKIP() << "KORVANT_SCREENSHOT_DIR is not set";
        dir_ = dir;
        DialogWidgetTest::SetUp();
        board::BoardPage& page = window.page();
        const char* common[] = {"会議室",         "外出", "出張", "休暇", "在宅勤務",
                                "打合せ（本社）", "",     "",     "",     ""};
        const char* own[] = {"大阪支店", "工場", "", "", "", "", "", "", "", ""};
        for (std::size_t j = 0; j < board::kEntries; ++j) {
            // Filled after the base SetUp has loaded the page. Index 0 is the common list and
            // index 3 the own list of row 3, the row the zoom editor picture opens.
            page.WhereaboutsChoices[0][j] = common[j];
            page.WhereaboutsChoices[3][j] = own[j];
        }
    }
    void save(QWidget& dialog, const char* name) {
        // Pending layout and paint events run first, so the picture shows the finished dialog.
        QApplication::processEvents();
        const QString file = QString::fromStdString((fs::path(dir_) / name).string());
        EXPECT_TRUE(dialog.grab().save(file, "PNG")) << file.toStdString();
    }
    std::string dir_;
};

TEST_F(DialogScreenshots, ListEditor) {
    host.list = [&](ListEditorWidget& d) {
        save(d, "list_editor.png");
        d.reject();
    };
    window.onMenuListWhereabouts();
}

TEST_F(DialogScreenshots, ZoomEditor) {
    window.settings().Insert = 1;
    // Entered before the editor opens, so the picture includes a text of two lines.
    window.onWhereaboutsChange(3, "会議室\r\n午後は外出");
    host.zoom = [&](ZoomEditorWidget& d) {
        save(d, "zoom_editor.png");
        d.reject();
    };
    window.onBListW(3);
}

TEST_F(DialogScreenshots, Options) {
    // With the link switched on, the two screen saver texts are enabled in the picture.
    window.settings().LinkScreenSaver = 1;
    window.settings().ScreenSaverLeft = "ただいま";
    window.settings().ScreenSaverRight = "です";
    window.settings().PastHours = 12;
    host.options = [&](OptionDialogWidget& d) {
        save(d, "options.png");
        d.reject();
    };
    window.onMenuOption();
}

} // namespace
} // namespace korvant::dialogs::widget_test
