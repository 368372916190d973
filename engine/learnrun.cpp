#include "neuronet.h"

#include "platform/errors.h"
#include "platform/localenum.h"
#include "platform/numeric.h"
#include "platform/random.h"

#include <cfloat>
#include <cmath>

namespace {

// Chart height of v: 80 - round(80 v / max). A zero scale puts every value at the bottom,
// and a coordinate beyond 32 bits is clamped to 32 bits (not to the picture), so the visible
// part of a line keeps its slope. Never raises and leaves no floating-point flag behind.
std::int32_t chartY(double v, double max) {
    if (max == 0 || std::isnan(v) || std::isnan(max)) return 80;
    long double wide = 80.0L * static_cast<long double>(v) / static_cast<long double>(max);
    if (std::fabs(wide) < 1e12L && std::fabs(v) < DBL_MAX / 80) {
        // The double arithmetic of the plain rule, so ties round exactly as it does.
        double r = 80 * v / max;
        return qm::nearestClamped(80.0 - static_cast<double>(qm::nearestClamped(r)));
    }
    return wide > 0 ? INT32_MIN : INT32_MAX;
}

void requireSet(const CNeuronet& net) {
    if (!net.Patterns || net.Patterns->Count <= 0)
        throw qm::Error("There are no patterns to learn from. Create or open a pattern set first.");
    if (!net.Matrix) throw qm::Error("The network has no weights.");
}

} // namespace

void CNeuronet::ClearImage(qm::ImageModel& image) {
    qm::Canvas& c = image.canvas();
    qm::Color brush = c.brushColor();
    c.setBrushColor(qm::clWhite);
    c.fillRect(0, 0, image.clientWidth(), image.clientHeight());
    c.setBrushColor(brush);
}

void CNeuronet::DrawErrorChart(qm::ImageModel& image, double targetError) {
    HistoryMax = 0;
    History[static_cast<std::size_t>(HistoryPos)] = Error;
    HistoryPos = HistoryPos + 1;
    if (HistoryPos > 15) HistoryPos = 0;
    std::int32_t s = HistoryPos;
    for (std::size_t j = 0; j < 16; ++j)
        if (History[j] > HistoryMax) HistoryMax = History[j];
    ClearImage(image);
    qm::Canvas& c = image.canvas();
    c.setPenColor(qm::clRed);
    std::int32_t yt = chartY(targetError, HistoryMax);
    c.moveTo(0, yt);
    c.lineTo(160, yt);
    c.setPenColor(qm::clBlack);
    c.moveTo(0, chartY(History[static_cast<std::size_t>(s)], HistoryMax));
    for (std::int32_t n = 0; n < 16; ++n)
        c.lineTo(10 * n, chartY(History[static_cast<std::size_t>((s + n) % 16)], HistoryMax));
    qm::clearFloatFlags();
    image.repaintNow();
}

void CNeuronet::Learn(qm::MessagePump& application, std::int32_t steps, double targetError, double noiseRate,
                      qm::CaptionPort& label, qm::ImageModel& image) {
    requireSet(*this);
    qm::FpCheck fp;
    for (std::int32_t i = 1; !Stopped && i <= steps; ++i) {
        std::int32_t p = qm::randomInt(Patterns->Count);
        LearnStep(p);
        if (i % 10 == 0 || i == steps) {
            fp.check();
            application.processMessages();
            // The pump may have run other commands; the set is still ours (the window keeps
            // commands that replace it unavailable during a run).
            qm::clearFloatFlags();
            ComputeError(noiseRate);
            fp.check();
            qm::Canvas& c = image.canvas();
            std::int32_t yt = chartY(targetError, HistoryMax);
            c.moveTo(0, yt);
            c.lineTo(160, yt);
            c.moveTo(0, chartY(Error, HistoryMax));
            label.setCaption(qm::formatFixed7(Error));
            label.repaintNow();
            DrawErrorChart(image, targetError);
        }
    }
    fp.check();
    qm::clearFloatFlags();
    ComputeError(noiseRate);
    fp.check();
}

void CNeuronet::LearnToError(qm::MessagePump& application, qm::CaptionPort& label, double targetError,
                             double noiseRate, qm::ImageModel& image) {
    requireSet(*this);
    ClearImage(image);
    qm::Canvas& c = image.canvas();
    std::int32_t yt = chartY(targetError, HistoryMax);
    c.moveTo(0, yt);
    c.lineTo(160, yt);
    do {
        application.processMessages();
        qm::FpCheck fp;
        for (int s = 0; s < 10; ++s) LearnStep(qm::randomInt(Patterns->Count));
        ComputeError(noiseRate);
        fp.check();
        label.setCaption(qm::formatFixed7(Error));
        label.repaintNow();
        DrawErrorChart(image, targetError);
    } while (!(Error <= targetError || Stopped));
}
