#pragma once
// The status line's count of the training set, kept pair by pair: an edit counts again only
// the pair it changed, one forward pass instead of one per pair of the set.
#include "engine/rightcount.h"

#include <cstdint>
#include <vector>

class RightTally {
public:
    // Every pair is counted again: the weights changed, or the set or the network was replaced.
    void forgetAll() { right_.clear(); }
    // Pair p was changed or added.
    void forget(std::int32_t p);
    // How many pairs of the network's set the next count passes through the network.
    std::int32_t stale(const CNeuronet& net) const;
    // The count of the network's whole set, passing only the stale pairs; raises as CountRight.
    RightCount count(CNeuronet& net);

private:
    bool holds(const CNeuronet& net) const { return net_ == &net && set_ == net.Patterns.get(); }

    const CNeuronet* net_ = nullptr; // the network and set the pairs below belong to
    const CMusterSatz* set_ = nullptr;
    std::vector<signed char> right_; // per pair: 1 right, 0 wrong, -1 to be counted
};
