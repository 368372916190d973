#pragma once
// An ordered set of up to 100 letters.
#include "letter.h"

#include <memory>
#include <vector>

class CLetterSet {
public:
    static constexpr std::int32_t Capacity = 100;
    // What one letter takes in a letter file, in records, and in memory, in doubles: its
    // character and its 4096 pixels.
    static constexpr std::int32_t RecordsPerLetter = 1 + 4096;

    explicit CLetterSet(std::int32_t count); // count empty letters; above 100 raises RangeError
    virtual ~CLetterSet() = default;
    CLetterSet(const CLetterSet&) = delete;
    CLetterSet& operator=(const CLetterSet&) = delete;

    // The set's own letter; only letters 0 to Count - 1 exist, any other index raises RangeError.
    CLetter& GetLetter(std::int32_t index);
    const CLetter& GetLetter(std::int32_t index) const;
    // Copies the source's pixels and character into letter index.
    void CopyLetter(std::int32_t index, const CLetter& source);
    // Appends one empty letter; does nothing when the set is full.
    void AddLetter();

    std::vector<std::unique_ptr<CLetter>> Letters; // Capacity slots, 0 to Count - 1 in use
    std::int32_t PixelCount = 4096;
    std::int32_t Count = 0;
};
