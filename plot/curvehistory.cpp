#include "curvehistory.h"

namespace qm {

void ThinnedSeries::add(std::int64_t step, double value) {
    const std::uint64_t i = added_++;
    if (!lastKept_) points_.pop_back();
    points_.emplace_back(step, value);
    lastKept_ = i % stride_ == 0;
    if (points_.size() - (lastKept_ ? 0 : 1) <= limit_) return;
    // Full: the kept points are those added at multiples of the stride; keeping every second
    // of them leaves the multiples of twice the stride, still evenly spaced.
    const auto latest = points_.back();
    if (!lastKept_) points_.pop_back();
    std::size_t n = 0;
    for (std::size_t k = 0; k < points_.size(); k += 2) points_[n++] = points_[k];
    points_.resize(n);
    stride_ *= 2;
    lastKept_ = i % stride_ == 0;
    if (!lastKept_) points_.push_back(latest);
}

void ThinnedSeries::clear() {
    points_.clear();
    added_ = 0;
    stride_ = 1;
    lastKept_ = true;
}

} // namespace qm
