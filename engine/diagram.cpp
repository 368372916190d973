#include "neuronet.h"

#include "platform/errors.h"
#include "platform/numeric.h"

namespace {
// round(x) * 256 as a colour number; a result outside 32 bits raises RangeError.
qm::Color shifted(double x) {
    std::int64_t v = static_cast<std::int64_t>(qm::nearest(x)) * 256;
    if (v < INT32_MIN || v > INT32_MAX) throw qm::RangeError("A weight or output is too large to be drawn.");
    return static_cast<qm::Color>(v);
}
} // namespace

void CNeuronet::Draw(qm::Canvas& canvas) {
    if (Mode != 'P' || LayerCount < 1) return;
    if (LayerCount > 1 && !Matrix) throw qm::Error("The network has no weights to draw.");
    std::int32_t dy = qm::nearest(350.0 / LayerCount);
    for (std::int32_t i = 0; i < LayerCount; ++i) {
        const CNeuronlayer& layer = Layers[static_cast<std::size_t>(i)];
        for (std::int32_t j = 0; j < layer.Count; ++j) {
            std::int32_t x = j * layer.Spacing, y = i * dy;
            if (i < LayerCount - 1) {
                const CNeuronlayer& next = Layers[static_cast<std::size_t>(i + 1)];
                for (std::int32_t k = 1; k < next.Count; ++k) {
                    double w = Matrix->GetWeight(i, j, k);
                    canvas.setPenColor(w > 0 ? shifted(w * 256) : qm::nearest(-w * 256));
                    canvas.moveTo(x + 10, y + 10);
                    canvas.lineTo(k * next.Spacing + 10, (i + 1) * dy + 10);
                }
            }
            if (!(i == LayerCount - 1 && j == 0)) {
                canvas.setPenColor(qm::clBlue);
                canvas.setBrushColor(shifted(layer.Neurons[static_cast<std::size_t>(j)].GetOutput() * 255));
                canvas.ellipse(x, y, x + 20, y + 20);
                canvas.setBrushColor(qm::clWhite);
            }
        }
    }
}
