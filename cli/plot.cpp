// The learning curve drawn as a picture, in the helper program quillmark-plot: only this part of
// the tool needs Qt Gui (fonts and PNG), and the tool starts faster without loading it.
#include "plot.h"

#include "curve.h"
#include "record.h"

#include "platform/canvas.h"
#include "platform/errors.h"

#include <QGuiApplication>
#include <QSaveFile>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>

namespace cli {

namespace {

// Text needs fonts, and fonts need a GUI application; the offscreen platform needs no display.
void ensureFonts() {
    if (QGuiApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "quillmark-cli";
    static char* argv[] = {name, nullptr};
    // Start-up notes of the platform (a missing runtime folder, say) are no news to the user.
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Never destroyed: the process ends soon after the picture, and a GUI application torn
    // down among the static objects at exit may outlive parts of Qt it needs.
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    qInstallMessageHandler(previous);
    // The application takes on the user's locale; the tool's own numbers keep their point.
    setlocale(LC_NUMERIC, "C");
}

// A tick spacing of 1, 2 or 5 times a power of ten that gives about `ticks` ticks up to `top`.
double tickStep(double top, int ticks) {
    if (!(top > 0)) return 1;
    double raw = top / ticks, p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= raw) return m * p;
    return 10 * p;
}

QString number(double v) { return QString::fromStdString(realText(v)); }

// 10^d as people write it: 0.001, 1, 100, and 1e-7 beyond four places either way.
QString decade(int d) {
    if (d < -4 || d > 4) return QStringLiteral("1e%1").arg(d);
    if (d >= 0) return QString::number(static_cast<long long>(std::llround(std::pow(10.0, d))));
    return QStringLiteral("0.") + QString(-d - 1, QLatin1Char('0')) + QLatin1Char('1');
}

} // namespace

void drawCurvePlot(const std::string& path, const std::vector<CurvePoint>& curve, std::int32_t of, double target) {
    ensureFonts();
    constexpr int W = 800, H = 480, left = 80, right = 80, top = 40, bottom = 50;
    constexpr int pw = W - left - right, ph = H - top - bottom;
    qm::Canvas c(W, H, qm::clWhite);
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
    for (const CurvePoint& p : curve) {
        maxStep = std::max(maxStep, static_cast<double>(p.step));
        consider(p.error);
    }
    consider(target);
    if (!(hi > 0)) lo = hi = 1;
    const int dhi = static_cast<int>(std::ceil(std::log10(hi) - 1e-9));
    const int dlo = std::max(std::min(static_cast<int>(std::floor(std::log10(lo) + 1e-9)), dhi - 1), dhi - 12);
    const double xStep = tickStep(maxStep, 8), xTop = std::ceil(maxStep / xStep) * xStep;
    const double rTop = of > 0 ? of : 1;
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
        c.setPenColor(qm::clBlack);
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
    for (double r = 0; r <= of; r += rStep) {
        c.setPenColor(qm::clGreen);
        c.moveTo(left + pw, pyRight(r));
        c.lineTo(left + pw + 5, pyRight(r));
        c.textOut(left + pw + 8, pyRight(r) - 7, number(r));
    }

    // Axes.
    c.setPenColor(qm::clBlack);
    c.moveTo(left, top);
    c.lineTo(left, top + ph + 1);
    c.lineTo(left + pw + 1, top + ph);
    c.setPenColor(qm::clGreen);
    c.moveTo(left + pw, top);
    c.lineTo(left + pw, top + ph + 1);

    if (target > 0 && std::isfinite(target)) {
        c.setPenColor(qm::clRed);
        c.moveTo(left, pyError(target));
        c.lineTo(left + pw, pyError(target));
    }
    c.setPenWidth(2);
    if (!curve.empty()) {
        c.setPenColor(qm::clGreen);
        c.moveTo(px(static_cast<double>(curve.front().step)), pyRight(curve.front().right));
        for (const CurvePoint& p : curve) c.lineTo(px(static_cast<double>(p.step)), pyRight(p.right));
        c.setPenColor(qm::clBlack);
        c.moveTo(px(static_cast<double>(curve.front().step)), pyError(curve.front().error));
        for (const CurvePoint& p : curve) c.lineTo(px(static_cast<double>(p.step)), pyError(p.error));
    }
    c.setPenWidth(1);

    c.textOut(left, 12,
              QStringLiteral("error (black, logarithmic) and right count (green) at every chart update; target (red)"));
    c.textOut(left + pw / 2 - 20, H - 20, QStringLiteral("steps"));
    c.textOut(8, top - 24, QStringLiteral("error"));
    c.textOut(left + pw - 10, top - 24, QStringLiteral("right of ") + QString::number(of));

    QSaveFile f(QString::fromStdString(path));
    openSave(f, path);
    if (!c.image().save(&f, "PNG")) {
        f.cancelWriting();
        throw qm::IoError(path, "could not be written as a PNG picture.");
    }
    commitSave(f, path);
}

} // namespace cli
