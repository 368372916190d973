#include "letterfile.h"

#include "glyph.h"

#include "platform/errors.h"
#include "platform/numeric.h"
#include "platform/recordfile.h"

#include <cmath>
#include <string>

namespace {
constexpr std::int64_t kRecordsPerLetter = 1 + 4096;

std::string fileMessage(const QString& path, const std::string& problem) {
    return "File \"" + path.toStdString() + "\": " + problem;
}
} // namespace

LetterFileRead readLetterFile(const QString& path, std::int32_t outputs) {
    const std::string name = path.toStdString();
    qm::RecordReader r(path);
    if (r.recordCount() < 1) throw qm::IoError(name, "is empty; a letter file starts with its number of letters.");

    std::int32_t count = 0;
    try {
        count = qm::nearest(r.read());
    } catch (const qm::RangeError&) {
        throw qm::RangeError(fileMessage(path, "its number of letters is not a whole number that fits 32 bits."));
    }
    if (count < 1 || count > CLetterSet::Capacity)
        throw qm::RangeError(
            fileMessage(path, "it holds " + std::to_string(count) + " letters; a letter file holds 1 to 100."));
    if (r.remaining() < count * kRecordsPerLetter)
        throw qm::IoError(name, "ends before all " + std::to_string(count) + " letters were read.");

    LetterFileRead out;
    out.letters = std::make_unique<CLetterSet>(count);
    out.patterns = std::make_unique<CMusterSatz>(count, 225, outputs);
    for (std::int32_t k = 0; k < count; ++k) {
        CLetter& letter = out.letters->GetLetter(k);
        double code = r.read();
        if (!std::isfinite(code))
            throw qm::IoError(name,
                              "is damaged: the character of letter " + std::to_string(k) + " is not a finite number.");
        letter.Character = qm::nearestLowByte(code);
        // Only the window's own values (shares of ink) make sense as pixels; a NaN or an
        // infinity would poison every sum the letter takes part in.
        for (double& px : letter.Pixels) {
            px = r.read();
            if (!std::isfinite(px))
                throw qm::IoError(name,
                                  "is damaged: a pixel of letter " + std::to_string(k) + " is not a finite number.");
        }

        const glyph::Grid grid = glyph::reduceLetter(letter);
        CMusterPaar& pair = out.patterns->GetPair(k);
        for (std::size_t m = 0; m < grid.size(); ++m) {
            if (!std::isfinite(grid[m]))
                throw qm::IoError(name, "is damaged: the pixels of letter " + std::to_string(k) +
                                            " are too large to be averaged.");
            pair.Inputs[m] = grid[m];
        }
        // The code as stored: a lower-case letter selects no output.
        glyph::setTargets(pair, letter.Character, outputs);
    }
    return out;
}

void writeLetterFile(const QString& path, const CLetterSet& set) {
    qm::RecordWriter w(path);
    w.write(set.Count);
    for (std::int32_t k = 0; k < set.Count; ++k) {
        const CLetter& letter = set.GetLetter(k);
        w.write(letter.Character);
        for (std::int32_t p = 0; p < set.PixelCount; ++p) w.write(letter.GetPixel(p));
    }
    w.commit();
}
