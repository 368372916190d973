#include "neuronet.h"

#include "platform/errors.h"
#include "platform/numeric.h"
#include "platform/random.h"

#include <string>

CNeuronet::CNeuronet(std::int32_t layerCount, std::span<const std::int32_t> sizes, char mode) {
    if (layerCount < 0) throw qm::RangeError("A network cannot have a negative number of layers.");
    if (sizes.size() < static_cast<std::size_t>(layerCount))
        throw qm::RangeError("A network of " + std::to_string(layerCount) + " layers needs as many layer sizes.");
    LayerCount = layerCount;
    Error = 0;
    Layers.reserve(static_cast<std::size_t>(layerCount));
    for (std::int32_t i = 0; i < layerCount; ++i) Layers.emplace_back(sizes[static_cast<std::size_t>(i)]);
    Stopped = false;
    Eta = 0.2;
    Momentum = 0;
    Mode = mode;
    HistoryPos = 0;
    HistoryMax = 0.05;
}

void CNeuronet::ApplyInput(std::int32_t p) {
    const CMusterPaar& pair = Patterns->GetPair(p);
    CNeuronlayer& in = Layers[0];
    for (std::int32_t k = 1; k < in.Count; ++k) in.Neurons[static_cast<std::size_t>(k)].SetOutput(pair.GetInput(k - 1));
}

void CNeuronet::AddNoise(double rate) {
    CNeuronlayer& in = Layers[0];
    std::int32_t m = qm::nearest(in.Count * rate);
    std::int32_t n = qm::randomInt(m);
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t q = 1 + qm::randomInt(in.Count - 1);
        in.Neurons[static_cast<std::size_t>(q)].SetOutput(1);
    }
}

void CNeuronet::Propagate() {
    for (std::int32_t i = 1; i < LayerCount; ++i) {
        CNeuronlayer& prev = Layers[static_cast<std::size_t>(i - 1)];
        CNeuronlayer& cur = Layers[static_cast<std::size_t>(i)];
        for (std::int32_t j = 1; j < cur.Count; ++j) {
            double s = 0;
            for (std::int32_t k = 0; k < prev.Count; ++k)
                s = s + prev.Neurons[static_cast<std::size_t>(k)].GetOutput() * Matrix->GetWeight(i - 1, k, j);
            CNeuron& n = cur.Neurons[static_cast<std::size_t>(j)];
            n.NetInput = s;
            n.Activate();
        }
    }
}

void CNeuronet::ComputeOutputDeltas(std::int32_t p) {
    const CMusterPaar& pair = Patterns->GetPair(p);
    CNeuronlayer& out = Layers[static_cast<std::size_t>(LayerCount - 1)];
    for (std::int32_t j = 1; j < out.Count; ++j) {
        CNeuron& n = out.Neurons[static_cast<std::size_t>(j)];
        double t = pair.GetTarget(j - 1), o = n.GetOutput();
        n.Delta = ((t - o) * o) * (1 - o);
    }
}

void CNeuronet::ComputeDeltas(std::int32_t p) {
    std::int32_t L = LayerCount - 1;
    for (std::int32_t i = L; i >= 1; --i) {
        if (i == L) {
            ComputeOutputDeltas(p);
            continue;
        }
        CNeuronlayer& cur = Layers[static_cast<std::size_t>(i)];
        CNeuronlayer& next = Layers[static_cast<std::size_t>(i + 1)];
        for (std::int32_t j = 1; j < cur.Count; ++j) {
            double s = 0;
            for (std::int32_t k = 1; k < next.Count; ++k)
                s = s + Matrix->GetWeight(i, j, k) * next.Neurons[static_cast<std::size_t>(k)].Delta;
            CNeuron& n = cur.Neurons[static_cast<std::size_t>(j)];
            double o = n.GetOutput();
            n.Delta = (o * s) * (1 - o);
        }
    }
}

void CNeuronet::UpdateWeights(std::int32_t p) {
    ComputeDeltas(p);
    for (std::int32_t i = 0; i + 1 < LayerCount; ++i) {
        CNeuronlayer& cur = Layers[static_cast<std::size_t>(i)];
        CNeuronlayer& next = Layers[static_cast<std::size_t>(i + 1)];
        for (std::int32_t j = 0; j < cur.Count; ++j)
            for (std::int32_t k = 1; k < next.Count; ++k) {
                double c = Matrix->GetLastChange(i, j, k) * Momentum +
                           (Eta * cur.Neurons[static_cast<std::size_t>(j)].GetOutput()) *
                               next.Neurons[static_cast<std::size_t>(k)].Delta;
                Matrix->SetChange(i, j, k, c);
                Matrix->SetLastChange(i, j, k, c);
            }
    }
}

void CNeuronet::LearnStep(std::int32_t p) {
    ApplyInput(p);
    Propagate();
    UpdateWeights(p);
    Matrix->ApplyChanges();
}

double CNeuronet::ComputeError(double rate) {
    double sum = 0;
    std::int32_t N = Patterns->Count;
    CNeuronlayer& out = Layers[static_cast<std::size_t>(LayerCount - 1)];
    for (std::int32_t p = 0; p < N; ++p) {
        ApplyInput(p);
        AddNoise(rate);
        Propagate();
        ComputeOutputDeltas(p);
        for (std::int32_t j = 0; j < out.Count; ++j) {
            double d = out.Neurons[static_cast<std::size_t>(j)].Delta;
            sum = d * d + sum;
        }
    }
    Error = 0.5 * sum;
    return Error;
}

void CNeuronet::ClearHistory() { History.fill(0); }
