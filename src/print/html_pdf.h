#pragma once
// An HTML sheet laid out on A4 pages as a PDF, by Qt's own rich text and PDF
// writer. The header is plain C++ so that korvant-board's code stays free of
// Qt; only this library links Qt's GUI module.

#include <string>

namespace korvant::print {

// The PDF's bytes; false with the reason when it could not be made. Starts
// an off-screen GUI application when the process has none.
bool htmlToPdf(const std::string& html, const std::string& title, std::string& pdf, std::string& error);

} // namespace korvant::print
