#pragma once
// The options dialog OptionForm. Builds the widgets only.

#include <QSize>

class QAction;
class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;

namespace korvant::layouts {

class OptionLayout {
public:
    static constexpr double kClientWidthTwips = 5700;
    static constexpr double kClientHeightTwips = 3765;

    // Builds into `dialog` (caption, fixed frame and size, grey background),
    // converting twips with `dpi` (logicalDpi() when 0).
    explicit OptionLayout(QDialog* dialog, double dpi = 0);

    double dpi() const { return dpi_; }
    QSize clientSize() const;

    QPushButton* ok = nullptr;     // default button
    QPushButton* cancel = nullptr; // pressed by `escape`
    QCheckBox* ckLinkScreenSaver = nullptr;
    QLabel* lbLeft = nullptr;
    QLineEdit* txLeft = nullptr;
    QLabel* lbRight = nullptr;
    QLineEdit* txRight = nullptr;
    QLineEdit* txPastHours = nullptr;
    QLabel* label1 = nullptr; // "hours past, to Gray"
    QCheckBox* ckRefreshWhenIcon = nullptr;
    QLabel* label2 = nullptr; // "Interval (sec)"
    QLineEdit* txInterval = nullptr;
    QCheckBox* ckAutoClear = nullptr;
    QAction* escape = nullptr;

private:
    double dpi_;
};

} // namespace korvant::layouts
