#pragma once
// The learning curve of a run as CSV and as a picture. Both files replace their target only
// once complete.
#include "training.h"

#include <string>
#include <vector>

namespace cli {

// "step,error,right", one line per chart update.
void writeCurveCsv(const std::string& path, const std::vector<CurvePoint>& curve);

// Error (black, left axis, logarithmic) and right count (green, right axis, 0 to `of`) over the steps, the
// target error as a red line; a PNG picture of 800 x 480 pixels.
void writeCurvePlot(const std::string& path, const std::vector<CurvePoint>& curve, std::int32_t of, double target);

} // namespace cli
