#pragma once
// A text of a board file: UTF-8 for the program, with the code page 932
// bytes it was read from. As long as the text is not changed, writing it
// gives back exactly those bytes (invalid bytes and NEC/IBM duplicates
// survive); only edited texts are encoded.
//
// A text read from a file refers to its bytes in the file's buffer, shared
// by all the texts of that file, and is decoded when it is first looked at:
// the screen shows 41 of a page's 201 texts, and the lists are needed only
// when an editor opens.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace korvant::board {

class PageText {
public:
    PageText() = default;
    PageText(std::string utf8) : text_(std::move(utf8)) {} // NOLINT: texts read naturally as strings
    PageText(const char* utf8) : text_(utf8) {}            // NOLINT

    static PageText fromBytes(std::string_view cp932);
    // `length` bytes at `offset` of `source`, a buffer shared by the texts of one file.
    static PageText fromShared(std::shared_ptr<const std::string> source, std::size_t offset, std::size_t length);

    const std::string& text() const {
        if (!decoded_)
            decode();
        return text_;
    }
    bool empty() const { return decoded_ ? text_.empty() : length_ == 0; }
    // A different text drops the original bytes; the same text keeps them.
    void setText(std::string utf8);
    // Every double quote becomes an apostrophe, in the text and in the kept
    // bytes alike (a quote is never the second byte of a character), so an
    // untouched text keeps the rest of its bytes.
    void replaceQuotes();

    bool hasOriginal() const { return source_ != nullptr; }
    std::string_view originalBytes() const {
        return source_ ? std::string_view(source_->data() + offset_, length_) : std::string_view();
    }
    bool decodedCleanly() const {
        text();
        return clean_;
    }

    // The bytes to write: the original when kept, else the encoded text with
    // '?' for characters outside code page 932. `complete` (optional) tells
    // whether every character had a code.
    std::string bytes(bool* complete = nullptr) const;

    friend bool operator==(const PageText& a, const PageText& b) { return a.text() == b.text(); }

private:
    void decode() const;

    mutable std::string text_;
    mutable bool decoded_ = true;
    mutable bool clean_ = true;
    std::shared_ptr<const std::string> source_; // the original bytes, when kept
    std::size_t offset_ = 0;
    std::size_t length_ = 0;
};

} // namespace korvant::board
