#include "glyph.h"

#include "platform/numeric.h"

namespace glyph {

namespace {
constexpr int kSide = 64;  // pads and prepared pictures
constexpr int kCells = 15; // grid columns and rows
constexpr int kWindow = 6; // window side
constexpr int kStep = 4;   // distance between window corners
constexpr int kOrigin = 2; // corner of window (0, 0)

constexpr int windowStart(int cell) { return kStep * cell + kOrigin; }
} // namespace

InkBox inkBox(const qm::Canvas& pad) {
    InkBox b;
    for (int x = 0; x < kSide; ++x)
        for (int y = 0; y < kSide; ++y) {
            if (pad.pixel(x, y) != qm::clRed) continue;
            if (x < b.MinX) b.MinX = x;
            if (x > b.MaxX) b.MaxX = x;
            if (y < b.MinY) b.MinY = y;
            if (y > b.MaxY) b.MaxY = y;
        }
    return b;
}

void squareBox(InkBox& box) {
    // Widen the shorter extent around its own centre, so the letter stays centred when the
    // zoom stretches the box to the whole picture.
    double dx = static_cast<double>(box.MaxX) - box.MinX;
    double dy = static_cast<double>(box.MaxY) - box.MinY;
    if (dy > dx) {
        double mid = box.MinX + dx / 2;
        box.MinX = qm::nearest(mid - 0.5 * dy);
        box.MaxX = qm::nearest(mid + 0.5 * dy);
    } else {
        double mid = box.MinY + dy / 2;
        box.MinY = qm::nearest(mid - 0.5 * dx);
        box.MaxY = qm::nearest(mid + 0.5 * dx);
    }
}

void boxAndZoom(const qm::Canvas& pad, qm::Canvas& prepared) {
    InkBox b = inkBox(pad);
    squareBox(b);
    // Without extent in both directions there is nothing to stretch: the picture keeps what
    // it shows (an empty pad re-prepares the letter on show).
    if (!(b.MaxY > b.MinY && b.MaxX > b.MinX)) return;
    const double w = static_cast<double>(b.MaxX) - b.MinX;
    const double h = static_cast<double>(b.MaxY) - b.MinY;
    for (int i = 0; i < kSide; ++i) {
        const std::int32_t xs = qm::nearest(b.MinX + w * (i / 64.0));
        for (int j = 0; j < kSide; ++j) {
            const std::int32_t ys = qm::nearest(b.MinY + h * (j / 64.0));
            bool inside = xs >= 0 && xs < kSide && ys >= 0 && ys < kSide;
            prepared.setPixel(i, j, inside ? pad.pixel(xs, ys) : qm::clWhite);
        }
    }
}

Grid reduce(const qm::Canvas& prepared) {
    Grid g{};
    for (int gx = 0; gx < kCells; ++gx)
        for (int gy = 0; gy < kCells; ++gy) {
            int count = 0;
            for (int a = 0; a < kWindow; ++a)
                for (int b = 0; b < kWindow; ++b)
                    if (prepared.pixel(windowStart(gx) + a, windowStart(gy) + b) == qm::clRed) ++count;
            g[static_cast<std::size_t>(gy * kCells + gx)] = count / 36.0;
        }
    return g;
}

Grid prepare(const qm::Canvas& pad, qm::Canvas& prepared) {
    boxAndZoom(pad, prepared);
    return reduce(prepared);
}

void drawCell(qm::Canvas& gridPicture, int gx, int gy, double value) {
    gridPicture.setBrushColor(qm::nearest(255 * value));
    gridPicture.fillRect(5 * gx, 5 * gy, 5 * gx + 4, 5 * gy + 4);
}

void drawGrid(qm::Canvas& gridPicture, const Grid& grid) {
    for (int gx = 0; gx < kCells; ++gx)
        for (int gy = 0; gy < kCells; ++gy)
            drawCell(gridPicture, gx, gy, grid[static_cast<std::size_t>(gy * kCells + gx)]);
}

void storePixels(const qm::Canvas& prepared, CLetter& letter) {
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) letter.SetPixel(y * kSide + x, prepared.pixel(x, y) == qm::clRed ? 1.0 : 0.0);
}

Grid reduceLetter(const CLetter& letter) {
    // Stored letters may hold any share of ink, so the pixel values are summed, not counted.
    // Each window's sum starts from +0 and adds its pixels column by column, top to bottom;
    // the windows of one grid column are summed side by side, so the additions of different
    // sums overlap instead of waiting on each other.
    Grid g{};
    const std::vector<double>& px = letter.Pixels;
    for (int gx = 0; gx < kCells; ++gx) {
        double s[kCells] = {};
        for (int a = 0; a < kWindow; ++a)
            for (int b = 0; b < kWindow; ++b)
                for (int gy = 0; gy < kCells; ++gy)
                    s[gy] = s[gy] + px[static_cast<std::size_t>((windowStart(gy) + b) * kSide + windowStart(gx) + a)];
        for (int gy = 0; gy < kCells; ++gy) g[static_cast<std::size_t>(gy * kCells + gx)] = s[gy] / 36;
    }
    return g;
}

void setTargets(CMusterPaar& pair, std::uint8_t code, std::int32_t outputs) {
    const int t1 = static_cast<int>(code) - 65;
    for (std::int32_t t = 0; t < outputs; ++t) pair.SetTarget(t, t == t1 ? 1.0 : 0.0);
}

std::optional<std::uint8_t> characterCode(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    // A surrogate half is never Latin-1, so the first UTF-16 unit decides.
    char16_t c = text.at(0).unicode();
    if (c == 0 || c > 0xFF) return std::nullopt;
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return static_cast<std::uint8_t>(c);
}

QString characterText(std::uint8_t code) {
    if (code == 0) return QString();
    char16_t c = code;
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return QString(QChar(c));
}

} // namespace glyph
