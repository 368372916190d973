#pragma once
// The learning curve of a run as CSV and as a picture. Both files replace their target only
// once complete.
#include "training.h"

#include <string>
#include <string_view>
#include <vector>

namespace qm {
class SafeSave;
}

namespace cli {

// Both write into a save that the caller commits with the run's other outputs, so that a
// target is replaced only once all of them are complete; both raise IoError naming the file.

// "step,error,right", one line per chart update; with test counts a test_right column, empty
// where the test set was not counted.
void writeCurveCsv(qm::SafeSave& out, const std::vector<CurvePoint>& curve, const std::vector<TestPoint>& tests);

// Test counts as "step:right" pairs joined by spaces.
std::string testCurveText(const std::vector<TestPoint>& tests);

// Error (black, left axis, logarithmic) and right count (green, right axis, 0 to `of`) over the steps, the
// target error as a red line; a PNG picture of 800 x 480 pixels. The helper program quillmark-plot
// draws it and hands it back on its standard output, so that the tool does not load Qt Gui to
// train; it is looked for in plotHelperPlaces().
// With test counts (of `testOf`), those too, in light green on the same axis.
void writeCurvePlot(qm::SafeSave& out, const std::vector<CurvePoint>& curve, std::int32_t of, double target,
                    const std::vector<TestPoint>& tests = {}, std::int32_t testOf = 0);

// Runs the helper with `words` after its name and `input` on its standard input, and gives the
// picture it hands back; raises IoError naming `path` with the helper's own message when it fails.
std::string drawWithHelper(const std::string& path, std::vector<std::string> words, const std::string& input);

// Beside the tool (a build tree), in the libexec folder beside its bin folder (an installed tree
// wherever it was unpacked), and where it was installed.
std::vector<std::string> plotHelperPlaces();
// The first of them that is there; else raises IoError naming `path` and the places.
std::string plotHelper(const std::string& path);

// How the tool hands the curve to the helper: "step error right" per line, every double as
// its bits in hexadecimal, so it arrives exactly. Reading raises std::runtime_error.
std::string curveLines(const std::vector<CurvePoint>& curve);
std::vector<CurvePoint> parseCurveLines(std::string_view text);
// Test counts go after the curve as "test step right" lines; takeTestLines removes them from
// `text` and gives them, and raises std::runtime_error for one that is not such a line.
std::string testLines(const std::vector<TestPoint>& tests);
std::vector<TestPoint> takeTestLines(std::string& text);
std::string bitsText(double v);
double parseBits(std::string_view text);

} // namespace cli
