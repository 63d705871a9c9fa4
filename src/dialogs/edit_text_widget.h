#pragma once
// Caret positions between a behaviour's text (UTF-8, CR LF line breaks) and
// the widget that shows it (UTF-16, one '\n' per line break, as
// app::toWidgetText makes it).

#include <QString>
#include <cstddef>
#include <string>

namespace korvant::dialogs {

// The widget position of byte `pos` of `text`.
int widgetPosition(const std::string& text, std::size_t pos);
// The byte of `text` at widget position `pos` (the end when beyond it).
std::size_t textPosition(const std::string& text, int pos);

} // namespace korvant::dialogs
