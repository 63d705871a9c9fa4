#pragma once
// What the three dialog bindings share: ending the QDialog the way the
// behaviour closed itself, and mirroring texts and the Level buttons. A
// behaviour has closed(), accepted() and onCancelClick().

#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <array>
#include <string>

namespace korvant::dialogs {

// Ends `dialog` when the behaviour has closed; false while it stays open.
template <typename Behaviour> bool endIfClosed(QDialog& dialog, const Behaviour& behaviour) {
    if (!behaviour.closed())
        return false;
    dialog.done(behaviour.accepted() ? QDialog::Accepted : QDialog::Rejected);
    return true;
}

// Esc and the system menu's close: Cancel, unless the behaviour has already
// closed; the dialog ends either way.
template <typename Behaviour> void cancelAndEnd(QDialog& dialog, Behaviour& behaviour) {
    if (!behaviour.closed())
        behaviour.onCancelClick();
    dialog.done(behaviour.accepted() ? QDialog::Accepted : QDialog::Rejected);
}

// Sets a line's text only when it differs, so the caret stays put; setText
// raises no textEdited: it is not typing.
inline void showText(QLineEdit* box, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    if (box->text() != shown)
        box->setText(shown);
}

// Level(1) and Level(2): captions and the one shown selected (setChecked
// raises no clicked: it is not a switch).
template <typename Behaviour>
void showLevels(const std::array<QRadioButton*, 3>& level, const Behaviour& behaviour) {
    for (int k = 1; k <= 2; ++k) {
        level[static_cast<std::size_t>(k)]->setText(QString::fromStdString(behaviour.levelCaption(k)));
        level[static_cast<std::size_t>(k)]->setChecked(behaviour.selectedLevel() == k);
    }
}

} // namespace korvant::dialogs
