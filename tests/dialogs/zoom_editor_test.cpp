// The zoom editor over a real board window.

#include "dialog_fixture.h"

namespace korvant::dialogs::test {
namespace {

// Opens the zoom editor from the row buttons of a real board window and checks how text, choice
// list, options and window frame travel between the dialog and the window. open() stores the
// script in the host, presses the button for the field and fails if no editor came up. Text
// reaches the page only through OK or a direct pick, and so does the frame, whereas the Insert and
// Direct boxes and the level take effect while the editor is open and outlast a Cancel. Row 0
// stands for the page's own message line.
class ZoomEditorTest : public DialogTest {
protected:
    // Opens the editor from the row button for `field` and runs `script`.
    void open(const std::string& field, int row, std::function<void(ZoomEditor&)> script) {
        bool ran = false;
        copy.host.zoom = [&](ZoomEditor& d) {
            ran = true;
            script(d);
        };
        // Any name other than the first two opens the message field.
        if (field == "Whereabouts")
            copy->onBListW(row);
        else if (field == "Return")
            copy->onBListR(row);
        else
            copy->onBListM(row);
        // Without this a button that opens nothing would pass, since the script's expectations
        // would not run.
        EXPECT_TRUE(ran);
    }
    static std::vector<std::string> lines(const ZoomEditor& d) {
        return {d.selectList().begin(), d.selectList().end()};
    }
    // Builds the ten entries the sample page has for a list: "W3-" gives W3-1 to W3-10.
    static std::vector<std::string> expectedLines(const char* prefix) {
        std::vector<std::string> out;
        for (int n = 1; n <= 10; ++n)
            out.push_back(prefix + std::to_string(n));
        return out;
    }
};

// The frame is written top, left, height, width. The saved height of 5000 is raised to the minimum
// of 6165, while the width of 7000 is large enough and stays.
TEST_F(ZoomEditorTest, OpensWithSavedFrameAtLeastTheMinimum) {
    auto& s = copy->settings();
    s.WzoomTop = 100;
    s.WzoomLeft = 200;
    s.WzoomHeight = 5000; // below the minimum
    s.WzoomWidth = 7000;
    // 0 is normal, 1 minimised and 2 maximised.
    for (const float state : {0.0F, 1.0F, 2.0F}) {
        s.WzoomState = state;
        open("Whereabouts", 3, [&](ZoomEditor& d) {
            EXPECT_EQ(d.frame(), (ZoomFrame{100, 200, 6165, 7000}));
            // A saved minimised state opens normal.
            EXPECT_EQ(d.windowState(), state == 2 ? WindowState::Maximised : WindowState::Normal);
            EXPECT_EQ(d.caption(), "Whereabouts");
            EXPECT_EQ(d.text(), "行先3");
            d.onCancelClick();
        });
    }
}

// The time belongs to a whereabouts row. Return and message fields do not show it, not even for
// rows that have one, and neither does a whereabouts row whose time is 0.
TEST_F(ZoomEditorTest, UpdateTimeOnlyForAWhereaboutsRowThatHasOne) {
    struct Case {
        const char* field;
        int row;
        bool clearTime;
        bool visible;
        const char* text;
    };
    const Case cases[] = {
        {"Whereabouts", 3, false, true, "行先3"},     {"Whereabouts", 3, true, false, "行先3"},
        {"Return", 4, false, false, "戻り4"},         {"Message", 5, false, false, "伝言5"},
        {"Message", 0, false, false, "ページの伝言"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.row));
        // Clears the time in memory for good, so the case that needs row 3's time has to come
        // before this one.
        if (c.clearTime)
            copy->page().row(c.row).UpdateTime = 0;
        open(c.field, c.row, [&](ZoomEditor& d) {
            EXPECT_EQ(d.caption(), c.field);
            EXPECT_EQ(d.text(), c.text);
            EXPECT_EQ(d.updateTimeVisible(), c.visible);
            if (c.visible) {
                // The sample page gives row i the minute i, hence 08:03 for row 3.
                EXPECT_EQ(d.clockCaption(), "03/04 (Wed) 08:03");
            }
            d.onCancelClick();
        });
    }
}

// Opened on row 3, so level 2 of the whereabouts is that row's own list, W3, while level 1 is the
// group's list, W0. Return and message switch between lists A and B.
TEST_F(ZoomEditorTest, ChoiceListFollowsTheLevelTable) {
    struct Case {
        const char* field;
        int level;
        const char* caption1;
        const char* caption2;
        const char* prefix;
    };
    const Case cases[] = {
        {"Whereabouts", 1, "Group", "User", "W0-"},
        {"Whereabouts", 2, "Group", "User", "W3-"},
        {"Return", 1, "A", "B", "R0-"},
        {"Return", 2, "A", "B", "R1-"},
        {"Message", 1, "A", "B", "M0-"},
        {"Message", 2, "A", "B", "M1-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " level " + std::to_string(c.level));
        copy->settings().SelectorLevel = static_cast<std::int16_t>(c.level);
        open(c.field, 3, [&](ZoomEditor& d) {
            EXPECT_EQ(d.levelCaption(1), c.caption1);
            EXPECT_EQ(d.levelCaption(2), c.caption2);
            EXPECT_EQ(d.selectedLevel(), c.level);
            EXPECT_EQ(lines(d), expectedLines(c.prefix));
            d.onCancelClick();
        });
    }
}

// Positions are byte offsets into UTF-8 text, where 行 and 先 take three bytes each. The steps build
// on one another, so changing one text shifts the offsets after it.
TEST_F(ZoomEditorTest, InsertModeInsertsAtTheCaretReplacingTheSelection) {
    copy->settings().Insert = 1;
    copy->settings().Direct = 1; // no effect in insert mode
    clock.set(2026, 3, 5, 9, 7, 30);
    open("Whereabouts", 3, [&](ZoomEditor& d) {
        EXPECT_TRUE(d.insertChecked());
        EXPECT_TRUE(d.directChecked());
        EXPECT_FALSE(d.directEnabled());

        d.onSelectionChange(0, 0);
        d.onSelectListClick(2);
        EXPECT_EQ(d.text(), "W0-2行先3");
        // The caret ends up behind the inserted text: "W0-2" is four bytes, put in at 0.
        EXPECT_EQ(d.selectionEnd(), 4U);
        EXPECT_TRUE(d.takeFocusRequest());
        // Asking for the focus request also clears it, so the second call finds none.
        EXPECT_FALSE(d.takeFocusRequest());

        d.onSelectionChange(10, 4); // "行先", selected backwards
        // Bytes 4 to 10 are 行先, which entry 10 replaces; the 3 behind them stays. The order of the
        // two ends does not matter.
        d.onSelectListClick(10);
        EXPECT_EQ(d.text(), "W0-2W0-103");

        d.onNowClick();
        // The time goes in at the caret, behind "W0-10" and before the last 3. The clock stands at
        // 09:07:30 and the seconds are left out.
        EXPECT_EQ(d.text(), "W0-2W0-1003/05 09:073");
        EXPECT_TRUE(d.takeFocusRequest());
        EXPECT_FALSE(d.closed());

        d.onClearClick();
        EXPECT_EQ(d.text(), "");
        EXPECT_FALSE(d.takeFocusRequest());
        d.onCancelClick();
    });
    // Several picks and a clear later, Cancel still leaves the row as it was.
    EXPECT_EQ(copy->whereaboutsText(3), "行先3");
}

// Inserting at the raw offset would tear a character or a CR LF pair apart, so the caret first
// moves back to the start of the unit it is in.
TEST_F(ZoomEditorTest, CaretInsideACharacterOrALineBreakMovesToItsStart) {
    copy->onWhereaboutsChange(3, "行\r\n先");
    open("Whereabouts", 3, [&](ZoomEditor& d) {
        // Set after the dialog has loaded: a pick goes by the setting at the moment of the click.
        copy->settings().Insert = 1;
        d.onSelectionChange(1, 1); // inside 行
        d.onSelectListClick(1);
        EXPECT_EQ(d.text(), "W0-1行\r\n先");
        // 行 now fills bytes 4 to 6, CR is byte 7 and LF byte 8. Offset 8 falls between the two and
        // moves back to 7.
        d.onSelectionChange(8, 8); // between CR and LF
        d.onSelectListClick(1);
        EXPECT_EQ(d.text(), "W0-1行W0-1\r\n先");
        d.onCancelClick();
    });
}

// Without insert mode a pick replaces the whole text. Direct decides what follows: at 0 the editor
// stays open and the field is untouched until OK, at 1 the pick itself accepts and closes.
TEST_F(ZoomEditorTest, ReplaceModeAndDirectMode) {
    copy->settings().Direct = 0;
    open("Return", 2, [&](ZoomEditor& d) {
        EXPECT_TRUE(d.directEnabled());
        d.onSelectListClick(4);
        EXPECT_EQ(d.text(), "R0-4");
        EXPECT_FALSE(d.closed());
        d.onCancelClick();
    });
    EXPECT_EQ(copy->returnText(2), "戻り2");

    copy->settings().Direct = 1;
    open("Return", 2, [&](ZoomEditor& d) {
        d.onResize(6000, 7000);
        d.onSelectListClick(4);
        EXPECT_TRUE(d.closed());
        EXPECT_TRUE(d.accepted());
    });
    EXPECT_EQ(copy->returnText(2), "R0-4");
    EXPECT_TRUE(copy->pageState().PageModified);
    // A direct pick counts as OK for the frame too, so the size set before it is saved. onResize
    // takes width before height.
    EXPECT_EQ(copy->settings().WzoomWidth, 6000);
    EXPECT_EQ(copy->settings().WzoomHeight, 7000);

    // An empty line empties the field.
    copy->page().ReturnChoices[0][6] = "";
    // Entry 7 is index 6, emptied above. Direct is still 1, so the pick alone puts the empty text
    // back.
    open("Return", 2, [&](ZoomEditor& d) { d.onSelectListClick(7); });
    EXPECT_EQ(copy->returnText(2), "");
}

// The two boxes are settings of the program, not part of the edit: a click goes straight to the
// INI file, and Cancel does not take it back.
TEST_F(ZoomEditorTest, CheckBoxesAreWrittenAtOnceAndSurviveCancel) {
    copy->settings().Insert = 1;
    open("Whereabouts", 1, [&](ZoomEditor& d) {
        d.onInsertClick(false);
        EXPECT_TRUE(d.directEnabled());
        // Read while the editor is still open, so the click itself must have written it.
        EXPECT_EQ(copy.iniValue("Option", "Insert"), "0");
        d.onDirectClick(true);
        EXPECT_EQ(copy.iniValue("Option", "Direct"), "1");
        d.onInsertClick(true);
        EXPECT_FALSE(d.directEnabled());
        EXPECT_TRUE(d.directChecked()); // the mark stays while disabled
        EXPECT_EQ(copy.iniValue("Option", "Insert"), "1");
        d.onCancelClick();
    });
    EXPECT_EQ(copy->settings().Insert, 1);
    EXPECT_EQ(copy->settings().Direct, 1);
}

// Unlike in the list editor, a level switch here only changes the list beside the text. The
// unfinished text stays in the box and nothing is saved.
TEST_F(ZoomEditorTest, LevelSwitchKeepsTheTextAndWritesNothing) {
    const std::string ini = readFile(copy.iniPath());
    open("Message", 6, [&](ZoomEditor& d) {
        d.onTextChange("書きかけ");
        d.onLevelClick(1); // already shown: nothing
        d.onLevelClick(2);
        EXPECT_EQ(d.selectedLevel(), 2);
        EXPECT_EQ(lines(d), expectedLines("M1-"));
        EXPECT_EQ(d.text(), "書きかけ");
        d.onCancelClick();
    });
    // The level is kept in memory after Cancel, but the INI file is the same as before the editor
    // was opened.
    EXPECT_EQ(copy->settings().SelectorLevel, 2);
    EXPECT_EQ(readFile(copy.iniPath()), ini);
    EXPECT_EQ(copy->messageText(6), "伝言6");
}

// Both editors read and set SelectorLevel in the window's settings, so a switch in one decides
// what the other shows at its next opening, in either direction.
TEST_F(ZoomEditorTest, TheLevelIsSharedWithTheListEditor) {
    open("Whereabouts", 3, [&](ZoomEditor& d) {
        d.onLevelClick(2);
        d.onCancelClick();
    });
    copy.host.list = [&](ListEditor& d) {
        EXPECT_EQ(d.selectedLevel(), 2);
        EXPECT_EQ(d.data(1), "W3-1");
        d.onLevelClick(1);
        d.onCancelClick();
    };
    copy->onMenuListWhereabouts();
    open("Whereabouts", 3, [&](ZoomEditor& d) {
        EXPECT_EQ(d.selectedLevel(), 1);
        EXPECT_EQ(lines(d), expectedLines("W0-"));
        d.onCancelClick();
    });
}

// OK on an unchanged text must not touch the update time or mark the page as modified, or merely
// looking at a row would count as an edit. A changed text sets the time to the current clock.
TEST_F(ZoomEditorTest, OkPutsTheTextBackAndAnUnchangedTextIsNoChange) {
    open("Whereabouts", 3, [&](ZoomEditor& d) { d.onOkClick(); });
    EXPECT_FALSE(copy->pageState().PageModified);
    EXPECT_EQ(copy->page().row(3).UpdateTime, platform::toSerial(2026, 3, 4, 8, 3, 0));

    open("Whereabouts", 3, [&](ZoomEditor& d) {
        d.onTextChange("外出\r\n午後戻り");
        d.onOkClick();
    });
    EXPECT_EQ(copy->whereaboutsText(3), "外出\r\n午後戻り");
    EXPECT_TRUE(copy->pageState().PageModified);
    EXPECT_EQ(copy->page().row(3).UpdateTime, clock.now());

    // The page's own message line.
    open("Message", 0, [&](ZoomEditor& d) {
        d.onTextChange("本日は全員出社");
        d.onOkClick();
    });
    EXPECT_EQ(copy->messageText(0), "本日は全員出社");
}

// The saved frame is the one for the normal state. Moves and sizes that arrive while the editor is
// maximised must not replace it, or it would have no smaller frame to return to.
TEST_F(ZoomEditorTest, MaximisedOkKeepsTheNormalFrame) {
    open("Whereabouts", 1, [&](ZoomEditor& d) {
        // onMove takes top before left, onResize width before height, so the frame reads 300, 400,
        // 8000, 7000.
        d.onMove(300, 400);
        d.onResize(7000, 8000);
        d.onOkClick();
    });
    open("Whereabouts", 1, [&](ZoomEditor& d) {
        // The state change comes first, so that the move and resize after it count as those of the
        // maximised window.
        d.onStateChange(WindowState::Maximised);
        d.onMove(0, 0);
        d.onResize(20000, 15000);
        d.onOkClick();
    });
    const auto& s = copy->settings();
    EXPECT_EQ(s.WzoomState, 2);
    EXPECT_EQ((ZoomFrame{s.WzoomTop, s.WzoomLeft, s.WzoomHeight, s.WzoomWidth}),
              (ZoomFrame{300, 400, 8000, 7000}));
    open("Whereabouts", 1, [&](ZoomEditor& d) {
        EXPECT_EQ(d.windowState(), WindowState::Maximised);
        EXPECT_EQ(d.frame(), (ZoomFrame{300, 400, 8000, 7000}));
        d.onStateChange(WindowState::Normal);
        d.onOkClick();
    });
    // Back to normal before OK stores 0, so the next opening is not maximised.
    EXPECT_EQ(s.WzoomState, 0);
}

// Frame and state are saved on accepting only; after Cancel both the settings and the next opening
// have the old values.
TEST_F(ZoomEditorTest, CancelAfterResizingRestoresThePreviousFrame) {
    const auto& s = copy->settings();
    // A copy by value, because `s` refers to the live settings and would follow any change.
    const ZoomFrame before{s.WzoomTop, s.WzoomLeft, s.WzoomHeight, s.WzoomWidth};
    open("Whereabouts", 1, [&](ZoomEditor& d) {
        d.onMove(1000, 1000);
        d.onResize(9000, 9000);
        d.onStateChange(WindowState::Maximised);
        d.onCancelClick();
    });
    EXPECT_EQ((ZoomFrame{s.WzoomTop, s.WzoomLeft, s.WzoomHeight, s.WzoomWidth}), before);
    EXPECT_EQ(s.WzoomState, 0);
    open("Whereabouts", 1, [&](ZoomEditor& d) {
        EXPECT_EQ(d.frame(), before);
        d.onCancelClick();
    });
}

// Width and height are raised separately: 4000 by 5000 becomes 5235 by 6165, while 6235 by 7165
// lies above both limits and is taken as it is. The corrected size is returned and also kept in
// the frame.
TEST_F(ZoomEditorTest, ResizeKeepsTheMinimumOuterSize) {
    open("Whereabouts", 1, [&](ZoomEditor& d) {
        EXPECT_EQ(d.onResize(4000, 5000).width, 5235);
        EXPECT_EQ(d.frame().height, 6165);
        EXPECT_EQ(d.onResize(6235, 7165).width, 6235);
        EXPECT_EQ(d.frame().height, 7165);
        d.onCancelClick();
    });
}

} // namespace
} // namespace korvant::dialogs::test
