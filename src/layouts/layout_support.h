#pragma once
// What every window layout shares: twips to pixels, the two fonts, the colours.
//
// Layouts are given in twips (1/1440 inch). They are converted with the
// screen's logical DPI, so the board keeps its proportions on a high-DPI screen
// (at 96 dpi, 15 twips are one pixel).

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace korvant::layouts {

struct TwipsRect {
    double left = 0, top = 0, width = 0, height = 0;
    friend bool operator==(const TwipsRect&, const TwipsRect&) = default;
};

// The logical DPI of the primary screen; 96 when there is none.
double logicalDpi();

int twipsToPixels(double twips, double dpi);
double pixelsToTwips(int pixels, double dpi);
// The edges are converted, not the sizes, so controls that touch in twips
// touch in pixels at every DPI.
QRect toPixels(const TwipsRect& rect, double dpi);
QSize toPixels(double widthTwips, double heightTwips, double dpi);
void place(QWidget* widget, const TwipsRect& rect, double dpi);

// "標準明朝": a Mincho-style Japanese font (IPA Mincho on Debian).
QFont minchoFont(double pointSize = 13.5);
// "Times New Roman": Liberation Serif or a similar serif.
QFont serifFont(double pointSize = 12);
// The families actually chosen from the fonts installed (empty when none of
// the wanted ones is there and the font falls back to the style hint).
QString minchoFamily();
QString serifFamily();

namespace colour {
inline const QColor paleYellow{255, 255, 224};
inline const QColor lightGrey{192, 192, 192};
inline const QColor white{255, 255, 255};
inline const QColor red{255, 0, 0};
inline const QColor black{0, 0, 0};
} // namespace colour

// A filled background of one colour (labels, frames, the windows' client areas).
void setBackground(QWidget* widget, const QColor& colour);
// The grey of the dialogs, with disabled text that stays readable on it.
void setDialogBackground(QWidget* dialog);
// Leaves the background to the parent again.
void clearBackground(QWidget* widget);
void setTextColour(QWidget* widget, const QColor& colour);

// The application's icon, from the PNG renderings of resources/korvant.svg.
QIcon applicationIcon();

// A caption, button text or accessible name of the board's windows, through
// Qt's translator (context "Caption"); as written when no language is chosen.
QString uiText(const char* text);

} // namespace korvant::layouts
