#pragma once
// The pattern file: records N, I, T, then per pair its I inputs and T targets.
#include "mustersatz.h"

#include <QString>

#include <memory>

struct PatternFileHeader {
    std::int32_t count = 0, inputs = 0, targets = 0;
};

struct PatternFileRead {
    PatternFileHeader header;
    // The complete set when the header's shape is (inputs, targets) and its count is 1 to
    // 1000; empty otherwise (a mismatch: nothing after the header is read).
    std::unique_ptr<CMusterSatz> set;
};

// Reads and checks the whole file before anything is built. Raises IoError (cannot open,
// ends early, naming the file) or RangeError (a header value that is not a 32-bit integer);
// a failure never yields a half-read set.
PatternFileRead readPatternFile(const QString& path, std::int32_t inputs, std::int32_t targets);

// Replaces the file only when every record was written.
void writePatternFile(const QString& path, const CMusterSatz& set);
