#include "board/records.h"

#include <cstring>

namespace korvant::board {

namespace {

// The first comma, CR or LF at or after `p`, or `n`.
std::size_t fieldEnd(const char* d, std::size_t p, std::size_t n) {
    while (p < n) {
        const char c = d[p];
        if (c == ',' || c == '\r' || c == '\n')
            break;
        ++p;
    }
    return p;
}

} // namespace

RecordReader::RecordReader(std::string_view data) : data_(data) {
    while (!data_.empty() && (data_.back() == '\r' || data_.back() == '\n' || data_.back() == '\x1A')) {
        lineEndAtEnd_ = lineEndAtEnd_ || data_.back() != '\x1A';
        data_.remove_suffix(1);
    }
}

bool RecordReader::atEnd() const {
    return pos_ >= data_.size();
}

RecordReader::Status RecordReader::next(std::size_t expected, std::vector<RawField>& fields) {
    fields.assign(expected, RawField{});
    const char* d = data_.data();
    const std::size_t n = data_.size();
    std::size_t count = 0; // fields begun in this record

    for (;;) {
        RawField field;
        std::size_t p = pos_;
        // Blanks before an opening quote are not part of anything.
        std::size_t q = p;
        while (q < n && (d[q] == ' ' || d[q] == '\t'))
            ++q;
        if (q < n && d[q] == '"') {
            const void* close = q + 1 < n ? std::memchr(d + q + 1, '"', n - q - 1) : nullptr;
            if (close == nullptr) {
                pos_ = n; // a quote that never closes: the rest of the data is this field
                return Status::cutShort;
            }
            const auto c = static_cast<std::size_t>(static_cast<const char*>(close) - d);
            field.bytes = std::string_view(d + q + 1, c - q - 1);
            field.quoted = true;
            // Anything between the closing quote and the separator is dropped.
            p = fieldEnd(d, c + 1, n);
        } else {
            const std::size_t e = fieldEnd(d, p, n);
            field.bytes = std::string_view(d + p, e - p);
            p = e;
        }
        if (count < expected)
            fields[count] = field;
        ++count;

        if (p >= n) { // the last record (its line end, if any, was set aside)
            pos_ = n;
            return count < expected ? Status::cutShort : Status::ok;
        }
        if (d[p] == ',') {
            pos_ = p + 1;
            if (pos_ >= n) {
                // A separator, then the end: an empty last field when the
                // line was ended, else the data stops before that field.
                if (lineEndAtEnd_)
                    ++count;
                return count < expected ? Status::cutShort : Status::ok;
            }
            continue;
        }
        // CR LF, or a lone LF or CR. A short line is complete: more data
        // follows it (the line ends after the last record were set aside).
        p += (d[p] == '\r' && p + 1 < n && d[p + 1] == '\n') ? 2 : 1;
        pos_ = p;
        return Status::ok;
    }
}

void RecordWriter::text(std::string_view cp932) {
    if (fieldOpen_)
        out_.push_back(',');
    out_.push_back('"');
    const std::size_t start = out_.size();
    out_.append(cp932);
    // A quote here would end the field early and shift every record after it.
    for (std::size_t i = start; i < out_.size(); ++i)
        if (out_[i] == '"')
            out_[i] = '\'';
    out_.push_back('"');
    fieldOpen_ = true;
}

void RecordWriter::raw(std::string_view ascii) {
    if (fieldOpen_)
        out_.push_back(',');
    out_.append(ascii);
    fieldOpen_ = true;
}

void RecordWriter::endRecord() {
    out_.append("\r\n");
    fieldOpen_ = false;
}

} // namespace korvant::board
