#pragma once
// The list editor ListEdit: ten lines of one list, OK, Cancel and the level
// switch. Builds the widgets only.

#include <QSize>
#include <array>

class QAction;
class QDialog;
class QFrame;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace korvant::layouts {

class ListEditLayout {
public:
    static constexpr int kLines = 10;
    static constexpr double kClientWidthTwips = 5775;
    static constexpr double kClientHeightTwips = 5220;

    // Builds into `dialog` (caption, fixed frame and size, grey background),
    // converting twips with `dpi` (logicalDpi() when 0).
    explicit ListEditLayout(QDialog* dialog, double dpi = 0);

    double dpi() const { return dpi_; }
    QSize clientSize() const;

    std::array<QLineEdit*, kLines + 1> data{}; // 1 to 10
    QPushButton* ok = nullptr;                 // default button
    QPushButton* cancel = nullptr;             // pressed by `escape`
    QFrame* levelFrame = nullptr;              // hidden at first
    std::array<QRadioButton*, 3> level{};      // 1 and 2
    QAction* escape = nullptr;

private:
    double dpi_;
};

} // namespace korvant::layouts
