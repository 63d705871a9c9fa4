#pragma once
// The Qt face of the options dialog: the OptionForm layout, its events
// forwarded to OptionDialog, OptionDialog's state mirrored back. It decides
// nothing.

#include "dialogs/option_dialog.h"
#include "layouts/option_layout.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLineEdit;

namespace korvant::dialogs {

class OptionDialogWidget final : public QDialog {
    Q_OBJECT

public:
    // Runs the dialog's load at once: the widgets show the settings when built.
    explicit OptionDialogWidget(OptionDialog& dialog, QWidget* parent = nullptr, double dpi = 0);
    ~OptionDialogWidget() override;

    OptionDialog& dialog() { return dialog_; }
    layouts::OptionLayout& layout() { return *layout_; }

public slots:
    void reject() override; // Esc and the system menu's close: Cancel

private:
    void wire();
    void connectText(QLineEdit* box, std::function<void(const std::string&)> handler);
    void connectCheck(QCheckBox* box, std::function<void(bool)> handler);
    void syncTexts();
    void mirror();
    void after(); // mirrors, and ends the dialog when the behaviour closed it

    OptionDialog& dialog_;
    std::unique_ptr<layouts::OptionLayout> layout_;
};

} // namespace korvant::dialogs
