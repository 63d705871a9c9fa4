/*
 * Layout measures in twips become pixel geometry here, and the windows get their fonts, colours,
 * icon and translated captions. The font path runs from a candidate list through the first
 * installed family to a QFont that still names the other candidates as fallbacks. Palette changes
 * start from the widget's current palette, so successive calls build on each other. The chosen
 * families and the resource registration are kept in function statics and done once per run.
 */
#include "layouts/layout_support.h"

#include <QCoreApplication>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QStringList>
#include <QWidget>
#include <cmath>

// The resources are compiled into a static library: nothing would pull their
// initialiser into the program unless it is called by name.
static void initKorvantResources() {
    // Q_INIT_RESOURCE does not work inside a namespace, which is why this function stands outside
    // korvant::layouts.
    Q_INIT_RESOURCE(korvant);
}

namespace korvant::layouts {

namespace {

// Family names as fontconfig reports them; the first one installed wins.
const QStringList& minchoCandidates() {
    static const QStringList names{
        QStringLiteral("IPAMincho"),   QStringLiteral("IPA明朝"),           QStringLiteral("IPAexMincho"),
        QStringLiteral("IPAex明朝"),   QStringLiteral("Noto Serif CJK JP"), QStringLiteral("Noto Serif JP"),
        QStringLiteral("TakaoMincho"), QStringLiteral("Takao明朝"),         QStringLiteral("HanaMinA"),
        QStringLiteral("MS Mincho"),   QStringLiteral("ＭＳ 明朝"),
    };
    return names;
}

const QStringList& serifCandidates() {
    static const QStringList names{
        QStringLiteral("Liberation Serif"),
        QStringLiteral("Times New Roman"),
        QStringLiteral("Tinos"),
        QStringLiteral("Nimbus Roman"),
        QStringLiteral("Nimbus Roman No9 L"),
        QStringLiteral("DejaVu Serif"),
    };
    return names;
}

// The name comes back in the list's spelling, even if the installed family differs in case. An
// empty string means that none is installed.
QString firstInstalled(const QStringList& wanted) {
    const QStringList installed = QFontDatabase::families();
    for (const QString& name : wanted) {
        if (installed.contains(name, Qt::CaseInsensitive)) {
            return name;
        }
    }
    return {};
}

// The chosen family goes first and is left out of the rest: with "Tinos" chosen, the order is
// Tinos, Liberation Serif, Times New Roman, Nimbus Roman and so on. If nothing was chosen, the
// candidates stand in their own order and the style hint decides.
QFont makeFont(const QString& chosen, const QStringList& fallbacks, QFont::StyleHint hint, double pointSize) {
    QFont font;
    QStringList families;
    if (!chosen.isEmpty()) {
        families << chosen;
    }
    for (const QString& name : fallbacks) {
        if (name != chosen) {
            families << name;
        }
    }
    font.setFamilies(families);
    font.setStyleHint(hint);
    font.setPointSizeF(pointSize);
    return font;
}

} // namespace

double logicalDpi() {
    // Without a screen, or with a DPI that is not positive, the fallback below keeps the
    // conversions from dividing by zero.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const double dpi = screen->logicalDotsPerInch();
        if (dpi > 0) {
            return dpi;
        }
    }
    return 96.0;
}

int twipsToPixels(double twips, double dpi) {
    // Rounds to the nearest pixel: at 96 dpi, 5235 twips are exactly 349 pixels and 100 twips
    // (6.67) become 7. Converting back can therefore differ slightly from the original twips.
    return static_cast<int>(std::lround(twips * dpi / 1440.0));
}

double pixelsToTwips(int pixels, double dpi) {
    return pixels * 1440.0 / dpi;
}

// At 96 dpi, neighbours 100 twips wide at 0, 100 and 200 have their edges at 0, 7, 13 and 20, so
// their widths are 7, 6 and 7. Rounding each width to 7 would make the second overlap the third by
// a pixel.
QRect toPixels(const TwipsRect& rect, double dpi) {
    const int left = twipsToPixels(rect.left, dpi);
    const int top = twipsToPixels(rect.top, dpi);
    const int right = twipsToPixels(rect.left + rect.width, dpi);
    const int bottom = twipsToPixels(rect.top + rect.height, dpi);
    return QRect(left, top, right - left, bottom - top);
}

QSize toPixels(double widthTwips, double heightTwips, double dpi) {
    return QSize(twipsToPixels(widthTwips, dpi), twipsToPixels(heightTwips, dpi));
}

void place(QWidget* widget, const TwipsRect& rect, double dpi) {
    widget->setGeometry(toPixels(rect, dpi));
}

QString minchoFamily() {
    // Looked up at the first call, which needs a running QGuiApplication; fonts installed later
    // are not noticed until the next start.
    static const QString chosen = firstInstalled(minchoCandidates());
    return chosen;
}

QString serifFamily() {
    static const QString chosen = firstInstalled(serifCandidates());
    return chosen;
}

QFont minchoFont(double pointSize) {
    return makeFont(minchoFamily(), minchoCandidates(), QFont::Serif, pointSize);
}

QFont serifFont(double pointSize) {
    return makeFont(serifFamily(), serifCandidates(), QFont::Serif, pointSize);
}

void setBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    // Buttons, check boxes and option buttons fill with their own role.
    palette.setColor(widget->backgroundRole(), colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void setDialogBackground(QWidget* dialog) {
    // This has to precede the copy of the palette below; a copy taken earlier would put the old
    // background back when it is set.
    setBackground(dialog, colour::lightGrey);
    // The toolkit's disabled text is nearly the dialog's grey; use darker grey
    // text, as the classic dialogs did.
    QPalette palette = dialog->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, QColor(128, 128, 128));
    }
    palette.setColor(QPalette::Disabled, QPalette::Light, colour::white);
    dialog->setPalette(palette);
}

// The palette keeps the colour; just the filling stops.
void clearBackground(QWidget* widget) {
    widget->setAutoFillBackground(false);
}

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    // Three roles are set because labels, text fields and buttons each draw their text with a
    // different one. Without a colour group, setColor() covers the disabled state too.
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

QIcon applicationIcon() {
    // The comma expression registers the resources before the first ":/korvant" path is used; the
    // static makes later calls skip it.
    static const bool initialised = (initKorvantResources(), true);
    (void)initialised;
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/korvant/icons/korvant-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

QString uiText(const char* text) {
    return QCoreApplication::translate("Caption", text);
}

} // namespace korvant::layouts
