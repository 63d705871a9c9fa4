#pragma once
// korvant_lock_holder run as a child process: another copy of the board in
// another process, holding a page's edit lock until told to save or release.

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace korvant::testing {

// The helper program with its standard input and output on pipes.
class Holder {
public:
    explicit Holder(const std::filesystem::path& pageFile, bool create = false) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            const std::string file = pageFile.string();
            if (create)
                ::execl(KORVANT_LOCK_HOLDER, KORVANT_LOCK_HOLDER, file.c_str(), "--create",
                        static_cast<char*>(nullptr));
            else
                ::execl(KORVANT_LOCK_HOLDER, KORVANT_LOCK_HOLDER, file.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    ~Holder() {
        if (toChild_ >= 0)
            ::close(toChild_);
        if (fromChild_ >= 0)
            ::close(fromChild_);
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    // The next line the helper writes, waiting at most five seconds.
    std::string line() {
        std::string text;
        for (;;) {
            pollfd p{fromChild_, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                return text + "<timeout>";
            char c;
            if (::read(fromChild_, &c, 1) != 1)
                return text + "<eof>";
            if (c == '\n')
                return text;
            text += c;
        }
    }
    void send(const std::string& command) {
        const std::string text = command + "\n";
        ASSERT_EQ(::write(toChild_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    int killHard() {
        ::kill(pid_, SIGKILL);
        return wait();
    }
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    bool reaped_ = false;
};

// Another process takes the page's lock, writes `newPage` (a file holding
// the new page's bytes) and ends.
inline void saveFromAnotherProcess(const std::filesystem::path& pageFile, const std::filesystem::path& newPage,
                                   bool create = false) {
    Holder other(pageFile, create);
    ASSERT_EQ(other.line(), "locked");
    other.send("save " + newPage.string());
    ASSERT_EQ(other.line(), "saved");
    ASSERT_EQ(other.wait(), 0);
}

} // namespace korvant::testing
