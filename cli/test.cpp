// quillmark-cli test: a net file against a pattern or letter file.
#include "commands.h"
#include "setup.h"

#include "record.h"

#include "engine/rightcount.h"
#include "platform/errors.h"
#include "platform/random.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace cli {

namespace {

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// The exit statuses in its text have to agree with what testCommand returns.
const CommandSpec& testSpec() {
    static const CommandSpec spec{
        "test",
        "NETFILE FILE",
        "Measures a net file on a pattern file (Simple mode) or a letter file (OCR mode): the\n"
        "error as the window computes it, and \"right: k of N\" as its status line counts it.\n"
        "For letters also a confusion table (which letter was read as which) and the letters\n"
        "most often confused.",
        {
            {"noise", 0, "X", "noise share of the error measurement, 0 to 1 (default 0)"},
            sharedOption("seed"),
            sharedOption("help"),
        },
        "Exit status: 0 done, 1 the error is not a finite number (the file holds values\n"
        "the network cannot measure), 2 bad usage or a bad file.\n"};
    return spec;
}

// Codes 33 to 126 print as the character itself, so 65 gives A. Other codes from 0 up print as a
// number, 32 as #32, and a negative code, used for "no reading", prints as a dash.
std::string letterName(int code) {
    if (code < 0) return "-";
    if (code > 32 && code < 127) return std::string(1, static_cast<char>(code));
    return "#" + std::to_string(code);
}

// The reading of a letter is the winner rule's, as the recognition chart shows it.
void printConfusion(CNeuronet& net) {
    // The map keeps its pairs sorted by letter and then by reading; the order of ties in the list
    // at the end rests on this.
    std::map<std::pair<int, int>, int> cells; // (letter, read) -> count
    std::set<int> rows, cols;
    for (std::int32_t p = 0; p < net.Patterns->Count; ++p) {
        const std::vector<double> outputs = OutputsFor(net, p);
        const std::int32_t best = FirstLargest(outputs);
        const int letter = net.LetterSet->GetLetter(p).Character;
        // Output 0 stands for A, so index 2 becomes 67, which is C. A negative index means no
        // winner and is kept as -1.
        const int read = best < 0 ? -1 : 65 + best;
        ++cells[{letter, read}];
        rows.insert(letter);
        cols.insert(read);
    }
    // Columns cover the codes seen as a letter or as a reading, so each row has its diagonal cell.
    // The row loop skips codes that were only read.
    std::set<int> all(rows);
    all.insert(cols.begin(), cols.end());
    int most = 0;
    for (const auto& cell : cells) most = std::max(most, cell.second);
    // One blank plus the digits of the largest count, but at least three places: a largest count
    // of 1200 gives 5.
    const int w = std::max(3, 1 + static_cast<int>(std::to_string(most).size()));
    printOut("\nconfusion (rows: the letter, columns: read as)\n%4s", "");
    for (int c : all) printOut("%*s", w, letterName(c).c_str());
    printOut("\n");
    for (int r : all) {
        if (!rows.count(r)) continue;
        printOut("%4s", letterName(r).c_str());
        for (int c : all) {
            auto it = cells.find({r, c});
            if (it == cells.end())
                printOut("%*s", w, ".");
            else
                printOut("%*d", w, it->second);
        }
        printOut("\n");
    }
    std::vector<std::pair<int, std::pair<int, int>>> confused;
    for (const auto& [cell, n] : cells)
        if (cell.first != cell.second) confused.push_back({n, cell});
    // A stable sort keeps pairs with equal counts in the map's order, lower letter code first.
    std::stable_sort(confused.begin(), confused.end(), [](auto& x, auto& y) { return x.first > y.first; });
    if (confused.empty()) {
        printOut("\nno letter was read as another.\n");
        return;
    }
    printOut("\nmost often confused:");
    for (std::size_t i = 0; i < confused.size() && i < 5; ++i)
        printOut("%s %s read as %s (%d)", i ? "," : "", letterName(confused[i].second.first).c_str(),
                 letterName(confused[i].second.second).c_str(), confused[i].first);
    printOut("\n");
}

// Why the error on this set is not a number: the first value of a pattern pair that is not
// finite, else the largest, whose sums overflow.
std::string whyNotANumber(const CNeuronet& net) {
    if (!net.Patterns) return "a letter's pixels cannot be measured";
    const CMusterSatz& set = *net.Patterns;
    std::int32_t largestPair = 0;
    double largest = 0;
    for (std::int32_t p = 0; p < set.Count; ++p) {
        const CMusterPaar& pair = set.GetPair(p);
        for (const std::vector<double>* values : {&pair.Inputs, &pair.Targets})
            for (const double v : *values) {
                // The message counts pairs from 1, so index 0 is reported as pair 1.
                if (!std::isfinite(v)) return "pattern pair " + std::to_string(p + 1) + " holds " + realText(v);
                // The strict comparison keeps the first of several equally large values, and the
                // absolute value lets large negative ones count.
                if (std::fabs(v) > largest) largest = std::fabs(v), largestPair = p;
            }
    }
    return "its sums overflow: pattern pair " + std::to_string(largestPair + 1) + " holds a value of " +
           realText(largest);
}

} // namespace

// Puts the file's set into the net and measures the error first; the counts and the confusion
// table follow only if that error is finite. An error thrown while measuring is passed on as a
// usage error that names the cause.
int testCommand(const std::vector<std::string>& words) {
    const std::optional<Args> args = commandArgs(testSpec(), words, 2, "a net file and a pattern or letter file");
    if (!args) return 0;
    const Args& a = *args;
    const double noise = a.has("noise") ? parseShare(*a.get("noise"), "noise") : 0;
    std::optional<std::uint64_t> seed;
    if (auto v = a.get("seed")) seed = static_cast<std::uint64_t>(parseInteger(*v, "seed", 0, INT64_MAX));

    NetSource source;
    source.netFile = a.operands()[0];
    std::unique_ptr<CNeuronet> net = openNetwork(source);
    DataSet set = readDataSet(*net, a.operands()[1], LetterPixels::Keep);
    swapSets(*net, set);
    // Seeding comes after both files are loaded, so random draws made while loading cannot shift
    // the measurement. Without the option the generator is left as it stands.
    if (seed) qm::randomSeed(*seed);

    try {
        const double error = net->ComputeError(noise);
        if (!std::isfinite(error)) {
            complain("the error on " + a.operands()[1] + " is not a finite number: " + whyNotANumber(*net) + ".");
            return 1;
        }
        const RightCount right = CountRight(*net);
        printOut("error: %.7f\n", error);
        printOut("right: %d of %d\n", right.right, right.total);
        if (net->Mode != 'P' && net->LetterSet) printConfusion(*net);
    } catch (const qm::Error& e) {
        throw UsageError(std::string("the network cannot be measured on this file: ") + e.what());
    }
    return 0;
}

} // namespace cli
