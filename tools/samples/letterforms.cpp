/*
 * Makes capital letters that look drawn by hand from a seed and an index, and turns them into the
 * letters a network is taught. A fixed skeleton in a unit box is sized, slanted and shaken by
 * random numbers, broken into mouse positions, fitted to the pad, drawn with a thick pen and then
 * boxed and zoomed. The randomness of one drawing comes from a single generator, so the number and
 * order of the draws decide the outcome: adding, dropping or moving one changes what the same
 * seeds produce.
 */
#include "letterforms.h"

#include "ocr/glyph.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace samples {

std::uint64_t Rng::next() {
    // The state wraps modulo 2^64, as unsigned arithmetic defines, and its odd step takes it
    // through all 2^64 values before one repeats.
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits, as many as a double holds exactly, and scales them to [0, 1). A call uses
// up one number even when a equals b.
double Rng::uniform(double a, double b) { return a + (b - a) * (static_cast<double>(next() >> 11) * 0x1.0p-53); }

namespace {

// A letter's skeleton in a unit box: x from 0 (left) to 1 (right), y from 0 (top) to 1
// (foot). Curves are polylines through points every 15 degrees.
struct UPoint {
    double x, y;
};
using UStroke = std::vector<UPoint>;
struct Form {
    double aspect; // width over height
    std::vector<UStroke> strokes;
};

// Points of an ellipse arc from angle a0 to a1 (degrees; 0 to the right, 90 down).
UStroke arc(double cx, double cy, double rx, double ry, double a0, double a1) {
    UStroke s;
    // A half turn gives 180 / 15 + 1 = 13 points and a full one 25. The minimum of 2 keeps the
    // division by n - 1 valid.
    const int n = std::max(2, static_cast<int>(std::ceil(std::fabs(a1 - a0) / 15.0)) + 1);
    for (int i = 0; i < n; ++i) {
        const double a = (a0 + (a1 - a0) * i / (n - 1)) * std::numbers::pi / 180.0;
        s.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return s;
}

// The last point of a and the first of b end up joined by a straight piece, because strokesFor
// connects neighbouring points.
UStroke join(UStroke a, const UStroke& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Form formOf(char c) {
    switch (c) {
    case 'A':
        return {0.8, {{{0, 1}, {0.5, 0}, {1, 1}}, {{0.22, 0.62}, {0.78, 0.62}}}};
    case 'B':
        return {0.65,
                {{{0, 1}, {0, 0}},
                 join(join({{0, 0}}, arc(0.55, 0.24, 0.4, 0.24, -90, 90)), {{0, 0.48}}),
                 join(join({{0, 0.48}}, arc(0.55, 0.74, 0.45, 0.26, -90, 90)), {{0, 1}})}};
    case 'C':
        return {0.8, {arc(0.55, 0.5, 0.5, 0.5, -40, -320)}};
    case 'D':
        return {0.75, {{{0, 0}, {0, 1}}, join(join({{0, 0}}, arc(0.4, 0.5, 0.6, 0.5, -90, 90)), {{0, 1}})}};
    case 'E':
        return {0.65, {{{1, 0}, {0, 0}, {0, 1}, {1, 1}}, {{0, 0.5}, {0.8, 0.5}}}};
    case 'F':
        return {0.65, {{{1, 0}, {0, 0}, {0, 1}}, {{0, 0.48}, {0.8, 0.48}}}};
    case 'G':
        return {0.8, {join(arc(0.55, 0.5, 0.5, 0.5, -45, -360), {{0.6, 0.5}})}};
    case 'H':
        return {0.75, {{{0, 0}, {0, 1}}, {{1, 0}, {1, 1}}, {{0, 0.5}, {1, 0.5}}}};
    case 'I':
        return {0.45, {{{0.5, 0}, {0.5, 1}}, {{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}}};
    case 'J':
        return {0.6, {{{0.2, 0}, {1, 0}}, join({{0.75, 0}}, arc(0.42, 0.68, 0.33, 0.32, 0, 180))}};
    case 'K':
        return {0.7, {{{0, 0}, {0, 1}}, {{1, 0}, {0, 0.58}}, {{0.3, 0.38}, {1, 1}}}};
    case 'L':
        return {0.6, {{{0, 0}, {0, 1}, {1, 1}}}};
    case 'M':
        return {0.9, {{{0, 1}, {0, 0}, {0.5, 0.65}, {1, 0}, {1, 1}}}};
    case 'N':
        return {0.75, {{{0, 1}, {0, 0}, {1, 1}, {1, 0}}}};
    case 'O':
        return {0.8, {arc(0.5, 0.5, 0.5, 0.5, -90, 270)}};
    case 'P':
        return {0.65, {{{0, 1}, {0, 0}}, join(join({{0, 0}}, arc(0.5, 0.27, 0.5, 0.27, -90, 90)), {{0, 0.54}})}};
    case 'Q':
        return {0.8, {arc(0.5, 0.5, 0.5, 0.5, -90, 270), {{0.58, 0.68}, {1.02, 1.05}}}};
    case 'R':
        return {0.7,
                {{{0, 1}, {0, 0}},
                 join(join({{0, 0}}, arc(0.5, 0.27, 0.5, 0.27, -90, 90)), {{0, 0.54}}),
                 {{0.4, 0.54}, {1, 1}}}};
    case 'S':
        // Both arcs meet at (0.5, 0.52), so the joined stroke holds that point twice, with a piece
        // of almost no length between.
        return {0.7, {join(arc(0.5, 0.26, 0.48, 0.26, -25, -270), arc(0.5, 0.76, 0.5, 0.24, -90, 155))}};
    case 'T':
        return {0.75, {{{0, 0}, {1, 0}}, {{0.5, 0}, {0.5, 1}}}};
    case 'U':
        return {0.75, {join(join({{0, 0}}, arc(0.5, 0.6, 0.5, 0.4, 180, 0)), {{1, 0}})}};
    case 'V':
        return {0.8, {{{0, 0}, {0.5, 1}, {1, 0}}}};
    case 'W':
        return {1.0, {{{0, 0}, {0.25, 1}, {0.5, 0.3}, {0.75, 1}, {1, 0}}}};
    case 'X':
        return {0.75, {{{0, 0}, {1, 1}}, {{1, 0}, {0, 1}}}};
    case 'Y':
        return {0.8, {{{0, 0}, {0.5, 0.5}, {1, 0}}, {{0.5, 0.5}, {0.5, 1}}}};
    case 'Z':
        return {0.75, {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}}};
    default:
        throw std::invalid_argument("no letter form for this character");
    }
}

constexpr int kSide = CLetter::Side;
constexpr double kMargin = 4;   // the pen's half width and one pixel
constexpr double kMoveStep = 3; // pixels between two mouse positions of a stroke

struct DPoint {
    double x, y;
};

} // namespace

Style styleFor(Rng& rng) {
    Style s;
    // Wide enough to tell the drawings apart at a glance, narrow enough that a network taught
    // four drawings of a letter still knows other drawings of it.
    s.height = rng.uniform(42, 56);
    s.widthFactor = rng.uniform(0.85, 1.15);
    s.slant = rng.uniform(-0.15, 0.25);
    s.rotation = rng.uniform(-0.06, 0.06);
    s.jitter = rng.uniform(0.5, 1.8);
    s.wobble = rng.uniform(0.0, 1.0);
    return s;
}

std::vector<Stroke> strokesFor(char c, const Style& style, Rng& rng) {
    const Form form = formOf(c);
    const double h = style.height, w = h * form.aspect * style.widthFactor;
    const double cr = std::cos(style.rotation), sr = std::sin(style.rotation);
    // A smooth random field shifts nearby points alike, as a hand that drifts does.
    double amp[4], freq[4], phase[4];
    // The four waves are drawn once per letter and shared by all its strokes, so strokes that meet
    // in the skeleton are shifted alike there. Two waves act on each axis, so the shift stays
    // within twice the jitter.
    for (int k = 0; k < 4; ++k) {
        amp[k] = rng.uniform(-style.jitter, style.jitter);
        freq[k] = rng.uniform(0.5, 1.5);
        phase[k] = rng.uniform(0, 2 * std::numbers::pi);
    }
    auto place = [&](UPoint u) {
        const double dx = amp[0] * std::sin(2 * std::numbers::pi * freq[0] * u.y + phase[0]) +
                          amp[1] * std::sin(2 * std::numbers::pi * freq[1] * u.x + phase[1]);
        const double dy = amp[2] * std::sin(2 * std::numbers::pi * freq[2] * u.x + phase[2]) +
                          amp[3] * std::sin(2 * std::numbers::pi * freq[3] * u.y + phase[3]);
        // Slant leans the letter about its middle: at 0.2 and a height of 50 the top moves 5
        // pixels right and the foot 5 left. The turn comes after that, about the same centre.
        const double x = (u.x - 0.5) * w + style.slant * (0.5 - u.y) * h + dx;
        const double y = (u.y - 0.5) * h + dy;
        return DPoint{cr * x - sr * y, sr * x + cr * y};
    };

    std::vector<std::vector<DPoint>> lines;
    for (const UStroke& us : form.strokes) {
        // Each stroke starts a little off where the skeleton puts it.
        const double ox = rng.uniform(-style.jitter, style.jitter) * 0.6;
        const double oy = rng.uniform(-style.jitter, style.jitter) * 0.6;
        std::vector<DPoint> line;
        for (std::size_t i = 0; i < us.size(); ++i) {
            const DPoint p = place(us[i]);
            const DPoint q{p.x + ox, p.y + oy};
            if (i > 0) {
                // Mouse positions every few pixels, the straight piece bent a little.
                const DPoint a = line.back();
                const double len = std::hypot(q.x - a.x, q.y - a.y);
                // A piece of 20 pixels becomes ceil(20 / 3) = 7 steps with 6 points between its
                // ends; a piece no longer than one step gets none.
                const int n = std::max(1, static_cast<int>(std::ceil(len / kMoveStep)));
                const double bend = rng.uniform(-style.wobble, style.wobble);
                // A unit vector at right angles to the piece. Repeated skeleton points can give
                // length 0, where dividing would yield NaN.
                const double nx = len > 0 ? -(q.y - a.y) / len : 0, ny = len > 0 ? (q.x - a.x) / len : 0;
                for (int k = 1; k < n; ++k) {
                    // The sine is 0 at both ends and 1 in the middle, so the bend is largest half
                    // way and the pieces still meet.
                    const double t = static_cast<double>(k) / n, b = bend * std::sin(std::numbers::pi * t);
                    line.push_back({a.x + (q.x - a.x) * t + nx * b, a.y + (q.y - a.y) * t + ny * b});
                }
            }
            line.push_back(q);
        }
        lines.push_back(std::move(line));
    }

    // Shrink what does not fit the pad, then put the letter at a random place on it.
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const auto& line : lines)
        for (const DPoint& p : line) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    const double room = kSide - 1 - 2 * kMargin;
    // One factor for both axes keeps the proportions, and the 1.0 keeps small letters from being
    // enlarged.
    const double scale = std::min({1.0, room / (maxX - minX), room / (maxY - minY)});
    // The axis that forced a scale below 1 has no room to spare, up to rounding, and so gets no
    // random shift.
    const double spareX = room - scale * (maxX - minX), spareY = room - scale * (maxY - minY);
    const double left = kMargin + rng.uniform(0, spareX), top = kMargin + rng.uniform(0, spareY);

    std::vector<Stroke> strokes;
    for (const auto& line : lines) {
        Stroke s;
        for (const DPoint& p : line) {
            const Point q{static_cast<int>(std::lround(left + (p.x - minX) * scale)),
                          static_cast<int>(std::lround(top + (p.y - minY) * scale))};
            // Rounding can put neighbours on the same pixel, and such repeats are dropped. The
            // first point always stays, so no stroke comes out empty and callers may use front()
            // and back().
            if (s.empty() || s.back().x != q.x || s.back().y != q.y) s.push_back(q);
        }
        strokes.push_back(std::move(s));
    }
    return strokes;
}

qm::Canvas drawPad(const std::vector<Stroke>& strokes) {
    qm::Canvas pad(kSide, kSide, qm::clBlack);
    for (const Stroke& s : strokes) {
        if (s.empty()) continue;
        // Colour and width have to match the window's letter pad, or the letters prepared here
        // differ from those a user draws.
        pad.setPenColor(qm::clRed);
        pad.setPenWidth(6);
        for (std::size_t i = 1; i < s.size(); ++i) {
            pad.moveTo(s[i - 1].x, s[i - 1].y);
            pad.lineTo(s[i].x, s[i].y);
        }
    }
    return pad;
}

CLetter prepareLetter(const qm::Canvas& pad, char c) {
    qm::Canvas prepared(kSide, kSide, qm::clBlack);
    glyph::boxAndZoom(pad, prepared);
    CLetter letter;
    glyph::storePixels(prepared, letter);
    letter.Character = static_cast<std::uint8_t>(c);
    return letter;
}

// Index 26 is "A" again, so a set of 52 has each letter twice. The index must not be negative.
char characterOf(int index) { return static_cast<char>('A' + index % 26); }

std::vector<Stroke> drawing(std::uint64_t setSeed, int index) {
    // One stream per drawing, so a drawing does not change when others are added.
    Rng rng(setSeed * 0x100000001B3ull + static_cast<std::uint64_t>(index));
    // The first number is thrown away, yet the call counts: without it every later draw moves up
    // by one and the drawings change.
    rng.next();
    const Style style = styleFor(rng);
    return strokesFor(characterOf(index), style, rng);
}

CLetter letterOf(std::uint64_t setSeed, int index) {
    return prepareLetter(drawPad(drawing(setSeed, index)), characterOf(index));
}

} // namespace samples
