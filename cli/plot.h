#pragma once
// The learning curve as a PNG picture, drawn by the helper program quillmark-plot.
#include "training.h"

#include <string>
#include <vector>

namespace cli {

// Error (black, left axis, logarithmic) and right count (green, right axis, 0 to `of`) over the
// steps, the target error as a red line; the bytes of a PNG picture of 800 x 480 pixels. `name`
// is the picture's file, for messages.
// With test counts, those too (light green), the right axis then going up to the larger total.
std::string drawCurvePlot(const std::string& name, const std::vector<CurvePoint>& curve, std::int32_t of, double target,
                          const std::vector<TestPoint>& tests = {}, std::int32_t testOf = 0);

struct HeatData;
// The heat map of `report --plot`: the bytes of a PNG picture of 800 x 480 pixels.
std::string drawHeatPicture(const std::string& name, const HeatData& heat);

} // namespace cli
