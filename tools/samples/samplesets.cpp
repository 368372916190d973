/*
 * Builds the pattern and letter sets, trains networks on them and reads their answers back.
 * letterPatterns turns letters into pairs, which train hands over to the network for good. answers
 * then works on those stored pairs, while recognise puts a letter's grid straight into the input
 * layer and needs no pair. Both run the network forward and so overwrite its outputs.
 */
#include "samplesets.h"

#include "letterforms.h"

#include "engine/netfile.h"
#include "engine/rightcount.h"
#include "ocr/glyph.h"
#include "platform/numeric.h"
#include "platform/random.h"

namespace samples {

std::unique_ptr<CMusterSatz> xorPatterns() {
    auto set = std::make_unique<CMusterSatz>(4, 2, 1);
    for (std::int32_t p = 0; p < 4; ++p) {
        // The two bits of p are the inputs: p = 2 gives a = 1, b = 0 and target 1.
        const int a = p >> 1, b = p & 1;
        CMusterPaar& pair = set->GetPair(p);
        pair.SetInput(0, a);
        pair.SetInput(1, b);
        pair.SetTarget(0, a ^ b);
    }
    return set;
}

std::unique_ptr<CMusterSatz> encoderPatterns() {
    auto set = std::make_unique<CMusterSatz>(8, 8, 8);
    for (std::int32_t p = 0; p < 8; ++p) {
        // Only the ones are set; all other values stay as the set's constructor left them.
        set->GetPair(p).SetInput(p, 1.0);
        set->GetPair(p).SetTarget(p, 1.0);
    }
    return set;
}

std::unique_ptr<CLetterSet> letterSet(std::uint64_t setSeed, std::int32_t count) {
    auto set = std::make_unique<CLetterSet>(count);
    for (std::int32_t i = 0; i < count; ++i) set->CopyLetter(i, letterOf(setSeed, i));
    return set;
}

std::unique_ptr<CNeuronet> train(const Training& t, char mode, std::unique_ptr<CMusterSatz> patterns) {
    std::unique_ptr<CNeuronet> net = makeNetwork(t.sizes, mode);
    // The matrix seeded the generator from the clock; drawn again from the fixed seed.
    qm::randomSeed(t.seed);
    // Must follow the seeding. The pair choice below draws from the same generator, so an extra
    // draw anywhere between changes the trained network.
    net->Matrix->InitWeights();
    net->Eta = t.eta;
    net->Momentum = t.momentum;
    // Needed before the loop, which picks its pairs from net->Patterns.
    net->Patterns = std::move(patterns);
    qm::clearFloatFlags();
    for (std::int64_t i = 0; i < t.steps; ++i) net->LearnStep(qm::randomInt(net->Patterns->Count));
    net->Matrix->FinishArithmetic();
    qm::raiseFloatFlags();
    return net;
}

std::unique_ptr<CMusterSatz> letterPatterns(const std::vector<const CLetterSet*>& sets) {
    // The set gets its size when it is built, so the letters are counted first.
    std::int32_t n = 0;
    for (const CLetterSet* s : sets) n += s->Count;
    auto patterns = std::make_unique<CMusterSatz>(n, 225, 26);
    // Runs on across the sets: after a first set of 52, the second one starts at pair 52.
    std::int32_t p = 0;
    for (const CLetterSet* s : sets)
        for (std::int32_t i = 0; i < s->Count; ++i, ++p) {
            const CLetter& letter = s->GetLetter(i);
            const glyph::Grid grid = glyph::reduceLetter(letter);
            CMusterPaar& pair = patterns->GetPair(p);
            for (std::int32_t m = 0; m < 225; ++m) pair.SetInput(m, grid[static_cast<std::size_t>(m)]);
            glyph::setTargets(pair, letter.Character, 26);
        }
    return patterns;
}

bool answers(CNeuronet& net, std::int32_t p, double margin) {
    net.ApplyInput(p);
    net.Propagate();
    const CMusterPaar& pair = net.Patterns->GetPair(p);
    const CNeuronlayer& out = net.Layers.back();
    // Output neurons count from 1 here, so target 0 is compared with neuron 1. A difference equal
    // to the margin already fails.
    for (std::int32_t t = 0; t < pair.TargetCount; ++t)
        if (std::fabs(out.Neurons[static_cast<std::size_t>(t + 1)].GetOutput() - pair.GetTarget(t)) >= margin)
            return false;
    return true;
}

std::int32_t recognise(CNeuronet& net, const CLetter& letter) {
    const glyph::Grid grid = glyph::reduceLetter(letter);
    // Grid value m goes to neuron m + 1, so the input layer needs one neuron more than the grid
    // has values.
    std::vector<CNeuron>& in = net.Layers.front().Neurons;
    for (std::size_t m = 0; m < grid.size(); ++m) in[m + 1].SetOutput(grid[m]);
    net.Propagate();
    return WinnerNeuron(net.Layers.back());
}

} // namespace samples
