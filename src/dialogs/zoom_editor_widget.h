#pragma once
// The Qt face of the zoom editor: the WZoom layout and its resize rule, its
// events forwarded to ZoomEditor, ZoomEditor's state mirrored back. It
// decides nothing.
//
// The outer size is taken as the client area plus the frame the layout was
// designed with, both when restoring and when measuring, so a size saved
// here comes back the same whatever frame the window manager draws. The
// position is the frame's.

#include "dialogs/zoom_editor.h"
#include "layouts/zoom_layout.h"

#include <QDialog>
#include <functional>
#include <memory>

class QPushButton;

namespace korvant::dialogs {

class ZoomEditorWidget final : public QDialog {
    Q_OBJECT

public:
    // Runs the window's load at once: position, size and state are set from
    // it before the window is shown.
    explicit ZoomEditorWidget(ZoomEditor& editor, QWidget* parent = nullptr, double dpi = 0);
    ~ZoomEditorWidget() override;

    ZoomEditor& editor() { return editor_; }
    layouts::ZoomLayout& layout() { return *layout_; }

public slots:
    void reject() override; // Esc and the system menu's close: Cancel

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void wire();
    void connectButton(QPushButton* button, std::function<void()> handler);
    void placeWindow();
    void syncText();
    void syncSelection();
    void syncFrame();
    void mirror();
    void mirrorText();
    void after(); // mirrors, and ends the dialog when the behaviour closed it
    void selectListClick(int row);

    ZoomEditor& editor_;
    std::unique_ptr<layouts::ZoomLayout> layout_;
    bool mirroring_ = false; // program-set texts and carets are not typing
};

} // namespace korvant::dialogs
