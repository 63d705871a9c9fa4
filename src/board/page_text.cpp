/*
 * Keeps two forms of one text in step: the code page 932 bytes from the file and the UTF-8 made
 * from them on first use. While source_ is set, bytes() returns that slice unchanged, and setText
 * with a different text drops it, after which bytes() encodes text_.
 */
#include "board/page_text.h"

#include <cstring>

#include "platform/cp932.h"

namespace korvant::board {

PageText PageText::fromBytes(std::string_view cp932) {
    return fromShared(std::make_shared<const std::string>(cp932), 0, cp932.size());
}

PageText PageText::fromShared(std::shared_ptr<const std::string> source, std::size_t offset, std::size_t length) {
    PageText t;
    // Subtracting after the offset check avoids an offset + length sum that could wrap round and
    // pass.
    if (!source || offset > source->size() || length > source->size() - offset)
        return t; // not a range of the buffer: the empty text
    t.source_ = std::move(source);
    t.offset_ = offset;
    t.length_ = length;
    t.decoded_ = length == 0; // nothing to decode: the empty text
    return t;
}

void PageText::decode() const {
    platform::Cp932::Decoded d = platform::Cp932::instance().decode(originalBytes());
    text_ = std::move(d.text);
    clean_ = d.clean;
    decoded_ = true;
}

void PageText::setText(std::string utf8) {
    if (utf8 == text())
        return;
    text_ = std::move(utf8);
    source_.reset();
    offset_ = length_ = 0;
    decoded_ = true;
    clean_ = true;
}

void PageText::replaceQuotes() {
    if (decoded_)
        for (char& c : text_)
            if (c == '"')
                c = '\'';
    // A text not yet decoded needs only its bytes changed, since decode() reads them later.
    const std::string_view original = originalBytes();
    if (original.empty() || std::memchr(original.data(), '"', original.size()) == nullptr)
        return;
    // The shared buffer stays as the file had it; this text gets its own bytes.
    std::string own(original);
    for (char& c : own)
        if (c == '"')
            c = '\'';
    source_ = std::make_shared<const std::string>(std::move(own));
    // The new buffer holds this slice alone, so it starts at 0; length_ stays, one byte having
    // replaced one.
    offset_ = 0;
}

std::string PageText::bytes(bool* complete) const {
    if (source_) {
        if (complete)
            *complete = true;
        return std::string(originalBytes());
    }
    platform::Cp932::Encoded e = platform::Cp932::instance().encode(text_);
    if (complete)
        *complete = e.complete;
    return std::move(e.bytes);
}

} // namespace korvant::board
