/*
 * The constructor fills a given dialog with ten edit lines, OK, Cancel, a hidden pair of Level
 * buttons and an Esc action, all placed in twips. The dialog owns the controls; the layout keeps
 * pointers to them for its users.
 */
#include "layouts/list_edit_layout.h"

#include "layouts/dialog_support.h"
#include "layouts/layout_support.h"

#include <QAction>
#include <QDialog>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace korvant::layouts {

// A dpi of 0 or less selects the screen's own. dpi_ is set before the body runs, as clientSize()
// already needs it.
ListEditLayout::ListEditLayout(QDialog* dialog, double dpi) : dpi_(dpi > 0 ? dpi : logicalDpi()) {
    prepareFixedDialog(dialog, QStringLiteral("ListEdit"), uiText("List"), clientSize(), {2565, 1365},
                       dpi_);

    for (int i = 1; i <= kLines; ++i) {
        auto* line = new QLineEdit(dialog);
        line->setObjectName(QStringLiteral("Data(%1)").arg(i));
        line->setAccessibleName(uiText("Line %1").arg(i));
        place(line, {240, 240.0 + 480 * (i - 1), 3855, 405}, dpi_);
        data[i] = line;
    }

    ok = new QPushButton(uiText("OK"), dialog);
    ok->setObjectName(uiText("OK"));
    ok->setDefault(true);
    place(ok, {4320, 240, 1215, 495}, dpi_);

    cancel = new QPushButton(uiText("Cancel"), dialog);
    cancel->setObjectName(uiText("Cancel"));
    place(cancel, {4320, 840, 1215, 495}, dpi_);

    levelFrame = makeLevelFrame(dialog, {4320, 1560, 1215, 1215}, dpi_);
    level[1] = makeLevelButton(levelFrame, 1, uiText("A"), {120, 240, 975, 375}, dpi_);
    level[2] = makeLevelButton(levelFrame, 2, uiText("B"), {120, 720, 975, 270}, dpi_);
    level[1]->setChecked(true);
    // Hiding the frame hides both buttons with it, so whoever needs the choice has to show the
    // frame.
    levelFrame->hide();

    escape = makeEscape(dialog, cancel);

    QWidget* previous = data[1];
    for (QWidget* next :
         std::initializer_list<QWidget*>{data[2], data[3], data[4], data[5], data[6], data[7], data[8],
                                         data[9], data[10], ok, cancel, level[1], level[2]}) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    }
}

QSize ListEditLayout::clientSize() const {
    return toPixels(kClientWidthTwips, kClientHeightTwips, dpi_);
}

} // namespace korvant::layouts
