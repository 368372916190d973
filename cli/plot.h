#pragma once
// The learning curve as a PNG picture, drawn by the helper program quillmark-plot.
#include "training.h"

#include <string>
#include <vector>

namespace cli {

// Error (black, left axis, logarithmic) and right count (green, right axis, 0 to `of`) over the
// steps, the target error as a red line; a PNG picture of 800 x 480 pixels, which replaces its
// target only once complete.
void drawCurvePlot(const std::string& path, const std::vector<CurvePoint>& curve, std::int32_t of, double target);

} // namespace cli
