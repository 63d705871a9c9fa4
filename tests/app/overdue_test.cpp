// Return times that have passed, judged by the tick against the clock: what
// a bare time means depends on when the row was written.

#include "app/alloc_counter.h"
#include "app/app_fixture.h"

namespace korvant::testing {
namespace {

using platform::toSerial;

constexpr int kRow = 2; // out in the sample page

class OverdueTest : public BoardTest {
protected:
    // The sample page with row 2 out, holding `text` written at `written`.
    void startWith(const std::string& text, double written, double now) {
        board::BoardPage p = samplePage();
        p.row(kRow).ReturnText = text;
        p.row(kRow).UpdateTime = written;
        writePage(1, p);
        clock.set(now);
        copy->onLoad();
    }
    bool overdueAt(double when) {
        clock.set(when);
        copy->onTick();
        return copy->returnOverdue(kRow);
    }
};

TEST_F(OverdueTest, WhatEachTextMeansThroughTheTick) {
    struct Case {
        const char* meaning;
        const char* text;
        double written;
        double due; // still not overdue during this minute, overdue from the next
    };
    const double never = 0;
    const Case cases[] = {
        {"today, written in the morning", "14:30", toSerial(2026, 3, 5, 10, 0, 0), toSerial(2026, 3, 5, 14, 30, 0)},
        {"today, written yesterday evening", "14:30頃", toSerial(2026, 3, 4, 16, 0, 0),
         toSerial(2026, 3, 5, 14, 30, 0)},
        {"tomorrow, written in the evening", "9:00", toSerial(2026, 3, 5, 18, 0, 0), toSerial(2026, 3, 6, 9, 0, 0)},
        {"tomorrow, written at that very minute", "14時30分", toSerial(2026, 3, 5, 14, 30, 40),
         toSerial(2026, 3, 6, 14, 30, 0)},
        {"the day it was written, days ago", "１４時", toSerial(2026, 3, 2, 8, 0, 0),
         toSerial(2026, 3, 2, 14, 0, 0)},
        {"a date", "3/6 10:00", toSerial(2026, 3, 5, 9, 0, 0), toSerial(2026, 3, 6, 10, 0, 0)},
        {"a date in the next year", "1/5 9:00", toSerial(2026, 12, 28, 17, 0, 0), toSerial(2027, 1, 5, 9, 0, 0)},
        {"the afternoon", "2時", toSerial(2026, 3, 5, 10, 0, 0), toSerial(2026, 3, 5, 14, 0, 0)},
        {"no update time: today", "14:30", 0, toSerial(2026, 3, 5, 14, 30, 0)},
        {"no time", "直帰", toSerial(2026, 3, 5, 10, 0, 0), never},
        {"no time", "未定", toSerial(2026, 3, 5, 10, 0, 0), never},
        {"no time", "夕方", toSerial(2026, 3, 5, 10, 0, 0), never},
    };
    for (const Case& c : cases) {
        const double start = c.written != 0 ? c.written : toSerial(2026, 3, 5, 9, 0, 0);
        startWith(c.text, c.written, start);
        EXPECT_FALSE(copy->returnOverdue(kRow)) << c.meaning << ": " << c.text;
        if (c.due == never) {
            EXPECT_FALSE(overdueAt(start + 3)) << c.meaning << ": " << c.text;
            continue;
        }
        EXPECT_FALSE(overdueAt(c.due + 59 * platform::kSecond)) << c.meaning << ": " << c.text;
        EXPECT_TRUE(overdueAt(c.due + 60 * platform::kSecond)) << c.meaning << ": " << c.text;
        EXPECT_TRUE(copy.observer.saw(app::ViewPart::ReturnColour, kRow)) << c.meaning;
        copy.observer.changes.clear();
    }
}

TEST_F(OverdueTest, OnlyAMemberWhoIsOutIsOverdue) {
    startWith("10:00", toSerial(2026, 3, 5, 8, 0, 0), toSerial(2026, 3, 5, 11, 0, 0));
    EXPECT_TRUE(copy->returnOverdue(kRow)); // judged at load, before any tick
    copy->onMemberClick(kRow);              // back in
    EXPECT_FALSE(copy->returnOverdue(kRow));
    EXPECT_FALSE(overdueAt(toSerial(2026, 3, 5, 11, 5, 0)));
    // Out again now: the click renews the row, so "10:00" is tomorrow's.
    copy->onMemberClick(kRow);
    EXPECT_FALSE(copy->returnOverdue(kRow));
    EXPECT_TRUE(overdueAt(toSerial(2026, 3, 6, 10, 1, 0)));
    // A row that is in never turns red, whatever its text.
    EXPECT_FALSE(copy->returnOverdue(1));
}

TEST_F(OverdueTest, TypingANewTimeJudgesAgainAtOnce) {
    startWith("10:00", toSerial(2026, 3, 5, 8, 0, 0), toSerial(2026, 3, 5, 11, 0, 0));
    ASSERT_TRUE(copy->returnOverdue(kRow));
    copy->onReturnChange(kRow, "12:00");
    EXPECT_FALSE(copy->returnOverdue(kRow));
    copy->onReturnChange(kRow, "直帰");
    EXPECT_FALSE(overdueAt(toSerial(2026, 3, 5, 23, 0, 0)));
    copy->onReturnChange(kRow, "22:00"); // tomorrow's 22:00: it is 23:00 now
    EXPECT_FALSE(overdueAt(toSerial(2026, 3, 6, 22, 0, 0)));
    EXPECT_TRUE(overdueAt(toSerial(2026, 3, 6, 22, 1, 0)));
}

TEST_F(OverdueTest, AnotherCopysSaveIsJudgedWhenItArrives) {
    startWith("直帰", toSerial(2026, 3, 5, 8, 0, 0), toSerial(2026, 3, 5, 11, 0, 0));
    board::BoardPage p = samplePage("other");
    p.row(kRow).ReturnText = "10:30";
    p.row(kRow).UpdateTime = toSerial(2026, 3, 5, 9, 0, 0);
    clock.advanceSeconds(1);
    writePage(1, p);
    copy.tick(6); // the refresh reloads the page
    ASSERT_EQ(copy->memberCaption(1), "名前1other");
    EXPECT_TRUE(copy->returnOverdue(kRow));
}

TEST_F(OverdueTest, TheSettingTurnsItOff) {
    copy.ini("Option", "ReturnOverdue", "0");
    startWith("10:00", toSerial(2026, 3, 5, 8, 0, 0), toSerial(2026, 3, 5, 11, 0, 0));
    EXPECT_FALSE(copy->returnOverdue(kRow));
    EXPECT_FALSE(overdueAt(toSerial(2026, 3, 6, 11, 0, 0)));
}

TEST_F(OverdueTest, TheMinuteTickNeitherReadsNorAllocates) {
    startWith("14:30", toSerial(2026, 3, 5, 10, 0, 0), toSerial(2026, 3, 5, 14, 30, 50));
    copy->onTick(); // the caption texts reach their length once
    copy->settings().Interval = 30; // no refresh falls in the minute looked at
    fs::rename(data.path(), data.path().string() + ".gone");
    long allocations = 0;
    {
        CountAllocations counting(allocations);
        for (int i = 0; i < 4; ++i) { // 14:30:51 .. 14:31:00 in steps
            clock.advanceSeconds(i == 0 ? 1 : 3);
            copy->onTick();
        }
    }
    fs::rename(data.path().string() + ".gone", data.path());
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(copy->returnOverdue(kRow));
}

} // namespace
} // namespace korvant::testing
