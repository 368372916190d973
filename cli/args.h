#pragma once
// The words of a command line as options and operands, and the checked conversions of option
// values. Numbers are read with a decimal point whatever the locale, so scripts mean the same
// everywhere.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// Bad usage or a bad input file: the tool ends with status 2 and this message.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OptionSpec {
    const char* name;  // long name without the dashes
    char shortName;    // 0 when there is none
    const char* value; // placeholder for the value in the help; nullptr for a flag
    const char* help;
};

struct CommandSpec {
    const char* name;
    const char* synopsis; // operands after the options, e.g. "TRAINFILE"
    const char* about;    // what the command does, shown above the options
    std::vector<OptionSpec> options;
    const char* notes = nullptr; // shown after the options
};

std::string helpText(const CommandSpec& spec);

// A row that train, test and sweep share, from the one table that words them all ("net",
// "steps", "test", "help", ...); a name not in it is a programming error (std::logic_error).
OptionSpec sharedOption(const char* name);

class Args {
public:
    // "--name value", "--name=value", "-x value" and flags; "--" ends the options. An unknown
    // option, a flag given a value or an option without its value raise UsageError.
    Args(const CommandSpec& spec, const std::vector<std::string>& words);

    bool has(const std::string& name) const { return values_.count(name) != 0; }
    std::optional<std::string> get(const std::string& name) const;
    const std::vector<std::string>& operands() const { return operands_; }

private:
    std::string command_;
    std::map<std::string, std::string> values_;
    std::vector<std::string> operands_;
};

// The words of a command: none after printing the help for --help; UsageError unless exactly
// `operands` operands follow, which `what` names ("one training file").
std::optional<Args> commandArgs(const CommandSpec& spec, const std::vector<std::string>& words, std::size_t operands,
                                const std::string& what);

// A finite real; the option's name goes into the message.
double parseReal(const std::string& text, const std::string& option);
// A real from 0 to 1, such as the noise share.
double parseShare(const std::string& text, const std::string& option);
// A whole number in [lo, hi].
std::int64_t parseInteger(const std::string& text, const std::string& option, std::int64_t lo, std::int64_t hi);
// Comma-separated list of reals: "0.1,0.2".
std::vector<double> parseRealList(const std::string& text, const std::string& option);
// Layer sizes joined by '-': "225-20-26", 2 to 10 layers, each 0 or more.
std::vector<std::int32_t> parseSizes(const std::string& text, const std::string& option);
// Seeds as ranges and single values: "1-20", "3,7,10-12", kept as the ranges so that a grid of
// a million seeds is not a million numbers.
class SeedList {
public:
    std::uint64_t count() const { return count_; }
    std::uint64_t at(std::uint64_t i) const; // i < count()

private:
    friend SeedList parseSeeds(const std::string& text, const std::string& option);
    struct Range {
        std::uint64_t first, size, before; // `before`: seeds of the ranges ahead of this one
    };
    std::vector<Range> ranges_;
    std::uint64_t count_ = 0;
};
// At most a million seeds, each from 0 to 2^63 - 1.
SeedList parseSeeds(const std::string& text, const std::string& option);

std::vector<std::string> split(const std::string& text, char sep);
std::string joinSizes(const std::vector<std::int32_t>& sizes);

} // namespace cli
