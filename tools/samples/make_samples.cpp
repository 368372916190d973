// Writes the sample files into a folder: the XOR and 8-3-8 encoder pattern sets, a trained
// XOR network, two letter files of A to Z and a network trained on both. Prints how well
// the trained networks do; fails when they do not do what the samples promise.
#include "letterforms.h"
#include "samplesets.h"

#include "engine/netfile.h"
#include "ocr/letterfile.h"
#include "patterns/patternfile.h"
#include "platform/errors.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

void usage() {
    std::fprintf(stderr, "usage: make_samples [--hidden N] [--steps N] [--eta X] [--momentum X] [--seed N] FOLDER\n"
                         "       make_samples --letters-only FOLDER\n"
                         "       make_samples --sheet PICTURE.png [SEED...]\n");
    // Ends the program with status 2, so no caller goes on after a wrong command line.
    std::exit(2);
}

// The first seed from `seed` on whose training answers every XOR pair within 0.1.
std::unique_ptr<CNeuronet> trainXor(std::uint64_t seed) {
    // At most 100 seeds are tried, and each try trains a fresh network, so nothing carries over
    // from a failed seed.
    for (std::uint64_t s = seed; s < seed + 100; ++s) {
        samples::Training t{{2, 2, 1}, 0.5, 0.9, 4000, s};
        auto net = samples::train(t, 'P', samples::xorPatterns());
        bool all = true;
        // Once one pair fails, the && skips the remaining ones. For target 1 an output of 0.93
        // passes and 0.88 does not.
        for (std::int32_t p = 0; p < 4; ++p) all = all && samples::answers(*net, p, 0.1);
        if (all) {
            std::printf("xor: seed %llu answers all four pairs within 0.1\n", static_cast<unsigned long long>(s));
            return net;
        }
    }
    throw qm::Error("No XOR training from the seeds tried answers all four pairs.");
}

// Character minus 64 turns "A" (65) into 1 and "Z" (90) into 26, the numbering recognise uses. Its
// 0 for no winner equals none of these, so such a letter counts as wrong.
int countRecognised(CNeuronet& net, const CLetterSet& set) {
    int right = 0;
    for (std::int32_t i = 0; i < set.Count; ++i)
        right += samples::recognise(net, set.GetLetter(i)) == set.GetLetter(i).Character - 64;
    return right;
}

