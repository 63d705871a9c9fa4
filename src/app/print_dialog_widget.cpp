/*
 * Prints HTML on the printer chosen in a modal dialog; cancelling prints nothing.
 */
#include "app/print_dialog_widget.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>

namespace korvant::app {

void printHtmlSheet(QWidget* parent, const std::string& html, const QString& title) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(title);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Built after the dialog, which has stored the chosen settings in printer by then.
    QTextDocument document;
    document.setHtml(QString::fromStdString(html));
    document.print(&printer);
}

} // namespace korvant::app
