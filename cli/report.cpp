// quillmark-cli report: the lines of sweeps and tasks, from any number of files (several
// machines, JSON lines or CSV), merged and summed up: the best runs, and per setting the mean,
// spread and range over its seeds.
#include "commands.h"
#include "curve.h"
#include "heat.h"
#include "record.h"
#include "setup.h"

#include "platform/errors.h"
#include "platform/savefile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace cli {

namespace {

// Built once, at the first call; later calls, such as the one for the help text, get the same
// object.
const CommandSpec& reportSpec() {
    static const CommandSpec spec{
        "report",
        "FILE...",
        "Reads the lines of sweeps (`sweep`, `sweep --task`, `train --json`), as JSON lines or\n"
        "CSV, from any number of files, drops duplicates (lines equal but for their time), and\n"
        "prints the best runs and, per setting (sizes, rate, momentum, noise), the mean, spread\n"
        "(standard deviation) and range over its seeds of the error, the right count and the\n"
        "test right count.",
        {
            {"best", 0, "N", "show the N best runs (default 5): by test right count, right count, error"},
            {"plot", 0, "FILE", "draw the mean test right count over two settings as a PNG heat map"},
            {"x", 0, "SETTING", "across the heat map: hidden, rate, momentum or noise (default hidden)"},
            {"y", 0, "SETTING", "up the heat map (default rate)"},
            sharedOption("help"),
        },
        "All lines must come from one grid: the same net file or mode, step count or target, and\n"
        "training and test files (the same counts); a line of another grid is refused.\n"
        "Exit status: 0 done, 2 bad usage, a file that cannot be read or lines of other grids.\n"};
    return spec;
}

using Fields = std::vector<std::pair<std::string, std::string>>; // values plain, null empty

// One CSV row; a quoted cell may hold commas and doubled quotes.
std::vector<std::string> csvCells(const std::string& line) {
    // Starting with one cell makes a row hold one cell more than it has separating commas: "a,b"
    // gives two, and "a," gives "a" and an empty one.
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"')
                cells.back() += c;
            else if (i + 1 < line.size() && line[i + 1] == '"')
                cells.back() += line[++i];
            else
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            cells.emplace_back();
        } else {
            cells.back() += c;
        }
    }
    // The caller turns this into a UsageError that names the file and the line.
    if (quoted) throw std::runtime_error("a quoted cell has no end");
    return cells;
}

// Searches from the front, which is enough for the few fields of a line. A null pointer means the
// field is absent, which add() must tell from a field that is there but empty.
const std::string* field(const Fields& f, std::string_view name) {
    for (const auto& [k, v] : f)
        if (k == name) return &v;
    return nullptr;
}

// Absent and empty look the same here. The reference points into f or to the static empty string,
// so it must not outlive f.
const std::string& fieldText(const Fields& f, std::string_view name) {
    static const std::string none;
    const std::string* v = field(f, name);
    return v ? *v : none;
}

