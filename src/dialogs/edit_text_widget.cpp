#include "dialogs/edit_text_widget.h"

namespace korvant::dialogs {

namespace {

// Bytes of the unit that starts at `i`, and the UTF-16 units it shows as:
// a CR LF pair or a lone CR or LF is one '\n'; a four-byte character is a
// surrogate pair; a stray byte shows as one replacement character.
void step(const std::string& text, std::size_t i, std::size_t& bytes, int& units) {
    const auto c = static_cast<unsigned char>(text[i]);
    units = 1;
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        bytes = 2;
    else if (c >= 0xF0 && c < 0xF8)
        bytes = 4, units = 2;
    else if (c >= 0xE0 && c < 0xF0)
        bytes = 3;
    else if (c >= 0xC0 && c < 0xE0)
        bytes = 2;
    else
        bytes = 1;
    // A cut sequence at the end counts byte by byte.
    if (i + bytes > text.size())
        bytes = 1, units = 1;
}

} // namespace

int widgetPosition(const std::string& text, std::size_t pos) {
    int units = 0;
    std::size_t i = 0;
    while (i < text.size() && i < pos) {
        std::size_t bytes = 0;
        int u = 0;
        step(text, i, bytes, u);
        i += bytes;
        units += u;
    }
    return units;
}

std::size_t textPosition(const std::string& text, int pos) {
    int units = 0;
    std::size_t i = 0;
    while (i < text.size() && units < pos) {
        std::size_t bytes = 0;
        int u = 0;
        step(text, i, bytes, u);
        i += bytes;
        units += u;
    }
    return i;
}

} // namespace korvant::dialogs
