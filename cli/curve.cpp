/*
 * Writes a run's learning curve as CSV and has a separate helper program draw it as a picture. For
 * the picture, writeCurvePlot turns the curve and the test counts into lines of text;
 * drawWithHelper starts the helper, feeds it the lines through a pipe, collects its output and
 * error text and waits for it to end. The line writers and their readers are pairs that must
 * change together. A helper that cannot be found or started, or that reports failure, raises
 * qm::IoError before anything is put into the save.
 */
#include "curve.h"

#include "record.h"

#include "platform/errors.h"

#include "platform/filenames.h"
#include "platform/savefile.h"

#include <poll.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

// POSIX leaves this declaration to the program; posix_spawn gets it so that the helper runs in the
// tool's environment.
extern char** environ;

namespace cli {

std::string testCurveText(const std::vector<TestPoint>& tests) {
    std::string text;
    for (const TestPoint& t : tests)
        text += (text.empty() ? "" : " ") + std::to_string(t.step) + ":" + std::to_string(t.right);
    return text;
}

// Walks both lists side by side: t moves on only at a match, so the tests must follow the curve's
// order and their steps must occur in it. With points at 100 and 200 and one count at 200, the
// first row ends in a bare comma, which keeps four fields in every row.
void writeCurveCsv(qm::SafeSave& out, const std::vector<CurvePoint>& curve, const std::vector<TestPoint>& tests) {
    std::string text = tests.empty() ? "step,error,right\n" : "step,error,right,test_right\n";
    auto t = tests.begin();
    for (const CurvePoint& p : curve) {
        text += std::to_string(p.step) + "," + realText(p.error) + "," + std::to_string(p.right);
        if (!tests.empty()) {
            text += ",";
            if (t != tests.end() && t->step == p.step) text += std::to_string((t++)->right);
        }
        text += "\n";
    }
    out.put(text.data(), static_cast<qint64>(text.size()));
    out.finish();
}

// 1.0 gives 3ff0000000000000, and 0.0 a single 0, as leading zeros are left out. 64 bits need at
// most 16 digits, so buf cannot run out and ec needs no check.
std::string bitsText(double v) {
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::bit_cast<std::uint64_t>(v), 16);
    (void)ec;
    return std::string(buf, end);
}

// The whole text must be hexadecimal digits: empty text, a 0x prefix or more than 64 bits raises
// the error.
double parseBits(std::string_view text) {
    std::uint64_t bits = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bits, 16);
    if (ec != std::errc() || end != text.data() + text.size())
        throw std::runtime_error("\"" + std::string(text) + "\" is not the bits of a double");
    return std::bit_cast<double>(bits);
}

// Step 100 with error 0.5 and 7 right becomes "100 3fe0000000000000 7".
std::string curveLines(const std::vector<CurvePoint>& curve) {
    std::string text;
    for (const CurvePoint& p : curve)
        text += std::to_string(p.step) + " " + bitsText(p.error) + " " + std::to_string(p.right) + "\n";
    return text;
}

std::vector<CurvePoint> parseCurveLines(std::string_view text) {
    std::vector<CurvePoint> curve;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // Without a first space b is npos too, so testing b below covers both spaces.
        const std::size_t a = line.find(' '), b = a == line.npos ? a : line.find(' ', a + 1);
        CurvePoint c;
        auto whole = [&](std::string_view t, auto& v) {
            const auto [stop, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
            return ec == std::errc() && stop == t.data() + t.size() && !t.empty();
        };
        // A last line without its newline is refused, as it may be cut short. The test comes first
        // because the substr and remove_prefix after it need b and end to be real positions.
        if (end == text.npos || b == line.npos || !whole(line.substr(0, a), c.step) ||
            !whole(line.substr(b + 1), c.right))
            throw std::runtime_error("line " + std::to_string(curve.size() + 1) +
                                     " of the curve is not \"step error right\"");
        c.error = parseBits(line.substr(a + 1, b - a - 1));
        curve.push_back(c);
        text.remove_prefix(end + 1);
    }
    return curve;
}

std::string testLines(const std::vector<TestPoint>& tests) {
    std::string text;
    for (const TestPoint& t : tests) text += "test " + std::to_string(t.step) + " " + std::to_string(t.right) + "\n";
    return text;
}

// Test lines may stand anywhere in the text; the other lines keep their order.
std::vector<TestPoint> takeTestLines(std::string& text) {
    std::vector<TestPoint> tests;
    std::string rest;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + at, end - at);
        at = end;
        if (line.substr(0, 5) != "test ") {
            rest += line;
            continue;
        }
        TestPoint t;
        // Drops the 5 characters of "test " and the newline if there is one, leaving "100 5" for
        // step 100 with 5 right.
        const std::string_view body = line.substr(5, line.size() - 5 - (line.back() == '\n'));
        const std::size_t space = body.find(' ');
        auto whole = [](std::string_view w, auto& v) {
            const auto [stop, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
            return !w.empty() && ec == std::errc() && stop == w.data() + w.size();
        };
        if (line.back() != '\n' || space == body.npos || !whole(body.substr(0, space), t.step) ||
            !whole(body.substr(space + 1), t.right))
            throw std::runtime_error("\"" + std::string(line) + "\" is not \"test step right\"");
        tests.push_back(t);
    }
    // Replaced only now, because line and body are views into text. When a bad line raises the
    // error, the caller's text is still whole.
    text = rest;
    return tests;
}