// from_chars leaves v as it was when the text does not start with a number, so the fallback comes
// back then as well as for empty text. It also reads a point as the decimal sign in any locale.
double number(const std::string& text, double fallback) {
    double v = fallback;
    if (!text.empty()) std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

// Running mean and spread (Welford), and the range.
struct Stat {
    std::uint64_t n = 0;
    // m2 is the sum of squared distances from the mean. Adding 2 and then 4 gives mean 2, m2 0,
    // then d = 2, mean 3, m2 = 2 * (4 - 3) = 2, so spread() is the square root of 2 / 1, about
    // 1.41. The infinities let the first value set both ends of the range.
    double mean = 0, m2 = 0, lo = HUGE_VAL, hi = -HUGE_VAL;
    void add(double v) {
        ++n;
        const double d = v - mean;
        mean += d / static_cast<double>(n);
        m2 += d * (v - mean);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // Divides by n - 1, as for a sample; a single value has no spread and gives 0 instead of a
    // division by zero.
    double spread() const { return n > 1 ? std::sqrt(m2 / static_cast<double>(n - 1)) : 0; }
};

// One combination of parameters, summed over its runs. The four values stay text, just as the
// lines had them, and are matched as text.
struct Setting {
    std::string sizes, rate, momentum, noise;
    // runs counts the failed ones too, while the statistics below take in only runs that finished,
    // so their n may be smaller.
    std::uint64_t runs = 0, failed = 0;
    Stat error, right, testRight;
};

struct Run {
    // An index into the report's settings and not a pointer, because that vector moves its
    // elements as it grows.
    std::uint32_t setting;
    std::string seed, steps;
    double error;
    std::int64_t right, testRight; // -1 where the line has none
};

// The fields a grid holds the same for all its runs; counts only where both lines have them (a
// failed run may have none).
const char* const gridFields[] = {"net", "mode", "max_steps", "target", "of", "test_of"};
// These names must also stand in gridFields, since add() looks up each name of the grid here.
const char* const countFields[] = {"of", "test_of"};

// The outer layer sizes, which the training file decides: "2-3-1" gives "2-1".
std::string outerSizes(const std::string& sizes) {
    // With a single dash both positions are the same: "2-1" is put together from "2" and "-1" and
    // stays as it is.
    const std::size_t a = sizes.find('-'), b = sizes.rfind('-');
    return a == std::string::npos ? sizes : sizes.substr(0, a) + sizes.substr(b);
}

// The layers between the first and the last dash: "2-4-3-1" gives "4-3". With one dash or none the
// two positions are equal, and the result is empty.
std::string hiddenOf(const std::string& sizes) {
    const std::size_t a = sizes.find('-'), b = sizes.rfind('-');
    return a == b ? std::string() : sizes.substr(a + 1, b - a - 1);
}

// The standard library has no hash for a pair. Multiplying the second half first keeps two equal
// halves from cancelling out in the exclusive or. The hash only picks the bucket; whether two
// entries are the same is decided by comparing the pairs.
struct PairHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& p) const {
        return static_cast<std::size_t>(p.first ^ (p.second * 0x9E3779B97F4A7C15ull));
    }
};

