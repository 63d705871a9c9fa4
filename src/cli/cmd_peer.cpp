// check --peer: the part of the share check that one machine cannot do.
//
// Two desks run it at the same time against one data directory. The first
// to arrive creates a meeting file there; the second joins it. Each then
// speaks only through a small channel file of its own (replaced whole, so
// the other never reads half of it) and through the test file itself. In
// each of two rounds one desk acts (locks, saves, renames) and the other
// observes what its client of the share lets it see, and judges it.

#include "cli/commands.h"
#include "platform/server_read.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace korvant::cli {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr char kMeetingName[] = ".korvant-peer";
// How long a view that does not go through the lock (a plain stamp or read)
// may lag behind another desk's save: the board looks again at its next
// poll, so a second or two only delays what it shows.
constexpr auto kLagAllowed = 2s;
// How long to watch a view that is behind before calling it lost.
constexpr auto kWatch = 6s;
// How long one step of the other desk may take.
constexpr auto kStepLimit = 30s;
// The step at which each desk posts how many points failed on it.
constexpr int kResultStep = 100;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string seconds(double s) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(s < 0.1 ? 3 : 2) << s << " s";
    return out.str();
}

std::string stampText(const platform::FileStamp& stamp) {
    if (!stamp.present)
        return "none";
    std::ostringstream out;
    out << stamp.seconds << '.' << std::setw(9) << std::setfill('0') << stamp.nanoseconds << '/' << stamp.size;
    return out.str();
}

platform::FileStamp parseStamp(const std::string& text) {
    platform::FileStamp stamp;
    long long s = 0;
    unsigned long ns = 0;
    unsigned long long size = 0;
    if (std::sscanf(text.c_str(), "%lld.%lu/%llu", &s, &ns, &size) == 3) {
        stamp.present = true;
        stamp.seconds = s;
        stamp.nanoseconds = static_cast<std::uint32_t>(ns);
        stamp.size = size;
    }
    return stamp;
}

// The test file's contents in round `round`, version `letter`: always the
// same size, as a member's typical save is, so only the time and the bytes
// can tell one version from the next.
std::string version(int round, char letter) {
    std::string text = "korvant peer check, round " + std::to_string(round) + ", version " + letter + "\r\n";
    text.resize(801, '.');
    return text;
}

class Verdicts {
public:
    void pass(const std::string& text) { std::cout << "pass     " << text << '\n'; }
    void note(const std::string& text) { std::cout << "         " << text << '\n'; }
    void fail(const std::string& text) {
        ++failed_;
        std::cout << "FAIL     " << text << '\n';
    }
    void judge(bool good, const std::string& text, const std::string& why = {}) {
        if (good)
            pass(text);
        else
            fail(text + (why.empty() ? "" : ": " + why));
    }
    int failed() const { return failed_; }

private:
    int failed_ = 0;
};

// One desk's side of the conversation: it posts numbered steps with a few
// values, and waits for the other's steps.
class Channel {
public:
    Channel(std::filesystem::path mine, std::filesystem::path theirs)
        : mine_(std::move(mine)), theirs_(std::move(theirs)) {}

    bool post(int step, std::map<std::string, std::string> values = {}) {
        if (step < kResultStep)
            done_ = step;
        else
            values["done"] = std::to_string(done_);
        values["step"] = std::to_string(step);
        std::string text;
        for (const auto& [key, value] : values)
            text += key + ' ' + value + '\n';
        // Written in place under the edit lock and read under it past the
        // client's caches: the channel must not lag the way the test file
        // may, or the observer would look only after its caches expired.
        const auto deadline = Clock::now() + 5s;
        for (;;) {
            platform::EditLock lock;
            platform::IoError error = platform::EditLock::acquire(mine_, true, lock);
            if (error.ok()) {
                error = lock.replaceContents(text);
                return lock.release().ok() && error.ok();
            }
            if (!error.busy() || Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(5ms);
        }
    }

    // The other desk's values once it has posted `step`, or nullopt when it
    // did not within `limit`.
    // `meanwhile` runs between looks.
    std::optional<std::map<std::string, std::string>> wait(int step, Clock::duration limit = kStepLimit,
                                                           const std::function<void()>& meanwhile = {}) {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            auto values = read();
            if (values && values->count("step") && std::atoi(values->at("step").c_str()) >= step)
                return values;
            if (Clock::now() >= deadline)
                return std::nullopt;
            if (meanwhile)
                meanwhile();
            std::this_thread::sleep_for(20ms);
        }
    }

