#pragma once
// Texts for a terminal: how many columns a UTF-8 text takes, and a form of
// a board text that fits on one line and cannot steer the terminal.

#include <string>
#include <string_view>

namespace korvant::cli {

// Columns of one code point: 2 for East Asian wide and fullwidth characters,
// 0 for combining marks and zero-width characters, 1 otherwise.
int codePointWidth(char32_t c);
// Columns of a UTF-8 text; an invalid byte counts as one column.
int displayWidth(std::string_view utf8);

// The mark that stands for a line break when a text is shown on one line.
inline constexpr std::string_view kLineBreakMark = " \xE2\x8F\x8E "; // " ⏎ "

// The text on one line: each line break (CR LF, CR or LF) becomes the mark,
// a tab a blank, and other control characters U+FFFD, so that a hostile
// file cannot send escape sequences to the terminal.
std::string oneLine(std::string_view utf8);

// `text` followed by blanks up to `width` columns.
std::string padTo(std::string_view text, int width);

} // namespace korvant::cli
