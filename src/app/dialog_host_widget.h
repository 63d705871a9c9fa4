/*
 * Implements DialogHost with Qt dialogs that share one parent widget.
 */
#pragma once
// Opens the main window's modal dialogs.

#include "app/seams.h"

class QWidget;

namespace korvant::app {

class DialogHostWidget final : public DialogHost {
public:
    explicit DialogHostWidget(QWidget* parent = nullptr) : parent_(parent) {}
    // Read at each opening, so a change affects later dialogs only; the widget is not owned.
    void setParentWidget(QWidget* parent) { parent_ = parent; }

    void openZoomEditor(BoardWindow& window) override;
    void openListEditor(BoardWindow& window) override;
    void openOptions(BoardWindow& window) override;

private:
    QWidget* parent_;
};

} // namespace korvant::app
