// quillmark-cli: trains and tests networks without the window, on the same engine and files.
#include "args.h"
#include "commands.h"

#include "platform/savefile.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace cli {
void complain(const std::string& message) { std::fprintf(stderr, "quillmark-cli: %s\n", message.c_str()); }

namespace {
int outputError = 0;              // the first reason a write to standard output failed
std::vector<std::string> written; // the files saved, in order

void noteFailure(int err) {
    if (!outputError) outputError = err ? err : EIO;
}
} // namespace

void print(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) noteFailure(errno);
}

void printOut(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const int n = std::vfprintf(stdout, format, args);
    const int err = errno;
    va_end(args);
    if (n < 0) noteFailure(err);
}

void flushOutput() {
    // stdio first: std::cout writes through it and would take the reason with its own flush.
    if (std::fflush(stdout) != 0) noteFailure(errno);
    std::cout.flush();
}

bool outputFailed() { return outputError != 0 || std::ferror(stdout); }

void noteWritten(const std::string& file) { written.push_back(file); }
} // namespace cli

namespace {

const char* usage = "usage: quillmark-cli COMMAND [options] FILES\n"
                    "\n"
                    "Trains and tests Quillmark networks (.net) on pattern files (.pat) and letter files (.ocr).\n"
                    "\n"
                    "commands:\n"
                    "  train   train a net file or a new network and write the net file\n"
                    "  test    measure a net file on a pattern or letter file\n"
                    "  sweep   repeat a training over seeds and parameters, on all cores\n"
                    "  report  sum up the lines of sweeps: the best runs, means over seeds\n"
                    "\n"
                    "\n"
                    "options:\n"
                    "  -h, --help   print this help and exit\n"
                    "  --version    print the version and exit\n"
                    "\n"
                    "Run quillmark-cli COMMAND --help for the options of a command.\n";

// A run of a sweep ends with the sweep, even one killed outright, instead of training on for
// nobody. The sweep names itself; should it be gone already, the run ends at once.
void endWithTheSweep() {
    const char* parent = std::getenv("QM_SWEEP_PARENT");
    if (!parent) return;
    const pid_t expected = static_cast<pid_t>(std::atol(parent));
    unsetenv("QM_SWEEP_PARENT"); // for this run only, not for what it may start
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != expected) _exit(1);
}

// The command's status, unless what it printed did not all reach standard output: then 2,
// with the system's reason.
int checkedOutput(int status) {
    cli::flushOutput();
    if (!cli::outputFailed() && std::cout.good()) return status;
    std::string message = std::string("standard output could not be written (") +
                          (cli::outputError ? std::strerror(cli::outputError) : "a write failed") + ").";
    // What it would have said about the files saved before is lost with it.
    if (!cli::written.empty()) {
        message += " Already written: ";
        for (std::size_t i = 0; i < cli::written.size(); ++i) message += (i ? ", " : "") + cli::written[i];
        message += ".";
    }
    cli::complain(message);
    return 2;
}

// Saves over a file that were cut short are undone before it is read; say so.
void reportRestores() {
    for (const std::string& note : qm::takeRestoreNotes()) cli::complain(note);
}

int run(const std::string& command, const std::vector<std::string>& words) {
    try {
        if (command == "train") return cli::trainCommand(words);
        if (command == "test") return cli::testCommand(words);
        if (command == "sweep") return cli::sweepCommand(words);
        if (command == "report") return cli::reportCommand(words);
        if (command == "--help" || command == "-h" || command == "help") {
            cli::print(usage);
            return 0;
        }
        if (command == "--version") {
            cli::print("quillmark-cli " QM_VERSION "\n");
            return 0;
        }
        std::cerr << (command.empty() ? std::string() : "quillmark-cli: unknown command \"" + command + "\"\n\n")
                  << usage;
        return 2;
    } catch (const cli::UsageError& e) {
        cli::complain(e.what());
        return 2;
    } catch (const std::exception& e) {
        cli::complain(e.what());
        return 2;
    }
}

} // namespace

int main(int argc, char** argv) {
    // Past a file size limit, a write fails with "File too large", which the save reports,
    // instead of ending the tool without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    endWithTheSweep();
    for (const std::string& note : qm::restoreInterruptedSaves()) cli::complain(note);
    const std::vector<std::string> words(argv + (argc > 1 ? 2 : 1), argv + argc);
    const int status = run(argc > 1 ? argv[1] : "", words);
    reportRestores();
    return checkedOutput(status);
}
