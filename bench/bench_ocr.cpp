// Preparation of a drawn letter, recognition (preparation plus a forward pass of the OCR
// network) and reading a full letter file.
#include "engine/netfile.h"
#include "ocr/glyph.h"
#include "ocr/letterfile.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A small "A" in the upper left of the pad, so the box is squared and the zoom enlarges.
qm::Canvas drawnLetter() {
    qm::Canvas pad(64, 64, qm::clBlack);
    pad.setPenColor(qm::clRed);
    pad.setPenWidth(6);
    pad.moveTo(6, 40);
    pad.lineTo(18, 6);
    pad.lineTo(30, 40);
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
    {
        CLetterSet set(100);
        qm::Canvas prepared(64, 64, qm::clBlack);
        glyph::prepare(drawnLetter(), prepared);
        for (std::int32_t k = 0; k < set.Count; ++k) {
            CLetter& l = set.GetLetter(k);
            l.Character = static_cast<std::uint8_t>('A' + k % 26);
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) l.SetPixel(y * 64 + x, prepared.pixel(x, y) == qm::clRed ? 1.0 : 0.0);
        }
        writeLetterFile(path, set);
    }
    for (auto _ : state) {
        LetterFileRead r = readLetterFile(path);
        benchmark::DoNotOptimize(r.patterns->GetPair(99).GetInput(112));
    }
}
BENCHMARK(BM_ReadLetterFile100)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
