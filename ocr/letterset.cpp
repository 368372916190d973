/*
 * Keeps a table of 100 slots in which the first Count own a letter and the rest are null. The
 * constructor and AddLetter fill slots in order, and GetLetter tests against Count, so Count and
 * the filled slots must change together.
 */
#include "letterset.h"

#include "platform/errors.h"

#include <string>

CLetterSet::CLetterSet(std::int32_t count) : Letters(Capacity) {
    if (count > Capacity)
        throw qm::RangeError("A letter set holds at most 100 letters, not " + std::to_string(count) + ".");
    for (std::int32_t i = 0; i < count; ++i) Letters[static_cast<std::size_t>(i)] = std::make_unique<CLetter>();
    // A negative count gives an empty set: the loop above does not run.
    Count = count < 0 ? 0 : count;
}

const CLetter& CLetterSet::GetLetter(std::int32_t index) const {
    if (index < 0 || index >= Count)
        throw qm::RangeError("Letter " + std::to_string(index) + " does not exist (the set has " +
                             std::to_string(Count) + " letters).");
    return *Letters[static_cast<std::size_t>(index)];
}

CLetter& CLetterSet::GetLetter(std::int32_t index) {
    // Reuses the const overload's check; casting const away is sound because this set is not const
    // here.
    return const_cast<CLetter&>(static_cast<const CLetterSet*>(this)->GetLetter(index));
}

void CLetterSet::CopyLetter(std::int32_t index, const CLetter& source) {
    CLetter& l = GetLetter(index);
    for (std::int32_t j = 0; j < PixelCount; ++j) l.SetPixel(j, source.GetPixel(j));
    l.Character = source.Character;
}

void CLetterSet::AddLetter() {
    if (Count >= Capacity) return;
    Letters[static_cast<std::size_t>(Count)] = std::make_unique<CLetter>();
    ++Count;
}
