#pragma once
// One copy's hold on one page file: what it last loaded or saved (the base),
// the edit lock, the backup, and the decisions of load, refresh and save.
// The board window and korvant-board both go through it, so both keep the
// same promise: a save never replaces a version this copy has not loaded.
//
// States and transitions (the caller holds a change in memory in every state
// but Clean):
//
//   state     event                          result / next state
//   --------  -----------------------------  ---------------------------------------------
//   Clean     load() read the page           base = bytes, stamp; Clean
//   Clean     load() missing                 base = "no page"; Clean (a save creates it)
//   Clean     load() refused / cut / failed  base unknown (no edit can pass); Clean
//   Clean     look() stamp differs           changed: the caller loads
//   Clean     look() stamp cannot tell       (younger than two seconds when last seen equal)
//                                            contents compared with the base; changed or not
//   Clean     beginEdit()                    stamp moved -> changed, nothing touched;
//                                            lock, compare the file with the base under
//                                            the lock, backup from those bytes:
//                                              same      -> Locked
//                                              differs   -> changed (busy path), Clean
//                                              held      -> busy (busy path), Clean
//                                              backup held -> busy, try again, Clean
//                                              no share  -> absent: the change waits
//                                              cut page  -> put right from the side file:
//                                                           changed; none: failed (damaged)
//                                              other     -> failed, Clean
//   Locked    save(bytes)                    write through the lock, stamp from the locked
//                                            descriptor, release:
//                                              written   -> base = bytes; Clean
//                                              not       -> Unsaved (lock released)
//   Locked    abandon()                      release without writing; Clean
//   Unsaved   beginEdit()                    as from Clean, but the file may also hold a
//                                            prefix of the bytes whose write failed; no
//                                            new backup (it holds the last good page)
//   Unsaved   discard()                      the change is given up (the caller has told
//                                            the member); base unknown if the file may be
//                                            cut; Clean
//
// Nothing here waits for a person or for another copy: every refusal is
// immediate. The lock is held only between beginEdit() and save().

#include "board/page_file.h"
#include "platform/files.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korvant::board {

// The file work of a session, narrow so that it can move off the caller's
// thread or be replaced in a test.
class PageIo {
public:
    virtual ~PageIo() = default;
    virtual platform::IoError stamp(const std::filesystem::path& file, platform::FileStamp& out);
    virtual platform::IoError read(const std::filesystem::path& file, platform::SharedRead& out);
    // A read that ignores the edit lock (for showing a page being edited elsewhere).
    virtual platform::IoError peek(const std::filesystem::path& file, std::string& out);
    virtual platform::IoError backup(const std::filesystem::path& page, const std::filesystem::path& backup);
    virtual platform::IoError lock(const std::filesystem::path& file, bool create, platform::EditLock& lock);
    // True when the directory holding `file` can be reached at all.
    virtual bool directoryReachable(const std::filesystem::path& file);
    // Which directory holds `file` now (device and inode); false when it
    // cannot be reached. A share that went away leaves its mount point, an
    // empty directory of another identity, at the same path.
    virtual bool directoryIdentity(const std::filesystem::path& file, std::pair<std::uint64_t, std::uint64_t>& out);
};

// Told what the session reads and writes, for features that follow the page
// (snapshots, notifications) and for tests that check the protocol.
class PageSessionObserver {
public:
    virtual ~PageSessionObserver() = default;
    virtual void pageLoaded(const std::filesystem::path& /*file*/, std::string_view /*bytes*/,
                            const platform::FileStamp& /*stamp*/) {}
    // Just before the bytes go over the file, under the lock.
    virtual void pageWriting(const std::filesystem::path& /*file*/, std::string_view /*bytes*/) {}
    virtual void pageSaved(const std::filesystem::path& /*file*/, std::string_view /*bytes*/,
                           const platform::FileStamp& /*stamp*/) {}
};

struct SessionOptions {
    // Stamps are only trusted to whole seconds (FAT, some shares, small
    // inodes), as if the file system kept no more.
    bool secondStamps = false;
    // A page left empty or cut by an interrupted save (and not put right from
    // its side file) is refused as damaged; a writer told to replace it
    // anyway (a forced write) sets this.
    bool overwriteDamaged = false;
    // The file system's clock in whole seconds (the real clock when null).
    // An equal stamp proves nothing while it is younger than the coarsest
    // stamp resolution (two seconds, FAT): another save within that time
    // can leave the same stamp, so until the stamp has aged the refresh
    // compares contents too.
    std::int64_t (*fileClockSeconds)() = nullptr;
};

enum class SessionState { Clean, Locked, Unsaved };

