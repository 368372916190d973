#pragma once
// An ordered set of up to 1000 pattern pairs of one shape.
#include "muster.h"

#include <memory>
#include <vector>

class CMusterSatz {
public:
    static constexpr std::int32_t Capacity = 1000;

    // count zero pairs of the given shape; a count above 1000 raises RangeError.
    CMusterSatz(std::int32_t count, std::int32_t inputCount, std::int32_t targetCount);
    virtual ~CMusterSatz() = default;
    CMusterSatz(const CMusterSatz&) = delete;
    CMusterSatz& operator=(const CMusterSatz&) = delete;

    // The set's own pair, changed in place through the reference. Only pairs 0 to Count - 1
    // exist; any other index raises RangeError.
    CMusterPaar& GetPair(std::int32_t index);
    const CMusterPaar& GetPair(std::int32_t index) const;
    // Copies the source's values into pair index, with the set's own counts.
    void CopyPair(std::int32_t index, const CMusterPaar& source);
    // Appends one zero pair; does nothing when the set is full.
    void AddPair();

    std::vector<std::unique_ptr<CMusterPaar>> Pairs; // Capacity slots, 0 to Count - 1 in use
    std::int32_t InputCount = 0;
    std::int32_t TargetCount = 0;
    std::int32_t Count = 0;
};
