/*
 * Pairs a dialog object made from the board window with the Qt widget that shows it, both on the
 * stack for one exec.
 */
#include "app/dialog_host_widget.h"

#include "dialogs/list_editor_widget.h"
#include "dialogs/option_dialog_widget.h"
#include "dialogs/zoom_editor_widget.h"

namespace korvant::app {

// Each opening builds the dialog anew and waits until it closes.

void DialogHostWidget::openZoomEditor(BoardWindow& window) {
    // Declared before the widget that uses it, so it is destroyed after it; the other openings
    // keep this order.
    dialogs::ZoomEditor editor(window);
    dialogs::ZoomEditorWidget dialog(editor, parent_);
    dialog.exec();
}

void DialogHostWidget::openListEditor(BoardWindow& window) {
    dialogs::ListEditor editor(window);
    dialogs::ListEditorWidget dialog(editor, parent_);
    dialog.exec();
}

void DialogHostWidget::openOptions(BoardWindow& window) {
    dialogs::OptionDialog options(window);
    dialogs::OptionDialogWidget dialog(options, parent_);
    dialog.exec();
}

} // namespace korvant::app
