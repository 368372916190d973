#pragma once
// The learning curve drawn on a canvas: error on a logarithmic left axis, right counts on a
// linear right axis, steps along the bottom, the target error as a red line.
#include "platform/canvas.h"

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace qm {

struct CurvePlot {
    using Series = std::vector<std::pair<std::int64_t, double>>; // (step, value)
    int width = 800, height = 480;
    Series error;                        // black, the left axis
    Series right;                        // green, the right axis from 0 to `of`
    Series testError;                    // blue, the left axis
    Series testRight;                    // light green, the right axis
    std::vector<std::int64_t> runStarts; // a grey mark at each
    double of = 0;                       // the right axis's top
    int lineWidth = 2;                   // of the curves; 1 draws thousands of points at once
    double target = 0;                   // no line unless finite and above 0
    QString title;
    QString rightLabel; // above the right axis
};

// Draws the whole picture, white behind it, on a canvas of the plot's size.
void drawCurvePlot(Canvas& c, const CurvePlot& plot);

} // namespace qm
