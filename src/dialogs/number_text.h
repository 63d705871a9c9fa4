#pragma once
// Number texts typed into the dialogs' boxes.

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvant::dialogs {

// A 16-bit signed integer from a text: blanks (space, tab) around it are
// allowed, then an optional '+' or '-' and one or more ASCII decimal digits,
// nothing else (no decimal part, no exponent, no full-width digits). Empty
// text, any other character and values outside -32768..32767 give nothing.
std::optional<std::int16_t> toInt16(std::string_view text);

} // namespace korvant::dialogs
