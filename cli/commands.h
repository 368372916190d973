#pragma once
// The subcommands. Each takes the words after its name and returns the exit status:
// 0 done, 1 a training that did not reach its target (or ended with an error), 2 bad usage or
// a bad file (raised as UsageError and reported by main).
#include <string>
#include <string_view>
#include <vector>

namespace cli {

int trainCommand(const std::vector<std::string>& words);
// The same, but the --json line goes to `jsonLine` instead of standard output.
int trainCommand(const std::vector<std::string>& words, std::string* jsonLine);
int testCommand(const std::vector<std::string>& words);
int sweepCommand(const std::vector<std::string>& words);
int reportCommand(const std::vector<std::string>& words);

// Writes the message as the tool's own on stderr.
void complain(const std::string& message);

// Standard output. A write that fails keeps the system's first reason for the tool's check at
// the end: stdio drops what it could not write, so a later flush would find nothing to fail on.
void print(std::string_view text);
[[gnu::format(printf, 1, 2)]] void printOut(const char* format, ...);
// Flushes standard output, keeping the reason when that fails; a command that prints as it
// goes flushes through this.
void flushOutput();
// True once a write to standard output failed: what follows would be lost as well.
bool outputFailed();

// A file the command saved, named when standard output fails after it.
void noteWritten(const std::string& file);

} // namespace cli
