#include "dialogs/option_dialog_widget.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace korvant::dialogs {

namespace {

void showText(QLineEdit* box, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    if (box->text() != shown)
        box->setText(shown); // no textEdited: not typing
}

} // namespace

OptionDialogWidget::OptionDialogWidget(OptionDialog& dialog, QWidget* parent, double dpi)
    : QDialog(parent), dialog_(dialog), layout_(std::make_unique<layouts::OptionLayout>(this, dpi)) {
    wire();
    dialog_.onLoad();
    mirror();
}

OptionDialogWidget::~OptionDialogWidget() = default;

void OptionDialogWidget::wire() {
    const auto text = [this](QLineEdit* box, void (OptionDialog::*handler)(const std::string&)) {
        connect(box, &QLineEdit::textEdited, this,
                [this, handler](const QString& t) { (dialog_.*handler)(t.toStdString()); });
    };
    text(layout_->txLeft, &OptionDialog::onLeftChange);
    text(layout_->txRight, &OptionDialog::onRightChange);
    text(layout_->txPastHours, &OptionDialog::onPastHoursChange);
    text(layout_->txInterval, &OptionDialog::onIntervalChange);

    const auto check = [this](QCheckBox* box, void (OptionDialog::*handler)(bool)) {
        connect(box, &QCheckBox::clicked, this, [this, handler](bool checked) {
            (dialog_.*handler)(checked);
            after();
        });
    };
    check(layout_->ckLinkScreenSaver, &OptionDialog::onLinkScreenSaverClick);
    check(layout_->ckRefreshWhenIcon, &OptionDialog::onRefreshWhenIconClick);
    check(layout_->ckAutoClear, &OptionDialog::onAutoClearClick);

    connect(layout_->ok, &QPushButton::clicked, this, [this] {
        syncTexts();
        dialog_.onOkClick();
        after();
    });
    connect(layout_->cancel, &QPushButton::clicked, this, [this] {
        dialog_.onCancelClick();
        after();
    });
}

// What an input method has committed without an edit signal is taken too.
void OptionDialogWidget::syncTexts() {
    const auto sync = [](QLineEdit* box, const std::string& held, auto handler) {
        const std::string shown = box->text().toStdString();
        if (shown != held)
            handler(shown);
    };
    sync(layout_->txLeft, dialog_.leftText(), [this](const std::string& t) { dialog_.onLeftChange(t); });
    sync(layout_->txRight, dialog_.rightText(), [this](const std::string& t) { dialog_.onRightChange(t); });
    sync(layout_->txPastHours, dialog_.pastHoursText(),
         [this](const std::string& t) { dialog_.onPastHoursChange(t); });
    sync(layout_->txInterval, dialog_.intervalText(),
         [this](const std::string& t) { dialog_.onIntervalChange(t); });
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
    if (dialog_.closed()) {
        done(dialog_.accepted() ? Accepted : Rejected);
        return;
    }
    mirror();
}

void OptionDialogWidget::reject() {
    if (!dialog_.closed())
        dialog_.onCancelClick();
    done(dialog_.accepted() ? Accepted : Rejected);
}

} // namespace korvant::dialogs
