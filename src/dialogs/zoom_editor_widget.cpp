/*
 * Widget signals are turned into ZoomEditor events, and the editor's resulting state is copied
 * back into the widgets. A click runs the editor's handler and then after(), which either ends the
 * dialog or calls mirror(). Typing, caret moves and window changes go through the sync methods or
 * the event overrides instead, with no mirror() behind them. mirroring_ is set while the program
 * itself places the window or fills the edit box, so that the signals this raises are not reported
 * as the user's.
 */
#include "dialogs/zoom_editor_widget.h"

#include "app/board_window_widget.h"
#include "app/text_guard_widget.h"
#include "dialogs/dialog_binding_widget.h"
#include "dialogs/edit_text_widget.h"
#include "layouts/layout_support.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QTextCursor>

namespace korvant::dialogs {

using layouts::ZoomLayout;

ZoomEditorWidget::ZoomEditorWidget(ZoomEditor& editor, QWidget* parent, double dpi)
    : QDialog(parent), editor_(editor), layout_(std::make_unique<ZoomLayout>(this, dpi)) {
    wire();
    // The load has to come first: placeWindow() and mirror() read the frame, window state and
    // texts that it leaves in the editor.
    editor_.onLoad();
    // setWindowState() sends its change event at once; without the flag changeEvent() would report
    // it back to the editor.
    mirroring_ = true;
    placeWindow();
    mirroring_ = false;
    mirror();
    layout_->whereabouts->setFocus();
}

ZoomEditorWidget::~ZoomEditorWidget() = default;

void ZoomEditorWidget::wire() {
    QPlainTextEdit* box = layout_->whereabouts;
    app::TextGuard::attach(box);
    connect(box, &QPlainTextEdit::textChanged, this, [this] {
        if (!mirroring_)
            syncText();
    });
    // The caret can move with nothing selected, and a selection can change while the caret stays
    // put, so both signals are needed.
    connect(box, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (!mirroring_)
            syncSelection();
    });
    connect(box, &QPlainTextEdit::selectionChanged, this, [this] {
        if (!mirroring_)
            syncSelection();
    });

    connectButton(layout_->ok, [this] { editor_.onOkClick(); });
    connectButton(layout_->cancel, [this] { editor_.onCancelClick(); });
    connectButton(layout_->bClear, [this] { editor_.onClearClick(); });
    connectButton(layout_->bNow, [this] { editor_.onNowClick(); });

    // clicked, unlike toggled, is not emitted by setChecked(), so mirror() can set the boxes
    // without running these handlers again.
    connect(layout_->ckInsert, &QCheckBox::clicked, this, [this](bool checked) {
        editor_.onInsertClick(checked);
        after();
    });
    connect(layout_->ckDirect, &QCheckBox::clicked, this, [this](bool checked) {
        editor_.onDirectClick(checked);
        after();
    });
    for (int k = 1; k <= 2; ++k) {
        connect(layout_->level[k], &QRadioButton::clicked, this, [this, k] {
            editor_.onLevelClick(k);
            after();
        });
    }
    connect(layout_->selectList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { selectListClick(layout_->selectList->row(item)); });
    // itemClicked comes from the mouse, so key presses on the list are caught in eventFilter().
    layout_->selectList->installEventFilter(this);
}

void ZoomEditorWidget::connectButton(QPushButton* button, std::function<void()> handler) {
    connect(button, &QPushButton::clicked, this, [this, handler = std::move(handler)] {
        // The editor gets the window's current position and size before the handler runs, since
        // the handler may close the dialog.
        syncFrame();
        handler();
        after();
    });
}

bool ZoomEditorWidget::eventFilter(QObject* watched, QEvent* event) {
    // The keyboard's click on the list: Enter or Space on the current line.
    if (watched == layout_->selectList && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            selectListClick(layout_->selectList->currentRow());
            // The key is consumed, so Enter does not travel on to the dialog, where it could press
            // a default button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ZoomEditorWidget::selectListClick(int row) {
    if (row < 0)
        return;
    syncFrame();
    editor_.onSelectListClick(row + 1);
    after();
}

void ZoomEditorWidget::placeWindow() {
    const double dpi = layout_->dpi();
    const ZoomFrame& f = editor_.frame();
    // The editor's initial frame, left 3600 and top 240 twips, gives the point (240, 16) at 96
    // dpi.
    move(layouts::twipsToPixels(f.left, dpi), layouts::twipsToPixels(f.top, dpi));
    resize(layout_->clientPixels(f.width, f.height));
    layout_->applyOuterSize(f.width, f.height);
    // The normal geometry is set before this, so that leaving the maximised state has a size to
    // return to. A minimised state is not applied; the window then opens as normal.
    if (editor_.windowState() == WindowState::Maximised)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void ZoomEditorWidget::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (mirroring_)
        return;
    const QSizeF outer = layout_->outerTwips(event->size());
    const ZoomFrame f = editor_.onResize(outer.width(), outer.height());
    layout_->applyOuterSize(f.width, f.height);
    const QSize wanted = layout_->clientPixels(f.width, f.height);
    // The editor may answer with a larger size than the window has. expandedTo() raises the
    // dimension that is too small and keeps the other as it was dragged.
    if (wanted.width() > event->size().width() || wanted.height() > event->size().height())
        resize(wanted.expandedTo(event->size()));
}

void ZoomEditorWidget::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    if (!mirroring_)
        syncFrame();
}

