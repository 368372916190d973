#pragma once
// A heat map as `report --plot` hands it to the helper quillmark-plot on standard input: one
// item per line, every value as the bits of its double, so it arrives exactly.
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct HeatData {
    std::string title, xName, yName;
    std::vector<std::string> xLabels, yLabels; // no line breaks
    std::vector<double> cells;                 // row by row from the bottom; NaN where none
    double top = 1;                            // the value of full colour
};

std::string heatLines(const HeatData& heat);
// Raises std::runtime_error for text that heatLines did not write.
HeatData parseHeatLines(std::string_view text);

} // namespace cli
