/*
 * Builds a resizable dialog and recomputes the place of its controls from the window's outer size
 * in twips. zoomGeometry() does the arithmetic without touching a widget, and applyOuterSize()
 * carries its result to the controls. The constructor creates the widgets first and places them
 * with its last call, because placing needs their pointers. A size in client pixels enters through
 * applyClientSize(), which adds the frame by way of outerTwips(); clientPixels() converts in the
 * other direction.
 */
#include "layouts/zoom_layout.h"

#include "layouts/dialog_support.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <algorithm>

namespace korvant::layouts {

namespace {

// The list box is ten lines high in twips, and a font's line with the style's
// padding can be a little taller: the rows share the list's height instead,
// never taller than they would be, so all ten entries show without scrolling
// at the minimum size and at any resolution.
class SharedHeightRows final : public QStyledItemDelegate {
public:
    // The list is also the QObject parent and so deletes the delegate; setItemDelegate() takes no
    // ownership by itself.
    explicit SharedHeightRows(QListWidget* list) : QStyledItemDelegate(list), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // contentsRect() leaves out the list's border. The division rounds down, so the rows
        // together never exceed the height: 178 pixels among ten entries give 17 each. The floor
        // of 1 below keeps a row from vanishing while the list has next to no height.
        const int share = list_->contentsRect().height() / ZoomLayout::kListEntries;
        size.setHeight(std::max(1, std::min(size.height(), share)));
        return size;
    }

private:
    QListWidget* list_;
};

} // namespace

// Takes the outer size, frame included. A size below the minimum is raised, so the width and
// height in the result can be larger than those passed in, and the rectangles belong to the raised
// size.
ZoomGeometry zoomGeometry(double outerWidth, double outerHeight) {
    ZoomGeometry g;
    // The height is enforced first, then the width.
    g.height = std::max(outerHeight, ZoomLayout::kMinOuterHeightTwips);
    g.width = std::max(outerWidth, ZoomLayout::kMinOuterWidthTwips);
    const double w = g.width;
    const double h = g.height;
    const double column = w - 1635; // the right-hand column keeps its distance from the right edge

    // The edit box takes up all extra width and height. It ends at h - 3750 and w - 1860, which
    // leaves 225 twips both to the list below (h - 3525) and to the right-hand column (w - 1635).
    g.whereabouts = {240, 120, w - 2100, h - 3870};
    g.ok = {column, 120, 1335, 495};
    g.cancel = {column, 720, 1335, 495};
    g.bClear = {column, 1320, 1335, 495};
    g.bNow = {column, 1920, 1335, 495};
    // From here on the tops are measured from the bottom edge and the heights are fixed, so these
    // controls move down as the window grows. The list ends at h - 795, 30 twips above the bottom
    // line.
    g.selectList = {240, h - 3525, w - 2100, 2730};
    g.levelFrame = {column, h - 3645, 1335, 1215};
    g.ckInsert = {column, h - 2210, 1215, 375};
    g.ckDirect = {column, h - 1720, 1215, 375};
    g.updateTimeLabel = {120, h - 765, 1575, 375};
    g.clock = {1680, h - 765, 2055, 375};
    return g;
}

