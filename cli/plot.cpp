// The learning curve drawn as a picture, in the helper program quillmark-plot: only this part of
// the tool needs Qt Gui (fonts and PNG), and the tool starts faster without loading it.
#include "plot.h"

#include "curve.h"
#include "heat.h"
#include "record.h"

#include "platform/canvas.h"
#include "platform/errors.h"
#include "plot/curveplot.h"
#include "plot/heatmap.h"

#include <QBuffer>
#include <QGuiApplication>

#include <algorithm>
#include <clocale>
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

std::string pngOf(const qm::Canvas& c, const std::string& path) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!c.image().save(&buffer, "PNG")) throw qm::IoError(path, "could not be written as a PNG picture.");
    return png.toStdString();
}

} // namespace

std::string drawHeatPicture(const std::string& path, const HeatData& heat) {
    ensureFonts();
    qm::HeatMap map;
    auto text = [](const std::string& s) { return QString::fromStdString(s); };
    map.title = text(heat.title);
    map.xName = text(heat.xName);
    map.yName = text(heat.yName);
    for (const std::string& l : heat.xLabels) map.xLabels.push_back(text(l));
    for (const std::string& l : heat.yLabels) map.yLabels.push_back(text(l));
    map.cells = heat.cells;
    map.top = heat.top;
    qm::Canvas c(map.width, map.height, qm::clWhite);
    qm::drawHeatMap(c, map);
    return pngOf(c, path);
}

std::string drawCurvePlot(const std::string& path, const std::vector<CurvePoint>& curve, std::int32_t of, double target,
                          const std::vector<TestPoint>& tests, std::int32_t testOf) {
    ensureFonts();
    qm::CurvePlot plot;
    for (const CurvePoint& p : curve) {
        plot.error.emplace_back(p.step, p.error);
        plot.right.emplace_back(p.step, p.right);
    }
    plot.of = of;
    plot.target = target;
    plot.title =
        QStringLiteral("error (black, logarithmic) and right count (green) at every chart update; target (red)");
    plot.rightLabel = QStringLiteral("right of ") + QString::number(of);
    if (!tests.empty()) {
        for (const TestPoint& t : tests) plot.testRight.emplace_back(t.step, t.right);
        plot.of = std::max(of, testOf);
        plot.title = QStringLiteral("error (black, log), right (green), test right (light green) per chart update");
        if (testOf != of) plot.rightLabel = QStringLiteral("of %1, test %2").arg(of).arg(testOf);
    }
    qm::Canvas c(plot.width, plot.height, qm::clWhite);
    qm::drawCurvePlot(c, plot);
    return pngOf(c, path);
}

} // namespace cli
