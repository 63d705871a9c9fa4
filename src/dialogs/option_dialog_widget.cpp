/*
 * Ties the OptionForm widgets to an OptionDialog, which holds the state and applies the rules.
 * User edits travel through the connected handlers into the dialog; mirror() carries its state
 * back to the widgets. The handlers listen to signals that only user action raises, so mirroring
 * does not feed back into them. After a checkbox or button event, after() decides between ending
 * the QDialog and mirroring again.
 */
#include "dialogs/option_dialog_widget.h"

#include "app/text_guard_widget.h"
#include "dialogs/dialog_binding_widget.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace korvant::dialogs {

OptionDialogWidget::OptionDialogWidget(OptionDialog& dialog, QWidget* parent, double dpi)
    : QDialog(parent), dialog_(dialog), layout_(std::make_unique<layouts::OptionLayout>(this, dpi)) {
    // The load must come before the mirror, or the boxes would show the state from before the
    // settings were read.
    wire();
    dialog_.onLoad();
    mirror();
}

OptionDialogWidget::~OptionDialogWidget() = default;

void OptionDialogWidget::wire() {
    // The marquee's texts are stored in code page 932 too.
    app::TextGuard::attach(layout_->txLeft);
    app::TextGuard::attach(layout_->txRight);
    connectText(layout_->txLeft, [this](const std::string& t) { dialog_.onLeftChange(t); });
    connectText(layout_->txRight, [this](const std::string& t) { dialog_.onRightChange(t); });
    connectText(layout_->txPastHours, [this](const std::string& t) { dialog_.onPastHoursChange(t); });
    connectText(layout_->txInterval, [this](const std::string& t) { dialog_.onIntervalChange(t); });
    connectCheck(layout_->ckLinkScreenSaver,
                 [this](bool checked) { dialog_.onLinkScreenSaverClick(checked); });
    connectCheck(layout_->ckRefreshWhenIcon,
                 [this](bool checked) { dialog_.onRefreshWhenIconClick(checked); });
    connectCheck(layout_->ckAutoClear, [this](bool checked) { dialog_.onAutoClearClick(checked); });

    connect(layout_->ok, &QPushButton::clicked, this, [this] {
        // OK reads the dialog's own copies and not the boxes, so these have to match first. Cancel
        // drops the edits and needs no such step.
        syncTexts();
        dialog_.onOkClick();
        after();
    });
    connect(layout_->cancel, &QPushButton::clicked, this, [this] {
        dialog_.onCancelClick();
        after();
    });
}

void OptionDialogWidget::connectText(QLineEdit* box, std::function<void(const std::string&)> handler) {
    // Typing calls no after(): the box already shows the new text, and no other widget depends on
    // it.
    connect(box, &QLineEdit::textEdited, this,
            [handler = std::move(handler)](const QString& text) { handler(text.toStdString()); });
}

void OptionDialogWidget::connectCheck(QCheckBox* box, std::function<void(bool)> handler) {
    // The after() call makes a click on the link box enable or disable its texts at once. It
    // listens to clicked and not toggled, because setChecked in mirror() would raise toggled.
    connect(box, &QCheckBox::clicked, this, [this, handler = std::move(handler)](bool checked) {
        handler(checked);
        after();
    });
}

// What an input method has committed without an edit signal is taken too.
void OptionDialogWidget::syncTexts() {
    // The link texts are read even while disabled, since OK stores them whether or not the link is
    // on.
    if (const std::string t = layout_->txLeft->text().toStdString(); t != dialog_.leftText())
        dialog_.onLeftChange(t);
    if (const std::string t = layout_->txRight->text().toStdString(); t != dialog_.rightText())
        dialog_.onRightChange(t);
    if (const std::string t = layout_->txPastHours->text().toStdString(); t != dialog_.pastHoursText())
        dialog_.onPastHoursChange(t);
    if (const std::string t = layout_->txInterval->text().toStdString(); t != dialog_.intervalText())
        dialog_.onIntervalChange(t);
}

void OptionDialogWidget::mirror() {
    layout_->ckLinkScreenSaver->setChecked(dialog_.linkScreenSaverChecked());
    layout_->ckRefreshWhenIcon->setChecked(dialog_.refreshWhenIconChecked());
    layout_->ckAutoClear->setChecked(dialog_.autoClearChecked());
    showText(layout_->txLeft, dialog_.leftText());
    showText(layout_->txRight, dialog_.rightText());
    showText(layout_->txPastHours, dialog_.pastHoursText());
    showText(layout_->txInterval, dialog_.intervalText());
    const bool linked = dialog_.linkTextsEnabled();
    layout_->lbLeft->setEnabled(linked);
    layout_->lbRight->setEnabled(linked);
    layout_->txLeft->setEnabled(linked);
    layout_->txRight->setEnabled(linked);
}

void OptionDialogWidget::after() {
    // When OK refuses a number the dialog is still open, so this mirrors; the refused text stays
    // in its box because the dialog keeps it as typed.
    if (!endIfClosed(*this, dialog_))
        mirror();
}

void OptionDialogWidget::reject() {
    // The result follows accepted(), so a dialog already closed by OK still ends as Accepted.
    cancelAndEnd(*this, dialog_);
}

} // namespace korvant::dialogs