// Collects runs and sums them up. read() splits a file into lines and fields and passes each line
// to add(), which drops duplicates, refuses other grids and updates the setting the run belongs
// to. print() and heat() change nothing and work on what has been gathered, so all files have to
// be read before them.
class Report {
public:
    // Adds the runs of one file; raises UsageError naming the file and line for a bad one.
    void read(const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) throw UsageError("File \"" + path + "\" cannot be read (" + std::strerror(errno) + ").");
        // getline allocates this buffer and enlarges it as needed, so it must be freed on every
        // way out, exceptions included.
        char* buf = nullptr;
        std::size_t cap = 0;
        // The header belongs to this one file, so each CSV file needs its own. JSON lines do not
        // touch it.
        std::vector<std::string> header;
        std::uint64_t lineNo = 0;
        try {
            // getline returns -1 at the end of the file and on a read error alike; ferror tells
            // them apart after the loop.
            for (ssize_t got; (got = getline(&buf, &cap, f)) >= 0;) {
                ++lineNo;
                std::string line(buf, static_cast<std::size_t>(got));
                while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
                // Blank lines are skipped but have been counted, so the line numbers in messages
                // match the file.
                if (line.empty()) continue;
                Fields fields;
                try {
                    // The format is chosen line by line: a brace starts a JSON line, and anything
                    // else is CSV, whose first such line is the header.
                    if (line[0] == '{') {
                        for (auto& [k, v] : parseJsonLine(line)) fields.emplace_back(std::move(k), plainValue(v));
                    } else if (header.empty()) {
                        header = csvCells(line);
                        // The column "seed" is what marks a header, so a file of some other kind
                        // is refused at its first line.
                        if (std::find(header.begin(), header.end(), "seed") == header.end())
                            throw std::runtime_error("it is neither a JSON line nor the header of a sweep's CSV");
                        continue;
                    } else {
                        std::vector<std::string> cells = csvCells(line);
                        // The loop below takes the names from the header by the cell's index, so
                        // both must have the same length.
                        if (cells.size() != header.size())
                            throw std::runtime_error("it has " + std::to_string(cells.size()) + " cells, the header " +
                                                     std::to_string(header.size()));
                        for (std::size_t i = 0; i < cells.size(); ++i) fields.emplace_back(header[i], cells[i]);
                    }
                } catch (const std::runtime_error& e) {
                    throw UsageError("File \"" + path + "\", line " + std::to_string(lineNo) + ": not a run's line (" +
                                     e.what() + ").");
                }
                // This call stands outside the inner try because add() names the file and the line
                // in its own messages.
                add(fields, path, lineNo);
            }
        } catch (...) {
            // Neither the buffer nor the file has an owner that would release it, so both are
            // released before the exception goes on.
            std::free(buf);
            std::fclose(f);
            throw;
        }
        // The error flag has to be read before fclose ends the life of f.
        const bool failedRead = std::ferror(f) != 0;
        std::free(buf);
        std::fclose(f);
        if (failedRead) throw UsageError("File \"" + path + "\" could not be read to its end.");
        ++files_;
    }

    bool empty() const { return runs_.empty(); }

    void print(std::size_t best) const {
        std::uint64_t failed = 0;
        for (const Setting& s : settings_) failed += s.failed;
        printOut("%zu runs of %zu settings in %zu file%s; %llu duplicate%s dropped; %llu run%s failed.\n", runs_.size(),
                 settings_.size(), files_, files_ == 1 ? "" : "s", static_cast<unsigned long long>(duplicates_),
                 duplicates_ == 1 ? "" : "s", static_cast<unsigned long long>(failed), failed == 1 ? "" : "s");
        // testOf_ stays -1 until a finished run with a test count is added, so the test columns
        // appear only when there is something to show.
        const bool tested = testOf_ >= 0;
        // The best: most test answers right, then most right, then the least error; the file
        // order among equals.
        std::vector<std::size_t> order;
        // A failed run has -1 as its right count and cannot be among the best.
        for (std::size_t i = 0; i < runs_.size(); ++i)
            if (runs_[i].right >= 0) order.push_back(i);
        auto better = [&](std::size_t a, std::size_t b) {
            const Run &x = runs_[a], &y = runs_[b];
            if (x.testRight != y.testRight) return x.testRight > y.testRight;
            if (x.right != y.right) return x.right > y.right;
            if (x.error != y.error) return x.error < y.error;
            return a < b;
        };
        // At most as many as there are finished runs, or the middle iterator below would lie past
        // the end. Only these first places are sorted; comparing the indices last settles ties,
        // which partial_sort alone would leave in no fixed order.
        const std::size_t shown = std::min(best, order.size());
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(), better);
        // Without a test set the last cell is empty in every row, and printTable() cuts off the
        // spaces it would leave.
        std::vector<std::vector<std::string>> rows{
            {"sizes", "rate", "momentum", "noise", "seed", "steps", "error", "right", tested ? "test right" : ""}};
        for (std::size_t k = 0; k < shown; ++k) {
            const Run& r = runs_[order[k]];
            const Setting& s = settings_[r.setting];
            rows.push_back({s.sizes, s.rate, s.momentum, s.noise, r.seed, r.steps, fixed(r.error, 7),
                            std::to_string(r.right) + " of " + std::to_string(of_),
                            tested ? std::to_string(r.testRight) + " of " + std::to_string(testOf_) : ""});
        }
        printOut("\nthe best runs (most test answers right, then most right, then the least error):\n");
        printTable(rows);

        // The same vector is filled anew for the second table, so the first one must have been
        // printed by now.
        rows = {{"sizes", "rate", "momentum", "noise", "runs", "error", "±", "range", "right", "±", "range"}};
        if (tested) rows[0].insert(rows[0].end(), {"test right", "±", "range"});
        for (const Setting& s : settings_) {
            std::vector<std::string> row{s.sizes, s.rate, s.momentum, s.noise, std::to_string(s.runs)};
            // Adds the three cells of a statistic, mean, spread and range, to the row. A setting
            // whose runs all failed has no values and gets dashes, which keeps the later columns
            // in place.
            auto stat = [&](const Stat& st, int places) {
                if (st.n == 0) {
                    row.insert(row.end(), {"-", "-", "-"});
                    return;
                }
                row.insert(row.end(), {fixed(st.mean, places), fixed(st.spread(), places),
                                       fixed(st.lo, places ? 7 : 0) + ".." + fixed(st.hi, places ? 7 : 0)});
            };
            stat(s.error, 7);
            // Counts are whole numbers, so the ends of their range need no decimals, but mean and
            // spread do: 90 and 95 give 92.50, 3.54 and 90..95.
            auto count = [&](const Stat& st) {
                if (st.n == 0) {
                    row.insert(row.end(), {"-", "-", "-"});
                    return;
                }
                row.insert(row.end(),
                           {fixed(st.mean, 2), fixed(st.spread(), 2), fixed(st.lo, 0) + ".." + fixed(st.hi, 0)});
            };
            count(s.right);
            if (tested) count(s.testRight);
            // This cell has no heading above it; printTable() accepts rows longer than the first.
            if (s.failed) row.push_back("(" + std::to_string(s.failed) + " failed)");
            rows.push_back(std::move(row));
        }
        printOut("\nper setting over its seeds: mean, spread (standard deviation) and range\n");
        printTable(rows);
        // Pushes the tables out of the buffer here, before reportCommand() goes on to draw a
        // picture.
        flushOutput();
    }

    // The mean test right count (or right count without a test set) per pair of settings.
    HeatData heat(const std::string& x, const std::string& y) const {
        // The text a setting has on an axis; any name but the first three means noise, so the
        // caller must have checked the axis names.
        auto value = [&](const Setting& s, const std::string& axis) {
            if (axis == "hidden") return hiddenOf(s.sizes);
            if (axis == "rate") return s.rate;
            if (axis == "momentum") return s.momentum;
            return s.noise;
        };
        // Axis values in their order: numbers by value, hidden layers size by size.
        auto less = [](const std::string& axis) {
            // The axis is captured by value because the comparison is returned and used after this
            // call has ended. Comparing layer sizes as numbers puts "9" before "10" and "4-3"
            // before "10", where text order would put "10" first.
            return [axis](const std::string& a, const std::string& b) {
                if (axis != "hidden") return number(a, 0) < number(b, 0);
                std::vector<long long> va, vb;
                for (const std::string& p : split(a, '-')) va.push_back(static_cast<long long>(number(p, 0)));
                for (const std::string& p : split(b, '-')) vb.push_back(static_cast<long long>(number(p, 0)));
                return va < vb;
            };
        };
        std::vector<std::string> xs, ys;
        for (const Setting& s : settings_) {
            // A setting with no value on an axis has no column or row to go into, so the whole
            // plot is refused.
            if (value(s, x).empty() || value(s, y).empty())
                throw UsageError("--plot by hidden needs runs of new networks with hidden layers; " + s.sizes +
                                 " has none.");
            xs.push_back(value(s, x));
            ys.push_back(value(s, y));
        }
        // unique removes only neighbours that are equal, so the sort must come first: 0.5, 0.1,
        // 0.5 becomes 0.1, 0.5.
        auto settle = [](std::vector<std::string>& v, auto order) {
            std::sort(v.begin(), v.end(), order);
            v.erase(std::unique(v.begin(), v.end()), v.end());
        };
        settle(xs, less(x));
        settle(ys, less(y));
        const bool tested = testOf_ >= 0;
        // One statistic per pair of axis values, row by row along x. With three x values, row 1
        // and column 2 are at 1 * 3 + 2 = 5.
        std::vector<Stat> cells(xs.size() * ys.size());
        for (const Run& r : runs_) {
            if (r.right < 0) continue;
            const Setting& s = settings_[r.setting];
            // The position of the run's value on an axis. The binary search needs the same order
            // the values were sorted by, and finds the value because every setting put its own
            // into the list.
            auto at = [&](const std::vector<std::string>& v, const std::string& axis) {
                return static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), value(s, axis), less(axis)) -
                                                v.begin());
            };
            // Settings that differ only in what is on neither axis share a cell. Each run weighs
            // the same there, so a setting with more seeds counts for more.
            cells[at(ys, y) * xs.size() + at(xs, x)].add(static_cast<double>(tested ? r.testRight : r.right));
        }
        HeatData h;
        h.title = std::string(tested ? "mean test right count, of " + std::to_string(testOf_)
                                     : "mean right count, of " + std::to_string(of_)) +
                  ", over seeds and the other settings";
        h.xName = x;
        h.yName = y;
        h.xLabels = xs;
        h.yLabels = ys;
        // Full colour stands for all answers right, not for the best cell, so pictures with the
        // same total can be compared.
        h.top = static_cast<double>(tested ? testOf_ : of_);
        // A cell no finished run fell into becomes NaN, so it is not mistaken for a mean of 0.
        for (const Stat& c : cells) h.cells.push_back(c.n ? c.mean : std::numeric_limits<double>::quiet_NaN());
        return h;
    }

