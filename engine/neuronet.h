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
#include <vector>

class CNeuronet {
public:
    // sizes[i] ordinary neurons in layer i. Fewer sizes than layers, or a negative size,
    // raise RangeError and no network results. Matrix, Patterns and LetterSet stay empty.
    CNeuronet(std::int32_t layerCount, std::span<const std::int32_t> sizes, char mode);
    virtual ~CNeuronet() = default;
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
    // with the same bits as that sequence.
    void LearnStep(std::int32_t p);

    // --- runs and chart ---
    void ClearImage(qm::ImageModel& image);
    void DrawErrorChart(qm::ImageModel& image, double targetError);
    void Learn(qm::MessagePump& application, std::int32_t steps, double targetError, double noiseRate,
               qm::CaptionPort& label, qm::ImageModel& image);
    void LearnToError(qm::MessagePump& application, qm::CaptionPort& label, double targetError,
                      double noiseRate, qm::ImageModel& image);

    // --- diagram ---
    void Draw(qm::Canvas& canvas);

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
};