    std::optional<std::map<std::string, std::string>> read() const {
        std::string text;
        platform::EditLock lock;
        if (!platform::EditLock::acquire(theirs_, false, lock).ok() ||
            !platform::readFromServer(lock, text).ok())
            return std::nullopt;
        lock.release();
        std::map<std::string, std::string> values;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            const auto space = line.find(' ');
            if (space != std::string::npos)
                values[line.substr(0, space)] = line.substr(space + 1);
        }
        return values;
    }

    void removeMine() const { ::unlink(mine_.c_str()); }

private:
    std::filesystem::path mine_, theirs_;
    int done_ = 0;
};

struct Meeting {
    std::string id;
    bool first = false;
};

std::string randomId() {
    std::random_device device;
    std::ostringstream out;
    out << std::hex << std::setw(8) << std::setfill('0') << device() << std::setw(8) << device();
    return out.str();
}

std::filesystem::path channelPath(const std::string& dataDir, const std::string& id, int desk) {
    return dataDir + kMeetingName + "-" + id + "-" + std::to_string(desk);
}

// Meets the other desk: creates the meeting file, or joins the one there
// when its creator is still alive (its channel's heartbeat moves); a meeting
// left by a run that ended without clearing up is replaced.
std::optional<Meeting> meet(const std::string& dataDir, double waitSeconds, Verdicts& verdicts) {
    const std::filesystem::path meeting = dataDir + kMeetingName;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(waitSeconds));
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string id = randomId();
        const int fd = ::open(meeting.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            const std::string text = id + "\n";
            const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                                 ::fsync(fd) == 0;
            ::close(fd);
            if (!written) {
                ::unlink(meeting.c_str());
                verdicts.fail("cannot write " + meeting.string());
                return std::nullopt;
            }
            Channel channel(channelPath(dataDir, id, 1), channelPath(dataDir, id, 2));
            std::cout << "waiting up to " << waitSeconds << " s for the other desk (run check --peer there)\n"
                      << std::flush;
            for (int beat = 0;; ++beat) {
                if (!channel.post(0, {{"beat", std::to_string(beat)}})) {
                    verdicts.fail("cannot write in the data directory");
                    ::unlink(meeting.c_str());
                    return std::nullopt;
                }
                if (channel.wait(0, 500ms))
                    return Meeting{id, true};
                if (Clock::now() >= deadline) {
                    channel.removeMine();
                    ::unlink(meeting.c_str());
                    verdicts.fail("no other desk joined within " + seconds(waitSeconds));
                    return std::nullopt;
                }
            }
        }
        if (errno != EEXIST) {
            verdicts.fail("cannot create " + meeting.string() + ": " + std::strerror(errno));
            return std::nullopt;
        }
        // Someone is there: read the id (a caching client may show the
        // file before its bytes) and see the creator's heartbeat move.
        std::string text;
        const auto readBy = Clock::now() + 5s;
        while ((!platform::readWholeFile(meeting, text).ok() || text.find('\n') == std::string::npos) &&
               Clock::now() < readBy)
            std::this_thread::sleep_for(50ms);
        const std::string theirId = text.substr(0, text.find('\n'));
        if (!theirId.empty() && theirId.find_first_not_of("0123456789abcdef") == std::string::npos) {
            Channel channel(channelPath(dataDir, theirId, 2), channelPath(dataDir, theirId, 1));
            std::optional<std::string> firstBeat;
            const auto aliveBy = Clock::now() + 4s;
            while (Clock::now() < aliveBy) {
                auto values = channel.read();
                if (values && values->count("beat")) {
                    if (!firstBeat)
                        firstBeat = values->at("beat");
                    else if (*firstBeat != values->at("beat")) {
                        if (!channel.post(0))
                            break;
                        return Meeting{theirId, false};
                    }
                }
                std::this_thread::sleep_for(100ms);
            }
        }
        // Only the very file found stale goes: the other desk may have
        // replaced it meanwhile and be waiting on its own.
        std::string again;
        if (platform::readWholeFile(meeting, again).ok() && again == text) {
            std::cout << "replacing a meeting file that no desk answers: " << meeting.string() << '\n';
            ::unlink(meeting.c_str());
        }
    }
    verdicts.fail("could not meet the other desk through " + meeting.string());
    return std::nullopt;
}

