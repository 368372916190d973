// quillmark-cli sweep: one training per seed and grid point, each in a child process of its
// own. The generator and the floating-point flags are process-wide, so a child is the only
// way a run stays the same bits as the same `train` run alone.
#include "commands.h"
#include "record.h"
#include "setup.h"
#include "training.h"

#include "engine/errorthreads.h"
#include "engine/netfile.h"
#include "patterns/patternfile.h"
#include "platform/errors.h"
#include "platform/memory.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

extern char** environ;

namespace cli {

namespace {

const CommandSpec& sweepSpec() {
    static const CommandSpec spec{
        "sweep",
        "TRAINFILE",
        "Repeats a training over seeds and a grid of parameters, on all cores, and prints one\n"
        "line per run: its parameters, seed, steps, final error, right count on the training\n"
        "file and on --test, and the training time. Each run is the same, bit for bit, as the\n"
        "`quillmark-cli train` run with its parameters. Lists are comma-separated.",
        {
            sharedOption("net"),
            sharedOption("new"),
            {"hidden", 0, "LIST", "hidden layers to try, e.g. 10,20,40 or 20-10,40 (sizes joined by -)"},
            sharedOption("mode"),
            {"rate", 0, "LIST", "learning rates (default 0.2)"},
            {"momentum", 0, "LIST", "momentums (default 0.5)"},
            {"noise", 0, "LIST", "noise shares (default 0.05)"},
            {"seeds", 0, "LIST", "seeds and seed ranges, e.g. 1-20 or 3,5,9-12"},
            sharedOption("steps"),
            sharedOption("target"),
            sharedOption("max-steps"),
            sharedOption("test"),
            sharedOption("test-every"),
            {"jobs", 'j', "N", "runs at the same time (default: the number of cores)"},
            {"format", 0, "FORMAT", "jsonl (default) or csv"},
            {"list", 0, nullptr, "print the grid, one JSON line per run with its train command"},
            {"tasks", 0, nullptr, "print the number of runs in the grid"},
            {"task", 0, "N", "run only run N of the grid (0 is the first; slurm: $SLURM_ARRAY_TASK_ID)"},
            sharedOption("quiet"),
            sharedOption("help"),
        },
        "The lines come in grid order (hidden, rate, momentum, noise, then seed), whatever --jobs.\n"
        "Their fields: net (the --net file), sizes, mode, rate, momentum, noise, seed, max_steps\n"
        "(the step count or cap), target (none with --steps), steps (done), error (at the end),\n"
        "reached (none with --steps), right and of (right count on the training file), test_right\n"
        "and test_of (on --test), time (seconds of training), failed (why a run ended early), and\n"
        "with --test-every test_curve (\"step:right\" pairs).\n"
        "A grid can run as separate tasks (a batch system's job array, GNU parallel): --tasks\n"
        "gives their count, --task N prints the line of run N, the same line as the sweep's but\n"
        "for its time; --list names each run's index, parameters and train command.\n"
        "Ctrl-C stops the runs at their next chart update and the sweep with them; the lines of\n"
        "the runs that were complete are given, those of the stopped runs left out.\n"
        "Exit status: 0 every run gave its line, 1 a run ended without one, 2 bad usage or a bad\n"
        "file (no run started), 130 stopped by Ctrl-C.\n"};
    return spec;
}

// One run of the grid: the train command that gives its line, and what the line says when the
// run gives none.
struct Job {
    std::vector<std::string> argv;
    RunRecord params;
};

// The grid in its order (hidden, rate, momentum, noise, seed innermost). Runs are made one at a
// time from their index, so a grid of a million runs takes no memory until it runs.
class Grid {
public:
    std::vector<NetSource> sources;
    std::vector<std::string> rates, momentums, noises;
    SeedList seeds;
    TrainSettings length;
    std::vector<std::string> extraArgs; // --test and --test-every, for every run
    std::string trainFile;

    std::uint64_t size() const {
        return sources.size() * rates.size() * momentums.size() * noises.size() * seeds.count();
    }

