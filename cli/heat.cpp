/*
 * Turns a heat map into lines of a key, a space and a value, and reads such lines back into the
 * same structure. Numbers travel as the text of bitsText and return through parseBits. Labels and
 * cells are appended in the order of their lines, so that order alone carries their places.
 */
#include "heat.h"

#include "curve.h"

#include <stdexcept>

namespace cli {

std::string heatLines(const HeatData& h) {
    std::string t = "title " + h.title + "\nx " + h.xName + "\ny " + h.yName + "\ntop " + bitsText(h.top) + "\n";
    for (const std::string& l : h.xLabels) t += "xlabel " + l + "\n";
    for (const std::string& l : h.yLabels) t += "ylabel " + l + "\n";
    for (double v : h.cells) t += "cell " + bitsText(v) + "\n";
    return t;
}

HeatData parseHeatLines(std::string_view text) {
    HeatData h;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without its line break the last line may be cut short, so half a value is not taken for
        // a whole one.
        if (end == text.npos) throw std::runtime_error("the heat map's last line has no end");
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        // Only the first space parts key and value, so a label may hold spaces itself.
        const std::size_t space = line.find(' ');
        const std::string_view key = line.substr(0, space);
        const std::string value(space == line.npos ? std::string_view() : line.substr(space + 1));
        if (key == "title")
            h.title = value;
        else if (key == "x")
            h.xName = value;
        else if (key == "y")
            h.yName = value;
        else if (key == "top")
            h.top = parseBits(value);
        else if (key == "xlabel")
            h.xLabels.push_back(value);
        else if (key == "ylabel")
            h.yLabels.push_back(value);
        else if (key == "cell")
            h.cells.push_back(parseBits(value));
        else
            throw std::runtime_error("\"" + std::string(line) + "\" is no line of a heat map");
    }
    // Three x labels and two y labels need 3 * 2 = 6 cells; empty text passes with 0 of 0.
    if (h.cells.size() != h.xLabels.size() * h.yLabels.size())
        throw std::runtime_error("the heat map has " + std::to_string(h.cells.size()) + " cells, not " +
                                 std::to_string(h.xLabels.size() * h.yLabels.size()));
    return h;
}

} // namespace cli
