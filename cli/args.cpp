/*
 * Turns a command's words into options and operands by the rows of its CommandSpec, and the text
 * of option values into checked numbers, lists and seed ranges. commandArgs builds an Args,
 * answers a help request through helpText and checks the number of operands; the caller then
 * fetches values by long name and passes their text to a parse function. The list parsers cut the
 * text with split and check each part on its own. Input that does not fit is raised as UsageError,
 * so no half-read value comes back.
 */
#include "args.h"

#include "commands.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace cli {

namespace {

// Only the full name matches. The pointer goes into spec.options, so it is good only while the
// spec lives.
const OptionSpec* findLong(const CommandSpec& spec, const std::string& name) {
    for (const OptionSpec& o : spec.options)
        if (name == o.name) return &o;
    return nullptr;
}

const OptionSpec* findShort(const CommandSpec& spec, char c) {
    for (const OptionSpec& o : spec.options)
        if (o.shortName != 0 && o.shortName == c) return &o;
    return nullptr;
}

std::string seeHelp(const std::string& command) { return " (see quillmark-cli " + command + " --help)"; }

// The rows the commands share. Each command lists the names it takes; its own rows (a list of
// rates for a sweep, one rate for a training) stay with it.
const OptionSpec sharedOptions[] = {
    {"net", 0, "FILE", "start from this net file"},
    {"new", 0, "SIZES", "start from a new network of these layer sizes, e.g. 2-2-1 or 225-20-26"},
    {"mode", 0, "MODE", "simple or ocr, for a new network (default: ocr for a .ocr file)"},
    {"steps", 0, "N", "learn N steps"},
    {"target", 0, "X", "learn until the error is at or below X"},
    {"max-steps", 0, "N", "with --target: stop after N steps (default 1000000)"},
    {"seed", 0, "N", "seed the random generator (default: from the clock)"},
    {"test", 0, "FILE", "also count the right answers on this pattern or letter file"},
    {"test-every", 0, "K", "with --test: count them every K chart updates too (in the curve)"},
    {"quiet", 'q', nullptr, "no progress display"},
    {"help", 'h', nullptr, "show this help"},
};

} // namespace

// string_view compares the characters, where == on two char pointers would compare addresses.
OptionSpec sharedOption(const char* name) {
    for (const OptionSpec& o : sharedOptions)
        if (std::string_view(o.name) == name) return o;
    throw std::logic_error(std::string("no shared option --") + name);
}

std::string helpText(const CommandSpec& spec) {
    std::string s = "usage: quillmark-cli " + std::string(spec.name) + " [options] " + spec.synopsis + "\n\n" +
                    spec.about + "\n\noptions:\n";
    for (const OptionSpec& o : spec.options) {
        std::string left = "  ";
        // Four blanks take the place of "-q, ", so the long names line up with or without a short
        // one.
        left += o.shortName ? std::string("-") + o.shortName + ", " : "    ";
        left += std::string("--") + o.name;
        if (o.value) left += std::string(" ") + o.value;
        // The help starts after 26 characters. The left part for "--max-steps N" has 19 and gets 7
        // blanks; one of 26 or more keeps its line, and the help goes below it.
        if (left.size() < 26)
            left.resize(26, ' ');
        else
            left += "\n" + std::string(26, ' ');
        s += left + o.help + "\n";
    }
    if (spec.notes) s += std::string("\n") + spec.notes;
    return s;
}

// One pass from left to right; options and operands may be mixed. A repeated option keeps its last
// value, since values_ holds one text per name.
Args::Args(const CommandSpec& spec, const std::vector<std::string>& words) : command_(spec.name) {
    bool optionsEnd = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // A lone "-" is too short to be an option and counts as an operand.
        if (optionsEnd || w.size() < 2 || w[0] != '-') {
            operands_.push_back(w);
            continue;
        }
        if (w == "--") {
            optionsEnd = true;
            continue;
        }
        const OptionSpec* o = nullptr;
        std::optional<std::string> inlineValue;
        std::string shown = w;
        if (w[1] == '-') {
            std::string name = w.substr(2);
            // Cuts at the first '=', so the value may hold others: --test=a=b gives "a=b". The
            // message for an unknown option then shows the name without the value.
            if (auto eq = name.find('='); eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name = name.substr(0, eq);
                shown = "--" + name;
            }
            o = findLong(spec, name);
        } else if (w.size() == 2) {
            // A longer word with a single dash, such as -qh, leaves o null and is reported as
            // unknown: short flags cannot be joined.
            o = findShort(spec, w[1]);
        }
        if (!o) throw UsageError("unknown option " + shown + seeHelp(command_) + ".");
        std::string value;
        if (o->value) {
            if (inlineValue) {
                value = *inlineValue;
            } else {
                if (i + 1 >= words.size())
                    throw UsageError("option --" + std::string(o->name) + " needs a value " + o->value + ".");
                // Takes the next word whatever it looks like, so a value may begin with a dash;
                // ++i keeps the loop from reading it again.
                value = words[++i];
            }
        } else if (inlineValue) {
            throw UsageError("option --" + std::string(o->name) + " takes no value.");
        }
        // Filed under the long name even when the short one was typed, so has("help") sees -h too.
        values_[o->name] = value;
    }
}

