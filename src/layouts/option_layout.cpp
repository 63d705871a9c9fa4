/*
 * Builds the options dialog in one pass of the constructor: the dialog is prepared first, then the
 * controls are created at fixed twips rectangles. Last come the links that need both ends to
 * exist: label buddies, the Esc action and the Tab order. Small helpers give a control its parent,
 * object name and place, and the grey ones their background too. The dialog owns the widgets, so
 * the layout's pointers are valid only while the dialog lives.
 */
#include "layouts/option_layout.h"

#include "layouts/dialog_support.h"
#include "layouts/layout_support.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace korvant::layouts {

namespace {

// Fits a widget whose constructor takes a text and a parent. For a QLineEdit that text is the
// starting content, not a caption.
template <typename Widget>
Widget* make(QDialog* dialog, const char* name, const QString& caption, const TwipsRect& rect, double dpi) {
    auto* widget = new Widget(caption, dialog);
    widget->setObjectName(QString::fromLatin1(name));
    place(widget, rect, dpi);
    return widget;
}

QLabel* greyLabel(QDialog* dialog, const char* name, const QString& caption, const TwipsRect& rect,
                  double dpi) {
    auto* label = make<QLabel>(dialog, name, caption, rect, dpi);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setBackground(label, colour::lightGrey);
    return label;
}

QCheckBox* greyCheckBox(QDialog* dialog, const char* name, const QString& caption, const TwipsRect& rect,
                        double dpi) {
    auto* box = make<QCheckBox>(dialog, name, caption, rect, dpi);
    setBackground(box, colour::lightGrey);
    return box;
}

} // namespace

// clientSize() reads dpi_, so dpi_ has to be set in the initialiser list before the body runs. A
// negative dpi falls back to logicalDpi() just as 0 does.
OptionLayout::OptionLayout(QDialog* dialog, double dpi) : dpi_(dpi > 0 ? dpi : logicalDpi()) {
    prepareFixedDialog(dialog, QStringLiteral("OptionForm"), uiText("Option"), clientSize(),
                       {3000, 2160}, dpi_);

    // Rectangles are left, top, width and height in twips, 1440 to the inch: at 96 dpi this one is
    // 280, 8, 89 and 33 pixels.
    ok = make<QPushButton>(dialog, "OK", uiText("OK"), {4200, 120, 1335, 495}, dpi_);
    ok->setDefault(true);
    cancel = make<QPushButton>(dialog, "Cancel", uiText("Cancel"), {4200, 720, 1335, 495}, dpi_);
    ckLinkScreenSaver = greyCheckBox(dialog, "CK_LinkScreenSaver", uiText("Link Screen Saver"),
                                     {240, 240, 2655, 375}, dpi_);
    lbLeft = greyLabel(dialog, "LB_Left", uiText("Left"), {600, 720, 855, 375}, dpi_);
    txLeft = make<QLineEdit>(dialog, "TX_Left", QString(), {1440, 720, 2535, 405}, dpi_);
    lbRight = greyLabel(dialog, "LB_Right", uiText("Right"), {600, 1200, 855, 375}, dpi_);
    txRight = make<QLineEdit>(dialog, "TX_Right", QString(), {1440, 1200, 2535, 405}, dpi_);
    txPastHours = make<QLineEdit>(dialog, "TX_PastHours", QStringLiteral("99"), {240, 1800, 495, 405}, dpi_);
    label1 = greyLabel(dialog, "Label1", uiText("hours past, to Gray"), {840, 1800, 3255, 375}, dpi_);
    ckRefreshWhenIcon = greyCheckBox(dialog, "CK_RefreshWhenIcon", uiText("Refresh When Icon"),
                                     {240, 2280, 2655, 375}, dpi_);
    label2 = greyLabel(dialog, "Label2", uiText("Interval (sec)"), {240, 2760, 2175, 375}, dpi_);
    txInterval = make<QLineEdit>(dialog, "TX_Interval", QStringLiteral("5"), {2400, 2760, 495, 405}, dpi_);
    ckAutoClear =
        greyCheckBox(dialog, "CK_AutoClear", uiText("Auto Clear"), {240, 3240, 2055, 375}, dpi_);

    // A buddy ties a label to its box. The accessible names set below take precedence over the
    // label's text, since "Left" or "Right" alone says too little.
    lbLeft->setBuddy(txLeft);
    lbRight->setBuddy(txRight);
    label1->setBuddy(txPastHours);
    label2->setBuddy(txInterval);
    txLeft->setAccessibleName(uiText("Screen saver text before"));
    txRight->setAccessibleName(uiText("Screen saver text after"));
    txPastHours->setAccessibleName(uiText("Hours past, to grey"));
    txInterval->setAccessibleName(uiText("Refresh interval in seconds"));

    // cancel must have been created by now; before that it is still null.
    escape = makeEscape(dialog, cancel);

    // Each step puts next directly after previous, so the chain has to be walked from ok onwards.
    // A control added to the dialog needs its place in this list as well.
    QWidget* previous = ok;
    for (QWidget* next :
         std::initializer_list<QWidget*>{cancel, ckLinkScreenSaver, txLeft, txRight, txPastHours,
                                         ckRefreshWhenIcon, txInterval, ckAutoClear}) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    }
}

QSize OptionLayout::clientSize() const {
    return toPixels(kClientWidthTwips, kClientHeightTwips, dpi_);
}

} // namespace korvant::layouts
