#include "board/page_text.h"

#include "platform/cp932.h"

namespace korvant::board {

PageText PageText::fromBytes(std::string_view cp932) {
    PageText t;
    platform::Cp932::Decoded d = platform::Cp932::instance().decode(cp932);
    t.text_ = std::move(d.text);
    t.original_.assign(cp932.data(), cp932.size());
    t.hasOriginal_ = true;
    t.clean_ = d.clean;
    return t;
}

void PageText::setText(std::string utf8) {
    if (utf8 == text_)
        return;
    text_ = std::move(utf8);
    original_.clear();
    hasOriginal_ = false;
    clean_ = true;
}

void PageText::replaceQuotes() {
    for (char& c : text_)
        if (c == '"')
            c = '\'';
    for (char& c : original_)
        if (c == '"')
            c = '\'';
}

std::string PageText::bytes(bool* complete) const {
    if (hasOriginal_) {
        if (complete)
            *complete = true;
        return original_;
    }
    platform::Cp932::Encoded e = platform::Cp932::instance().encode(text_);
    if (complete)
        *complete = e.complete;
    return std::move(e.bytes);
}

} // namespace korvant::board