std::optional<std::string> Args::get(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::optional<Args> commandArgs(const CommandSpec& spec, const std::vector<std::string>& words, std::size_t operands,
                                const std::string& what) {
    Args a(spec, words);
    // Asked before the operands are counted, so --help works without them. A bad option has
    // already been raised by Args.
    if (a.has("help")) {
        print(helpText(spec));
        return std::nullopt;
    }
    if (a.operands().size() != operands)
        throw UsageError(std::string(spec.name) + " needs " + what + seeHelp(spec.name) + ".");
    return a;
}

double parseReal(const std::string& text, const std::string& option) {
    double v = 0;
    const char* b = text.data();
    const char* e = b + text.size();
    // from_chars stops at the first character it cannot use, so ptr != e catches "0.2x". It does
    // read "inf" and "nan", which isfinite turns away.
    auto [ptr, ec] = std::from_chars(b, e, v);
    if (text.empty() || ec != std::errc() || ptr != e || !std::isfinite(v))
        throw UsageError("--" + option + " needs a number such as 0.2, not \"" + text + "\".");
    return v;
}

double parseShare(const std::string& text, const std::string& option) {
    double v = parseReal(text, option);
    if (v < 0 || v > 1) throw UsageError("--" + option + " is a share from 0 to 1, not " + text + ".");
    return v;
}

std::int64_t parseInteger(const std::string& text, const std::string& option, std::int64_t lo, std::int64_t hi) {
    std::int64_t v = 0;
    const char* b = text.data();
    const char* e = b + text.size();
    auto [ptr, ec] = std::from_chars(b, e, v);
    // A number too large for 64 bits sets ec and gets the same message as one outside lo to hi.
    if (text.empty() || ec != std::errc() || ptr != e || v < lo || v > hi)
        throw UsageError("--" + option + " needs a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", not \"" + text + "\".");
    return v;
}

// Gives one part more than there are separators and keeps empty ones: "1,,2" gives three parts.
// The number parsers thereby refuse a doubled or trailing separator.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

std::vector<double> parseRealList(const std::string& text, const std::string& option) {
    std::vector<double> v;
    for (const std::string& part : split(text, ',')) v.push_back(parseReal(part, option));
    return v;
}

std::vector<std::int32_t> parseSizes(const std::string& text, const std::string& option) {
    std::vector<std::int32_t> sizes;
    // Each '-' separates, so "2--1" has an empty middle part and is refused, not read as 2 and -1.
    for (const std::string& part : split(text, '-')) {
        std::int32_t n = 0;
        auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
        if (part.empty() || ec != std::errc() || ptr != part.data() + part.size() || n < 0)
            throw UsageError("--" + option + " needs layer sizes joined by '-', such as 225-20-26, not \"" + text +
                             "\".");
        sizes.push_back(n);
    }
    if (sizes.size() < 2 || sizes.size() > 10)
        throw UsageError("--" + option + " needs 2 to 10 layer sizes, not " + std::to_string(sizes.size()) + ".");
    return sizes;
}

SeedList parseSeeds(const std::string& text, const std::string& option) {
    constexpr std::int64_t top = INT64_MAX;
    SeedList seeds;
    for (const std::string& part : split(text, ',')) {
        // Searching from the second character leaves a leading minus with its number: "-5" reaches
        // parseInteger whole and is refused as below 0.
        std::size_t dash = part.find('-', 1);
        std::int64_t lo = parseInteger(part.substr(0, dash), option, 0, top);
        std::int64_t hi = dash == std::string::npos ? lo : parseInteger(part.substr(dash + 1), option, 0, top);
        if (hi < lo) throw UsageError("--" + option + " has the range " + part + ", whose end lies before its start.");
        // hi - lo cannot overflow: both lie in [0, INT64_MAX].
        const std::uint64_t size = static_cast<std::uint64_t>(hi - lo) + 1;
        if (size > 1000000 || seeds.count_ + size > 1000000)
            throw UsageError("--" + option + " asks for more than a million seeds.");
        // `before` needs the count without this range, so count_ grows afterwards. "3,7,10-12" is
        // stored as (3, 1, 0), (7, 1, 1) and (10, 3, 2), 5 seeds in all. Repeated seeds count
        // again.
        seeds.ranges_.push_back({static_cast<std::uint64_t>(lo), size, seeds.count_});
        seeds.count_ += size;
    }
    return seeds;
}

std::uint64_t SeedList::at(std::uint64_t i) const {
    // Finds the first range whose `before` exceeds i; the one ahead of it holds the seed. For
    // "3,7,10-12", at(3) steps back from the end to (10, 3, 2) and gives 10 + (3 - 2) = 11. The
    // first range has `before` 0, so there is one to step back to.
    auto r = std::upper_bound(ranges_.begin(), ranges_.end(), i,
                              [](std::uint64_t n, const Range& range) { return n < range.before; });
    --r;
    return r->first + (i - r->before);
}

std::string joinSizes(const std::vector<std::int32_t>& sizes) {
    std::string s;
    for (std::size_t i = 0; i < sizes.size(); ++i) s += (i ? "-" : "") + std::to_string(sizes[i]);
    return s;
}

} // namespace cli
