#include "board/page_session.h"

#include "board/page_store.h"
#include "platform/server_read.h"

#include <cerrno>
#include <sys/stat.h>
#include <ctime>
#include <utility>

namespace korvant::board {

// ---- the file work -------------------------------------------------------------

platform::IoError PageIo::stamp(const std::filesystem::path& file, platform::FileStamp& out) {
    return platform::readStamp(file, out);
}

platform::IoError PageIo::read(const std::filesystem::path& file, platform::SharedRead& out) {
    return readPageShared(file, out);
}

platform::IoError PageIo::peek(const std::filesystem::path& file, std::string& out) {
    return platform::readWholeFile(file, out);
}

platform::IoError PageIo::backup(const std::filesystem::path& page, const std::filesystem::path& backup) {
    return makeBackup(page, backup);
}

platform::IoError PageIo::lock(const std::filesystem::path& file, bool create, platform::EditLock& lock) {
    return platform::EditLock::acquire(file, create, lock);
}

bool PageIo::directoryReachable(const std::filesystem::path& file) {
    struct stat st {};
    const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PageIo::directoryIdentity(const std::filesystem::path& file, std::pair<std::uint64_t, std::uint64_t>& out) {
    struct stat st {};
    const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    out = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

bool shareUnreachable(const platform::IoError& error) {
    switch (error.code) {
    case ESTALE:
    case ENOTCONN:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ETIMEDOUT:
    case ECONNABORTED:
    case ECONNRESET:
    case ENOTDIR:
        return true;
    default:
        return false;
    }
}

// ---- the session -----------------------------------------------------------------

PageSession::PageSession(SessionOptions options, PageIo* io)
    : options_(options), io_(io != nullptr ? *io : ownIo_) {}

PageSession::~PageSession() = default; // a held lock closes without writing

void PageSession::open(std::optional<std::filesystem::path> page, std::optional<std::filesystem::path> backup) {
    if (lock_.held())
        lock_.release();
    page_ = std::move(page);
    backup_ = std::move(backup);
    state_ = SessionState::Clean;
    base_ = Base::unknown;
    bytes_.clear();
    stamp_ = platform::FileStamp::none();
    attempted_.clear();
    backupProtected_ = false;
    lastError_ = {};
    loadError_ = {};
    looked_.reset();
}

platform::FileStamp PageSession::coarse(platform::FileStamp stamp) const {
    if (options_.secondStamps)
        stamp.nanoseconds = 0;
    return stamp;
}

namespace {
constexpr std::int64_t kStampSettles = 2; // seconds: the coarsest stamp resolution (FAT)

std::int64_t realSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}
} // namespace

bool PageSession::stampSettledNow() const {
    const std::int64_t now = options_.fileClockSeconds != nullptr ? options_.fileClockSeconds() : realSeconds();
    return stamp_.present && now >= stamp_.seconds + kStampSettles;
}

void PageSession::adopt(std::string bytes, const platform::FileStamp& stamp) {
    base_ = Base::bytes;
    bytes_ = std::move(bytes);
    stamp_ = coarse(stamp);
    // Read while the stamp could still be shared by a later save, the next
    // looks compare contents until one happens once it has aged; read when
    // it was old already, any later save shows in the stamp.
    settled_ = stampSettledNow();
}

void PageSession::forgetBase() {
    base_ = Base::unknown;
    bytes_.clear();
    stamp_ = platform::FileStamp::none();
}

bool PageSession::matchesBase(std::string_view now) const {
    switch (base_) {
    case Base::unknown:
        return false;
    case Base::missing:
        // A file created empty by a copy that has not written yet is no page.
        if (now.empty())
            return true;
        break;
    case Base::bytes:
        if (now == bytes_)
            return true;
        break;
    }
    // After a failed save the file may hold what this copy was writing, whole
    // or cut: that is still this copy's version.
    return state_ == SessionState::Unsaved && !attempted_.empty() &&
           std::string_view(attempted_).substr(0, now.size()) == now;
}

bool PageSession::directoryHere() {
    if (!page_ || !io_.directoryReachable(*page_))
        return false;
    if (!home_ || home_->first != page_->parent_path())
        return true;
    std::pair<std::uint64_t, std::uint64_t> now;
    return io_.directoryIdentity(*page_, now) && now == home_->second;
}

SessionLoad PageSession::loadFrom(platform::SharedRead&& read) {
    SessionLoad load;
    auto shared = std::make_shared<const std::string>(std::move(read.bytes));
    load.read = parsePageFile(shared);
    if (load.read.cutShort) {
        load.outcome = LoadOutcome::damaged;
        forgetBase();
        loadError_ = platform::IoError::fromErrno(EUCLEAN, "page");
        return load;
    }
    load.outcome = LoadOutcome::loaded;
    load.shown = true;
    if (std::pair<std::uint64_t, std::uint64_t> here; io_.directoryIdentity(*page_, here))
        home_.emplace(page_->parent_path(), here);
    adopt(*shared, read.stamp);
    if (observer_ != nullptr)
        observer_->pageLoaded(*page_, bytes_, stamp_);
    return load;
}

SessionLoad PageSession::load() {
    looked_.reset();
    loadError_ = {};
    SessionLoad load;
    if (!page_) {
        forgetBase();
        load.error = platform::IoError::fromErrno(ENOENT, "open");
        return load;
    }
    platform::SharedRead read;
    load.error = io_.read(*page_, read);
    if (load.error.ok())
        return loadFrom(std::move(read));
    forgetBase();
    if (load.error.kind == platform::IoErrorKind::missing && directoryHere()) {
        base_ = Base::missing;
        load.outcome = LoadOutcome::missing;
        if (observer_ != nullptr)
            observer_->pageLoaded(*page_, {}, stamp_);
        return load;
    }
    if (load.error.busy()) {
        load.outcome = LoadOutcome::busy;
        // The holder writes only when it saves, so the file still holds the
        // page as last saved; while that write runs, the backup does.
        std::string seen;
        for (const auto& from : {page_, backup_}) {
            if (!from || !io_.peek(*from, seen).ok())
                continue;
            PageFileRead parsed = parsePageFile(std::make_shared<const std::string>(std::move(seen)));
            if (!parsed.cutShort && parsed.records == kPageRecords) {
                load.read = std::move(parsed);
                load.shown = true;
                break;
            }
        }
        return load; // the base stays unknown: nothing seen this way can be saved over
    }
    load.outcome = LoadOutcome::failed;
    loadError_ = load.error;
    return load;
}

LookOutcome PageSession::look() {
    looked_.reset();
    if (!page_)
        return LookOutcome::failed;
    platform::FileStamp now;
    const platform::IoError error = io_.stamp(*page_, now);
    if (!error.ok()) {
        // A page that was missing and still is has not changed; one never
        // read (the share was away) is read now, so its absence is known.
        if (error.kind == platform::IoErrorKind::missing && base_ != Base::bytes &&
            directoryHere())
            return base_ == Base::missing ? LookOutcome::unchanged : LookOutcome::changed;
        return LookOutcome::failed;
    }
    if (base_ != Base::bytes || coarse(now) != stamp_)
        return LookOutcome::changed;
    // An equal stamp may hide another save of the same size within the
    // stamp's resolution: compare what the file holds until the stamp has
    // aged past any resolution, after which a later save shows in it.
    if (settled_)
        return LookOutcome::unchanged;
    const bool agedBefore = stampSettledNow();
    platform::SharedRead read;
    if (!io_.read(*page_, read).ok())
        return LookOutcome::unchanged; // being written: the next look sees the new stamp
    if (read.bytes == bytes_) {
        settled_ = agedBefore;
        return LookOutcome::unchanged;
    }
    looked_ = std::move(read);
    return LookOutcome::changed;
}

SessionLoad PageSession::takeLooked() {
    if (!looked_)
        return load();
    platform::SharedRead read = std::move(*looked_);
    looked_.reset();
    return loadFrom(std::move(read));
}

EditResult PageSession::beginEdit(bool withBackup) {
    EditResult result;
    looked_.reset();
    if (state_ == SessionState::Locked) {
        result.outcome = EditOutcome::locked;
        return result;
    }
    if (!page_) {
        result.error = platform::IoError::fromErrno(EINVAL, "open");
        return result;
    }
    const auto outOfReach = [&](platform::IoError error) {
        result.error = std::move(error);
        if (shareUnreachable(result.error) ||
            (result.error.kind == platform::IoErrorKind::missing && !directoryHere())) {
            result.outcome = EditOutcome::absent;
            return true;
        }
        return false;
    };
    if (base_ == Base::unknown) {
        // Nothing this copy knows can be saved over; but a share out of
        // reach is said as such, and the change waits for it.
        result.outcome = directoryHere() ? EditOutcome::changed : EditOutcome::absent;
        if (result.outcome == EditOutcome::absent) {
            result.error = platform::IoError::fromErrno(ENOENT, "open");
        } else if (!loadError_.ok() && !loadError_.busy()) {
            // The page could not be read at all (a link, a pipe, a damaged
            // page): that, not another copy, is why the change cannot pass.
            result.outcome = EditOutcome::failed;
            result.error = loadError_;
        }
        return result;
    }

    // A cheap look first: a stamp that moved means another copy saved, and
    // then neither the lock nor the backup is touched. After a failed save
    // the stamp is of whatever the write left, so only the contents tell.
    if (state_ != SessionState::Unsaved) {
        platform::FileStamp now;
        const platform::IoError stat = io_.stamp(*page_, now);
        if (stat.ok()) {
            if (base_ == Base::missing ? now.size != 0 : coarse(now) != stamp_) {
                result.outcome = EditOutcome::changed;
                return result;
            }
        } else if (outOfReach(stat)) {
            return result;
        } else if (base_ == Base::bytes && stat.kind == platform::IoErrorKind::missing) {
            result.outcome = EditOutcome::changed; // the page loaded is gone
            return result;
        }
    }

    const bool create = base_ == Base::missing;
    platform::IoError error = io_.lock(*page_, create, lock_);
    if (!error.ok()) {
        if (error.busy()) {
            result.outcome = EditOutcome::busy;
            result.error = error;
            return result;
        }
        if (outOfReach(error))
            return result;
        if (error.kind == platform::IoErrorKind::missing) {
            result.outcome = EditOutcome::changed;
            return result;
        }
        result.outcome = EditOutcome::failed;
        return result;
    }
    // Under the lock the file must be exactly what this copy last loaded or
    // saved: a stamp can miss a save within its resolution or a renamed file.
    // Read past the client's caches: on a share they may still hold the
    // version from before another machine's save.
    std::string now;
    error = platform::readFromServer(lock_, now);
    if (!error.ok()) {
        lock_.release();
        if (!outOfReach(error))
            result.outcome = EditOutcome::failed;
        return result;
    }
    if (!matchesBase(now)) {
        lock_.release();
        result.outcome = EditOutcome::changed;
        return result;
    }
    // A page an interrupted save left empty or cut is never edited over: put
    // right from its side file it is another version (loaded next); without
    // one it waits for a restore. This copy's own failed save is the
    // exception (it writes its version again now), and so is an empty file
    // where this copy found none (another copy's creation, not yet written).
    if (state_ != SessionState::Unsaved && base_ != Base::missing && !options_.overwriteDamaged) {
        bool recovered = false;
        error = settleDamage(lock_, now, recovered);
        if (!error.ok() || recovered) {
            lock_.release();
            result.error = error;
            if (recovered)
                result.outcome = EditOutcome::changed;
            else if (!outOfReach(error))
                result.outcome = EditOutcome::failed;
            return result;
        }
    }
    // Reading past the caches leaves a new date on the same bytes. Should
    // this attempt end without a save (the backup busy), that date is still
    // the base's, not another copy's save.
    platform::FileStamp seen;
    if (base_ == Base::bytes && lock_.stamp(seen).ok())
        stamp_ = coarse(seen);
    // The backup holds the page as it was before this edit, for the admin:
    // the very bytes just compared. A page that does not exist yet has none;
    // after a failed save it already holds the last good page.
    if (withBackup && base_ == Base::bytes && !backupProtected_) {
        const platform::IoError backup =
            backup_ ? makeBackupOf(*page_, now, *backup_) : platform::IoError::fromErrno(EINVAL, "backup");
        if (!backup.ok()) {
            lock_.release();
            result.error = backup;
            if (backup.busy()) {
                // Another copy is writing it, the moment before it asks for
                // the page: the next attempt sees which way that went.
                result.outcome = EditOutcome::busy;
                result.backupBusy = true;
            } else if (!outOfReach(backup)) {
                result.backupFailed = true;
                result.outcome = EditOutcome::failed;
            }
            return result;
        }
    }
    // The new date tells the other copies the page is taken before any byte changes.
    error = lock_.touch();
    if (!error.ok()) {
        lock_.release();
        if (!outOfReach(error))
            result.outcome = EditOutcome::failed;
        return result;
    }
    state_ = SessionState::Locked;
    result.outcome = EditOutcome::locked;
    return result;
}

platform::IoError PageSession::save(std::string bytes) {
    if (state_ != SessionState::Locked)
        return platform::IoError::fromErrno(EBADF, "write");
    if (observer_ != nullptr)
        observer_->pageWriting(*page_, bytes);
    platform::FileStamp stamp;
    platform::IoError error = savePageLocked(lock_, bytes, stamp);
    if (!error.ok()) {
        state_ = SessionState::Unsaved;
        attempted_ = std::move(bytes);
        backupProtected_ = true;
        lastError_ = error;
        return error;
    }
    state_ = SessionState::Clean;
    attempted_.clear();
    backupProtected_ = false;
    lastError_ = {};
    adopt(std::move(bytes), stamp);
    if (observer_ != nullptr)
        observer_->pageSaved(*page_, bytes_, stamp_);
    return {};
}

void PageSession::abandon() {
    if (lock_.held())
        lock_.release();
    if (state_ == SessionState::Locked)
        state_ = attempted_.empty() ? SessionState::Clean : SessionState::Unsaved;
}

void PageSession::discard() {
    abandon();
    if (state_ == SessionState::Unsaved) {
        // The file may hold part of the bytes given up: it is no version this
        // copy knows, so the next look loads it.
        forgetBase();
        attempted_.clear();
    }
    state_ = SessionState::Clean;
    backupProtected_ = false;
    lastError_ = {};
}

} // namespace korvant::board