    Job at(std::uint64_t index) const {
        std::uint64_t i = index;
        const std::uint64_t seed = seeds.at(i % seeds.count());
        i /= seeds.count();
        const std::string& noise = noises[i % noises.size()];
        i /= noises.size();
        const std::string& mom = momentums[i % momentums.size()];
        i /= momentums.size();
        const std::string& rate = rates[i % rates.size()];
        const NetSource& src = sources[i / rates.size()];
        Job j;
        j.argv = {"quillmark-cli", "train"};
        if (src.netFile.empty())
            j.argv.insert(j.argv.end(), {"--new", joinSizes(src.sizes), "--mode", modeName(src.mode)});
        else
            j.argv.insert(j.argv.end(), {"--net", src.netFile});
        j.argv.insert(j.argv.end(),
                      {"--rate", rate, "--momentum", mom, "--noise", noise, "--seed", std::to_string(seed)});
        const std::vector<std::string> runArgs = runLengthArgs(length);
        j.argv.insert(j.argv.end(), runArgs.begin(), runArgs.end());
        j.argv.insert(j.argv.end(), extraArgs.begin(), extraArgs.end());
        j.argv.insert(j.argv.end(), {"--no-save", "--json", "--quiet", "--", trainFile});
        RunRecord& r = j.params;
        r.net = src.netFile;
        r.sizes = src.netFile.empty() ? joinSizes(src.sizes) : "";
        r.mode = src.netFile.empty() ? modeName(src.mode) : "";
        r.rate = parseReal(rate, "rate");
        r.momentum = parseReal(mom, "momentum");
        r.noise = parseReal(noise, "noise");
        r.seed = seed;
        r.maxSteps = length.steps;
        if (length.toTarget) r.target = length.target;
        return j;
    }
};

// A word as a POSIX shell reads it back.
std::string shellWord(const std::string& w) {
    if (!w.empty() && w.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./=:,@%+-") ==
                          std::string::npos)
        return w;
    std::string q = "'";
    for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string listLine(std::uint64_t index, const Job& job) {
    RunRecord shown = job.params;
    std::string command;
    for (const std::string& w : job.argv) command += (command.empty() ? "" : " ") + shellWord(w);
    shown.failed = command; // quoted as a JSON string, as the record quotes its strings
    std::string line = "{\"index\":" + std::to_string(index);
    for (const auto& [key, value] : recordFields(shown))
        if (key == "net" || key == "sizes" || key == "mode" || key == "rate" || key == "momentum" || key == "noise" ||
            key == "seed")
            line += ",\"" + key + "\":" + value;
        else if (key == "failed")
            line += ",\"command\":" + value;
    return line + "}";
}

int coreCount() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

// Input and output counts a --hidden grid builds around: the letter grid for OCR, else the
// pattern file's header.
std::pair<std::int32_t, std::int32_t> outerSizes(char mode, const std::string& trainFile) {
    if (mode != 'P') return {225, 26};
    try {
        PatternFileHeader h = readPatternFile(QString::fromStdString(trainFile), -1, -1).header;
        return {h.inputs, h.targets};
    } catch (const qm::Error& e) {
        throw UsageError(e.what());
    }
}

// A line whose run ended with an error; raises std::runtime_error for a line that is none.
bool lineFailed(const std::string& line) {
    for (const auto& [key, value] : parseJsonLine(line))
        if (key == "failed") return value != "null";
    return false;
}

class Runner {
public:
    Runner(const Grid& grid, int parallel, bool csv, bool progress)
        : grid_(grid), total_(grid.size()), parallel_(parallel), csv_(csv), progress_(progress) {}

    // Ctrl-C reaches the runs too, and each stops at its next chart update; the sweep starts
    // no more, gives the lines of the runs that were complete, and leaves out the stopped ones.
    int run() {
        std::uint64_t next = 0;
        while (printed_ < total_) {
            if (!interrupted())
                while (running_.size() < static_cast<std::size_t>(parallel_) && next < total_) start(next++);
            else if (running_.empty())
                break;
            collect();
            printReady();
        }
        if (progress_) std::fputs("\r\033[K", stderr);
        if (interrupted()) {
            complain("stopped by Ctrl-C; " + std::to_string(done_) + " of " + std::to_string(total_) +
                     " runs gave their lines.");
            return 130;
        }
        return failures_ ? 1 : 0;
    }

private:
    struct Child {
        pid_t pid;
        std::uint64_t job;
        std::string out;
    };

    void start(std::uint64_t job) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("cannot make a pipe: ") + strerror(errno));
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
        std::vector<std::string> words = grid_.at(job).argv;
        std::vector<char*> argv;
        for (std::string& s : words) argv.push_back(s.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        int rc = posix_spawn(&pid, "/proc/self/exe", &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            throw std::runtime_error(std::string("cannot start a run: ") + strerror(rc));
        }
        running_[fds[0]] = Child{pid, job, {}};
    }

    // Waits for output from any running child; a child whose output ends is reaped.
    void collect() {
        std::vector<pollfd> fds;
        for (const auto& [fd, child] : running_) fds.push_back({fd, POLLIN, 0});
        if (fds.empty()) return;
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) return;
            throw std::runtime_error(std::string("cannot wait for the runs: ") + strerror(errno));
        }
        for (const pollfd& p : fds) {
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Child& c = running_.at(p.fd);
            char buf[4096];
            ssize_t got = read(p.fd, buf, sizeof buf);
            if (got > 0) {
                c.out.append(buf, static_cast<std::size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            close(p.fd);
            int status = 0;
            while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
            }
            finish(c, status);
            running_.erase(p.fd);
        }
    }

