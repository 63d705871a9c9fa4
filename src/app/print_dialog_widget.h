#pragma once
// Printing an HTML sheet through Qt's print dialog.

#include <QString>
#include <string>

class QWidget;

namespace korvant::app {

// Shows the print dialog over `parent`; prints when the member accepts.
void printHtmlSheet(QWidget* parent, const std::string& html, const QString& title);

} // namespace korvant::app
