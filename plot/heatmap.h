#pragma once
// A heat map on a canvas: one cell per pair of axis values, white for 0 to full green for the
// top value, each cell with its value written in it; grey where no run gave one.
#include "platform/canvas.h"

#include <QString>

#include <vector>

namespace qm {

struct HeatMap {
    int width = 800, height = 480;
    QString title, xName, yName;
    std::vector<QString> xLabels, yLabels; // left to right, bottom to top
    std::vector<double> cells;             // row by row from the bottom; NaN where none
    double top = 1;                        // the value of full green
};

// Draws the whole picture, white behind it, on a canvas of the map's size.
void drawHeatMap(Canvas& c, const HeatMap& map);

} // namespace qm