    void finish(const Child& c, int status) {
        std::string line = c.out;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        const bool exited = WIFEXITED(status);
        const int code = exited ? WEXITSTATUS(status) : -1;
        // Ctrl-C ends a run that has not yet set up its own handler by the signal.
        if (code == 130 || (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)) {
            ready_[c.job] = std::nullopt;
            return;
        }
        if ((code == 0 || code == 1) && !line.empty() && line.find('\n') == std::string::npos) {
            try {
                // A run that ended with an error gives its line, and the sweep fails.
                if (lineFailed(line)) ++failures_;
                ready_[c.job] = line;
                ++done_;
                return;
            } catch (const std::runtime_error&) {
            }
        }
        if (interrupted()) {
            ready_[c.job] = std::nullopt;
            return;
        }
        RunRecord r = grid_.at(c.job).params;
        r.failed = exited ? "the run ended with status " + std::to_string(code) + " and no result"
                          : "the run was ended by signal " + std::to_string(WTERMSIG(status));
        complain("run " + std::to_string(c.job + 1) + ": " + r.failed);
        ready_[c.job] = toJsonLine(r);
        ++failures_;
        ++done_;
    }

    // The lines go out in grid order; only those finished ahead of their turn wait here.
    void printReady() {
        for (auto it = ready_.begin(); it != ready_.end() && it->first == printed_; it = ready_.erase(it), ++printed_) {
            if (!it->second) continue;
            if (progress_) std::fputs("\r\033[K", stderr); // the lines may share the terminal
            const std::string& line = *it->second;
            if (csv_) {
                auto fields = parseJsonLine(line);
                if (!headerDone_) print(csvHeader(fields) + '\n');
                headerDone_ = true;
                print(csvLine(fields) + '\n');
            } else {
                print(line + '\n');
            }
        }
        flushOutput();
        if (progress_)
            std::fprintf(stderr, "\rruns: %llu of %llu done, %zu running\033[K", static_cast<unsigned long long>(done_),
                         static_cast<unsigned long long>(total_), running_.size());
    }

    const Grid& grid_;
    std::uint64_t total_;
    int parallel_;
    bool csv_, progress_;
    std::map<std::uint64_t, std::optional<std::string>> ready_; // nullopt: stopped by Ctrl-C
    bool headerDone_ = false;
    std::map<int, Child> running_;
    std::uint64_t printed_ = 0, done_ = 0, failures_ = 0;
};

std::vector<std::string> textList(const std::optional<std::string>& v, const std::string& option,
                                  const char* fallback) {
    std::vector<std::string> out;
    for (double d : parseRealList(v.value_or(fallback), option)) out.push_back(realText(d));
    return out;
}

// The line of one run, trained in this process: a task of a job array or of GNU parallel
// costs one process start, not two.
int runTask(const Grid& grid, const std::string& which) {
    std::string text = which;
    if (which == "slurm") {
        const char* id = std::getenv("SLURM_ARRAY_TASK_ID");
        if (!id) throw UsageError("--task slurm reads SLURM_ARRAY_TASK_ID, which is not set (no Slurm job array).");
        text = id;
    }
    const std::uint64_t n = grid.size();
    const std::uint64_t index = static_cast<std::uint64_t>(
        parseInteger(text, "task", 0, static_cast<std::int64_t>(std::min<std::uint64_t>(n, INT64_MAX)) - 1));
    const Job job = grid.at(index);
    std::string line;
    const int status = trainCommand(std::vector<std::string>(job.argv.begin() + 2, job.argv.end()), &line);
    if (status == 130) {
        complain("stopped by Ctrl-C; run " + std::to_string(index) + " gave no line.");
        return 130;
    }
    print(line + '\n');
    return lineFailed(line) ? 1 : 0;
}

} // namespace

