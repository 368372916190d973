// Preparation of a drawn letter, recognition (preparation plus a forward pass of the OCR
// network) and reading a full letter file.
#include "bench/letter_files.h"
#include "engine/netfile.h"
#include "ocr/glyph.h"
#include "ocr/letterfile.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A small "A" in the upper left of the pad: the peak and its bar.
qm::Canvas drawnLetter() {
    qm::Canvas pad = peakPad();
    pad.moveTo(11, 26);
    pad.lineTo(25, 26);
    return pad;
}

void BM_Prepare(benchmark::State& state) {
    const qm::Canvas pad = drawnLetter();
    qm::Canvas prepared(64, 64, qm::clBlack), gridPicture(75, 75, qm::clBlack);
    for (auto _ : state) {
        glyph::Grid g = glyph::prepare(pad, prepared);
        glyph::drawGrid(gridPicture, g);
        benchmark::DoNotOptimize(g);
    }
}
BENCHMARK(BM_Prepare)->Unit(benchmark::kMicrosecond);

void BM_Recognise(benchmark::State& state) {
    const qm::Canvas pad = drawnLetter();
    qm::Canvas prepared(64, 64, qm::clBlack), gridPicture(75, 75, qm::clBlack);
    auto net = makeNetwork(std::vector<std::int32_t>{225, 20, 26}, 'O');
    CNeuronlayer& in = net->Layers[0];
    const CNeuronlayer& out = net->Layers[2];
    for (auto _ : state) {
        glyph::Grid g = glyph::prepare(pad, prepared);
        glyph::drawGrid(gridPicture, g);
        for (std::size_t m = 0; m < g.size(); ++m) in.Neurons[m + 1].SetOutput(g[m]);
        net->Propagate();
        benchmark::DoNotOptimize(out.Neurons[1].GetOutput());
    }
}
BENCHMARK(BM_Recognise)->Unit(benchmark::kMicrosecond);

void BM_ReadLetterFile100(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("hundred.ocr");
    writeHundredLetters(path, drawnLetter());
    for (auto _ : state) {
        LetterFileRead r = readLetterFile(path);
        benchmark::DoNotOptimize(r.patterns->GetPair(99).GetInput(112));
    }
}
BENCHMARK(BM_ReadLetterFile100)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
