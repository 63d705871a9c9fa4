// Another copy in another process, for the multi-copy tests: takes a page's
// edit lock as a copy of the board does (touching its date), says "locked",
// then follows commands read from standard input, one a line:
//   save <file>  writes the bytes of <file> as the new page and releases
//   release      releases without writing
// End of input releases without writing. A kill -9 while waiting is the
// point of some tests: the lock must end with the process. With --create
// the page is created if missing (as korvant-board set --create does).

#include "board/page_store.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    using namespace korvant;
    const bool create = argc == 3 && std::string(argv[2]) == "--create";
    if (argc != 2 && !create) {
        std::cerr << "usage: korvant_lock_holder <page file> [--create]\n";
        return 2;
    }
    platform::EditLock lock;
    const board::LockResult result = board::lockPage(argv[1], create, nullptr, lock);
    if (result.outcome != board::LockOutcome::locked) {
        std::cout << "refused " << result.error.describe() << std::endl;
        return 1;
    }
    std::cout << "locked" << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("save ", 0) == 0) {
            std::ifstream in(line.substr(5), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            platform::FileStamp stamp;
            const platform::IoError error = board::savePageLocked(lock, bytes, stamp);
            std::cout << (error.ok() ? "saved" : "failed " + error.describe()) << std::endl;
            return error.ok() ? 0 : 1;
        }
        if (line == "release")
            break;
    }
    lock.release();
    std::cout << "released" << std::endl;
    return 0;
}
