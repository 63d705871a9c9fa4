// A small PNG of propagation delay against the number of copies, from the
// delay lines ("delay,<copies>,<round>,<copy>,<ms>") that korvant_scale_bench
// and korvant_propagation write:
//
//   korvant_bench_plot --out delay.png [--interval 5]
//                      --series "one process" a.csv b.csv [--series "processes" c.csv]
//
// Every showing is a dot; the box runs from the 10th to the 90th percentile
// with the median across it; the dashed line is the bound, Interval + 1 s.

#include <QColor>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QStringList>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

namespace {

// One --series option and the delays pooled from its files. The map keeps the copy counts in
// ascending order.
struct Series {
    QString name;
    std::map<int, std::vector<double>> delays; // copies -> seconds
};

// Interpolates linearly between the two nearest sorted values. For {1, 2, 3, 4} and q = 0.9, pos
// is 2.7, so the result is 3 + (4 - 3) * 0.7 = 3.7. v must not be empty, because size() - 1 would
// wrap round.
double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const double pos = q * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(pos));
    // At q = 1 lo is already the last element, and the limit keeps hi inside the vector.
    const std::size_t hi = std::min(v.size() - 1, lo + 1);
    return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

// Adds to what the series already holds, so several files and rounds merge into one set per copy
// count. "delay,8,2,3,1250" appends 1.25 s under 8; lines of another shape are passed over, which
// lets the files carry other output. Returns false only when the file cannot be opened.
bool readDelays(const QString& file, Series& series) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QStringList parts = in.readLine().split(QLatin1Char(','));
        if (parts.size() == 5 && parts[0] == QLatin1String("delay"))
            series.delays[parts[1].toInt()].push_back(parts[4].toDouble() / 1000.0);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Has to be set before the application object is built, since that is when Qt picks its
    // platform plugin. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QString out;
    double interval = 5;
    std::vector<Series> all;
    const QStringList args = QGuiApplication::arguments();
    // An argument that matches no option is a data file for the latest --series, so a series must
    // be named before its files. An option given last, without its value, also ends up in that
    // branch, or in the usage message if there is no series yet.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--out") && i + 1 < args.size())
            out = args[++i];
        else if (args[i] == QLatin1String("--interval") && i + 1 < args.size())
            interval = args[++i].toDouble();
        else if (args[i] == QLatin1String("--series") && i + 1 < args.size())
            all.push_back(Series{args[++i], {}});
        else if (!all.empty()) {
            if (!readDelays(args[i], all.back())) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(args[i]));
                return 1;
            }
        } else {
            std::fprintf(stderr,
                         "usage: korvant_bench_plot --out f.png [--interval s] --series name files...\n");
            return 2;
        }
    }
    // The copy counts found in any series, once each and sorted. They become evenly spaced slots,
    // so the horizontal axis is not to scale: 1, 2 and 50 copies stand equally far apart.
    std::vector<int> copies;
    for (const Series& s : all)
        for (const auto& [n, v] : s.delays)
            if (!v.empty() && std::find(copies.begin(), copies.end(), n) == copies.end())
                copies.push_back(n);
    std::sort(copies.begin(), copies.end());
    if (out.isEmpty() || copies.empty()) {
        std::fprintf(stderr, "nothing to plot\n");
        return 1;
    }

    const int width = 720, height = 420;
    const int left = 64, right = 16, top = 40, bottom = 56;
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the background must be painted first.
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    // Sized in pixels because the label rectangles below are fixed in pixels.
    font.setPixelSize(12);
    p.setFont(font);

    // Leaves at least one second of room above the bound: interval 5 puts the bound at 6 and the
    // top of the scale at 7.
    const double yMax = std::ceil(interval + 2);
    const double plotW = width - left - right, plotH = height - top - bottom;
    // Image y grows downwards, hence the 1.0 - s / yMax. With yMax 7 and plotH 324, 0 s lies at
    // 364, 7 s at 40 and the bound of 6 s at about 86.
    const auto y = [&](double s) { return top + plotH * (1.0 - s / yMax); };
    const double slot = plotW / static_cast<double>(copies.size());
    // The centre of slot i: with four copy counts a slot is 160 wide and the centres are 144, 304,
    // 464 and 624.
    const auto slotX = [&](std::size_t i) { return left + slot * (static_cast<double>(i) + 0.5); };

    // Axes, grid and labels.
    p.setPen(QPen(QColor(225, 225, 225), 1));
    // The grid is drawn before the data so that it stays underneath.
    for (int s = 0; s <= static_cast<int>(yMax); ++s)
        p.drawLine(QPointF(left, y(s)), QPointF(width - right, y(s)));
    p.setPen(Qt::black);
    p.drawLine(QPointF(left, top), QPointF(left, top + plotH));
    p.drawLine(QPointF(left, top + plotH), QPointF(width - right, top + plotH));
    for (int s = 0; s <= static_cast<int>(yMax); ++s)
        p.drawText(QRectF(0, y(s) - 8, left - 8, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(s));
    for (std::size_t i = 0; i < copies.size(); ++i)
        p.drawText(QRectF(slotX(i) - slot / 2, top + plotH + 4, slot, 16), Qt::AlignCenter,
                   QString::number(copies[i]));
    p.drawText(QRectF(left, height - 22, plotW, 18), Qt::AlignCenter,
               QStringLiteral("copies on one data directory"));
    // The vertical label is drawn in a turned coordinate system centred on the axis; restore()
    // must follow, or the rest of the picture would be turned as well.
    p.save();
    p.translate(14, top + plotH / 2);
    p.rotate(-90);
    p.drawText(QRectF(-plotH / 2, -10, plotH, 20), Qt::AlignCenter, QStringLiteral("save to shown (s)"));
    p.restore();
    QFont bold = font;
    bold.setBold(true);
    bold.setPixelSize(14);
    p.setFont(bold);
    p.drawText(QRectF(0, 8, width, 20), Qt::AlignCenter,
               QStringLiteral("Propagation delay, Interval %1 s").arg(interval));
    p.setFont(font);

    // The bound.
    QPen dashed(QColor(200, 0, 0), 1.5, Qt::DashLine);
    p.setPen(dashed);
    p.drawLine(QPointF(left, y(interval + 1)), QPointF(width - right, y(interval + 1)));
    p.drawText(QRectF(width - right - 160, y(interval + 1) - 18, 156, 16), Qt::AlignRight,
               QStringLiteral("Interval + 1 s"));

    const QColor colours[] = {QColor(30, 100, 200), QColor(230, 130, 20), QColor(40, 160, 70)};
    // A fixed seed gives the same sideways scatter on each run, so pictures of the same data can
    // be compared.
    std::mt19937 jitter(7);
    // The series share the middle 70% of a slot side by side. With a slot of 160 and two series a
    // band is 56 wide and the centres lie 28 left and right of the slot's centre.
    const double band = slot * 0.7 / static_cast<double>(all.size());
    for (std::size_t si = 0; si < all.size(); ++si) {
        // The colours repeat after three, so a fourth series looks like the first.
        const QColor c = colours[si % 3];
        for (std::size_t i = 0; i < copies.size(); ++i) {
            // find() is used because a series need not have each copy count; its place then stays
            // blank. The empty check also protects quantile and max_element below.
            const auto it = all[si].delays.find(copies[i]);
            if (it == all[si].delays.end() || it->second.empty())
                continue;
            const std::vector<double>& v = it->second;
            const double cx = slotX(i) - slot * 0.35 + band * (static_cast<double>(si) + 0.5);
            // Spreads the dots only sideways, within 35% of the band on either side, so they stay
            // inside the box's 40% while their height remains the exact delay.
            std::uniform_real_distribution<double> dx(-band * 0.35, band * 0.35);
            QColor dot = c;
            dot.setAlpha(90);
            p.setPen(Qt::NoPen);
            p.setBrush(dot);
            for (double s : v)
                p.drawEllipse(QPointF(cx + dx(jitter), y(s)), 2.2, 2.2);
            // Without this the box would be filled with the dot colour and cover the dots.
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(c, 1.5));
            const double q10 = quantile(v, 0.1), q50 = quantile(v, 0.5), q90 = quantile(v, 0.9);
            // The 90th percentile has the smaller y, so it is the top edge and the height comes
            // out non-negative.
            p.drawRect(QRectF(cx - band * 0.4, y(q90), band * 0.8, y(q10) - y(q90)));
            p.setPen(QPen(c, 3));
            p.drawLine(QPointF(cx - band * 0.4, y(q50)), QPointF(cx + band * 0.4, y(q50)));
            p.setPen(QPen(c, 1));
            const double mx = *std::max_element(v.begin(), v.end());
            // A thin tick, half the box's width, marks the slowest showing.
            p.drawLine(QPointF(cx - band * 0.2, y(mx)), QPointF(cx + band * 0.2, y(mx)));
        }
        // Legend.
        p.setPen(QPen(c, 3));
        // Legend rows are 18 pixels apart, inside the plot's top left corner.
        const double lx = left + 12, ly = top + 10 + 18 * static_cast<double>(si);
        p.drawLine(QPointF(lx, ly), QPointF(lx + 18, ly));
        p.setPen(Qt::black);
        p.drawText(QRectF(lx + 24, ly - 8, 520, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   all[si].name + QStringLiteral(" (median, 10-90 %, max)"));
    }
    // Painting must be finished before the image is saved.
    p.end();
    // The format is named explicitly, so the output is PNG whatever suffix the file has.
    if (!image.save(out, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}