int sweepCommand(const std::vector<std::string>& words) {
    const std::optional<Args> args = commandArgs(sweepSpec(), words, 1, "exactly one training file");
    if (!args) return 0;
    const Args& a = *args;
    // The runs share the cores among themselves: each measures its error on one thread, and
    // the networks this process builds to check the inputs start no helper threads either.
    qm::setErrorMeasureThreads(1);
    setenv("QM_ERROR_THREADS", "1", 1);
    if (int(a.has("list")) + int(a.has("tasks")) + int(a.has("task")) > 1)
        throw UsageError("--list, --tasks and --task go one at a time.");
    Grid grid;
    grid.trainFile = a.operands().front();
    const std::string& trainFile = grid.trainFile;
    if (!a.has("seeds")) throw UsageError("sweep needs --seeds, e.g. --seeds 1-20.");
    grid.seeds = parseSeeds(*a.get("seeds"), "seeds");
    grid.rates = textList(a.get("rate"), "rate", "0.2");
    grid.momentums = textList(a.get("momentum"), "momentum", "0.5");
    grid.noises = textList(a.get("noise"), "noise", "0.05");
    for (const std::string& n : grid.noises) parseShare(n, "noise");
    runLengthFrom(a, grid.length);
    if (auto t = a.get("test")) grid.extraArgs = {"--test", *t};
    if (auto k = a.get("test-every")) {
        if (!a.has("test")) throw UsageError("--test-every goes with --test.");
        grid.extraArgs.insert(grid.extraArgs.end(),
                              {"--test-every", std::to_string(parseInteger(*k, "test-every", 1, INT32_MAX))});
    }
    const int parallel = a.has("jobs") ? static_cast<int>(parseInteger(*a.get("jobs"), "jobs", 1, 1024)) : coreCount();
    const std::string format = a.get("format").value_or("jsonl");
    if (format != "jsonl" && format != "csv") throw UsageError("--format is jsonl or csv, not \"" + format + "\".");

    // The networks the grid starts from: one net file, or sizes per --hidden item.
    std::vector<NetSource>& sources = grid.sources;
    if (a.has("hidden")) {
        if (a.has("net")) throw UsageError("--hidden builds new networks; it does not go with --net.");
        NetSource base;
        if (a.has("new")) {
            base = netSourceFrom(a, trainFile);
        } else {
            base.mode = modeFrom(a, trainFile);
            auto [in, out] = outerSizes(base.mode, trainFile);
            base.sizes = {in, out};
        }
        for (const std::string& item : split(*a.get("hidden"), ',')) {
            NetSource s = base;
            s.sizes = {base.sizes.front()};
            for (const std::string& size : split(item, '-'))
                s.sizes.push_back(static_cast<std::int32_t>(parseInteger(size, "hidden", 0, INT32_MAX)));
            s.sizes.push_back(base.sizes.back());
            if (s.sizes.size() > 10) throw UsageError("--hidden " + item + " makes more than 10 layers.");
            sources.push_back(s);
        }
    } else {
        sources.push_back(netSourceFrom(a, trainFile));
    }

    // The size of the grid, counted before any of it is built.
    std::uint64_t runs = 1;
    for (std::uint64_t n :
         {std::uint64_t(sources.size()), std::uint64_t(grid.rates.size()), std::uint64_t(grid.momentums.size()),
          std::uint64_t(grid.noises.size()), grid.seeds.count()})
        if (n > 1000000 || (runs *= n) > 1000000) throw UsageError("the sweep asks for more than a million runs.");

    // A task checks its own inputs, as the train run it is.
    if (auto t = a.get("task")) return runTask(grid, *t);

    // Every input is read once here, and every size checked against the memory, so a bad one
    // stops the sweep before any run starts.
    {
        std::unique_ptr<CNeuronet> net = openNetwork(sources.front());
        readDataSet(*net, trainFile);
        if (auto t = a.get("test")) readDataSet(*net, *t);
        // Up to --jobs networks of a size are in memory at once, each in a run of its own; a
        // grid listed for tasks runs each alone.
        const bool tasks = a.has("list") || a.has("tasks");
        const std::uint64_t together = tasks ? 1 : std::min<std::uint64_t>(static_cast<std::uint64_t>(parallel), runs);
        const std::uint64_t share = qm::availableMemory() / together;
        for (const NetSource& src : sources) {
            const std::string why = src.netFile.empty() ? tooLargeFor(src.sizes, nullptr, share) : "";
            if (!why.empty())
                throw UsageError("--hidden with " + joinSizes(src.sizes) + " on " + std::to_string(together) +
                                 " runs at once: " + why);
        }
    }

    if (a.has("tasks")) {
        print(std::to_string(runs) + '\n');
        return 0;
    }
    if (a.has("list")) {
        for (std::uint64_t i = 0; i < runs && !outputFailed(); ++i) print(listLine(i, grid.at(i)) + '\n');
        return 0;
    }
    stopOnInterrupt();
    // Each run ends when this process does, even when it is killed outright (see main).
    setenv("QM_SWEEP_PARENT", std::to_string(getpid()).c_str(), 1);
    Runner runner(grid, parallel, format == "csv", !a.has("quiet") && isatty(STDERR_FILENO) == 1);
    return runner.run();
}

} // namespace cli
