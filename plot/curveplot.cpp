#include "curveplot.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qm {

namespace {

// A tick spacing of 1, 2 or 5 times a power of ten that gives about `ticks` ticks up to `top`.
double tickStep(double top, int ticks) {
    if (!(top > 0)) return 1;
    double raw = top / ticks, p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= raw) return m * p;
    return 10 * p;
}

// The shortest text that reads back as the same double, with a point in every locale.
QString number(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    return QString::fromLatin1(buf, static_cast<qsizetype>(end - buf));
}

// 10^d as people write it: 0.001, 1, 100, and 1e-7 beyond four places either way.
QString decade(int d) {
    if (d < -4 || d > 4) return QStringLiteral("1e%1").arg(d);
    if (d >= 0) return QString::number(static_cast<long long>(std::llround(std::pow(10.0, d))));
    return QStringLiteral("0.") + QString(-d - 1, QLatin1Char('0')) + QLatin1Char('1');
}

} // namespace

void drawCurvePlot(Canvas& c, const CurvePlot& plot) {
    const int W = plot.width, H = plot.height, left = 80, right = 80, top = 40, bottom = 50;
    const int pw = std::max(1, W - left - right), ph = std::max(1, H - top - bottom);
    c.fill(clWhite);
    c.setBrushColor(clWhite);
    c.setPenColor(clBlack);
    c.setPenWidth(1);
    c.setFontHeight(13);

    // Errors fall over several decades, so their axis is logarithmic: whole powers of ten
    // from below the smallest error (or the target) to above the largest.
    double maxStep = 1, lo = HUGE_VAL, hi = 0;
    auto consider = [&](double e) {
        if (e > 0 && std::isfinite(e)) {
            lo = std::min(lo, e);
            hi = std::max(hi, e);
        }
    };
    for (const CurvePlot::Series* s : {&plot.error, &plot.testError})
        for (const auto& [step, e] : *s) {
            maxStep = std::max(maxStep, static_cast<double>(step));
            consider(e);
        }
    for (const CurvePlot::Series* s : {&plot.right, &plot.testRight})
        for (const auto& p : *s) maxStep = std::max(maxStep, static_cast<double>(p.first));
    consider(plot.target);
    if (!(hi > 0)) lo = hi = 1;
    const int dhi = static_cast<int>(std::ceil(std::log10(hi) - 1e-9));
    const int dlo = std::max(std::min(static_cast<int>(std::floor(std::log10(lo) + 1e-9)), dhi - 1), dhi - 12);
    // Steps are whole numbers, and so are the ticks between them.
    const double xStep = std::max(1.0, tickStep(maxStep, 8)), xTop = std::ceil(maxStep / xStep) * xStep;
    const double rTop = plot.of > 0 ? plot.of : 1;
    auto px = [&](double step) { return left + static_cast<int>(std::lround(pw * step / xTop)); };
    auto pyError = [&](double e) {
        const double share = e > 0 ? (std::log10(e) - dlo) / (dhi - dlo) : 0;
        return top + ph - static_cast<int>(std::lround(ph * std::clamp(share, 0.0, 1.0)));
    };
    auto pyRight = [&](double r) { return top + ph - static_cast<int>(std::lround(ph * r / rTop)); };

    // Grid and tick labels: a line at every power of ten, light ones at its multiples.
    for (int d = dlo; d <= dhi; ++d) {
        const double v = std::pow(10.0, d);
        for (int m = 2; m <= 9 && d < dhi && dhi - dlo <= 6; ++m) {
            c.setPenColor(0xEEEEEE);
            c.moveTo(left, pyError(m * v));
            c.lineTo(left + pw, pyError(m * v));
        }
        c.setPenColor(0xCCCCCC);
        c.moveTo(left, pyError(v));
        c.lineTo(left + pw, pyError(v));
        c.setPenColor(clBlack);
        c.moveTo(left - 5, pyError(v));
        c.lineTo(left, pyError(v));
        const QString t = decade(d);
        c.textOut(left - 8 - 7 * static_cast<int>(t.size()), pyError(v) - 7, t);
    }
    for (double v = 0; v <= xTop * (1 + 1e-9); v += xStep) {
        QString t = number(std::round(v / xStep) * xStep);
        c.moveTo(px(v), top + ph);
        c.lineTo(px(v), top + ph + 5);
        c.textOut(px(v) - 3 * static_cast<int>(t.size()), top + ph + 8, t);
    }
    const double rStep = std::max(1.0, tickStep(rTop, 5));
    for (double r = 0; r <= plot.of; r += rStep) {
        c.setPenColor(clGreen);
        c.moveTo(left + pw, pyRight(r));
        c.lineTo(left + pw + 5, pyRight(r));
        c.textOut(left + pw + 8, pyRight(r) - 7, number(r));
    }

    // Where each run began, behind the curves.
    c.setPenColor(0xAAAAAA);
    for (std::int64_t s : plot.runStarts) {
        c.moveTo(px(static_cast<double>(s)), top);
        c.lineTo(px(static_cast<double>(s)), top + ph);
    }

    // Axes.
    c.setPenColor(clBlack);
    c.moveTo(left, top);
    c.lineTo(left, top + ph + 1);
    c.lineTo(left + pw + 1, top + ph);
    c.setPenColor(clGreen);
    c.moveTo(left + pw, top);
    c.lineTo(left + pw, top + ph + 1);

    if (plot.target > 0 && std::isfinite(plot.target)) {
        c.setPenColor(clRed);
        c.moveTo(left, pyError(plot.target));
        c.lineTo(left + pw, pyError(plot.target));
    }
    c.setPenWidth(plot.lineWidth);
    auto line = [&](const CurvePlot::Series& s, Color colour, auto y) {
        if (s.empty()) return;
        c.setPenColor(colour);
        c.moveTo(px(static_cast<double>(s.front().first)), y(s.front().second));
        for (const auto& [step, v] : s) c.lineTo(px(static_cast<double>(step)), y(v));
    };
    line(plot.testRight, 0x80E080, pyRight);
    line(plot.right, clGreen, pyRight);
    line(plot.testError, clBlue, pyError);
    line(plot.error, clBlack, pyError);
    c.setPenWidth(1);

    c.setPenColor(clBlack);
    c.textOut(left, 12, plot.title);
    c.textOut(left + pw / 2 - 20, H - 20, QStringLiteral("steps"));
    c.textOut(8, top - 24, QStringLiteral("error"));
    c.textOut(left + pw - 10, top - 24, plot.rightLabel);
}

} // namespace qm
