/*
 * Keeps a list of watched rows, each with the presence last known for it, and gives a notice back
 * once a page read finds the row changed from out to in. A save by this copy only moves the
 * remembered presence, so the next read is compared with what was saved.
 */
#include "app/back_notices.h"

#include <algorithm>

namespace korvant::app {

namespace {

// Only the exact text "2" counts as out; empty or other text counts as in.
bool out(const board::BoardPage& page, int row) {
    return page.row(row).Presence.text() == "2";
}

} // namespace

void BackNotices::watch(BackNotice notice, bool outNow) {
    if (notice.row < 1 || notice.row > board::kRows)
        return;
    // Asking again replaces the earlier request, so a row has at most one entry.
    cancel(notice.pageFile, notice.row);
    watched_.push_back({std::move(notice), outNow});
}

void BackNotices::cancel(const std::string& pageFile, int row) {
    std::erase_if(watched_, [&](const Watched& w) { return w.notice.pageFile == pageFile && w.notice.row == row; });
}

bool BackNotices::watching(const std::string& pageFile, int row) const {
    return std::any_of(watched_.begin(), watched_.end(),
                       [&](const Watched& w) { return w.notice.pageFile == pageFile && w.notice.row == row; });
}

std::vector<BackNotice> BackNotices::pageRead(const std::string& pageFile, const board::BoardPage& page) {
    std::vector<BackNotice> back;
    for (auto it = watched_.begin(); it != watched_.end();) {
        if (it->notice.pageFile != pageFile) {
            ++it;
            continue;
        }
        const bool nowOut = out(page, it->notice.row);
        if (it->wasOut && !nowOut) {
            back.push_back(std::move(it->notice));
            // The notice has been moved from, so its entry goes now; erase already gives the next
            // one.
            it = watched_.erase(it);
            continue;
        }
        it->wasOut = nowOut;
        ++it;
    }
    return back;
}

void BackNotices::pageWritten(const std::string& pageFile, const board::BoardPage& page) {
    for (Watched& w : watched_)
        if (w.notice.pageFile == pageFile)
            w.wasOut = out(page, w.notice.row);
}

} // namespace korvant::app
