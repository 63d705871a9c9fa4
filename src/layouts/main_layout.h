#pragma once
// The main window KORVANT: the top strip (group list, page message line), the
// header, ten member rows, the bottom line, the hidden Esc button and the menu.
// Builds the widgets only; what they do is the binding's and the behaviour's.

#include <QSize>
#include <array>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMainWindow;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace korvant::layouts {

class MainLayout {
public:
    static constexpr int kRows = 10;
    static constexpr double kClientWidthTwips = 8655;
    static constexpr double kClientHeightTwips = 6000;

    // Builds everything into `window` (its central widget, menu bar, caption,
    // icon, frame), converting twips with `dpi` (logicalDpi() when 0).
    explicit MainLayout(QMainWindow* window, double dpi = 0);

    double dpi() const { return dpi_; }
    QSize clientSize() const; // the designed client area in pixels

    QWidget* client = nullptr; // the central widget, pale yellow

    // Top strip
    QComboBox* group = nullptr;
    QPushButton* command1 = nullptr; // "<"
    QPushButton* command3 = nullptr; // ">"
    QPushButton* jump = nullptr;     // "J"
    QFrame* line2 = nullptr;

    // Index 0 is the page's own message line and its button (top strip); 1 to
    // 10 are the member rows. The other row arrays leave index 0 empty.
    std::array<QPlainTextEdit*, kRows + 1> message{};
    std::array<QPushButton*, kRows + 1> bListM{};
    std::array<QLabel*, kRows + 1> member{};
    std::array<QPlainTextEdit*, kRows + 1> whereabouts{};
    std::array<QPushButton*, kRows + 1> bListW{};
    std::array<QPlainTextEdit*, kRows + 1> returnText{}; // the control `Return`
    std::array<QPushButton*, kRows + 1> bListR{};

    // Header line
    QLabel* label5 = nullptr; // "Name"
    QLabel* label8 = nullptr; // "Whereabouts"
    QLabel* label7 = nullptr; // "Return"
    QLabel* label6 = nullptr; // "Message"

    // Bottom line
    QLabel* label9 = nullptr;  // "Esc : Icon"
    QLabel* label1 = nullptr;  // "F2 : Update Time"
    QLabel* clock = nullptr;   // the clock
    QLabel* label10 = nullptr; // the version

    // The window's cancel button, lying under Message(1); `escape` (Esc,
    // anywhere in the window) clicks it.
    QPushButton* clock3 = nullptr;
    QAction* escape = nullptr;

    // Menu "&Settings"
    QMenu* settings = nullptr;
    QAction* mListGroup = nullptr;
    QAction* mListName = nullptr;
    QAction* mListWhereabouts = nullptr;
    QAction* mListReturn = nullptr;
    QAction* mListMessage = nullptr;
    QAction* mJumpMark = nullptr; // Ctrl+J
    QAction* mOption = nullptr;

private:
    void buildTopStrip();
    void buildHeader();
    void buildRows();
    void buildBottomLine();
    void buildMenu(QMainWindow* window);
    void setTabOrder();

    double dpi_;
};

} // namespace korvant::layouts
