#pragma once
// The network: layers joined by one weight matrix, its training set, the OCR letter set,
// the learning parameters, the last error and the error chart's state.
#include "neuronlayer.h"
#include "wmatrix.h"

#include "ocr/letterset.h"
#include "patterns/mustersatz.h"
#include "platform/canvas.h"
#include "platform/ports.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qm {
class ErrorMeasure;
class FastStep;
class TinyStep;
} // namespace qm

class CNeuronet {
public:
    // sizes[i] ordinary neurons in layer i. Fewer sizes than layers, or a negative size,
    // raise RangeError and no network results. Matrix, Patterns and LetterSet stay empty.
    CNeuronet(std::int32_t layerCount, std::span<const std::int32_t> sizes, char mode);
    // Releases the layers in index order, then the set, the matrix and the letter set.
    virtual ~CNeuronet();
    CNeuronet(const CNeuronet&) = delete;
    CNeuronet& operator=(const CNeuronet&) = delete;

    // --- learning arithmetic ---
    void ApplyInput(std::int32_t p);
    void AddNoise(double rate);
    void Propagate();
    void ComputeOutputDeltas(std::int32_t p);
    void ComputeDeltas(std::int32_t p);
    void UpdateWeights(std::int32_t p);
    double ComputeError(double rate);
    void ClearHistory();
    // One learning step on pair p: ApplyInput, Propagate, UpdateWeights, Matrix->ApplyChanges,
    // with the same bits as that sequence in every weight, change and neuron value. Allocates
    // nothing.
    void LearnStep(std::int32_t p);

    // --- runs and chart ---
    void ClearImage(qm::ImageModel& image);
    void DrawErrorChart(qm::ImageModel& image, double targetError);
    void Learn(qm::MessagePump& application, std::int32_t steps, double targetError, double noiseRate,
               qm::CaptionPort& label, qm::ImageModel& image);
    void LearnToError(qm::MessagePump& application, qm::CaptionPort& label, double targetError, double noiseRate,
                      qm::ImageModel& image);

    // --- diagram ---
    void Draw(qm::Canvas& canvas);
    // The same picture drawn item by item, every neuron and line in order.
    void DrawPlain(qm::Canvas& canvas);
    // The first weight or output too large to draw, as the user reads it ("the weight from
    // neuron 2 of layer 1 to neuron 1 of layer 2 = 8.4e+06"); empty when everything can be.
    std::string UndrawableItem() const;

    std::vector<CNeuronlayer> Layers;
    std::int32_t LayerCount = 0;
    std::unique_ptr<Cwmatrix> Matrix;
    std::unique_ptr<CMusterSatz> Patterns;
    std::unique_ptr<CLetterSet> LetterSet;
    double Eta = 0.2;
    double Momentum = 0;
    double Error = 0;
    char Mode = 'P';
    std::int32_t HistoryPos = 0;
    double HistoryMax = 0.05;
    std::array<double, 16> History{};
    bool Stopped = false;

private:
    // The fast paths, each a class in files of its own, walk contiguous rows without
    // per-access checks. They run only once the shapes of layers and matrix are known to fit;
    // otherwise the checked loops run and raise where the plain sequence would.
    friend class qm::TinyStep;
    // Whether layers and matrix fit the fast paths; sizes their scratch when the layers were
    // replaced.
    bool shapeFits();
    void sizeScratch();
    void propagateChecked();
    // The step and forward pass over contiguous rows (learnstep.h).
    std::unique_ptr<qm::FastStep> step_;
    // The step of tiny networks (tinystep.h).
    std::unique_ptr<qm::TinyStep> tiny_;
    // ComputeError over batches of pairs side by side (errormeasure.h).
    std::unique_ptr<qm::ErrorMeasure> errorMeasure_;
    // Tells the matrix which network stepped last; unique for the life of the program.
    const std::uint64_t id_;
};
