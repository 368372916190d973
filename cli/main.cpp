// quillmark-cli: trains and tests networks without the window, on the same engine and files.
#include "args.h"
#include "commands.h"

#include "platform/savefile.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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
int outputError = 0; // the first reason a flush of standard output failed
} // namespace

void flushOutput() {
    // The first flush that fails sets errno; a later one may find nothing left to write.
    errno = 0;
    std::cout.flush();
    const int err = errno;
    errno = 0;
    std::fflush(stdout);
    if (!outputError) outputError = err ? err : errno;
}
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
    if (!std::ferror(stdout) && std::cout.good()) return status;
    cli::complain(std::string("standard output could not be written (") +
                  (cli::outputError ? std::strerror(cli::outputError) : "a write failed") + ").");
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
            std::cout << usage;
            return 0;
        }
        if (command == "--version") {
            std::cout << "quillmark-cli " QM_VERSION "\n";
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
