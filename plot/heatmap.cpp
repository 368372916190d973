/*
 * Paints a value grid from back to front: filled cells with their numbers, white borders over the
 * cell edges, then labels, axis names and title in the margins. Two helpers turn each value into a
 * fill colour and a text. Pen and brush colours are set before each group of calls that needs
 * them, so moving a block also means moving its colour settings.
 */
#include "heatmap.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// White at 0 to the curve's green at the top, channel by channel ($BBGGRR).
Color shade(double share) {
    // A share of 0.5 gives 128 for blue and red and 192 for green, halfway from white; shares
    // outside 0 to 1 take the end colours.
    const double s = std::clamp(share, 0.0, 1.0);
    auto channel = [&](int full) { return static_cast<Color>(std::lround(255 + (full - 255) * s)); };
    return channel(0) << 16 | channel(0x80) << 8 | channel(0);
}

// The text of a cell's value: whole counts as they are, means to two places.
QString valueText(double v) {
    // The size limit keeps the cast within the range of long long. 3.0 gives "3", 2.5 gives
    // "2.50".
    if (v == std::floor(v) && std::fabs(v) < 1e9) return QString::number(static_cast<long long>(v));
    return QString::number(v, 'f', 2);
}

} // namespace

void drawHeatMap(Canvas& c, const HeatMap& map) {
    const int W = map.width, H = map.height, left = 90, right = 30, top = 40, bottom = 60;
    const int nx = std::max<int>(1, static_cast<int>(map.xLabels.size()));
    const int ny = std::max<int>(1, static_cast<int>(map.yLabels.size()));
    const int pw = std::max(nx, W - left - right), ph = std::max(ny, H - top - bottom);
    c.fill(clWhite);
    c.setPenWidth(1);
    c.setFontHeight(13);
    // Multiplying before dividing spreads the remainder: 680 pixels in 3 columns put the edges at
    // 90, 316, 543 and 770, and neighbours share an edge without gaps.
    auto xAt = [&](int i) { return left + pw * i / nx; };
    auto yAt = [&](int j) { return top + ph - ph * j / ny; }; // the bottom edge of row j
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const std::size_t k =
                static_cast<std::size_t>(j) * static_cast<std::size_t>(nx) + static_cast<std::size_t>(i);
            // A list of cells shorter than the grid leaves its last cells grey instead of being
            // read past its end.
            const double v = k < map.cells.size() ? map.cells[k] : NAN;
            const bool none = !std::isfinite(v);
            const Color fill = none ? 0xDDDDDD : shade(map.top > 0 ? v / map.top : 0);
            c.setBrushColor(fill);
            c.fillRect(xAt(i), yAt(j + 1), xAt(i + 1), yAt(j));
            if (none) continue;
            const QString t = valueText(v);
            c.setPenColor(v > map.top * 0.6 ? clWhite : clBlack);
            c.textOut((xAt(i) + xAt(i + 1)) / 2 - 4 * static_cast<int>(t.size()), (yAt(j) + yAt(j + 1)) / 2 - 8, t);
        }
    // Cell borders, then the labels on white.
    c.setPenColor(clWhite);
    for (int i = 0; i <= nx; ++i) {
        c.moveTo(xAt(i), top);
        c.lineTo(xAt(i), top + ph);
    }
    for (int j = 0; j <= ny; ++j) {
        c.moveTo(left, yAt(j));
        c.lineTo(left + pw, yAt(j));
    }
    c.setBrushColor(clWhite);
    c.setPenColor(clBlack);
    // nx is at least 1 even without labels, so the second bound guards the index.
    for (int i = 0; i < nx && i < static_cast<int>(map.xLabels.size()); ++i) {
        const QString& t = map.xLabels[static_cast<std::size_t>(i)];
        c.textOut((xAt(i) + xAt(i + 1)) / 2 - 3 * static_cast<int>(t.size()), top + ph + 6, t);
    }
    for (int j = 0; j < ny && j < static_cast<int>(map.yLabels.size()); ++j) {
        const QString& t = map.yLabels[static_cast<std::size_t>(j)];
        c.textOut(left - 8 - 7 * static_cast<int>(t.size()), (yAt(j) + yAt(j + 1)) / 2 - 8, t);
    }
    c.textOut(left, 12, map.title);
    c.textOut(left + pw / 2 - 3 * static_cast<int>(map.xName.size()), H - 28, map.xName);
    c.textOut(8, top - 24, map.yName);
}

} // namespace qm
