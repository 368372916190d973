#include "canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace qm {

namespace {
// Constant-initialized, so it is in place before any static object's constructor runs.
constinit Canvas::Painter installed{nullptr, nullptr};
} // namespace

void Canvas::installPainter(const Painter& p) { installed = p; }
bool Canvas::canPaint() { return installed.wideLine && installed.text; }
const Canvas::Painter& Canvas::painter() {
    if (!canPaint())
        throw std::logic_error("wide pens and text need Qt's painter, which this program is built without");
    return installed;
}

QRgb toRgb(Color c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
Color fromRgb(QRgb c) { return qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16); }

Canvas::Canvas(int width, int height, Color fillColor)
    : bits_(static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0)),
            toRgb(fillColor)),
      w_(std::max(width, 0)), h_(std::max(height, 0)) {}

void Canvas::moveTo(std::int32_t x, std::int32_t y) {
    px_ = x;
    py_ = y;
}

// Exact line: along the major axis every step gets one pixel, the minor coordinate is the
// ideal line's value rounded half up. Only the steps inside the picture are visited, so a
// line of 2^31 pixels costs no more than one across the picture.
void Canvas::thinLine(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, QRgb c) {
    std::int64_t dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0) return;
    bool xMajor = std::llabs(dx) >= std::llabs(dy);
    std::int64_t major0 = xMajor ? x0 : y0, dMaj = xMajor ? dx : dy;
    std::int64_t minor0 = xMajor ? y0 : x0, dMin = xMajor ? dy : dx;
    std::int64_t limit = xMajor ? w_ : h_;
    std::int64_t minorLimit = xMajor ? h_ : w_;
    std::int64_t step = dMaj > 0 ? 1 : -1;
    std::int64_t n = std::llabs(dMaj); // pixels t = 0 .. n-1, the end point excluded
    // t range whose major coordinate lies in [0, limit)
    std::int64_t tLo, tHi;
    if (step > 0) {
        tLo = std::max<std::int64_t>(0, -major0);
        tHi = std::min<std::int64_t>(n - 1, limit - 1 - major0);
    } else {
        tLo = std::max<std::int64_t>(0, major0 - (limit - 1));
        tHi = std::min<std::int64_t>(n - 1, major0);
    }
    if (tLo > tHi || bits_.empty()) return;
    // minor(t) = minor0 + floor((2 t dMin + n) / 2n), the ideal value rounded half up, kept
    // as quotient and remainder that each step moves by 2 dMin, never more than 2n.
    const __int128 den = 2 * static_cast<__int128>(n), inc = 2 * static_cast<__int128>(dMin);
    const __int128 num = static_cast<__int128>(2 * tLo) * dMin + n;
    __int128 q = num / den, r = num % den;
    if (r < 0) {
        r += den;
        --q;
    }
    QRgb* bits = bits_.data();
    const std::int64_t perLine = w_;
    for (std::int64_t t = tLo; t <= tHi; ++t) {
        const std::int64_t minor = minor0 + static_cast<std::int64_t>(q);
        if (minor >= 0 && minor < minorLimit) {
            const std::int64_t major = major0 + step * t;
            if (xMajor)
                bits[minor * perLine + major] = c;
            else
                bits[major * perLine + minor] = c;
        }
        r += inc;
        if (r >= den) {
            r -= den;
            ++q;
        } else if (r < 0) {
            r += den;
            --q;
        }
    }
}

void Canvas::lineTo(std::int32_t x, std::int32_t y) {
    dirty = true;
    if (penWidth_ <= 1) {
        thinLine(px_, py_, x, y, toRgb(pen_));
    } else if (px_ != x || py_ != y) {
        painter().wideLine(*this, px_, py_, x, y);
    }
    px_ = x;
    py_ = y;
}

void Canvas::fillRect(int l, int t, int r, int b) {
    dirty = true;
    int x0 = std::max(l, 0), y0 = std::max(t, 0);
    int x1 = std::min(r, w_), y1 = std::min(b, h_);
    if (y1 <= y0 || x1 <= x0) return;
    QRgb c = toRgb(brush_);
    // One row filled, the others copied from it: the error chart clears its picture this way
    // every ten learning steps, and a row copy is several pixels per store.
    const std::size_t stride = static_cast<std::size_t>(w_), width = static_cast<std::size_t>(x1 - x0);
    QRgb* first = bits_.data() + static_cast<std::size_t>(y0) * stride + static_cast<std::size_t>(x0);
    std::fill(first, first + width, c);
    for (int y = y0 + 1; y < y1; ++y)
        std::memcpy(bits_.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x0), first,
                    sizeof(QRgb) * width);
}

void Canvas::rectangle(int l, int t, int r, int b) {
    if (r <= l || b <= t) return;
    fillRect(l, t, r, b);
    QRgb c = toRgb(pen_);
    for (int x = l; x < r; ++x) {
        plot(x, t, c);
        plot(x, b - 1, c);
    }
    for (int y = t; y < b; ++y) {
        plot(l, y, c);
        plot(r - 1, y, c);
    }
}

// A pixel belongs to the ellipse when its centre lies inside the ellipse that fits the box;
// those with a 4-neighbour outside form the pen's outline.
void Canvas::ellipse(int l, int t, int r, int b) {
    dirty = true;
    if (r <= l || b <= t) return;
    double cx = (l + r) / 2.0, cy = (t + b) / 2.0, ax = (r - l) / 2.0, ay = (b - t) / 2.0;
    auto inside = [&](int x, int y) {
        double u = (x + 0.5 - cx) / ax, v = (y + 0.5 - cy) / ay;
        return u * u + v * v <= 1.0;
    };
    QRgb pc = toRgb(pen_), bc = toRgb(brush_);
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) {
            if (!inside(x, y)) continue;
            bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
            plot(x, y, edge ? pc : bc);
        }
}

void Canvas::textOut(int x, int y, const QString& text) {
    dirty = true;
    painter().text(*this, x, y, text);
}

Color Canvas::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return -1;
    return fromRgb(bits_[static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(x)]);
}

void Canvas::setPixel(int x, int y, Color c) {
    dirty = true;
    plot(x, y, toRgb(c));
}

void Canvas::fill(Color c) {
    dirty = true;
    std::fill(bits_.begin(), bits_.end(), toRgb(c));
}

void Canvas::resize(int width, int height, Color fillColor) {
    if (width == w_ && height == h_) return;
    width = std::max(width, 0);
    height = std::max(height, 0);
    std::vector<QRgb> n(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), toRgb(fillColor));
    for (int y = 0; y < std::min(height, h_); ++y)
        std::copy_n(bits_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w_), std::min(width, w_),
                    n.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
    bits_ = std::move(n);
    w_ = width;
    h_ = height;
    dirty = true;
}

Canvas& ImageModel::canvas() {
    if (!canvas_) canvas_ = std::make_unique<Canvas>(w_, h_, clWhite);
    return *canvas_;
}

} // namespace qm