// A stamp or content view that is not yet what the other desk saved: watch
// it for a while and say how long it took.
template <typename Fresh> std::optional<double> watch(Clock::time_point since, Fresh fresh) {
    while (secondsSince(since) < std::chrono::duration<double>(kWatch).count()) {
        if (fresh())
            return secondsSince(since);
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

// Takes the edit lock, giving the other desk's release a moment to arrive.
platform::IoError lockSoon(const std::filesystem::path& file, platform::EditLock& lock) {
    const auto deadline = Clock::now() + 3s;
    for (;;) {
        platform::IoError error = platform::EditLock::acquire(file, false, lock);
        if (!error.busy() || Clock::now() >= deadline)
            return error;
        std::this_thread::sleep_for(20ms);
    }
}

class PeerCheck {
public:
    PeerCheck(std::filesystem::path test, Channel& channel, Verdicts& verdicts)
        : test_(std::move(test)), channel_(channel), verdicts_(verdicts) {}

    // One round; false when the other desk stopped answering.
    bool round(int round, bool acting) {
        base_ = round * 10;
        return acting ? act(round) : observe(round);
    }

private:
    // Step n of this round: the acting desk says it and then hears the
    // observer's answer to it; the observer hears it, looks, and answers.
    bool say(int n, std::map<std::string, std::string> values = {}) {
        last_ = n;
        return channel_.post(base_ + n, std::move(values));
    }
    // A desk that gives a round up says so, and then posts its result (step
    // kResultStep) with the last step it did; any other later step of its own
    // is only the next round begun.
    std::optional<std::map<std::string, std::string>> hear(int n) {
        last_ = n;
        auto values = channel_.wait(base_ + n, kStepLimit, [this] { lookAsABoardDoes(); });
        if (values && (values->count("gave-up") || (std::atoi((*values)["step"].c_str()) >= kResultStep &&
                                                     std::atoi((*values)["done"].c_str()) < base_ + n)))
            return std::nullopt;
        return values;
    }
    // While it waits, the observer keeps looking at the test file as a board
    // on this desk polls its page, so whatever this client caches of the
    // file is fresh from that look when the other desk saves.
    void lookAsABoardDoes() {
        platform::FileStamp stamp;
        platform::readStamp(test_, stamp);
        platform::SharedRead read;
        platform::readShared(test_, read);
    }
    bool lost() {
        verdicts_.fail("the other desk stopped answering (step " + std::to_string(base_ + last_) + ")");
        return false;
    }

    bool act(int round) {
        platform::EditLock lock;
        platform::IoError error = lockSoon(test_, lock);
        if (!error.ok()) {
            verdicts_.fail("cannot take the edit lock on " + test_.string() + ": " + error.describe());
            say(last_ + 1, {{"gave-up", "1"}});
            return false;
        }
        say(1); // locked
        if (!hear(1))
            return lost();

        platform::FileStamp before, saved;
        error = lock.replaceContents(version(round, 'A'));
        if (error.ok())
            error = lock.stamp(saved);
        lock.release();
        if (!error.ok()) {
            verdicts_.fail("saving the test file: " + error.describe());
            say(last_ + 1, {{"gave-up", "1"}});
            return false;
        }
        say(2, {{"stamp", stampText(saved)}}); // saved, the same size
        if (!hear(2))
            return lost();

        error = platform::writeFileAtomic(test_, version(round, 'B'));
        platform::FileStamp renamed;
        if (error.ok())
            error = platform::readStamp(test_, renamed);
        if (!error.ok()) {
            verdicts_.fail("replacing the test file by rename: " + error.describe());
            say(last_ + 1, {{"gave-up", "1"}});
            return false;
        }
        say(3, {{"stamp", stampText(renamed)}}); // renamed over
        if (!hear(3))
            return lost();

        // Two saves at once, well within one second.
        platform::FileStamp first, second;
        error = lockSoon(test_, lock);
        if (error.ok())
            error = lock.replaceContents(version(round, 'C'));
        if (error.ok())
            error = lock.stamp(first);
        if (error.ok())
            error = lock.replaceContents(version(round, 'D'));
        if (error.ok())
            error = lock.stamp(second);
        lock.release();
        if (!error.ok()) {
            verdicts_.fail("saving the test file twice: " + error.describe());
            say(last_ + 1, {{"gave-up", "1"}});
            return false;
        }
        verdicts_.judge(first != second, "two saves of the same size within a second leave different stamps",
                        "both " + stampText(first) + ": the share keeps too coarse a time for the board");
        say(4, {{"first", stampText(first)}, {"second", stampText(second)}});
        return hear(4) ? true : lost();
    }

    bool observe(int round) {
        auto values = hear(1); // the other desk holds the lock
        if (!values)
            return lost();
        {
            platform::EditLock lock;
            const platform::IoError error = platform::EditLock::acquire(test_, false, lock);
            verdicts_.judge(error.busy(), "the edit lock held on the other desk is refused here",
                            error.ok() ? "it was granted: locks do not cross machines on this share"
                                       : error.describe());
            platform::SharedRead read;
            const platform::IoError readError = platform::readShared(test_, read);
            verdicts_.judge(readError.busy(), "a reader here is refused while the other desk holds the lock",
                            readError.ok() ? "the read was allowed" : readError.describe());
        }
        say(1);

        values = hear(2); // saved, the same size
        if (!values)
            return lost();
        seeSave(round, 'A', parseStamp((*values)["stamp"]), "a same-size save on the other desk");
        say(2);

        values = hear(3); // renamed over
        if (!values)
            return lost();
        seeSave(round, 'B', parseStamp((*values)["stamp"]), "a file renamed over by the other desk");
        say(3);

        values = hear(4); // two saves within a second
        if (!values)
            return lost();
        const platform::FileStamp first = parseStamp((*values)["first"]);
        const platform::FileStamp second = parseStamp((*values)["second"]);
        platform::EditLock lock;
        platform::FileStamp now;
        platform::IoError error = lockSoon(test_, lock);
        if (error.ok())
            error = lock.stamp(now);
        lock.release();
        verdicts_.judge(error.ok() && now == second && first != second,
                        "of two saves within a second on the other desk, the second's stamp is seen here",
                        error.ok() ? "seen " + stampText(now) + ", saved " + stampText(first) + " then " +
                                         stampText(second)
                                   : error.describe());
        say(4);
        return true;
    }

    // What this desk sees of the other's save, the moment it is told of it:
    // under the lock it must be the save at once (the board compares there);
    // a plain look may lag a little, as the board looks again at each poll.
    void seeSave(int round, char letter, const platform::FileStamp& saved, const std::string& what) {
        const std::string expected = version(round, letter);
        const auto told = Clock::now();
        platform::FileStamp plain;
        platform::readStamp(test_, plain);
        platform::SharedRead plainRead;
        platform::readShared(test_, plainRead);
        const bool plainStampNow = plain == saved;
        const bool plainReadNow = plainRead.bytes == expected;

        platform::EditLock lock;
        platform::IoError error = lockSoon(test_, lock);
        platform::FileStamp locked;
        std::string throughLock, fromServer;
        if (error.ok())
            error = lock.stamp(locked);
        if (error.ok())
            error = lock.readAll(throughLock);
        if (error.ok())
            error = platform::readFromServer(lock, fromServer);
        lock.release();
        if (!error.ok()) {
            verdicts_.fail(what + ": the edit lock here: " + error.describe());
            return;
        }
        verdicts_.judge(locked == saved, what + " shows in the stamp under the edit lock at once",
                        "the stamp is " + stampText(locked) + ", the other desk saved " + stampText(saved) +
                            ": this client answers from its cache; a copy that trusts the stamp saves "
                            "over the other desk's change");
        verdicts_.judge(throughLock == expected, what + " shows in a read under the edit lock at once",
                        "the old bytes were read: this client caches file contents");
        if (fromServer == expected && throughLock != expected)
            verdicts_.note("a read past the client's cache (as the board reads under the lock) saw it");
        else if (fromServer != expected)
            verdicts_.fail(what + ": even a read past the client's cache showed the old bytes");

        const auto stampLag = plainStampNow ? std::optional<double>(0.0) : watch(told, [&] {
            platform::FileStamp s;
            return platform::readStamp(test_, s).ok() && s == saved;
        });
        const auto readLag = plainReadNow ? std::optional<double>(0.0) : watch(told, [&] {
            platform::SharedRead r;
            return platform::readShared(test_, r).ok() && r.bytes == expected;
        });
        const double allowed = std::chrono::duration<double>(kLagAllowed).count();
        verdicts_.judge(stampLag && *stampLag <= allowed,
                        what + " shows in the file's stamp within " + seconds(allowed) +
                            (stampLag ? " (" + seconds(*stampLag) + ")" : ""),
                        stampLag ? "it took longer" : "not within " + seconds(secondsSince(told)));
        verdicts_.judge(readLag && *readLag <= allowed,
                        what + " shows in a plain read within " + seconds(allowed) +
                            (readLag ? " (" + seconds(*readLag) + ")" : ""),
                        readLag ? "it took longer" : "not within " + seconds(secondsSince(told)));
    }

    std::filesystem::path test_;
    Channel& channel_;
    Verdicts& verdicts_;
    int base_ = 0;
    int last_ = 0;
};

} // namespace

int runPeerCheck(const GlobalOptions& global, const PeerOptions& options) {
    Board board = openBoard(global.dataDir);
    Verdicts verdicts;
    std::cout << "data directory: " << board.dataDir << '\n';
    auto meeting = meet(board.dataDir, options.wait, verdicts);
    if (!meeting)
        return kExitFailure;
    const int me = meeting->first ? 1 : 2;
    std::cout << "met the other desk; this is desk " << me << '\n';
    Channel channel(channelPath(board.dataDir, meeting->id, me), channelPath(board.dataDir, meeting->id, 3 - me));
    const std::filesystem::path test = board.dataDir + kMeetingName + "-" + meeting->id + ".test";

    bool talking = true;
    if (meeting->first) {
        const platform::IoError error = platform::writeFileLocked(test, version(0, '0'));
        if (!error.ok()) {
            verdicts.fail("cannot create the test file " + test.string() + ": " + error.describe());
            talking = false;
        }
        channel.post(1, {{"ready", talking ? "1" : "0"}});
    } else {
        auto values = channel.wait(1);
        talking = values && (*values)["ready"] == "1";
        if (!values)
            verdicts.fail("the other desk did not start");
        channel.post(1);
    }
    PeerCheck check(test, channel, verdicts);
    if (talking && meeting->first)
        talking = channel.wait(1).has_value();
    // Each desk acts once and observes once, so both clients are judged.
    for (int round = 1; round <= 2 && talking; ++round) {
        const bool acting = (round == 1) == meeting->first;
        std::cout << (acting ? "round " + std::to_string(round) + ": this desk saves, the other looks\n"
                             : "round " + std::to_string(round) + ": the other desk saves, this one looks\n")
                  << std::flush;
        talking = check.round(round, acting);
    }

    // Both desks say how it went, so either one's result shows on both.
    // The first clears up once the second has read its result.
    int theirs = -1;
    channel.post(kResultStep, {{"failed", std::to_string(verdicts.failed())}});
    if (auto values = channel.wait(kResultStep))
        theirs = std::atoi((*values)["failed"].c_str());
    channel.post(kResultStep + 1);
    if (meeting->first) {
        if (theirs >= 0)
            channel.wait(kResultStep + 1);
        ::unlink(test.c_str());
        ::unlink(channelPath(board.dataDir, meeting->id, 2).c_str());
        channel.removeMine();
        ::unlink((board.dataDir + kMeetingName).c_str());
    }

    if (theirs < 0)
        verdicts.fail("the other desk did not report its result");
    else
        std::cout << "the other desk found " << theirs << " problems\n";
    const bool safe = verdicts.failed() == 0 && theirs == 0;
    std::cout << (safe ? "the share is safe for the board between these two desks\n"
                       : "the share is NOT safe for the board between these two desks\n");
    return safe ? kExitOk : kExitFailure;
}

} // namespace korvant::cli