// The pads of the shipped drawings (or of the sets with the given seeds), one set of A to Z
// in each row, to look at them.
int writeSheet(const char* file, std::vector<std::uint64_t> seeds) {
    // Without seeds each shipped set of 52 drawings gives two rows, starting at drawings 0 and 26,
    // so the sheet has four. A given seed gives one row, from drawing 0.
    std::vector<std::pair<std::uint64_t, int>> rows; // set seed, first drawing
    if (seeds.empty())
        for (std::uint64_t s : samples::kLetterFileSeeds)
            for (int first = 0; first < samples::kLettersPerFile; first += 26) rows.emplace_back(s, first);
    for (std::uint64_t s : seeds) rows.emplace_back(s, 0);
    // A 64-pixel pad with one pixel of grey on each side. The + 1 offsets below depend on this,
    // and neighbouring pads end up two pixels apart.
    const int cell = 66;
    QImage sheet(26 * cell, static_cast<int>(rows.size()) * cell, QImage::Format_RGB32);
    sheet.fill(Qt::darkGray);
    QPainter p(&sheet);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int i = 0; i < 26; ++i) {
            const qm::Canvas pad = samples::drawPad(samples::drawing(rows[r].first, rows[r].second + i));
            p.drawImage(i * cell + 1, static_cast<int>(r) * cell + 1, pad.image());
        }
    // The painter must let go of the sheet before it is scaled and saved.
    p.end();
    // The result is the exit status of the program: 0 when the picture was saved, 1 when not.
    return sheet.scaled(sheet.size() * 2).save(QString::fromLocal8Bit(file)) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // The 225 inputs and 26 outputs must match the pairs letterPatterns builds. Only the hidden
    // size in the middle can be changed by an option.
    samples::Training ocr{{225, 20, 26}, 0.5, 0.5, 200000, 1};
    // Recognised only as the first argument, because everything after the picture name is read as
    // a seed.
    if (argc >= 3 && !std::strcmp(argv[1], "--sheet")) {
        std::vector<std::uint64_t> seeds;
        for (int i = 3; i < argc; ++i) seeds.push_back(std::strtoull(argv[i], nullptr, 10));
        return writeSheet(argv[2], seeds);
    }
    bool lettersOnly = false;
    const char* folder = nullptr;
    for (int i = 1; i < argc; ++i) {
        // Moves i on to the option's value, so the loop does not take that value for an option or
        // the folder. At the end of the line usage exits, so the nullptr is never handed to a
        // conversion.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : (usage(), nullptr); };
        if (!std::strcmp(argv[i], "--hidden"))
            ocr.sizes[1] = std::atoi(value());
        else if (!std::strcmp(argv[i], "--steps"))
            ocr.steps = std::atoll(value());
        else if (!std::strcmp(argv[i], "--eta"))
            ocr.eta = std::atof(value());
        else if (!std::strcmp(argv[i], "--momentum"))
            ocr.momentum = std::atof(value());
        else if (!std::strcmp(argv[i], "--seed"))
            ocr.seed = std::strtoull(value(), nullptr, 10);
        else if (!std::strcmp(argv[i], "--letters-only"))
            lettersOnly = true;
        else if (argv[i][0] == '-' || folder)
            usage();
        else
            folder = argv[i];
    }
    // atoi gives 0 for text that is no number, so "--hidden abc" is turned away here as well.
    if (!folder || ocr.sizes[1] < 1 || ocr.steps < 0) usage();

    try {
        const QDir dir(QString::fromLocal8Bit(folder));
        if (!dir.exists() && !QDir().mkpath(dir.path()))
            throw qm::IoError(dir.path().toStdString(), "the folder cannot be created");
        auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };

        // Kept for the whole run: the sets are written first, then trained on, then used to count
        // the recognised letters.
        std::unique_ptr<CLetterSet> files[2];
        for (int f = 0; f < 2; ++f)
            files[f] = samples::letterSet(samples::kLetterFileSeeds[f], samples::kLettersPerFile);
        writeLetterFile(path("alphabet-1.ocr"), *files[0]);
        writeLetterFile(path("alphabet-2.ocr"), *files[1]);
        writePatternFile(path("xor.pat"), *samples::xorPatterns());
        writePatternFile(path("encoder-8-3-8.pat"), *samples::encoderPatterns());
        // The letter and pattern files are written by now; only the slow training is left out.
        if (lettersOnly) return 0;

        // When no seed works trainXor throws, and the run ends in the handler below before the
        // alphabet training starts. The files written so far stay.
        writeNetFile(path("xor-trained.net"), *trainXor(1));

        // As for XOR, the first seed whose training recognises every letter it learnt; the other
        // drawings play no part in the choice.
        const int ownCount = 2 * samples::kLettersPerFile;
        std::unique_ptr<CNeuronet> net;
        int own = 0;
        // The seed is raised after every try, the successful one included. If seed 1 succeeds at
        // once, the loop ends with 2.
        for (int tries = 0; tries < 20 && own != ownCount; ++tries, ++ocr.seed) {
            net = samples::train(ocr, 'O', samples::letterPatterns({files[0].get(), files[1].get()}));
            own = countRecognised(*net, *files[0]) + countRecognised(*net, *files[1]);
        }
        // Back to the seed that trained net, or to the last one tried after 20 failures, so that
        // the line printed below names the right one.
        --ocr.seed;
        int second = 0, secondCount = 0;
        // Seeds 101 to 120 with 26 drawings each give 520 letters, none from the sets trained on,
        // whose seeds are 1 and 2.
        for (int k = 0; k < samples::kSecondSetCount; ++k) {
            auto set = samples::letterSet(samples::kSecondSetFirstSeed + static_cast<std::uint64_t>(k), 26);
            second += countRecognised(*net, *set);
            secondCount += set->Count;
        }
        std::printf("alphabet: 225-%d-26, eta %g, momentum %g, %lld steps from seed %llu\n", ocr.sizes[1], ocr.eta,
                    ocr.momentum, static_cast<long long>(ocr.steps), static_cast<unsigned long long>(ocr.seed));
        std::printf("alphabet: recognises %d of %d own letters, %d of %d other drawings (%.1f %%)\n", own, ownCount,
                    second, secondCount, 100.0 * second / secondCount);
        // Checked after the counts are printed, so a failed run still shows how close it came, and
        // before writing, so a network that misses a letter is not saved.
        if (own != ownCount) {
            std::fprintf(stderr, "make_samples: no training from the seeds tried recognises every letter it learnt\n");
            return 1;
        }
        writeNetFile(path("alphabet-trained.net"), *net);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_samples: %s\n", e.what());
        return 1;
    }
    return 0;
}
