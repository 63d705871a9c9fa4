#pragma once
// The interface language. The board's behaviour keeps its texts as written
// (Japanese messages, English captions); the binding shows each text through
// Qt's translation system, so a member can choose another language with
// Language= under [Option]. No language chosen: every text as written.

#include <QString>
#include <string>

namespace korvant::app {

// Installs the translation of `language` ("en") for the board's texts and
// Qt's own; an empty name removes any. False when the board ships no
// translation of that language (the texts stay as written then).
bool useLanguage(const std::string& language);

// A text of the board (a message, a status, a caption) in the chosen
// language. A composed message is translated piece by piece, so a file name
// or a member's name inside it stays as it is.
QString shownText(const QString& text);
QString shownText(const std::string& text);

} // namespace korvant::app
