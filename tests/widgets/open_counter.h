#pragma once
// Counts the opens of one file through inotify: every page load opens its
// page file once, and a look that reads nothing opens nothing.

#include <filesystem>
#include <sys/inotify.h>
#include <unistd.h>

namespace korvant::testing {

class OpenCounter {
public:
    explicit OpenCounter(const std::filesystem::path& file) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) {
            inotify_add_watch(fd_, file.c_str(), IN_OPEN);
        }
    }
    ~OpenCounter() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    // The opens seen so far.
    int count() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN) {
                    ++opens_;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens_;
    }

private:
    int fd_;
    int opens_ = 0;
};

} // namespace korvant::testing
