#include "netfile.h"
#include "stepkernels.h"

#include "platform/errors.h"
#include "platform/filenames.h"
#include "platform/memory.h"
#include "platform/numeric.h"
#include "platform/recordfile.h"
#include "platform/savefile.h"

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

namespace {

using u128 = unsigned __int128;

std::string megabytes(u128 bytes) {
    u128 mb = (bytes + (1u << 20) - 1) >> 20;
    // Beyond 64 bits the exact figure says nothing more to the reader.
    if (mb > static_cast<u128>(UINT64_MAX)) return "more than 2^64 MB";
    return std::to_string(static_cast<std::uint64_t>(mb)) + " MB";
}

// What the matrix of a network of these layer sizes allocates: the blocks its layers use and
// the room for packed copies of them.
u128 matrixBytes(std::span<const std::int32_t> sizes, std::int64_t largest) {
    if (sizes.size() > static_cast<std::size_t>(INT32_MAX) || largest + 1 > INT32_MAX)
        return static_cast<u128>(1) << 100; // past any memory
    std::vector<std::int32_t> counts(sizes.begin(), sizes.end());
    for (std::int32_t& c : counts) ++c;
    return Cwmatrix::bytesFor(static_cast<std::int32_t>(sizes.size()), static_cast<std::int32_t>(largest + 1), counts);
}

// A neuron, and the network's working rows beside it: output, error term and net input once
// for the learning step and once per pair lane for the batched error measure.
u128 layerBytes(std::int64_t count) {
    constexpr u128 perNeuron = sizeof(CNeuron) + (3 + 3 * qm::step::pairLanes) * sizeof(double);
    return (static_cast<u128>(count) + 1) * perNeuron + sizeof(CNeuronlayer);
}

// What a network holds: its matrix, its layers and its sets.
u128 heldBytes(const CNeuronet& net) {
    u128 bytes = net.Matrix ? net.Matrix->HeldBytes() : 0;
    for (const CNeuronlayer& l : net.Layers) bytes += layerBytes(l.Count);
    if (net.Patterns)
        bytes += static_cast<u128>(net.Patterns->Count) *
                 (static_cast<u128>(net.Patterns->InputCount) + static_cast<u128>(net.Patterns->TargetCount)) *
                 sizeof(double);
    if (net.LetterSet) bytes += static_cast<u128>(net.LetterSet->Count) * CLetterSet::RecordsPerLetter * sizeof(double);
    return bytes;
}

} // namespace

// Measured against the memory free now, since under overcommit a successful allocation
// proves nothing: the tables would only fail once touched, when the system kills the
// program. The network being replaced still holds its memory while the new one is built
// (its reserved room may not be in use yet), and the window keeps some for itself.
std::string tooLargeFor(std::span<const std::int32_t> sizes, const CNeuronet* replacing, std::uint64_t memory) {
    std::int64_t largest = 0;
    u128 need = 0;
    for (std::int32_t s : sizes) {
        if (s > largest) largest = s;
        need += layerBytes(s);
    }
    const u128 side = static_cast<u128>(largest) + 1;
    need += matrixBytes(sizes, largest);
    const u128 held = replacing ? heldBytes(*replacing) : 0;
    if (need + held + kWindowReserve <= memory && side <= static_cast<u128>(INT32_MAX)) return {};
    std::string why =
        "a network whose largest layer has " + std::to_string(largest) + " neurons needs " + megabytes(need);
    if (held > 0) why += " beside the " + megabytes(held) + " the current network holds";
    return why + ", but only " + megabytes(memory) + " of memory is free, " + megabytes(kWindowReserve) +
           " of which the window keeps for itself.";
}

namespace {

std::string tooLarge(std::span<const std::int32_t> sizes, const CNeuronet* replacing) {
    return tooLargeFor(sizes, replacing, qm::availableMemory());
}

void checkSizes(std::span<const std::int32_t> sizes) {
    for (std::size_t i = 0; i < sizes.size(); ++i)
        if (sizes[i] < 0)
            throw qm::RangeError("Layer " + std::to_string(i) + " cannot have " + std::to_string(sizes[i]) +
                                 " neurons.");
}

std::unique_ptr<CNeuronet> build(std::span<const std::int32_t> sizes, char mode) {
    std::int32_t largest = 0;
    for (std::int32_t s : sizes)
        if (s > largest) largest = s;
    auto net = std::make_unique<CNeuronet>(static_cast<std::int32_t>(sizes.size()), sizes, mode);
    std::vector<std::int32_t> counts;
    for (const CNeuronlayer& l : net->Layers) counts.push_back(l.Count);
    net->Matrix = std::make_unique<Cwmatrix>(net->LayerCount, largest + 1, counts);
    return net;
}

} // namespace

