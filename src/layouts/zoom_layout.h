#pragma once
// The entry zoom editor WZoom and the rule by which it rearranges its
// controls when its size changes. Builds the widgets only.

#include "layouts/layout_support.h"

#include <QSize>
#include <array>

class QAction;
class QCheckBox;
class QDialog;
class QFrame;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace korvant::layouts {

// Where every control of the zoom editor stands for one outer window size,
// in twips relative to the client area.
struct ZoomGeometry {
    double width = 0, height = 0; // the outer size after the minimum is enforced
    TwipsRect whereabouts, ok, cancel, bClear, bNow, selectList, levelFrame, ckInsert, ckDirect,
        updateTimeLabel, clock;
    friend bool operator==(const ZoomGeometry&, const ZoomGeometry&) = default;
};

// The resize rule for an outer size in twips (frame and caption included).
ZoomGeometry zoomGeometry(double outerWidth, double outerHeight);

class ZoomLayout {
public:
    static constexpr double kClientWidthTwips = 5115;
    static constexpr double kClientHeightTwips = 5760;
    static constexpr double kMinOuterWidthTwips = 5235;
    static constexpr double kMinOuterHeightTwips = 6165;
    // The frame the outer sizes were designed with: the minimum outer size
    // less the designed client area.
    static constexpr double kFrameWidthTwips = kMinOuterWidthTwips - kClientWidthTwips;
    static constexpr double kFrameHeightTwips = kMinOuterHeightTwips - kClientHeightTwips;
    // SelectList holds this many entries and shows them all at once.
    static constexpr int kListEntries = 10;

    // Builds into `dialog` (caption, resizable frame with maximise box, grey
    // background, minimum size) at the minimum size, converting twips with
    // `dpi` (logicalDpi() when 0).
    explicit ZoomLayout(QDialog* dialog, double dpi = 0);

    double dpi() const { return dpi_; }
    QSize minimumClientSize() const;

    // Places the controls for an outer size in twips; returns the geometry,
    // whose width and height are the size after the minimum is enforced.
    ZoomGeometry applyOuterSize(double outerWidth, double outerHeight);
    // The same for the client area in pixels (what a resize event gives): the
    // outer size is taken as the client area plus the designed frame, so the
    // controls keep their distances from the client's edges whatever frame the
    // window manager draws.
    ZoomGeometry applyClientSize(QSize client);

    // The outer size in twips of a client area in pixels, and back: the
    // designed frame stands for whatever frame the window manager draws.
    QSizeF outerTwips(QSize client) const;
    QSize clientPixels(double outerWidth, double outerHeight) const;

    QPlainTextEdit* whereabouts = nullptr; // the field being edited
    QPushButton* ok = nullptr;             // not the default button
    QPushButton* cancel = nullptr;         // pressed by `escape`
    QPushButton* bClear = nullptr;
    QPushButton* bNow = nullptr;
    QListWidget* selectList = nullptr;
    QFrame* levelFrame = nullptr;
    std::array<QRadioButton*, 3> level{}; // 1 and 2
    QCheckBox* ckInsert = nullptr;
    QCheckBox* ckDirect = nullptr; // disabled at first
    QLabel* updateTimeLabel = nullptr;
    QLabel* clock = nullptr;
    QAction* escape = nullptr;

private:
    double dpi_;
};

} // namespace korvant::layouts
