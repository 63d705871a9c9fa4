#pragma once
// Pieces the three dialog layouts share.

#include "layouts/layout_support.h"

#include <QPoint>
#include <QSize>
#include <QString>

class QAction;
class QDialog;
class QFrame;
class QPushButton;
class QRadioButton;

namespace korvant::layouts {

// Name, caption, the fixed dialog frame (system menu, no minimise or maximise
// box, not resizable) of `client` pixels, grey background, Mincho for every
// control, placed with its top-left corner at `screenTwips`.
void prepareFixedDialog(QDialog* dialog, const QString& name, const QString& caption, QSize client,
                        QPointF screenTwips, double dpi);

// The captionless frame around the two Level buttons, grey like the dialog.
QFrame* makeLevelFrame(QWidget* parent, const TwipsRect& rect, double dpi);
// `Level`(index) inside the frame, at a position relative to the frame.
QRadioButton* makeLevelButton(QFrame* frame, int index, const QString& caption, const TwipsRect& rect,
                              double dpi);

// Esc presses `cancel`: the dialog's cancel button, so Esc runs the same
// handler as a click instead of closing the dialog behind its back.
QAction* makeEscape(QDialog* dialog, QPushButton* cancel);

} // namespace korvant::layouts
