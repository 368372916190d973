#pragma once
// One training run as one line: its parameters and its outcome. `train --json` prints it, and
// a sweep gathers the lines of its runs unchanged (JSON lines) or as CSV.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cli {

struct RunRecord {
    std::string net; // the net file started from; empty for a new network
    std::string sizes, mode;
    double rate = 0, momentum = 0, noise = 0;
    std::uint64_t seed = 0;
    std::int64_t maxSteps = 0;    // the step count, or the cap of a run to the target
    std::optional<double> target; // only for a run to the target
    std::int64_t steps = 0;
    std::optional<double> error;
    std::optional<bool> reached;
    std::optional<std::int32_t> right, of, testRight, testOf;
    double time = 0;       // seconds of training
    std::string failed;    // why the run ended early with an error; empty when it did not
    std::string testCurve; // "step:right" pairs of --test-every; the field is left out when empty
};

// Field names and values in a fixed order; values as JSON text (null, true, numbers in their
// shortest exact form, quoted strings).
std::vector<std::pair<std::string, std::string>> recordFields(const RunRecord& r);
std::string toJsonLine(const RunRecord& r);

// The fields of a flat JSON object line such as toJsonLine writes; raises std::runtime_error
// when the text is not one.
std::vector<std::pair<std::string, std::string>> parseJsonLine(const std::string& line);

// A JSON value as plain text: a string unquoted, null empty, anything else as it stands.
std::string plainValue(const std::string& jsonValue);

std::string csvHeader(const std::vector<std::pair<std::string, std::string>>& fields);
// Strings unquoted from JSON and quoted for CSV where they need it; null gives an empty cell.
std::string csvLine(const std::vector<std::pair<std::string, std::string>>& fields);

// Shortest text that reads back as the same double, with a decimal point.
std::string realText(double v);

} // namespace cli
