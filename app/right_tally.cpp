/*
 * Keeps one verdict per pair of the training set and passes only the undecided ones through the
 * network again. count fills the gaps and adds up the verdicts; forget and forgetAll open gaps,
 * and stale tells their number without running anything.
 */
#include "right_tally.h"

#include <algorithm>

void RightTally::forget(std::int32_t p) {
    if (p >= 0 && static_cast<std::size_t>(p) < right_.size()) right_[static_cast<std::size_t>(p)] = -1;
}

std::int32_t RightTally::stale(const CNeuronet& net) const {
    if (!net.Patterns) return 0;
    const std::int32_t n = net.Patterns->Count;
    if (!holds(net)) return n;
    const auto known = std::min(right_.size(), static_cast<std::size_t>(std::max(n, 0)));
    // With verdicts 1, -1, 0 and five pairs, three are known, so 5 - 3 + 1 = 3 are stale.
    return n - static_cast<std::int32_t>(known) +
           static_cast<std::int32_t>(
               std::count(right_.begin(), right_.begin() + static_cast<std::ptrdiff_t>(known), -1));
}

RightCount RightTally::count(CNeuronet& net) {
    if (!net.Patterns || !net.Matrix || net.LayerCount < 1) {
        right_.clear();
        return {};
    }
    if (!holds(net)) {
        right_.clear();
        net_ = &net;
        set_ = net.Patterns.get();
    }
    const CMusterSatz& set = *net.Patterns;
    right_.resize(static_cast<std::size_t>(std::max(set.Count, 0)), -1);
    std::vector<std::int32_t> todo;
    for (std::size_t p = 0; p < right_.size(); ++p)
        if (right_[p] < 0) todo.push_back(static_cast<std::int32_t>(p));
    if (!todo.empty()) {
        // If this raises, the pairs are still marked -1 and the next count tries them again.
        const std::vector<bool> r = RightPairs(net, set, todo);
        for (std::size_t i = 0; i < todo.size(); ++i) right_[static_cast<std::size_t>(todo[i])] = r[i] ? 1 : 0;
    }
    RightCount c;
    c.total = set.Count;
    c.right = static_cast<std::int32_t>(std::count(right_.begin(), right_.end(), 1));
    return c;
}