// dpi_ is set before the body because minimumClientSize() and the level controls convert with it.
ZoomLayout::ZoomLayout(QDialog* dialog, double dpi) : dpi_(dpi > 0 ? dpi : logicalDpi()) {
    dialog->setObjectName(QStringLiteral("WZoom"));
    dialog->setWindowTitle(QStringLiteral("WZoom"));
    // Resizable, with system menu and maximise box; no minimise box.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                           Qt::WindowCloseButtonHint);
    dialog->setModal(true);
    dialog->setSizeGripEnabled(false);
    dialog->setFont(minchoFont());
    setDialogBackground(dialog);
    // Qt's widget sizes exclude the window frame, so the minimum is given here as a client size,
    // while zoomGeometry() checks an outer one.
    dialog->setMinimumSize(minimumClientSize());
    dialog->resize(minimumClientSize());

    whereabouts = new QPlainTextEdit(dialog);
    whereabouts->setObjectName(QStringLiteral("Whereabouts"));
    whereabouts->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    whereabouts->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    whereabouts->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Without this, Tab would type a tab character and the focus could not leave the box along the
    // Tab order set below.
    whereabouts->setTabChangesFocus(true);
    setTextColour(whereabouts, colour::black);

    // Push buttons in a QDialog are auto-default unless told otherwise, so each button made here
    // has it switched off.
    const auto button = [dialog](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromLatin1(caption), dialog);
        b->setObjectName(QString::fromLatin1(name));
        // No default button: Enter belongs to the edit box.
        b->setAutoDefault(false);
        return b;
    };
    ok = button("OK", "OK");
    cancel = button("Cancel", "Cancel");
    bClear = button("B_Clear", "Clear");
    bNow = button("B_NOW", "Now");

    selectList = new QListWidget(dialog);
    selectList->setObjectName(QStringLiteral("SelectList"));
    selectList->setAccessibleName(uiText("Ready-made entries"));
    selectList->setItemDelegate(new SharedHeightRows(selectList));
    selectList->setResizeMode(QListView::Adjust); // the rows are measured again when the list resizes
    // A scroll bar would take a row's room; a long entry is cut at the right.
    selectList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    selectList->setTextElideMode(Qt::ElideRight);

    // The empty rectangle is only a start; applyOuterSize() gives the frame its real place. The
    // button rectangles count from the frame's corner, so they need no new place when the window's
    // size changes.
    levelFrame = makeLevelFrame(dialog, {}, dpi_);
    level[1] = makeLevelButton(levelFrame, 1, uiText("Group"), {120, 240, 975, 375}, dpi_);
    level[2] = makeLevelButton(levelFrame, 2, uiText("User"), {120, 720, 975, 270}, dpi_);

    const auto check = [dialog](const char* name, const char* caption) {
        auto* box = new QCheckBox(QString::fromLatin1(caption), dialog);
        box->setObjectName(QString::fromLatin1(name));
        setBackground(box, colour::lightGrey);
        return box;
    };
    ckInsert = check("CK_Insert", "Insert");
    ckDirect = check("CK_Direct", "Direct");
    ckDirect->setEnabled(false);

    updateTimeLabel = new QLabel(uiText("Update Time :"), dialog);
    updateTimeLabel->setObjectName(QStringLiteral("UpdateTimeLabel"));
    updateTimeLabel->setFont(serifFont(12));
    updateTimeLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Created after the update time label, so it lies on top where the two overlap: the label ends
    // at 120 + 1575 = 1695 twips, and the clock starts at 1680.
    clock = new QLabel(QStringLiteral("99/99 (XXX) 99:99"), dialog);
    clock->setObjectName(QStringLiteral("Clock"));
    clock->setFont(serifFont(12));
    clock->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setBackground(clock, colour::white);
    setTextColour(clock, colour::black);

    escape = makeEscape(dialog, cancel);

    // ckDirect is disabled at this point but still gets its place in the chain: Qt skips disabled
    // widgets and will stop at it once it is enabled.
    QWidget* previous = whereabouts;
    for (QWidget* next : std::initializer_list<QWidget*>{ok, cancel, bClear, bNow, selectList, level[1],
                                                         level[2], ckInsert, ckDirect}) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    }

    // The first placing of the controls; the dialog's own resize above happened before they
    // existed.
    applyOuterSize(kMinOuterWidthTwips, kMinOuterHeightTwips);
}

QSize ZoomLayout::minimumClientSize() const {
    return toPixels(kClientWidthTwips, kClientHeightTwips, dpi_);
}

// Moves and sizes the controls but leaves the dialog's size alone. The returned geometry holds the
// enforced size, which a caller can compare with what it asked for.
ZoomGeometry ZoomLayout::applyOuterSize(double outerWidth, double outerHeight) {
    const ZoomGeometry g = zoomGeometry(outerWidth, outerHeight);
    place(whereabouts, g.whereabouts, dpi_);
    place(ok, g.ok, dpi_);
    place(cancel, g.cancel, dpi_);
    place(bClear, g.bClear, dpi_);
    place(bNow, g.bNow, dpi_);
    place(selectList, g.selectList, dpi_);
    place(levelFrame, g.levelFrame, dpi_);
    place(ckInsert, g.ckInsert, dpi_);
    place(ckDirect, g.ckDirect, dpi_);
    place(updateTimeLabel, g.updateTimeLabel, dpi_);
    place(clock, g.clock, dpi_);
    return g;
}

// A client area smaller than the minimum is laid out as if it had the minimum size.
ZoomGeometry ZoomLayout::applyClientSize(QSize client) {
    const QSizeF outer = outerTwips(client);
    return applyOuterSize(outer.width(), outer.height());
}

// Adds a fixed allowance for the frame instead of asking the window for its real one, so the
// result depends only on the client size and dpi_.
QSizeF ZoomLayout::outerTwips(QSize client) const {
    return {pixelsToTwips(client.width(), dpi_) + kFrameWidthTwips,
            pixelsToTwips(client.height(), dpi_) + kFrameHeightTwips};
}

// Undoes outerTwips() except for rounding to whole pixels. No minimum is enforced here, so pass a
// size that zoomGeometry() has already raised where the minimum must hold.
QSize ZoomLayout::clientPixels(double outerWidth, double outerHeight) const {
    return toPixels(outerWidth - kFrameWidthTwips, outerHeight - kFrameHeightTwips, dpi_);
}

} // namespace korvant::layouts
