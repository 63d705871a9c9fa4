#pragma once
// "Tell me when they are back": rows the member asked about, each watched
// until it turns from out to in in a page the board reads anyway (a
// refresh, a group switch), then told once. Nothing is read for it.

#include "board/page.h"

#include <string>
#include <vector>

namespace korvant::app {

struct BackNotice {
    std::string pageFile;
    int row = 0;
    std::string name;       // the row's name when the notice was asked for
    std::string groupTitle; // the group it was asked in
};

class BackNotices {
public:
    // Watches the row; `outNow` is how the page shown has it.
    void watch(BackNotice notice, bool outNow);
    void cancel(const std::string& pageFile, int row);
    bool watching(const std::string& pageFile, int row) const;
    bool empty() const { return watched_.empty(); }

    // A page was read from the file: the watched rows of that page that were
    // out and now are in, each given once and no longer watched.
    std::vector<BackNotice> pageRead(const std::string& pageFile, const board::BoardPage& page);
    // This copy saved the page: whatever it holds is this screen's own doing
    // and is not told about.
    void pageWritten(const std::string& pageFile, const board::BoardPage& page);

private:
    struct Watched {
        BackNotice notice;
        bool wasOut = false;
    };
    std::vector<Watched> watched_;
};

} // namespace korvant::app
