#include "diagram.h"

#include "neuronet.h"

#include "platform/errors.h"
#include "platform/numeric.h"

#include <algorithm>
#include <cstdio>
#include <string>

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
    qm::Diagram(*this).drawQuick(canvas);
}

void CNeuronet::DrawPlain(qm::Canvas& canvas) {
    if (Mode != 'P' || LayerCount < 1) return;
    if (LayerCount > 1 && !Matrix) throw qm::Error("The network has no weights to draw.");
    qm::Diagram(*this).drawEvery(canvas);
}

std::string CNeuronet::UndrawableItem() const {
    if (Mode != 'P' || LayerCount < 1 || (LayerCount > 1 && !Matrix)) return {};
    return qm::Diagram(*this).undrawableItem();
}

namespace qm {

Diagram::Stop Diagram::firstUndrawable() const {
    const std::int32_t layerCount = net_.LayerCount;
    const std::vector<CNeuronlayer>& layers = net_.Layers;
    const Cwmatrix* matrix = net_.Matrix.get();
    // The first weight or output too large to draw, in the plain order (k 0: the circle).
    for (std::int32_t i = 0; i < layerCount; ++i) {
        const CNeuronlayer& layer = layers[static_cast<std::size_t>(i)];
        for (std::int32_t j = 0; j < layer.Count; ++j) {
            Stop stop{i, j, 0};
            try {
                if (i < layerCount - 1) {
                    for (std::int32_t k = 1; k < layers[static_cast<std::size_t>(i + 1)].Count; ++k) {
                        stop = {i, j, k};
                        double w = matrix->GetWeight(i, j, k);
                        w > 0 ? shifted(w * 256) : qm::nearest(-w * 256);
                    }
                }
                stop = {i, j, 0};
                if (!(i == layerCount - 1 && j == 0))
                    shifted(layer.Neurons[static_cast<std::size_t>(j)].GetOutput() * 255);
            } catch (const qm::Error&) {
                return stop;
            }
        }
    }
    return {layerCount, 0, 0};
}

void Diagram::drawQuick(Canvas& canvas) const {
    // The drawing raises at the first item too large, with the picture exactly as the plain
    // order leaves it.
    const Stop stop = firstUndrawable();
    drawItems(canvas, &stop);
}

std::string Diagram::undrawableItem() const {
    const Stop s = firstUndrawable();
    if (s.i == net_.LayerCount) return {};
    char value[32];
    auto neuron = [](std::int32_t j, std::int32_t layer) {
        return (j == 0 ? std::string("the bias") : "neuron " + std::to_string(j)) + " of layer " +
               std::to_string(layer);
    };
    if (s.k >= 1) {
        std::snprintf(value, sizeof value, "%g", net_.Matrix->GetWeight(s.i, s.j, s.k));
        return "the weight from " + neuron(s.j, s.i + 1) + " to neuron " + std::to_string(s.k) + " of layer " +
               std::to_string(s.i + 2) + " = " + value;
    }
    std::snprintf(value, sizeof value, "%g",
                  net_.Layers[static_cast<std::size_t>(s.i)].Neurons[static_cast<std::size_t>(s.j)].GetOutput());
    return "the output of " + neuron(s.j, s.i + 1) + " = " + value;
}

std::pair<std::int32_t, std::int32_t> Diagram::extent() const {
    // Circles are 20 wide from their neuron's place; lines join circle centres.
    std::int32_t width = 0;
    for (const CNeuronlayer& layer : net_.Layers)
        width = std::max(width, std::max(layer.Count - 1, 0) * layer.Spacing + 21);
    const std::int32_t dy = qm::nearest(350.0 / std::max(net_.LayerCount, 1));
    return {width, std::max(net_.LayerCount - 1, 0) * dy + 21};
}

// With a spacing of 0 (over 1200 neurons) every neuron of a layer, and every line from one
// neuron into such a layer, lies on the same pixels, and with opaque colours the last one drawn
// is all that shows; so drawing only the last gives the same picture, where drawing all of them
// would keep the window busy for seconds. Up to a stop, the last before it is what shows.
void Diagram::drawItems(Canvas& canvas, const Stop* stop) const {
    const std::int32_t layerCount = net_.LayerCount;
    const std::vector<CNeuronlayer>& layers = net_.Layers;
    const Cwmatrix* matrix = net_.Matrix.get();
    std::int32_t dy = qm::nearest(350.0 / layerCount);
    for (std::int32_t i = 0; i < layerCount; ++i) {
        const CNeuronlayer& layer = layers[static_cast<std::size_t>(i)];
        std::int32_t firstJ = 0;
        if (stop && layer.Spacing == 0) firstJ = std::max(0, (i == stop->i ? stop->j : layer.Count) - 1);
        for (std::int32_t j = firstJ; j < layer.Count; ++j) {
            std::int32_t x = j * layer.Spacing, y = i * dy;
            if (i < layerCount - 1) {
                const CNeuronlayer& next = layers[static_cast<std::size_t>(i + 1)];
                std::int32_t firstK = 1;
                if (stop && next.Spacing == 0)
                    firstK = std::max(1, (i == stop->i && j == stop->j && stop->k >= 1 ? stop->k : next.Count) - 1);
                for (std::int32_t k = firstK; k < next.Count; ++k) {
                    double w = matrix->GetWeight(i, j, k);
                    canvas.setPenColor(w > 0 ? shifted(w * 256) : qm::nearest(-w * 256));
                    canvas.moveTo(x + 10, y + 10);
                    canvas.lineTo(k * next.Spacing + 10, (i + 1) * dy + 10);
                }
            }
            if (!(i == layerCount - 1 && j == 0)) {
                canvas.setPenColor(qm::clBlue);
                canvas.setBrushColor(shifted(layer.Neurons[static_cast<std::size_t>(j)].GetOutput() * 255));
                canvas.ellipse(x, y, x + 20, y + 20);
                canvas.setBrushColor(qm::clWhite);
            }
        }
    }
}

} // namespace qm
