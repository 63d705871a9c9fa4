/*
 * Paints one frame of the wall display from top to bottom: background, header, an optional warning
 * strip, then the panels as a grid filled row by row. Line heights, padding and font sizes derive
 * from frame.line in whole pixels, and no state is kept between calls. The order matters because
 * later fills cover earlier ones. The painter's pen and font are changed on the way and not
 * restored at the end.
 */
#include "layouts/wall_layout.h"

#include "layouts/layout_support.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRect>

namespace korvant::layouts {
namespace {

// Keeps the other settings of minchoFont() but replaces its families; the Japanese ones supply
// glyphs the first lacks. The floor of 6 keeps the size above zero, as setPixelSize() rejects zero
// and less.
QFont wallFont(int pixels, bool bold = false) {
    QFont font = minchoFont();
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("IPAGothic"), QStringLiteral("IPAMincho")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(std::max(6, pixels));
    font.setBold(bold);
    return font;
}

// Measures and draws with the painter's current font, so the font must be set before the call.
// `flags` carries the horizontal alignment only.
void text(QPainter& painter, const QRect& box, const QString& value, int flags) {
    const QFontMetrics metrics(painter.font());
    painter.drawText(box, flags | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(value, Qt::ElideRight, box.width()));
}

} // namespace

void paintWall(QPainter& painter, const QRect& area, const WallFrame& frame, bool headerOnly) {
    const int line = std::max(8, frame.line);
    const int pad = std::max(2, line / 5);
    // A header-only call must clear no more than the header, or it would wipe panels it does not
    // paint again.
    painter.fillRect(headerOnly ? QRect(area.left(), area.top(), area.width(), frame.headerLines * line) : area,
                     kWallBackground);

    // The header: the board's name, the screen number, the clock.
    const QRect header(area.left() + pad, area.top(), area.width() - 2 * pad, frame.headerLines * line);
    painter.setPen(kWallText);
    painter.setFont(wallFont(line * 6 / 5, true));
    text(painter, header, frame.clock, Qt::AlignRight);
    painter.setFont(wallFont(line * 3 / 4, true));
    text(painter, header, uiText("In / Out") +
                              (frame.screenText.isEmpty() ? QString() : QStringLiteral("   ") + frame.screenText),
         Qt::AlignLeft);
    if (headerOnly)
        return;
    // QRect::bottom() is the last row inside the rectangle, so the next free row is one below it.
    int top = header.bottom() + 1;
    if (!frame.stale.isEmpty()) {
        // Between the clock and the panels: the reader must see it first.
        const QRect strip(area.left(), top, area.width(), line);
        painter.fillRect(strip, kWallWarning);
        painter.setPen(Qt::black);
        painter.setFont(wallFont(line * 3 / 5, true));
        text(painter, strip.adjusted(pad, 0, -pad, 0), frame.stale, Qt::AlignHCenter);
        top = strip.bottom() + 1;
    }

    const int columns = std::max(1, frame.columns);
    // One pad stays free at both sides and between columns. Width 1000, pad 4 and 3 columns give
    // (1000 - 4) / 3 - 4 = 328, and 4 + 3 * (328 + 4) fills the 1000 again.
    const int panelWidth = (area.width() - pad) / columns - pad;
    const int panelHeight = frame.panelLines * line;
    const int gap = std::max(pad, line / 4);
    for (std::size_t i = 0; i < frame.panels.size(); ++i) {
        const WallFrame::Panel& panel = frame.panels[i];
        // Panels run left to right, then down: with 3 columns, panel 4 lands in column 1 of row 1,
        // both counted from 0.
        const int column = static_cast<int>(i) % columns;
        const int row = static_cast<int>(i) / columns;
        const QRect box(area.left() + pad + column * (panelWidth + pad), top + gap + row * (panelHeight + gap),
                        panelWidth, panelHeight);
        painter.fillRect(box, kWallPanel);
        const QRect title(box.left(), box.top(), box.width(), line);
        painter.fillRect(title, panel.failing ? kWallWarning : kWallTitle);
        painter.setPen(panel.failing ? Qt::black : kWallText);
        painter.setFont(wallFont(line * 13 / 20, true));
        text(painter, title.adjusted(pad, 0, -pad, 0), panel.title, Qt::AlignLeft);

        // Name 38%, whereabouts 44%, return the rest.
        const int nameWidth = box.width() * 38 / 100;
        const int whereWidth = box.width() * 44 / 100;
        painter.setFont(wallFont(line * 3 / 5));
        // The title takes the panel's first line, so 11 panel lines hold at most ten rows and
        // further ones are not painted. Adding 1 on the left avoids an unsigned wrap when
        // panelLines is 0.
        for (std::size_t r = 0; r < panel.rows.size() && r + 1 < static_cast<std::size_t>(frame.panelLines); ++r) {
            const WallFrame::Row& member = panel.rows[r];
            const int y = box.top() + static_cast<int>(r + 1) * line;
            // One pixel is left free above and below, so the panel colour separates the name cells
            // of neighbouring rows.
            const QRect name(box.left() + pad / 2, y + 1, nameWidth - pad, line - 2);
            painter.fillRect(name, member.out ? kWallOut : kWallIn);
            painter.setPen(member.out ? Qt::white : Qt::black);
            text(painter, name.adjusted(pad, 0, -pad / 2, 0), member.name, Qt::AlignLeft);
            // The name cell changed the pen to suit its own fill; the two texts beside it need the
            // light colour again.
            painter.setPen(kWallText);
            text(painter, QRect(box.left() + nameWidth + pad / 2, y, whereWidth - pad, line), member.whereabouts,
                 Qt::AlignLeft);
            text(painter, QRect(box.left() + nameWidth + whereWidth, y, box.width() - nameWidth - whereWidth - pad, line),
                 member.returnText, Qt::AlignLeft);
        }
    }
}

} // namespace korvant::layouts