private:
    // A fixed number of decimals: 2.5 with two places gives "2.50". snprintf cuts what would not
    // fit into the buffer.
    static std::string fixed(double v, int places) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", places, v);
        return buf;
    }

    // Works in two passes, because the width of a column is known only once every row has been
    // seen. Cells are set to the left.
    static void printTable(const std::vector<std::vector<std::string>>& rows) {
        std::vector<std::size_t> widths;
        for (const auto& row : rows)
            for (std::size_t i = 0; i < row.size(); ++i) {
                // Grows to the longest row, so rows may differ in length.
                if (widths.size() <= i) widths.push_back(0);
                // "±" is one column wide but two bytes long.
                widths[i] = std::max(widths[i], row[i] == "±" ? 1 : row[i].size());
            }
        for (const auto& row : rows) {
            std::string text;
            for (std::size_t i = 0; i < row.size(); ++i) {
                text += row[i];
                // Two spaces part the columns: under "momentum", 8 wide, the cell "0.9" is
                // followed by 8 - 3 + 2 = 7. The last cell of a row is not padded.
                if (i + 1 < row.size()) text += std::string(widths[i] - (row[i] == "±" ? 1 : row[i].size()) + 2, ' ');
            }
            while (!text.empty() && text.back() == ' ') text.pop_back();
            printOut("  %s\n", text.c_str());
        }
    }

    // Takes in one line in a fixed order: required fields, duplicates, grid, setting, run. A
    // duplicate leaves before anything is counted but the duplicate itself, and a line of another
    // grid is refused before it can touch a setting.
    void add(const Fields& f, const std::string& path, std::uint64_t lineNo) {
        // Asks only whether the fields are there. Sizes may be empty, and the net file then stands
        // in for them further down.
        if (!field(f, "seed") || !field(f, "sizes"))
            throw UsageError("File \"" + path + "\", line " + std::to_string(lineNo) +
                             ": not a run's line (it has no seed or sizes).");
        // Duplicates: the same fields with the same values, whichever file and format they came
        // in, but for the time, which differs each time the same run is trained again. Two
        // independent 64-bit hashes of the whole line stand for it.
        std::uint64_t fnv = 1469598103934665603ull;
        // The two separators keep names and values apart; without them the pairs "a", "bc" and
        // "ab", "c" would give the same text. The order of the fields is part of it too.
        std::string whole;
        for (const auto& [k, v] : f) {
            if (k == "time") continue;
            whole += k;
            whole += '\x1f';
            whole += v;
            whole += '\x1e';
        }
        // As unsigned char, a byte above 127 changes only the low eight bits; a negative char
        // would be extended and flip the high ones as well.
        for (unsigned char c : whole) fnv = (fnv ^ c) * 1099511628211ull;
        // insert reports false when the pair is already there, so one call both looks it up and
        // records it.
        if (!seen_.insert({fnv, std::hash<std::string>{}(whole)}).second) {
            ++duplicates_;
            return;
        }

        // Built in the same order for every line, so the entries can be compared with those of the
        // first line by index.
        Fields grid;
        for (const char* name : gridFields) grid.emplace_back(name, fieldText(f, name));
        grid.emplace_back("outer sizes", outerSizes(fieldText(f, "sizes")));
        // The first line that is no duplicate sets the grid for all later ones, across files. Its
        // place is kept for the message.
        if (first_.empty()) {
            first_ = grid;
            firstAt_ = "\"" + path + "\" line " + std::to_string(lineNo);
        } else {
            for (std::size_t i = 0; i < grid.size(); ++i) {
                const std::string &mine = grid[i].second, &theirs = first_[i].second;
                const bool count =
                    std::find(std::begin(countFields), std::end(countFields), grid[i].first) != std::end(countFields);
                if (mine != theirs && !(count && (mine.empty() || theirs.empty())))
                    throw UsageError("File \"" + path + "\", line " + std::to_string(lineNo) +
                                     " is a run of another grid than " + firstAt_ + ": its " + grid[i].first + " is " +
                                     (mine.empty() ? "none" : mine) + ", not " + (theirs.empty() ? "none" : theirs) +
                                     ". Report on the lines of one grid at a time.");
                // Fills a count the first line lacked. If a failed run without "of" comes first
                // and the next has 100, a later line with 120 is refused.
                if (count && theirs.empty()) first_[i].second = mine;
            }
        }

        // Lines with empty sizes are told apart by their net file, which then also appears in the
        // sizes column.
        const std::string sizes = fieldText(f, "sizes").empty() ? fieldText(f, "net") : fieldText(f, "sizes");
        const std::string key =
            sizes + '\x1f' + fieldText(f, "rate") + '\x1f' + fieldText(f, "momentum") + '\x1f' + fieldText(f, "noise");
        // The index offered is the place the new setting is about to take at the end of the
        // vector. When the key is known, nothing is inserted and it holds the older index.
        auto [it, fresh] = settingIndex_.try_emplace(key, static_cast<std::uint32_t>(settings_.size()));
        if (fresh) {
            Setting s;
            s.sizes = sizes;
            s.rate = fieldText(f, "rate");
            s.momentum = fieldText(f, "momentum");
            s.noise = fieldText(f, "noise");
            settings_.push_back(std::move(s));
        }
        // Taken only after the push_back above, which may move the elements and would leave an
        // earlier reference dangling.
        Setting& s = settings_[it->second];
        ++s.runs;
        // Starts out as a failed run, with no counts and an infinite error; the branch for
        // finished runs fills in the rest.
        Run r{it->second, fieldText(f, "seed"), fieldText(f, "steps"), HUGE_VAL, -1, -1};
        const std::string& failed = fieldText(f, "failed");
        const std::string &right = fieldText(f, "right"), &testRight = fieldText(f, "test_right");
        // A line without a right count is treated as failed even when it gives no reason.
        if (!failed.empty() || right.empty()) {
            ++s.failed;
        } else {
            r.error = number(fieldText(f, "error"), NAN);
            r.right = static_cast<std::int64_t>(number(right, -1));
            s.error.add(r.error);
            s.right.add(static_cast<double>(r.right));
            of_ = static_cast<std::int64_t>(number(fieldText(f, "of"), 0));
            if (!testRight.empty()) {
                r.testRight = static_cast<std::int64_t>(number(testRight, -1));
                s.testRight.add(static_cast<double>(r.testRight));
                // Any value from 0 up switches print() and heat() over to showing test counts.
                testOf_ = static_cast<std::int64_t>(number(fieldText(f, "test_of"), 0));
            }
        }
        // Failed runs are kept too, so empty() is false for files that hold nothing else, and the
        // total in print() includes them.
        runs_.push_back(std::move(r));
    }

    // In the order of first appearance, which is also the order of the printed table. Nothing is
    // removed or reordered, so the indices held by the runs and by settingIndex_ stay valid.
    std::vector<Setting> settings_;
    std::unordered_map<std::string, std::uint32_t> settingIndex_;
    std::vector<Run> runs_;
    // Holds 16 bytes of hashes per line instead of its text, so long lines cost no more than short
    // ones.
    std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, PairHash> seen_;
    Fields first_;
    std::string firstAt_;
    std::size_t files_ = 0;
    std::uint64_t duplicates_ = 0;
    std::int64_t of_ = 0, testOf_ = -1;
};

} // namespace