void ZoomEditorWidget::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || mirroring_)
        return;
    const Qt::WindowStates state = windowState();
    // Window states are flags, and a minimised window can still carry the maximised one, so
    // minimised is tested first.
    editor_.onStateChange(state & Qt::WindowMinimized   ? WindowState::Minimised
                          : state & Qt::WindowMaximized ? WindowState::Maximised
                                                        : WindowState::Normal);
}

// The frame's position (pos() is the frame's for a window) and the outer size.
void ZoomEditorWidget::syncFrame() {
    const double dpi = layout_->dpi();
    editor_.onMove(layouts::pixelsToTwips(pos().y(), dpi), layouts::pixelsToTwips(pos().x(), dpi));
    // A maximised or minimised size is not passed on from here, because the editor's frame
    // describes the normal state.
    if (!isMaximized() && !isMinimized()) {
        const QSizeF outer = layout_->outerTwips(size());
        editor_.onResize(outer.width(), outer.height());
    }
}

void ZoomEditorWidget::syncText() {
    const std::string text = app::fromWidgetText(layout_->whereabouts->toPlainText());
    // textChanged can fire although the characters are the same; an equal text is not reported as
    // typing.
    if (text != editor_.text())
        editor_.onTextChange(text);
    // This must follow the text: syncSelection() converts its positions against editor_.text(),
    // which has to match the box by then.
    syncSelection();
}

void ZoomEditorWidget::syncSelection() {
    const QTextCursor cursor = layout_->whereabouts->textCursor();
    const std::string& text = editor_.text();
    // The widget counts UTF-16 units with one per line break, the editor UTF-8 bytes with two for
    // CR LF. In "あ", line break, "b", the caret before "b" is at 2 in the widget and at byte 5 in
    // the editor.
    editor_.onSelectionChange(textPosition(text, cursor.anchor()), textPosition(text, cursor.position()));
}

void ZoomEditorWidget::mirrorText() {
    QPlainTextEdit* box = layout_->whereabouts;
    const std::string& text = editor_.text();
    mirroring_ = true;
    // The text is replaced just when it differs, as setPlainText() also drops the undo history and
    // resets the caret.
    if (app::fromWidgetText(box->toPlainText()) != text) {
        const QSignalBlocker blocker(box); // the page's own text: not typing, not checked
        box->setPlainText(app::toWidgetText(text));
    }
    QTextCursor cursor = box->textCursor();
    // The first call sets anchor and caret together; the second moves the caret alone and so spans
    // the selection. Equal positions leave a plain caret.
    cursor.setPosition(widgetPosition(text, editor_.selectionStart()));
    cursor.setPosition(widgetPosition(text, editor_.selectionEnd()), QTextCursor::KeepAnchor);
    box->setTextCursor(cursor);
    mirroring_ = false;
}

void ZoomEditorWidget::mirror() {
    setWindowTitle(QString::fromStdString(editor_.caption()));
    mirrorText();

    layout_->updateTimeLabel->setVisible(editor_.updateTimeVisible());
    layout_->clock->setVisible(editor_.updateTimeVisible());
    layout_->clock->setText(QString::fromStdString(editor_.clockCaption()));

    QListWidget* list = layout_->selectList;
    const auto& lines = editor_.selectList();
    // The list is rebuilt only on a difference, because clear() would lose the current row that
    // the keyboard's click depends on.
    bool same = list->count() == static_cast<int>(lines.size());
    for (int n = 0; same && n < list->count(); ++n)
        same = list->item(n)->text() == QString::fromStdString(lines[static_cast<std::size_t>(n)]);
    if (!same) {
        list->clear();
        for (const std::string& line : lines)
            list->addItem(QString::fromStdString(line));
    }

    showLevels(layout_->level, editor_);
    layout_->ckInsert->setChecked(editor_.insertChecked());
    layout_->ckDirect->setChecked(editor_.directChecked());
    layout_->ckDirect->setEnabled(editor_.directEnabled());

    if (editor_.takeFocusRequest())
        layout_->whereabouts->setFocus();
}

void ZoomEditorWidget::after() {
    // Once the dialog has been ended, nothing is mirrored any more.
    if (!endIfClosed(*this, editor_))
        mirror();
}

void ZoomEditorWidget::reject() {
    cancelAndEnd(*this, editor_);
}

} // namespace korvant::dialogs
