#pragma once
// A learning curve kept for the life of a network: every chart update up to a limit, then
// thinned evenly, so that runs of millions of steps hold a few thousand points.
#include "curveplot.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qm {

// Points in step order. Up to `limit` every point added is kept; then every second one is
// dropped and from then on only every second point added is kept, and so on: the points left
// are always evenly spaced over the whole curve, and the latest one added is always there.
class ThinnedSeries {
public:
    explicit ThinnedSeries(std::size_t limit) : limit_(limit < 4 ? 4 : limit) {}
    void add(std::int64_t step, double value);
    void clear();
    const CurvePlot::Series& points() const { return points_; }
    std::size_t limit() const { return limit_; }
    // Everything it holds besides its limit, to keep and later put back (the window's undo).
    struct State {
        CurvePlot::Series points;
        std::uint64_t added = 0, stride = 1;
        bool lastKept = true;
    };
    State state() const { return {points_, added_, stride_, lastKept_}; }
    void setState(State s) {
        points_ = std::move(s.points);
        added_ = s.added;
        stride_ = s.stride;
        lastKept_ = s.lastKept;
    }

private:
    std::size_t limit_;
    CurvePlot::Series points_;
    std::uint64_t added_ = 0;  // points added since the last clear
    std::uint64_t stride_ = 1; // every stride-th point added is kept
    bool lastKept_ = true;     // false: the last point is only the latest, to be replaced
};

// What the Insight window's curve shows: the error at every chart update, the right counts
// of the training and the test set where they were counted, and where each run began.
struct CurveHistory {
    explicit CurveHistory(std::size_t limit = 4096)
        : error(limit), right(limit), testError(limit), testRight(limit), runStarts(limit / 4) {}
    void clear() {
        for (ThinnedSeries* s : {&error, &right, &testError, &testRight, &runStarts}) s->clear();
        steps = 0;
    }
    ThinnedSeries error, right, testError, testRight, runStarts;
    std::int64_t steps = 0; // learning steps since the network was made or loaded
};

} // namespace qm
