#pragma once
// The letter file: record N, then per letter its character code and 4096 pixel values.
#include "letterset.h"

#include "patterns/mustersatz.h"

#include <QString>

#include <memory>

struct LetterFileRead {
    std::unique_ptr<CLetterSet> letters;
    std::unique_ptr<CMusterSatz> patterns; // N pairs of 225 inputs and 26 targets, rebuilt
};

// Reads and checks the whole file (a count of 1 to 100, enough records, finite character
// records, finite pixels whose windows average to a finite value) before building anything;
// trailing data is ignored. Raises IoError or RangeError
// naming the file and the problem; a failure never yields half-read sets.
// With LetterPixels::Drop only the patterns are kept (letters stays empty): a training needs
// no 32 KB of pixels per letter, and one letter's room serves them all.
enum class LetterPixels { Keep, Drop };
LetterFileRead readLetterFile(const QString& path, std::int32_t outputs = 26, LetterPixels pixels = LetterPixels::Keep);

// Replaces the file only when every record was written.
void writeLetterFile(const QString& path, const CLetterSet& set);