enum class LoadOutcome {
    loaded,  // the page was read; base and stamp are its
    missing, // there is no page file: a save creates it
    busy,    // another copy holds the edit lock; `read` is the page as last saved when it could be seen
    damaged, // cut short inside a record: `read` holds what could be read
    failed,  // any other reason; see error
};
struct SessionLoad {
    LoadOutcome outcome = LoadOutcome::failed;
    PageFileRead read;
    bool shown = false; // `read` is worth showing (loaded, or seen despite the lock)
    platform::IoError error;
};

enum class LookOutcome {
    unchanged, // the file still is the base
    changed,   // another version is there (or the base is unknown): load
    failed,    // the file's stamp could not be read
};

enum class EditOutcome {
    locked,  // the lock is held over the base
    busy,    // another copy holds the page (or its backup is being written: try again)
    changed, // the file is not the version this copy loaded
    absent,  // the share (the data directory) cannot be reached: the change waits
    failed,  // any other reason; see error (kind damaged: the page is empty or cut by an
             // interrupted save; it is not edited over until it is restored)
};
struct EditResult {
    EditOutcome outcome = EditOutcome::failed;
    platform::IoError error;
    bool backupBusy = false;   // busy only because the backup was being written
    bool backupFailed = false; // failed making the backup (error says why)
};

class PageSession {
public:
    explicit PageSession(SessionOptions options = {}, PageIo* io = nullptr);
    ~PageSession();
    PageSession(const PageSession&) = delete;
    PageSession& operator=(const PageSession&) = delete;

    void setObserver(PageSessionObserver* observer) { observer_ = observer; }
    const SessionOptions& options() const { return options_; }
    // The file work the session goes through, for the caller's own looks at
    // the share (so that they keep the same time limit).
    PageIo& io() { return io_; }

    // The page this session works on; forgets the base. Only when Clean.
    // No path: a name that can never be a file of the data directory.
    void open(std::optional<std::filesystem::path> page, std::optional<std::filesystem::path> backup);
    const std::optional<std::filesystem::path>& path() const { return page_; }

    SessionState state() const { return state_; }
    bool locked() const { return state_ == SessionState::Locked; }
    bool unsaved() const { return state_ == SessionState::Unsaved; }
    // The stamp of the base (none when unknown or missing).
    const platform::FileStamp& stamp() const { return stamp_; }
    bool baseKnown() const { return base_ != Base::unknown; }
    bool baseMissing() const { return base_ == Base::missing; }
    const std::string& baseBytes() const { return bytes_; }
    // The last failure of a save or of taking the lock after one.
    const platform::IoError& lastError() const { return lastError_; }

    SessionLoad load();
    LookOutcome look();
    // The bytes the last look() found different, so the caller need not read
    // again; empty when it did not read.
    SessionLoad takeLooked();

    // Takes the lock for an edit; with `withBackup` (an edit begun by typing)
    // the backup is made from the bytes found under the lock.
    EditResult beginEdit(bool withBackup);
    platform::IoError save(std::string bytes);
    void abandon();
    void discard();
    // Takes bytes that do not parse as a page (cut short) as the base, for a
    // writer told to replace them anyway.
    void adoptUnparsed(std::string bytes, const platform::FileStamp& stamp) { adopt(std::move(bytes), stamp); }
    // The page shown is no longer the base (the caller cleared it): no edit
    // may pass until the next load.
    void forgetBase();

private:
    enum class Base { unknown, missing, bytes };

    bool matchesBase(std::string_view now) const;
    void adopt(std::string bytes, const platform::FileStamp& stamp);
    platform::FileStamp coarse(platform::FileStamp stamp) const;
    bool stampSettledNow() const;
    SessionLoad loadFrom(platform::SharedRead&& read);
    bool directoryHere();

    SessionOptions options_;
    PageIo ownIo_;
    PageIo& io_;
    PageSessionObserver* observer_ = nullptr;
    std::optional<std::filesystem::path> page_, backup_;
    SessionState state_ = SessionState::Clean;
    Base base_ = Base::unknown;
    std::string bytes_;
    platform::FileStamp stamp_;
    platform::EditLock lock_;
    std::string attempted_;         // the bytes of a save that failed
    bool backupProtected_ = false;  // a save failed: the backup holds the last good page
    platform::IoError lastError_;
    platform::IoError loadError_; // why the last load could not give a base (none: it could, or busy)
    std::optional<platform::SharedRead> looked_;
    bool settled_ = false; // the base's stamp is old enough to tell any later save
    // The directory a page was last read from, kept across groups: the same
    // path naming another directory (an unmounted share's mount point) is
    // out of reach, never a place to create pages in.
    std::optional<std::pair<std::filesystem::path, std::pair<std::uint64_t, std::uint64_t>>> home_;
};

// True for the failures that mean the share itself is out of reach (not
// mounted, connection lost) rather than a refusal of this one file.
bool shareUnreachable(const platform::IoError& error);

} // namespace korvant::board
