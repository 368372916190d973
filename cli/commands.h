#pragma once
// The subcommands. Each takes the words after its name and returns the exit status:
// 0 done, 1 a training that did not reach its target (or ended with an error), 2 bad usage or
// a bad file (raised as UsageError and reported by main).
#include <string>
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

// Flushes standard output (std::cout and stdio), keeping the system's reason when that fails,
// for the tool's check at the end; a command that prints as it goes flushes through this.
void flushOutput();

} // namespace cli
