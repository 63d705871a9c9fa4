/*
 * Makes texts free of double quotes, or cuts them to one line.
 */
#include "board/page.h"

namespace korvant::board {

std::string ReplaceQuotes(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '"')
            c = '\'';
    return out;
}

std::string FirstLine(std::string_view text) {
    // Without a carriage return, npos keeps everything.
    return std::string(text.substr(0, text.find('\r')));
}

} // namespace korvant::board
