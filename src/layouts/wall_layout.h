#pragma once
// The wall display's look: a dark screen with the clock on top and one panel
// a group, each row a name cell (white when in, red when out, as on the
// board) with the whereabouts and the return time beside it. Everything is
// sized from the line height the plan gives, so one drawing serves a
// 1366x768 lobby screen and a 4K one alike. Paints only; decides nothing.

#include <QColor>
#include <QString>
#include <vector>

class QPainter;
class QRect;

namespace korvant::layouts {

struct WallFrame {
    struct Row {
        QString name, whereabouts, returnText;
        bool out = false;
    };
    struct Panel {
        QString title;
        std::vector<Row> rows;
        bool failing = false; // the page could not be read at the last look
    };
    QString clock;
    QString stale;      // shown in a warning strip when not empty
    QString screenText; // "2 / 3" when the groups are cycled
    std::vector<Panel> panels;
    int columns = 1;
    int rows = 1;
    int line = 20; // pixels a line
    int panelLines = 11;
    int headerLines = 2;
};

inline const QColor kWallBackground{24, 28, 36};
inline const QColor kWallPanel{40, 46, 58};
inline const QColor kWallTitle{70, 110, 170};
inline const QColor kWallText{235, 238, 242};
inline const QColor kWallIn{255, 255, 255};
inline const QColor kWallOut{255, 0, 0};
inline const QColor kWallWarning{255, 190, 0};

// `headerOnly` paints the clock's lines alone (the minute turned).
void paintWall(QPainter& painter, const QRect& area, const WallFrame& frame, bool headerOnly = false);

} // namespace korvant::layouts