std::unique_ptr<CNeuronet> makeNetwork(std::span<const std::int32_t> sizes, char mode, const CNeuronet* replacing) {
    if (sizes.size() > static_cast<std::size_t>(INT32_MAX)) throw qm::RangeError("A network has too many layers.");
    checkSizes(sizes);
    std::string why = tooLarge(sizes, replacing);
    if (!why.empty()) {
        why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
        throw qm::OutOfMemoryError(why);
    }
    return build(sizes, mode);
}

std::unique_ptr<CNeuronet> readNetFile(const QString& path, const CNeuronet* replacing) {
    qm::RecordReader r(path, "Quillmark network file");
    if (r.recordCount() < 2) r.failNotOfKind("it is too short (a network file starts with a mode and a layer count).");

    const char mode = r.read() == 0.0 ? 'P' : 'O';
    const std::int32_t layers = r.readWhole("its layer count");
    if (layers < 2 || layers > 10)
        throw qm::RangeError(
            r.notOfKind("its layer count is " + std::to_string(layers) + "; a network has 2 to 10 layers."));
    if (r.remaining() < layers)
        r.failDamaged("it ends before all " + std::to_string(layers) + " layer sizes were read.");

    std::vector<std::int32_t> sizes(static_cast<std::size_t>(layers));
    for (std::int32_t i = 0; i < layers; ++i) {
        std::int32_t s = r.readWhole("the neuron count of layer " + std::to_string(i), 1.0);
        if (s < 0)
            throw qm::RangeError(
                r.notOfKind("layer " + std::to_string(i) + " has a negative size (" + std::to_string(s) + ")."));
        sizes[static_cast<std::size_t>(i)] = s;
    }

    if (std::string why = tooLarge(sizes, replacing); !why.empty())
        throw qm::OutOfMemoryError(qm::fileMessage(path, "cannot be opened: " + why));

    // (size(i) + 1) x size(i + 1) weights per pair of layers; the memory check above bounds it.
    std::int64_t needed = 0;
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i)
        needed += (static_cast<std::int64_t>(sizes[i]) + 1) * sizes[i + 1];
    if (r.remaining() < needed) r.failDamaged("it ends before all " + std::to_string(needed) + " weights were read.");

    std::vector<double> weights(static_cast<std::size_t>(needed));
    r.read(weights);
    for (std::size_t n = 0; n < weights.size(); ++n)
        if (!std::isfinite(weights[n])) r.failDamaged("weight " + std::to_string(n) + " is not a finite number.");

    // Cells the file does not cover keep the random values of the new matrix.
    auto net = build(sizes, mode);
    Cwmatrix& m = *net->Matrix;
    std::size_t n = 0;
    for (std::int32_t i = 0; i + 1 < layers; ++i)
        for (std::int32_t j = 0; j <= sizes[static_cast<std::size_t>(i)]; ++j)
            for (std::int32_t k = 1; k <= sizes[static_cast<std::size_t>(i) + 1]; ++k)
                m.SetWeight(i, j, k, weights[n++]);
    return net;
}

namespace {
void writeRecords(qm::RecordWriter& w, const CNeuronet& net) {
    const Cwmatrix& m = *net.Matrix;
    w.write(net.Mode == 'P' ? 0.0 : 1.0);
    w.write(net.LayerCount);
    for (const CNeuronlayer& l : net.Layers) w.write(l.Count);
    for (std::int32_t i = 0; i + 1 < net.LayerCount; ++i) {
        const std::int32_t from = net.Layers[static_cast<std::size_t>(i)].Count;
        const std::int32_t to = net.Layers[static_cast<std::size_t>(i) + 1].Count;
        for (std::int32_t j = 0; j < from; ++j)
            for (std::int32_t k = 1; k < to; ++k) w.write(m.GetWeight(i, j, k));
    }
    w.commit();
}
} // namespace

void writeNetFile(const QString& path, const CNeuronet& net) {
    if (!net.Matrix) throw qm::IoError(qm::pathText(path), "cannot be saved: the network has no weights.");
    qm::RecordWriter w(path);
    writeRecords(w, net);
}

void writeNetFile(qm::SafeSave& out, const CNeuronet& net) {
    if (!net.Matrix) throw qm::IoError(qm::pathText(out.path()), "cannot be saved: the network has no weights.");
    qm::RecordWriter w(out);
    writeRecords(w, net);
}