// Checks all options before it reads a file, and works out the heat map before it prints. A
// refusal from any of these steps therefore comes without tables in front of it.
int reportCommand(const std::vector<std::string>& words) {
    Args a(reportSpec(), words);
    if (a.has("help")) {
        print(helpText(reportSpec()));
        return 0;
    }
    if (a.operands().empty())
        throw UsageError("report needs one or more files of lines (see quillmark-cli report --help).");
    // 0 is allowed and leaves only the heading of the first table.
    const std::size_t best = static_cast<std::size_t>(parseInteger(a.get("best").value_or("5"), "best", 0, 1000000));
    const std::string plot = a.get("plot").value_or("");
    const std::string x = a.get("x").value_or("hidden"), y = a.get("y").value_or("rate");
    if (plot.empty() && (a.has("x") || a.has("y"))) throw UsageError("--x and --y go with --plot.");
    for (const std::string& axis : {x, y})
        if (axis != "hidden" && axis != "rate" && axis != "momentum" && axis != "noise")
            throw UsageError("--x and --y are hidden, rate, momentum or noise, not \"" + axis + "\".");
    if (x == y) throw UsageError("--x and --y need two different settings.");
    if (!plot.empty()) {
        // These checks come before the reading, so a plot that cannot be written or would replace
        // an input is refused before any work is done.
        checkWritable(plot, "plot");
        for (const std::string& file : a.operands())
            if (sameFile(plot, file))
                throw UsageError("--plot " + plot + " would overwrite " + file + ", which report reads.");
        try {
            // The result is not used; the call is there for the error it raises, which becomes a
            // usage error while nothing has been read yet.
            plotHelper(plot);
        } catch (const qm::Error& e) {
            throw UsageError(e.what());
        }
    }
    Report report;
    for (const std::string& file : a.operands()) report.read(file);
    if (report.empty()) throw UsageError("the files hold no runs.");
    // heat() can refuse the settings, so it runs before print(). Without a plot the empty map is
    // not used.
    const HeatData heat = plot.empty() ? HeatData() : report.heat(x, y);
    report.print(best);
    if (!plot.empty()) {
        try {
            // The commit comes after the helper has returned the whole picture, so a failed
            // drawing never reaches it. The file is noted as written only after that, since main
            // lists the noted files when standard output fails.
            qm::SafeSave save(qpath(plot));
            const std::string png = drawWithHelper(plot, {"--heat", plot}, heatLines(heat));
            save.put(png.data(), static_cast<qint64>(png.size()));
            save.commit();
            noteWritten(plot);
        } catch (const qm::Error& e) {
            throw UsageError(e.what());
        }
    }
    return 0;
}

} // namespace cli
