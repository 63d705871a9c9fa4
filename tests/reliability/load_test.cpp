// Many copies on one page at once: eight processes save their own row in a
// loop with `set --retry`, four `dump` readers read it in a loop, and one
// board window (in this process) refreshes it. No saved change may be lost,
// no reader may see a page that does not parse, and every refusal must have
// written nothing.

#include "app/board_window.h"
#include "board/page_store.h"
#include "reliability/harness.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

namespace korvant::reliability {
namespace {

// Records what a window shows and declines each confirmation. Its `shown` list has to stay empty,
// because the test treats a single message as a failure.
class QuietPrompter : public app::Prompter {
public:
    // Takes the mutex itself, so a caller must not already hold it: std::mutex is not recursive.
    void message(const std::string& text) override {
        std::lock_guard lock(mutex);
        shown.push_back(text);
    }
    // Records through message() without locking first, since message() takes the same mutex. The
    // false answer turns down whatever was asked.
    bool confirm(const std::string& text) override {
        message(text);
        return false;
    }
    std::mutex mutex;
    std::vector<std::string> shown;
};

// Gives the run length in seconds. Unset, zero, negative or non-numeric values fall back to 5,
// since atoi yields 0 for text without a leading number: "30" gives 30, "abc" gives 5.
int loadSeconds() {
    const char* value = std::getenv("KORVANT_LOAD_SECONDS");
    const int seconds = value != nullptr ? std::atoi(value) : 0;
    return seconds > 0 ? seconds : 5;
}

constexpr int kWriters = 8;
constexpr int kReaders = 4;

// One finished `set` run as its writer thread saw it. The checks after the join rebuild from these
// what each row may have held.
struct Attempt {
    std::string value;
    bool out = false;
    int exitCode = 0;
    int refusals = 0; // refused attempts inside the process before its outcome
};

// What each row's readers saw, and what went wrong (checked in the test's thread).
struct Observations {
    std::mutex mutex;
    // Indexed by row number from 1, so slot 0 stays unused, which is why the size is kWriters + 1.
    std::array<std::set<std::string>, kWriters + 1> seen;
    std::vector<std::string> problems;
    void problem(std::string text) {
        std::lock_guard lock(mutex);
        // Keeps the first 20 problems only, so a fault that repeats in each loop pass cannot flood
        // the test's output.
        if (problems.size() < 20) {
            problems.push_back(std::move(text));
        }
    }
    void saw(int row, const std::string& value) {
        std::lock_guard lock(mutex);
        seen[static_cast<std::size_t>(row)].insert(value);
    }
};

// Counts occurrences, moving on one character after each hit, so overlapping ones count too: "aa"
// is found twice in "aaa".
int countOf(const std::string& text, const std::string& word) {
    int n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++n;
    }
    return n;
}

// The threads only collect attempts, sightings and problems; the verdict comes after all of them
// have joined. Each value written is unique, so a text seen by a reader or the window can be
// matched to the one `set` that wrote it and to that run's exit code.
TEST(Load, EightWritersFourReadersAndAWindowLoseNoSavedChange) {
    TempDir dir;
    const std::string data = dir.path().string() + "/";
    const std::filesystem::path page = dir / "GROUP01.DAT";
    // The unchanged baseline: names, page message and starting whereabouts are compared with it
    // during the run and at the end.
    const board::BoardPage start = samplePage(kWriters);
    writeFile(page, board::formatPageFile(start));
    std::filesystem::create_directories(dir / "config");
    writeFile(dir / "config" / "KORVANT.INI",
              "[Refresh]\r\nInterval=3\r\n[Option]\r\nDataDir=" + data + "\r\n");

    const int seconds = loadSeconds();
    const auto begin = std::chrono::steady_clock::now();
    // Checked only between rounds, so a child process started just before it still runs to its
    // end.
    const auto deadline = begin + std::chrono::seconds(seconds);
    Observations seen;

    std::array<std::vector<Attempt>, kWriters + 1> attempts;
    std::vector<std::thread> threads;
    for (int row = 1; row <= kWriters; ++row) {
        // The row is captured by value because the loop variable moves on while the thread runs.
        // The rest is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, row] {
            for (int n = 0; std::chrono::steady_clock::now() < deadline; ++n) {
                Attempt a;
                // Row and round make the value unique, and odd rounds mark the member out: row 3
                // in round 7 writes "r3-7" with --out.
                a.value = "r" + std::to_string(row) + "-" + std::to_string(n);
                a.out = n % 2 == 1;
                Result r = runBoard({"--data-dir", data, "set", "1", std::to_string(row), "--where", a.value,
                                     a.out ? "--out" : "--in", "--retry", "3", "-v"});
                a.exitCode = r.exitCode;
                a.refusals = countOf(r.err, "refused:");
                // 0 means saved and 75 means refused after the retry time; any other code is a
                // problem. The attempt is recorded either way, but only a 0 makes its value a
                // permitted one.
                if (r.exitCode != 0 && r.exitCode != 75) {
                    seen.problem("set " + a.value + " exited " + std::to_string(r.exitCode) + ": " + r.err);
                }
                if (r.exitCode == 75 && r.err.find("nothing was written") == std::string::npos) {
                    seen.problem("a refusal that did not say so: " + r.err);
                }
                // Needs no lock: each writer appends only to its own row's vector, and the test
                // reads them after the join.
                attempts[static_cast<std::size_t>(row)].push_back(a);
            }
        });
    }

    std::atomic<int> dumps{0}, dumpsRefused{0};
    for (int reader = 0; reader < kReaders; ++reader) {
        threads.emplace_back([&] {
            while (std::chrono::steady_clock::now() < deadline) {
                Result r = runBoard({"--data-dir", data, "dump", "1"});
                // A refused read is an accepted outcome, counted apart from the good dumps, and
                // the loop tries again at once.
                if (r.exitCode == 75) {
                    ++dumpsRefused;
                    continue;
                }
                if (r.exitCode != 0) {
                    seen.problem("dump exited " + std::to_string(r.exitCode) + ": " + r.err);
                    continue;
                }
                ++dumps;
                // With exceptions turned off, bad text gives a discarded value, tested first
                // below. An exception escaping the thread function would end the whole test
                // process.
                const auto json = nlohmann::json::parse(r.out, nullptr, false);
                if (json.is_discarded() || json["records"] != board::kPageRecords ||
                    json["cutShort"] != false) {
                    seen.problem("a reader saw a page that does not parse: " + r.out.substr(0, 200));
                    continue;
                }
                for (int row = 1; row <= kWriters; ++row) {
                    // The JSON array counts from 0 while board rows count from 1, so row 1 is
                    // element 0.
                    const auto& member = json["rows"][static_cast<std::size_t>(row - 1)];
                    if (member["name"] != start.row(row).Name.text()) {
                        seen.problem("a reader saw row " + std::to_string(row) + " without its name");
                    }
                    seen.saw(row, member["whereabouts"].get<std::string>());
                }
                if (json["pageMessage"] != start.PageMessage.text()) {
                    seen.problem("a reader saw the page message changed");
                }
            }
        });
    }

    // The board window, refreshing with a clock that moves a second per tick.
    int windowChanges = 0;
    QuietPrompter prompter;
    threads.emplace_back([&] {
        platform::ManualClock clock;
        NoDialogs dialogs;
        app::BoardWindow window(clock, prompter, dialogs, {dir / "config", dir.path()});
        window.onLoad();
        std::array<std::string, kWriters + 1> shown;
        // A start-up load that meets a writer shows an empty page until the
        // next refresh, as the board does; from the first good load on, a
        // failed refresh keeps the screen.
        bool loaded = window.pageState().PageStamp.present;
        while (std::chrono::steady_clock::now() < deadline) {
            // Simulated time runs far ahead of real time: with the 10 ms sleep per pass, a 5
            // second run makes at most about 500 ticks, or 500 simulated seconds.
            clock.advanceSeconds(1);
            window.onTick();
            loaded = loaded || window.pageState().PageStamp.present;
            for (int row = 1; row <= kWriters && loaded; ++row) {
                if (window.memberCaption(row) != start.row(row).Name.text()) {
                    seen.problem("the window showed row " + std::to_string(row) + " without its name");
                }
                const std::string& text = window.whereaboutsText(row);
                // Only a changed text is recorded. `shown` starts out empty, so a row's first
                // non-empty text counts as a change as well.
                if (text != shown[static_cast<std::size_t>(row)]) {
                    shown[static_cast<std::size_t>(row)] = text;
                    ++windowChanges;
                    seen.saw(row, text);
                }
            }
            if (window.pageState().PageModified || window.pageState().PageLocked) {
                seen.problem("the window, which nobody typed into, marked its page modified or locked");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        window.onUnload();
    });

    // After this join the attempts, sightings and counters can be read without locks.
    for (auto& t : threads) {
        t.join();
    }
    // Measured after the join, so the rates also cover runs that finished past the deadline.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    for (const std::string& p : seen.problems) {
        ADD_FAILURE() << p;
    }
    EXPECT_TRUE(prompter.shown.empty()) << prompter.shown.front();

    board::PageLoad final = board::loadPageFile(page);
    ASSERT_TRUE(final.error.ok()) << final.error.describe();
    ASSERT_EQ(final.read.records, board::kPageRecords);
    int saved = 0, refused = 0, retried = 0;
    for (int row = 1; row <= kWriters; ++row) {
        // The starting text is permitted too, since readers may see it until the row's first save.
        std::set<std::string> savedValues{start.row(row).WhereaboutsText.text()};
        const Attempt* last = nullptr;
        for (const Attempt& a : attempts[static_cast<std::size_t>(row)]) {
            retried += a.refusals;
            if (a.exitCode == 0) {
                ++saved;
                savedValues.insert(a.value);
                // Attempts are in time order because a writer runs its sets one after another, so
                // the last success is the row's newest save. The pointer stays valid because the
                // vector no longer grows.
                last = &a;
            } else if (a.exitCode == 75) {
                ++refused;
            }
        }
        const board::MemberRow& member = final.read.page.row(row);
        // The last saved update of each row is the row's final value: a later
        // save by another copy never undid it.
        if (last != nullptr) {
            EXPECT_EQ(member.WhereaboutsText.text(), last->value) << "row " << row;
            EXPECT_EQ(member.Presence.text(), last->out ? "2" : "1") << "row " << row;
        } else {
            // No set of this row succeeded, so the starting text must still be there.
            EXPECT_EQ(member.WhereaboutsText.text(), start.row(row).WhereaboutsText.text());
        }
        EXPECT_EQ(member.Name.text(), start.row(row).Name.text());
        // Nobody ever saw a value whose save was refused (or never reported).
        for (const std::string& value : seen.seen[static_cast<std::size_t>(row)]) {
            // If "r3-4" ended with 75 but a dump or the window showed it, this fails, as only
            // values whose set exited 0 were added.
            EXPECT_TRUE(savedValues.count(value) == 1) << "row " << row << " showed " << value;
        }
    }
    EXPECT_EQ(final.read.page.PageMessage.text(), start.PageMessage.text());
    // Without a single save the checks above could pass while proving nothing about lost changes.
    EXPECT_GT(saved, 0);

    std::cout << "load figures over " << elapsed << " s: " << saved << " saves (" << saved / elapsed
              << "/s), " << refused << " sets refused after their retry time (" << refused / elapsed
              << "/s), " << retried << " refused attempts retried inside set (" << retried / elapsed
              << "/s); " << dumps << " dumps read (" << dumps / elapsed << "/s), " << dumpsRefused
              << " dumps refused (" << dumpsRefused / elapsed << "/s); the window saw " << windowChanges
              << " row changes\n";
    ::testing::Test::RecordProperty("saves_per_second", std::to_string(saved / elapsed));
    ::testing::Test::RecordProperty("refusals_per_second", std::to_string((refused + retried) / elapsed));
}

} // namespace
} // namespace korvant::reliability
