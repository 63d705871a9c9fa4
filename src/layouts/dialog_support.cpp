/*
 * A dialog gets its frame, font, colour, size and position here, along with the Level buttons and
 * the Esc action that the layouts add to it. prepareFixedDialog() runs before the controls are
 * made, and they take over the dialog's font as its children. The widgets and the action have Qt
 * parents, which delete them.
 */
#include "layouts/dialog_support.h"

#include <QAction>
#include <QDialog>
#include <QFrame>
#include <QPushButton>
#include <QRadioButton>

namespace korvant::layouts {

void prepareFixedDialog(QDialog* dialog, const QString& name, const QString& caption, QSize client,
                        QPointF screenTwips, double dpi) {
    dialog->setObjectName(name);
    dialog->setWindowTitle(caption);
    // CustomizeWindowHint switches off the default title bar hints, so each wanted part is named
    // and the minimise and maximise boxes stay away.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    dialog->setModal(true);
    dialog->setFont(minchoFont());
    setDialogBackground(dialog);
    dialog->setFixedSize(client);
    dialog->move(twipsToPixels(screenTwips.x(), dpi), twipsToPixels(screenTwips.y(), dpi));
}

QFrame* makeLevelFrame(QWidget* parent, const TwipsRect& rect, double dpi) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("LevelFrame"));
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken); // etched, like a frame without caption
    setBackground(frame, colour::lightGrey);
    place(frame, rect, dpi);
    return frame;
}

QRadioButton* makeLevelButton(QFrame* frame, int index, const QString& caption, const TwipsRect& rect,
                              double dpi) {
    auto* button = new QRadioButton(caption, frame);
    button->setObjectName(QStringLiteral("Level(%1)").arg(index));
    setBackground(button, colour::lightGrey);
    place(button, rect, dpi);
    return button;
}

QAction* makeEscape(QDialog* dialog, QPushButton* cancel) {
    auto* escape = new QAction(dialog);
    escape->setObjectName(QStringLiteral("Escape"));
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    // With the window as context, Esc works whichever control of the dialog has the focus.
    escape->setShortcutContext(Qt::WindowShortcut);
    dialog->addAction(escape);
    // click() does nothing on a disabled button, so disabling Cancel disables this Esc as well.
    QObject::connect(escape, &QAction::triggered, cancel, &QPushButton::click);
    return escape;
}

} // namespace korvant::layouts
