#include "app/dialog_host_widget.h"

#include <QMessageBox>
#include <QString>

namespace korvant::app {

namespace {

void notYet(QWidget* parent, const char* what) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Korvant"),
                    QStringLiteral("The %1 is not available yet.").arg(QLatin1String(what)), QMessageBox::Ok,
                    parent);
    box.exec();
}

} // namespace

void DialogHostWidget::openZoomEditor(BoardWindow& /*window*/) {
    notYet(parent_, "entry zoom editor");
}

void DialogHostWidget::openListEditor(BoardWindow& /*window*/) {
    notYet(parent_, "list editor");
}

void DialogHostWidget::openOptions(BoardWindow& /*window*/) {
    notYet(parent_, "options dialog");
}

} // namespace korvant::app
