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

void commit(QSaveFile& f, const std::string& path) {
    if (!f.commit()) throw qm::IoError(path, "could not be written (" + f.errorString().toStdString() + ").");
}

void openSave(QSaveFile& f, const std::string& path) {
    if (!f.open(QIODevice::WriteOnly))
        throw qm::IoError(path, "cannot be created (" + f.errorString().toStdString() + ").");
}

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

} // namespace

void writeCurveCsv(const std::string& path, const std::vector<CurvePoint>& curve) {
    std::string text = "step,error,right\n";
    for (const CurvePoint& p : curve)
        text += std::to_string(p.step) + "," + realText(p.error) + "," + std::to_string(p.right) + "\n";
    QSaveFile f(QString::fromStdString(path));
    openSave(f, path);
    f.write(text.data(), static_cast<qint64>(text.size()));
    commit(f, path);
}

void writeCurvePlot(const std::string& path, const std::vector<CurvePoint>& curve, std::int32_t of, double target) {
    ensureFonts();
    constexpr int W = 800, H = 480, left = 80, right = 80, top = 40, bottom = 50;
    constexpr int pw = W - left - right, ph = H - top - bottom;
    qm::Canvas c(W, H, qm::clWhite);
    c.setFontHeight(13);

    double maxStep = 1, maxError = 0;
    for (const CurvePoint& p : curve) {
        maxStep = std::max(maxStep, static_cast<double>(p.step));
        if (std::isfinite(p.error)) maxError = std::max(maxError, p.error);
    }
    if (target > 0 && target < 1e300) maxError = std::max(maxError, target);
    const double xStep = tickStep(maxStep, 8), yStep = tickStep(maxError > 0 ? maxError : 1, 6);
    const double xTop = std::ceil(maxStep / xStep) * xStep,
                 yTop = std::ceil((maxError > 0 ? maxError : 1) / yStep) * yStep;
    const double rTop = of > 0 ? of : 1;
    auto px = [&](double step) { return left + static_cast<int>(std::lround(pw * step / xTop)); };
    auto pyError = [&](double e) {
        return top + ph - static_cast<int>(std::lround(ph * std::clamp(e / yTop, 0.0, 1.0)));
    };
    auto pyRight = [&](double r) { return top + ph - static_cast<int>(std::lround(ph * r / rTop)); };

    // Grid and tick labels.
    c.setPenColor(0xDDDDDD);
    for (double v = yStep; v <= yTop * (1 + 1e-9); v += yStep) {
        c.moveTo(left, pyError(v));
        c.lineTo(left + pw, pyError(v));
    }
    c.setPenColor(qm::clBlack);
    for (double v = 0; v <= yTop * (1 + 1e-9); v += yStep) {
        QString t = number(std::round(v / yStep) * yStep);
        c.moveTo(left - 5, pyError(v));
        c.lineTo(left, pyError(v));
        c.textOut(left - 8 - 7 * static_cast<int>(t.size()), pyError(v) - 7, t);
    }
    for (double v = 0; v <= xTop * (1 + 1e-9); v += xStep) {
        QString t = number(std::round(v / xStep) * xStep);
        c.moveTo(px(v), top + ph);
        c.lineTo(px(v), top + ph + 5);
        c.textOut(px(v) - 3 * static_cast<int>(t.size()), top + ph + 8, t);
    }
    const int rTick = of > 10 ? (of + 4) / 5 : 1;
    for (std::int32_t r = 0; r <= of; r += rTick) {
        c.setPenColor(qm::clGreen);
        c.moveTo(left + pw, pyRight(r));
        c.lineTo(left + pw + 5, pyRight(r));
        c.textOut(left + pw + 8, pyRight(r) - 7, QString::number(r));
    }

    // Axes.
    c.setPenColor(qm::clBlack);
    c.moveTo(left, top);
    c.lineTo(left, top + ph + 1);
    c.lineTo(left + pw + 1, top + ph);
    c.setPenColor(qm::clGreen);
    c.moveTo(left + pw, top);
    c.lineTo(left + pw, top + ph + 1);

    if (target > 0 && target <= yTop) {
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
              QStringLiteral("error (black) and right count (green) at every chart update; target error (red)"));
    c.textOut(left + pw / 2 - 20, H - 20, QStringLiteral("steps"));
    c.textOut(8, top - 24, QStringLiteral("error"));
    c.textOut(left + pw - 10, top - 24, QStringLiteral("right of ") + QString::number(of));

    QSaveFile f(QString::fromStdString(path));
    openSave(f, path);
    if (!c.image().save(&f, "PNG")) {
        f.cancelWriting();
        throw qm::IoError(path, "could not be written as a PNG picture.");
    }
    commit(f, path);
}

} // namespace cli
