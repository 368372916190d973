/*
 * Turns a letter file into letters and the training patterns derived from them, and writes letters
 * back. Reading settles the count and the remaining length first, then takes each letter in file
 * order: code, pixels, window averages, targets. The file holds no averages or targets, so they
 * are recomputed on each load.
 */
#include "letterfile.h"

#include "glyph.h"

#include "platform/errors.h"
#include "platform/numeric.h"
#include "platform/recordfile.h"

#include <cmath>
#include <string>

LetterFileRead readLetterFile(const QString& path, std::int32_t outputs, LetterPixels pixels) {
    qm::RecordReader r(path, "Quillmark letter file");
    if (r.recordCount() < 1) r.failNotOfKind("it is empty (a letter file starts with its number of letters).");

    const std::int32_t count = r.readWhole("its number of letters");
    if (count < 1 || count > CLetterSet::Capacity)
        throw qm::RangeError(
            r.notOfKind("it holds " + std::to_string(count) + " letters; a letter file holds 1 to 100."));
    // A letter takes 4097 records, so a count of 2 needs 8194 after the first record. Testing this
    // here means a short file is refused before the sets are allocated.
    if (r.remaining() < static_cast<std::int64_t>(count) * CLetterSet::RecordsPerLetter)
        r.failDamaged("it ends before all " + std::to_string(count) + " letters were read.");

    LetterFileRead out;
    if (pixels == LetterPixels::Keep) out.letters = std::make_unique<CLetterSet>(count);
    out.patterns = std::make_unique<CMusterSatz>(count, 225, outputs);
    CLetter scratch;
    for (std::int32_t k = 0; k < count; ++k) {
        // The code and the pixels are overwritten in each round, so the shared scratch letter
        // carries nothing over from the letter before.
        CLetter& letter = out.letters ? out.letters->GetLetter(k) : scratch;
        double code = r.read();
        if (!std::isfinite(code))
            r.failDamaged("the character of letter " + std::to_string(k) + " is not a finite number.");
        letter.Character = qm::nearestLowByte(code);
        // Only the window's own values (shares of ink) make sense as pixels; a NaN or an
        // infinity would poison every sum the letter takes part in.
        r.read(letter.Pixels);
        for (double px : letter.Pixels)
            if (!std::isfinite(px))
                r.failDamaged("a pixel of letter " + std::to_string(k) + " is not a finite number.");

        const glyph::Grid grid = glyph::reduceLetter(letter);
        CMusterPaar& pair = out.patterns->GetPair(k);
        for (std::size_t m = 0; m < grid.size(); ++m) {
            // Finite pixels can still overflow when summed: two values of 1e308 in one window
            // already give infinity, which dividing by 36 does not undo.
            if (!std::isfinite(grid[m]))
                r.failDamaged("the pixels of letter " + std::to_string(k) + " are too large to be averaged.");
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
