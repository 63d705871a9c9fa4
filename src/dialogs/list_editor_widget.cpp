/*
 * Connects the ListEdit boxes and buttons to a ListEditor and ends the QDialog once that editor
 * has closed. Typing goes straight into the editor's lines. A button click runs the editor's
 * event, and after() then either ends the dialog or shows the editor's new state.
 */
#include "dialogs/list_editor_widget.h"

#include "app/text_guard_widget.h"
#include "dialogs/dialog_binding_widget.h"

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace korvant::dialogs {

ListEditorWidget::ListEditorWidget(ListEditor& editor, QWidget* parent, double dpi)
    : QDialog(parent), editor_(editor), layout_(std::make_unique<layouts::ListEditLayout>(this, dpi)) {
    // onLoad also reopens an editor that closed in an earlier run; mirror must follow it to show
    // the loaded lines.
    wire();
    editor_.onLoad();
    mirror();
}

ListEditorWidget::~ListEditorWidget() = default;

void ListEditorWidget::wire() {
    for (int i = 1; i <= ListEditor::kLines; ++i) {
        app::TextGuard::attach(layout_->data[i]);
        connect(layout_->data[i], &QLineEdit::textEdited, this,
                [this, i](const QString& text) { editor_.onDataChange(i, text.toStdString()); });
    }
    connect(layout_->ok, &QPushButton::clicked, this, [this] {
        syncLines();
        editor_.onOkClick();
        after();
    });
    connect(layout_->cancel, &QPushButton::clicked, this, [this] {
        editor_.onCancelClick();
        after();
    });
    for (int k = 1; k <= 2; ++k) {
        connect(layout_->level[k], &QRadioButton::clicked, this, [this, k] {
            // A level switch saves the old level's lines before it loads the new ones, so the
            // boxes must be taken over first. A failed save closes the editor, and after() then
            // ends the dialog.
            syncLines();
            editor_.onLevelClick(k);
            after();
        });
    }
}

// What an input method has committed without an edit signal is taken too.
void ListEditorWidget::syncLines() {
    for (int i = 1; i <= ListEditor::kLines; ++i) {
        const std::string shown = layout_->data[i]->text().toStdString();
        if (shown != editor_.data(i))
            editor_.onDataChange(i, shown);
    }
}

void ListEditorWidget::mirror() {
    setWindowTitle(QString::fromStdString(editor_.caption()));
    for (int i = 1; i <= ListEditor::kLines; ++i)
        showText(layout_->data[i], editor_.data(i));
    layout_->levelFrame->setVisible(editor_.levelFrameVisible());
    showLevels(layout_->level, editor_);
}

void ListEditorWidget::after() {
    if (!endIfClosed(*this, editor_))
        mirror();
}

void ListEditorWidget::reject() {
    // Ends through done(), so an editor already closed by OK still gives Accepted.
    cancelAndEnd(*this, editor_);
}

} // namespace korvant::dialogs
