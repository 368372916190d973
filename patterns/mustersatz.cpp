/*
 * Manages pattern pairs in 1000 slots, of which the first Count own a pair. The set's own
 * InputCount and TargetCount shape the pairs it creates and decide how much CopyPair copies.
 */
#include "mustersatz.h"

#include "platform/errors.h"

#include <string>

CMusterSatz::CMusterSatz(std::int32_t count, std::int32_t inputCount, std::int32_t targetCount)
    : Pairs(Capacity), InputCount(inputCount), TargetCount(targetCount) {
    if (count > Capacity)
        throw qm::RangeError("A pattern set holds at most 1000 pairs, not " + std::to_string(count) + ".");
    for (std::int32_t i = 0; i < count; ++i)
        Pairs[static_cast<std::size_t>(i)] = std::make_unique<CMusterPaar>(inputCount, targetCount);
    Count = count < 0 ? 0 : count;
}

const CMusterPaar& CMusterSatz::GetPair(std::int32_t index) const {
    if (index < 0 || index >= Count)
        throw qm::RangeError("Pattern " + std::to_string(index) + " does not exist (the set has " +
                             std::to_string(Count) + " patterns).");
    return *Pairs[static_cast<std::size_t>(index)];
}

CMusterPaar& CMusterSatz::GetPair(std::int32_t index) {
    return const_cast<CMusterPaar&>(static_cast<const CMusterSatz*>(this)->GetPair(index));
}

void CMusterSatz::CopyPair(std::int32_t index, const CMusterPaar& source) {
    CMusterPaar& p = GetPair(index);
    // A source with fewer values than the set's counts raises RangeError midway and leaves the
    // values copied so far in place; extra source values are ignored.
    for (std::int32_t j = 0; j < InputCount; ++j) p.SetInput(j, source.GetInput(j));
    for (std::int32_t j = 0; j < TargetCount; ++j) p.SetTarget(j, source.GetTarget(j));
}

void CMusterSatz::AddPair() {
    if (Count >= Capacity) return;
    Pairs[static_cast<std::size_t>(Count)] = std::make_unique<CMusterPaar>(InputCount, TargetCount);
    // Raised only after the allocation succeeded, so a failed one leaves Count off the empty slot.
    ++Count;
}
