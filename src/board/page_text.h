#pragma once
// A text of a board file: UTF-8 for the program, with the code page 932
// bytes it was read from. As long as the text is not changed, writing it
// gives back exactly those bytes (invalid bytes and NEC/IBM duplicates
// survive); only edited texts are encoded.

#include <string>
#include <string_view>

namespace korvant::board {

class PageText {
public:
    PageText() = default;
    PageText(std::string utf8) : text_(std::move(utf8)) {} // NOLINT: texts read naturally as strings
    PageText(const char* utf8) : text_(utf8) {}            // NOLINT

    static PageText fromBytes(std::string_view cp932);

    const std::string& text() const { return text_; }
    bool empty() const { return text_.empty(); }
    // A different text drops the original bytes; the same text keeps them.
    void setText(std::string utf8);
    // Every double quote becomes an apostrophe, in the text and in the kept
    // bytes alike (a quote is never the second byte of a character), so an
    // untouched text keeps the rest of its bytes.
    void replaceQuotes();

    bool hasOriginal() const { return hasOriginal_; }
    const std::string& originalBytes() const { return original_; }
    bool decodedCleanly() const { return clean_; }

    // The bytes to write: the original when kept, else the encoded text with
    // '?' for characters outside code page 932. `complete` (optional) tells
    // whether every character had a code.
    std::string bytes(bool* complete = nullptr) const;

    friend bool operator==(const PageText& a, const PageText& b) { return a.text_ == b.text_; }

private:
    std::string text_;
    std::string original_;
    bool hasOriginal_ = false;
    bool clean_ = true;
};

} // namespace korvant::board
