// The options dialog over a real board window, and its number conversion.

#include "dialog_fixture.h"
#include "dialogs/number_text.h"

namespace korvant::dialogs::test {
namespace {

// Checks the text-to-number conversion by itself, then the options dialog as the board window's
// menu opens it. The dialog tests go through open(), which puts a script into the host, calls the
// menu handler and fails if the script did not run. Results are looked up in three places: the
// settings in memory, the copy's INI file and, for the marquee, Control.INI. The distinction
// matters because an OK that is refused halfway has already changed the settings in memory but not
// the file, while Cancel changes neither.
TEST(NumberText, SixteenBitDecimalWithBlanksAndSign) {
    struct Case {
        const char* text;
        std::optional<std::int16_t> value;
    };
    // The limit is on the value, not on the number of digits: nineteen digits of mostly zeros give
    // 9, while 32768 and -32769 are one past either end and give nothing. Blanks may surround the
    // number but not split it or follow the sign, and a full-width digit does not count as a
    // digit.
    const Case cases[] = {
        {"0", 0},       {"30", 30},          {"-4", -4},       {"+7", 7},          {" 12 ", 12},
        {"\t3\t", 3},   {"007", 7},          {"32767", 32767}, {"-32768", -32768}, {"0000000000000000009", 9},
        {"", {}},       {"   ", {}},         {"-", {}},        {"+", {}},          {"32768", {}},
        {"-32769", {}}, {"99999999999", {}}, {"1.5", {}},      {"1e3", {}},        {"abc", {}},
        {"12abc", {}},  {"1 2", {}},         {"--1", {}},      {"0x10", {}},       {"３", {}},
        {"- 1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // Compares two optionals, so "no number" is not mistaken for 0.
        EXPECT_EQ(toInt16(c.text), c.value);
    }
}

class OptionDialogTest : public DialogTest {
protected:
    // Runs the script inside the menu call. The stored lambda refers to locals of this function,
    // so it is good only until open() returns; the next open() replaces it.
    void open(std::function<void(OptionDialog&)> script) {
        bool ran = false;
        copy.host.options = [&](OptionDialog& d) {
            ran = true;
            script(d);
        };
        copy->onMenuOption();
        EXPECT_TRUE(ran);
    }
};

// The two marquee texts can be edited only while the link box is on. This holds both for the state
// loaded from the settings and right after a click.
TEST_F(OptionDialogTest, FillsFromTheSettingsWithTheLinkRule) {
    auto& s = copy->settings();
    s.PastHours = 12;
    s.Interval = 7;
    s.RefreshWhenIcon = 1;
    s.AutoClear = 0;
    s.ScreenSaverLeft = "【";
    s.ScreenSaverRight = "】";
    for (const int link : {0, 1}) {
        s.LinkScreenSaver = static_cast<std::int16_t>(link);
        open([&](OptionDialog& d) {
            EXPECT_EQ(d.linkScreenSaverChecked(), link == 1);
            EXPECT_EQ(d.linkTextsEnabled(), link == 1);
            EXPECT_EQ(d.pastHoursText(), "12");
            EXPECT_EQ(d.intervalText(), "7");
            EXPECT_TRUE(d.refreshWhenIconChecked());
            EXPECT_FALSE(d.autoClearChecked());
            EXPECT_EQ(d.leftText(), "【");
            EXPECT_EQ(d.rightText(), "】");
            // Clicks the box to the opposite of its saved state: with link 1 it goes off and the
            // texts are disabled at once, with link 0 the other way round.
            d.onLinkScreenSaverClick(link == 0);
            EXPECT_EQ(d.linkTextsEnabled(), link == 0);
            d.onCancelClick();
            EXPECT_TRUE(d.closed());
        });
    }
    EXPECT_EQ(s.LinkScreenSaver, 1); // Cancel took nothing
}

// A number outside 3 to 30 is replaced by 5 without a message: 2 and 31 become 5, 3 and 30 stay.
// Only text that is no number at all is refused, as the later tests show.
TEST_F(OptionDialogTest, IntervalOutOfRangeBecomesFive) {
    struct Case {
        const char* text;
        int saved;
    };
    const Case cases[] = {{"2", 5}, {"31", 5}, {"-4", 5}, {"3", 3}, {"30", 30}, {" 10 ", 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        open([&](OptionDialog& d) {
            d.onIntervalChange(c.text);
            d.onOkClick();
            EXPECT_TRUE(d.closed());
        });
        EXPECT_EQ(copy->settings().Interval, c.saved);
        // The file must hold the corrected value, not the text that was typed.
        EXPECT_EQ(copy.iniValue("Refresh", "Interval"), std::to_string(c.saved));
    }
    EXPECT_TRUE(copy.prompter.messages.empty());
}

// An accepted OK puts the seven settings into the INI file and also into the settings in memory,
// which the window goes on using.
TEST_F(OptionDialogTest, OkWritesTheSevenSettings) {
    open([&](OptionDialog& d) {
        d.onLinkScreenSaverClick(true);
        d.onLeftChange("＜");
        d.onRightChange("＞");
        d.onPastHoursChange("8");
        d.onRefreshWhenIconClick(true);
        d.onIntervalChange("12");
        d.onAutoClearClick(true);
        d.onOkClick();
        EXPECT_TRUE(d.accepted());
    });
    const std::pair<const char*, const char*> keys[] = {
        {"Option", "LinkScreenSaver"}, {"Option", "ScreenSaverLeft"}, {"Option", "ScreenSaverRight"},
        {"Option", "PastHours"},       {"Refresh", "Interval"},       {"Refresh", "RefreshWhenIcon"},
        {"Option", "AutoClear"}};
    // Parallel to `keys`: value i belongs to key i, so both lists have to be changed together.
    const char* values[] = {"1", "＜", "＞", "8", "12", "1", "1"};
    for (std::size_t i = 0; i < std::size(keys); ++i)
        EXPECT_EQ(copy.iniValue(keys[i].first, keys[i].second), values[i]) << keys[i].second;
    const auto& s = copy->settings();
    EXPECT_EQ(s.LinkScreenSaver, 1);
    EXPECT_EQ(s.PastHours, 8);
    EXPECT_EQ(s.Interval, 12);
    EXPECT_EQ(s.RefreshWhenIcon, 1);
    EXPECT_EQ(s.AutoClear, 1);
    EXPECT_EQ(s.ScreenSaverLeft, "＜");
}

// OK takes the fields in steps and stops at the first bad number: link and texts first, then the
// hours and the icon box, the interval last. With hours "24" and an empty interval, 24 and the
// icon box are already taken; with hours "x" both keep their old values. The file is not written
// in either case.
TEST_F(OptionDialogTest, RefusedNumbersKeepTheEarlierStepsInMemoryOnly) {
    struct Case {
        const char* hours;
        const char* interval;
        const char* message;
        bool hoursTaken;
    };
    // 1000 and -1 would fit into 16 bits and are refused by range; 40000 does not fit at all. The
    // answer is the same message.
    const Case cases[] = {
        {"24", "", kIntervalMessage, true},    {"24", "abc", kIntervalMessage, true},
        {"", "", kPastHoursMessage, false}, // hours first, even with a bad interval
        {"x", "5", kPastHoursMessage, false},  {"1000", "5", kPastHoursMessage, false},
        {"-1", "5", kPastHoursMessage, false}, {"40000", "5", kPastHoursMessage, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hours) + " / " + c.interval);
        copy.prompter.messages.clear();
        auto& s = copy->settings();
        // Set anew for each case, because a refused OK leaves its earlier steps in memory and the
        // next case would start from them.
        s.PastHours = 6;
        s.RefreshWhenIcon = 0;
        s.LinkScreenSaver = 0;
        s.Interval = 9;
        const std::string ini = readFile(copy.iniPath());
        open([&](OptionDialog& d) {
            d.onLeftChange("左");
            d.onLinkScreenSaverClick(true);
            d.onRefreshWhenIconClick(true);
            d.onPastHoursChange(c.hours);
            d.onIntervalChange(c.interval);
            d.onOkClick();
            EXPECT_FALSE(d.closed()); // open for a correction
            // The refused text stays in the box as typed, so the user can correct it.
            EXPECT_EQ(d.pastHoursText(), c.hours);
            d.onCancelClick();
        });
        // Exactly one message: when both numbers are bad, the interval is not looked at any more.
        EXPECT_EQ(copy.prompter.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(readFile(copy.iniPath()), ini);
        EXPECT_EQ(s.ScreenSaverLeft, "左");
        EXPECT_EQ(s.LinkScreenSaver, 1);
        EXPECT_EQ(s.PastHours, c.hoursTaken ? 24 : 6);
        // The icon box is taken after the hours, so it tells how far the OK got.
        EXPECT_EQ(s.RefreshWhenIcon, c.hoursTaken ? 1 : 0);
        EXPECT_EQ(s.Interval, 9);
    }
}

// A refused OK leaves the dialog usable: 4 lies within the range, so the second OK saves and
// closes without another message.
TEST_F(OptionDialogTest, CorrectedAfterAMessageTheSecondOkSaves) {
    open([&](OptionDialog& d) {
        d.onIntervalChange("");
        d.onOkClick();
        d.onIntervalChange("4");
        d.onOkClick();
        EXPECT_TRUE(d.closed());
    });
    EXPECT_EQ(copy.prompter.messages.size(), 1U);
    EXPECT_EQ(copy.iniValue("Refresh", "Interval"), "4");
}

// Puts the jump mark on row 4 of group 1, the group on display, and gives that row a text of two
// lines. The link is left off for the tests to set.
class OptionMarqueeTest : public OptionDialogTest {
protected:
    void SetUp() override {
        OptionDialogTest::SetUp();
        auto& s = copy->settings();
        s.JumpGroup = 1;
        s.JumpRow = 4;
        s.ScreenSaverLeft = "［";
        s.ScreenSaverRight = "］";
        copy->onWhereaboutsChange(4, "出張\r\n大阪");
    }
    std::string marquee() const {
        return platform::GetPrivateProfileString("Screen Saver.Marquee", "Text", "<none>", 256,
                                                 copy.controlIni());
    }
};

// The marquee is built from the values just accepted: the left text from SetUp, the first line of
// row 4, and the right text typed in the dialog. That gives ［ + 出張 + ］です; the second line, 大阪, is
// left out.
TEST_F(OptionMarqueeTest, WrittenAtOnceWhenLinkedAndTheJumpGroupIsShown) {
    open([&](OptionDialog& d) {
        EXPECT_FALSE(d.linkScreenSaverChecked());
        d.onLinkScreenSaverClick(true); // turned on here: effective on this OK
        d.onRightChange("］です");
        d.onOkClick();
    });
    EXPECT_EQ(marquee(), "［出張］です");
    // The window remembers the text it wrote as well.
    EXPECT_EQ(copy->pageState().MarqueeText, "［出張］です");
}

// Each case takes away exactly one of the three conditions and leaves the other two in place, so a
// check that was dropped from the code shows up under its own name.
TEST_F(OptionMarqueeTest, NotWrittenWithoutTheLinkTheMarkOrTheGroup) {
    struct Case {
        const char* name;
        bool link;
        int jumpRow;
        int jumpGroup;
    };
    const Case cases[] = {
        {"link off", false, 4, 1}, {"no jump mark", true, 0, 1}, {"other group", true, 4, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        copy->settings().JumpRow = static_cast<std::int16_t>(c.jumpRow);
        copy->settings().JumpGroup = static_cast<std::int16_t>(c.jumpGroup);
        open([&](OptionDialog& d) {
            d.onLinkScreenSaverClick(c.link);
            EXPECT_EQ(d.linkTextsEnabled(), c.link);
            d.onLeftChange("L");
            d.onOkClick();
            EXPECT_TRUE(d.closed());
        });
        // The cases share one Control.INI, so a marquee written by one of them would also fail
        // those after it.
        EXPECT_EQ(marquee(), "<none>");
        EXPECT_EQ(copy.iniValue("Option", "ScreenSaverLeft"), "L"); // still taken and saved
    }
}

} // namespace
} // namespace korvant::dialogs::test
