#pragma once
// The Qt face of the list editor: the ListEdit layout, its events forwarded
// to ListEditor, ListEditor's state mirrored back. It decides nothing.

#include "dialogs/list_editor.h"
#include "layouts/list_edit_layout.h"

#include <QDialog>
#include <memory>

namespace korvant::dialogs {

class ListEditorWidget final : public QDialog {
    Q_OBJECT

public:
    // Runs the dialog's load at once: the widgets show the list when built.
    explicit ListEditorWidget(ListEditor& editor, QWidget* parent = nullptr, double dpi = 0);
    ~ListEditorWidget() override;

    ListEditor& editor() { return editor_; }
    layouts::ListEditLayout& layout() { return *layout_; }

public slots:
    void reject() override; // Esc and the system menu's close: Cancel

private:
    void wire();
    void syncLines();
    void mirror();
    void after(); // mirrors, and ends the dialog when the behaviour closed it

    ListEditor& editor_;
    std::unique_ptr<layouts::ListEditLayout> layout_;
};

} // namespace korvant::dialogs