std::vector<std::string> plotHelperPlaces() {
    std::string self(4096, '\0');
    // readlink adds no NUL and returns the length, or -1 on failure, which leaves self empty.
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size());
    self.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    // Keeps the final slash so that names can be appended. For an empty self, npos + 1 wraps to 0
    // and dir is empty, which leaves only the installed place.
    const std::string dir = self.substr(0, self.find_last_of('/') + 1);
    std::vector<std::string> places;
    if (!dir.empty()) {
        places.push_back(dir + "quillmark-plot");
        places.push_back(dir + QM_PLOT_FROM_BINDIR);
    }
    places.push_back(QM_PLOT_INSTALLED);
    return places;
}

namespace {

// Writes all of `text` to `fd`, unless the reader ends first.
void putAll(int fd, const std::string& text) {
    // A helper that fails before reading everything closes its end: that is no reason to die.
    struct sigaction ignore {
    }, old{};
    // The setting holds for the whole process, so the earlier one is put back after the loop.
    // While SIGPIPE is ignored, a write to a closed pipe fails and ends the loop, not the tool.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    sigaction(SIGPIPE, &old, nullptr);
}

// Reads both pipes to their ends, whichever the writer fills first.
void takeBoth(int outFd, std::string& out, int errFd, std::string& err) {
    // Reading one pipe to its end first could wait forever, with the helper blocked on the other
    // one, full.
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* into[2] = {&out, &err};
    char buf[65536];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: a closed writer may show as POLLHUP
            // alone, and the read then finds the end.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
            if (r < 0 && errno == EINTR) continue;
            // poll passes over a negative fd, so -1 retires this pipe; the caller still closes the
            // descriptor itself.
            if (r <= 0)
                fds[i].fd = -1;
            else
                into[i]->append(buf, static_cast<std::size_t>(r));
        }
    }
}

} // namespace

std::string plotHelper(const std::string& path) {
    const std::vector<std::string> places = plotHelperPlaces();
    for (const std::string& p : places)
        if (access(p.c_str(), X_OK) == 0) return p;
    std::string looked;
    for (const std::string& p : places) looked += (looked.empty() ? "" : ", ") + p;
    throw qm::IoError(path, "cannot be drawn: the drawing helper quillmark-plot is not installed (looked for " +
                                looked + ").");
}

void writeCurvePlot(qm::SafeSave& save, const std::vector<CurvePoint>& curve, std::int32_t of, double target,
                    const std::vector<TestPoint>& tests, std::int32_t testOf) {
    const std::string path = qm::pathText(save.path());
    // The target goes as bits, like the errors, so that no digits are lost.
    std::vector<std::string> words{path, std::to_string(of), bitsText(target)};
    if (!tests.empty()) words.push_back(std::to_string(testOf));
    const std::string picture = drawWithHelper(path, words, curveLines(curve) + testLines(tests));
    save.put(picture.data(), static_cast<qint64>(picture.size()));
    save.finish();
}

std::string drawWithHelper(const std::string& path, std::vector<std::string> words, const std::string& input) {
    const std::string helper = plotHelper(path);
    words.insert(words.begin(), helper);
    int in[2], out[2], err[2];
    // O_CLOEXEC closes these ends in the helper, except the copies made as 0, 1 and 2. Otherwise
    // the helper would hold in[1] itself and never see its input end.
    if (pipe2(in, O_CLOEXEC) != 0)
        throw qm::IoError(path, std::string("cannot be drawn (") + std::strerror(errno) + ").");
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        // Kept first, since close may change errno.
        const int e = errno;
        close(in[0]);
        close(in[1]);
        throw qm::IoError(path, std::string("cannot be drawn (") + std::strerror(e) + ").");
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::vector<char*> argv;
    // The pointers go into the strings of words, which must not change before the spawn.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // The helper starts with SIGINT blocked: a Ctrl-C while it loads, before it has come to
    // ignore it, must not end it (the run's first Ctrl-C lets it write the picture).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    posix_spawnattr_setsigmask(&attr, &mask);
    // Without this flag the mask set above would have no effect.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, helper.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    // While the tool held out[1] or err[1] open, takeBoth would never see an end. After a failed
    // spawn no writer is left, and takeBoth returns with nothing.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // The helper reads all its input before it writes anything.
    if (spawned == 0) putAll(in[1], input);
    // Tells the helper that its input is over; takeBoth would otherwise wait for a helper that is
    // itself still waiting.
    close(in[1]);
    std::string picture, message;
    takeBoth(out[0], picture, err[0], message);
    close(out[0]);
    close(err[0]);
    if (spawned != 0)
        throw qm::IoError(path, "cannot be drawn: " + helper + " did not start (" + std::strerror(spawned) + ").");
    int status = 0;
    // Comes after the pipes are drained, since a helper blocked on a full pipe would not end. A
    // signal only restarts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        // Qt's own warnings, as the tool printed them when it drew the plot itself.
        if (!message.empty()) std::fputs(message.c_str(), stderr);
        return picture;
    }
    while (!message.empty() && message.back() == '\n') message.pop_back();
    // The helper's own message names the file as the tool's messages do.
    if (!message.empty()) throw qm::IoError(path, message, message);
    throw qm::IoError(path, "could not be drawn: " + helper +
                                (WIFEXITED(status) ? " ended with status " + std::to_string(WEXITSTATUS(status))
                                                   : " was ended by signal " + std::to_string(WTERMSIG(status))) +
                                ".");
}

} // namespace cli
