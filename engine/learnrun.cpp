#include "neuronet.h"

#include "platform/errors.h"
#include "platform/localenum.h"
#include "platform/numeric.h"
#include "platform/random.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {

// Chart height of v: 80 - round(80 v / max), halves to even. A zero scale puts every value at
// the bottom, and a height beyond 32 bits is clamped to 32 bits (not to the picture), so the
// visible part of a line keeps its slope. Never raises and sets no floating-point flag.
std::int32_t chartY(double v, double max) {
    if (max == 0 || !std::isfinite(max) || std::isnan(v)) return 80;
    // In long double 80 v / max cannot overflow, so it tells whether the result is far out.
    long double wide = 80.0L * static_cast<long double>(v) / static_cast<long double>(max);
    if (std::fabs(wide) >= 4e9L) return wide > 0 ? INT32_MIN : INT32_MAX;
    // The double arithmetic of the rule, so ties round exactly as it says; 80 v alone may
    // overflow where the quotient does not.
    double r = std::fabs(v) < DBL_MAX / 80 ? 80 * v / max : static_cast<double>(wide);
    double y = 80.0 - std::nearbyint(r); // exact: |r| < 4e9
    if (y <= INT32_MIN) return INT32_MIN;
    if (y >= INT32_MAX) return INT32_MAX;
    return static_cast<std::int32_t>(y);
}

// A run draws pairs from [0, Count), so it needs a set with at least one pair.
void requireTrainingSet(const CNeuronet& net) {
    if (!net.Patterns || net.Patterns->Count <= 0)
        throw qm::RangeError(
            "The network has no training patterns to learn from. Create or open a pattern set or letter set first.");
    if (!net.Matrix) throw qm::Error("The network has no weights to train.");
}

// Clears the floating-point flags for a block of the run's own arithmetic. A step taken
// before (or from within the pump) may have left its last update for later; it is finished
// first, so that its flags are cleared with the rest of what came before.
void finishEarlierSteps(const CNeuronet& net) {
    net.Matrix->FinishArithmetic();
    qm::clearFloatFlags();
}

void targetLine(qm::Canvas& c, std::int32_t y) {
    c.moveTo(0, y);
    c.lineTo(160, y);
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
    targetLine(c, chartY(targetError, HistoryMax));
    c.setPenColor(qm::clBlack);
    c.moveTo(0, chartY(History[static_cast<std::size_t>(s)], HistoryMax));
    for (std::int32_t n = 0; n < 16; ++n)
        c.lineTo(10 * n, chartY(History[static_cast<std::size_t>((s + n) % 16)], HistoryMax));
    image.repaintNow();
}

// The floating-point flags are tested after each block of arithmetic (steps, one error
// measurement) and cleared after the pump and the drawing, whose own code may set them.
void CNeuronet::Learn(qm::MessagePump& application, std::int32_t steps, double targetError, double noiseRate,
                      qm::CaptionPort& label, qm::ImageModel& image) {
    requireTrainingSet(*this);
    finishEarlierSteps(*this);
    for (std::int64_t i = 1; !Stopped && i <= steps; ++i) {
        LearnStep(qm::randomInt(Patterns->Count));
        if (i % 10 == 0 || i == steps) {
            Matrix->FinishArithmetic();
            qm::raiseFloatFlags();
            application.processMessages();
            requireTrainingSet(*this); // whatever the pump ran, never step on a missing set
            finishEarlierSteps(*this);
            ComputeError(noiseRate);
            qm::raiseFloatFlags();
            qm::Canvas& c = image.canvas();
            targetLine(c, chartY(targetError, HistoryMax));
            c.moveTo(0, chartY(Error, HistoryMax));
            label.setCaption(qm::formatFixed7(Error));
            label.repaintNow();
            DrawErrorChart(image, targetError);
            qm::clearFloatFlags();
        }
    }
    Matrix->FinishArithmetic();
    qm::raiseFloatFlags();
    ComputeError(noiseRate);
    qm::raiseFloatFlags();
}

void CNeuronet::LearnToError(qm::MessagePump& application, qm::CaptionPort& label, double targetError, double noiseRate,
                             qm::ImageModel& image) {
    requireTrainingSet(*this);
    ClearImage(image);
    // With whatever pen the chart has; the chart always leaves it black.
    targetLine(image.canvas(), chartY(targetError, HistoryMax));
    do {
        application.processMessages();
        requireTrainingSet(*this);
        finishEarlierSteps(*this);
        for (int s = 0; s < 10; ++s) LearnStep(qm::randomInt(Patterns->Count));
        ComputeError(noiseRate);
        Matrix->FinishArithmetic();
        qm::raiseFloatFlags();
        label.setCaption(qm::formatFixed7(Error));
        label.repaintNow();
        DrawErrorChart(image, targetError);
    } while (!(Error <= targetError || Stopped));
}
