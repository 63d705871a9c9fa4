#pragma once
// The record format of board files: one record per line ending with CR LF,
// fields separated by commas, texts in double quotes (which may hold commas
// and line breaks). Split on the raw bytes: a quote, comma, CR, LF, digit or
// '-' is never the second byte of a code page 932 character.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvant::board {

struct RawField {
    std::string_view bytes; // without the quotes
    bool quoted = false;
};

class RecordReader {
public:
    // Line ends and DOS end-of-file marks (1A) after the last record are not
    // records: hand-edited files often end with a blank line or a Ctrl-Z.
    explicit RecordReader(std::string_view data);

    // The end-of-file test made before each record.
    bool atEnd() const;

    enum class Status { ok, cutShort };
    // Reads the next record (one line) into `fields`, which gets exactly
    // `expected` entries: missing trailing fields of a complete line are
    // empty, extra ones are ignored. `cutShort` when the data ends inside the
    // record: before its last expected field, or inside an unclosed quote.
    Status next(std::size_t expected, std::vector<RawField>& fields);

    std::size_t position() const { return pos_; }

private:
    std::string_view data_;
    std::size_t pos_ = 0;
    bool lineEndAtEnd_ = false; // the last record's line end was set aside
};

class RecordWriter {
public:
    void text(std::string_view cp932); // a quoted field; the bytes must hold no double quote
    void raw(std::string_view ascii);  // an unquoted field
    void endRecord();                  // CR LF
    const std::string& data() const { return out_; }
    std::string take() { return std::move(out_); }
    void reserve(std::size_t n) { out_.reserve(n); }

private:
    std::string out_;
    bool fieldOpen_ = false;
};

} // namespace korvant::board
