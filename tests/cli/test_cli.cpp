// Runs the built quillmark-cli on small files and checks its status, its output and the
// files it writes.
#include "cli/curve.h"
#include "engine/netfile.h"
#include "ocr/letterfile.h"
#include "patterns/patternfile.h"
#include "platform/memory.h"
#include "tests/support/nets.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

// Drives the command-line tool from outside, as a user or a script would, and judges it by exit
// status, printed text and written files. The fixture gives each test a fresh folder with an XOR
// pattern file and a letter file, and the tool runs in that folder, so bare file names in its
// arguments land there. Plain cases go through one blocking helper; cases that need signals,
// limits or a changed environment start the process themselves, and one uses a pseudo-terminal.
// Process states are read from /proc, so the signal tests depend on Linux. The curve text format
// alone is tested by direct calls, with no process started.
extern char** environ;

namespace {

// AddressSanitizer reserves terabytes of address space for its shadow memory, so a tool built
// with it cannot start under an address-space limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC announces the sanitizer with a macro, Clang through __has_feature. The test for the feature
// sits in an inner #if because a compiler without __has_feature could not parse it in the same
// condition.
constexpr bool kAddressSanitized = true;
#else
constexpr bool kAddressSanitized = false;
#endif
#else
constexpr bool kAddressSanitized = false;
#endif

// The status stays -1 unless the tool ended by itself, so a crash or a timeout cannot be taken for
// one of the statuses the tests expect, such as 0, 1, 2 or 130.
struct Result {
    int status = -1;
    QString out, err;
};

// Blocks until the tool ends, for at most two minutes. A tool that cannot be started or runs over
// that time gives status -1 and empty texts, so the caller's check of the status fails instead of
// the test hanging.
Result run(const QStringList& args, const QString& dir) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral(QM_CLI_PATH), args);
    Result r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        // Collects the killed process before p is destroyed; QProcess must not go away while its
        // process still runs.
        p.waitForFinished();
        return r;
    }
    // exitCode() means something just after a normal exit, so a death by signal is mapped to -1
    // here.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// What the tool writes to stderr when stderr is a terminal; stdout goes to /dev/null. `env`
// words ("NAME=value") are added to the tool's environment.
std::string stderrOnTerminal(const QStringList& args, const std::vector<std::string>& env = {}) {
    int master = -1, slave = -1;
    // The error text is returned in place of the output, so the caller's searches fail and print
    // the reason.
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "no terminal";
    std::vector<std::string> words{QM_CLI_PATH};
    for (const QString& a : args) words.push_back(a.toStdString());
    std::vector<char*> argv;
    // argv holds pointers into the strings of words, so words must be complete before this loop: a
    // later push_back could move the strings and leave the pointers dangling. The same order is
    // kept for envWords and envp below.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    // File actions run in the child in the order they were added. Descriptor 2 becomes the
    // terminal's slave end, so a check for a terminal on stderr succeeds in the tool.
    posix_spawn_file_actions_adddup2(&fa, slave, 2);
    // The child has no use for the master end, and an inherited copy would keep the pair open
    // after this process closes its own.
    posix_spawn_file_actions_addclose(&fa, master);
    // The given words come before the inherited ones, so a lookup that takes the first match finds
    // the given value when a name occurs twice.
    std::vector<std::string> envWords(env);
    for (char** e = environ; *e; ++e) envWords.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& w : envWords) envp.push_back(w.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, QM_CLI_PATH, &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // Must happen before the read loop: while this process holds the slave end open, the terminal
    // never counts as hung up and the last read would wait forever.
    close(slave);
    std::string seen;
    char buf[4096];
    // Once the last slave end is closed, Linux lets read on the master fail instead of returning
    // 0, so the loop takes both zero and negative results as the end. After a failed spawn it is
    // not entered and the result is empty.
    ssize_t got = 0;
    while (rc == 0 && (got = read(master, buf, sizeof buf)) > 0) seen.append(buf, static_cast<std::size_t>(got));
    close(master);
    int status = 0;
    // Collects the child so that it does not stay a zombie. Its status is dropped, since the
    // caller judges by the text.
    if (rc == 0) waitpid(pid, &status, 0);
    return seen;
}

// An unreadable file and an empty one both give an empty array. Two missing files would therefore
// compare equal, so a comparison needs a check that one side has content or that the file was
// written.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// GoogleTest builds a new object for each test, so tests share no files and may reuse names such
// as c.net. The folder and what is in it are removed with the object.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs the tool in a
        // folder that does not exist.
        ASSERT_TRUE(dir_.isValid());
        writePatternFile(path("xor.pat"), *xorSet());
        // Three letters, each a different block of ink.
        CLetterSet letters(3);
        for (std::int32_t i = 0; i < 3; ++i) {
            CLetter& l = letters.GetLetter(i);
            l.Character = static_cast<std::uint8_t>('A' + i);
            // Pixels are stored row by row, 64 to a row: x = 41, y = 41 is index 41 * 64 + 41 =
            // 2665. Letter A inks rows 0 to 19 and B columns 0 to 19, 1280 pixels each; C inks the
            // corner from 41 to 63 both ways, 23 * 23 = 529 pixels.
            for (std::int32_t y = 0; y < 64; ++y)
                for (std::int32_t x = 0; x < 64; ++x)
                    if ((i == 0 && y < 20) || (i == 1 && x < 20) || (i == 2 && x > 40 && y > 40))
                        l.SetPixel(y * 64 + x, 1.0);
        }
        writeLetterFile(path("abc.ocr"), letters);
    }

    // Gives the full path, for files this process opens itself; the tool is handed bare names
    // because it runs inside the folder.
    QString path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
    Result cli(const QStringList& args) const { return run(args, dir_.path()); }

    QTemporaryDir dir_;
};

// Tests append their output options, which then follow the pattern file. The seed is looked up by
// its text "7" in one test, so no earlier word in the list may be exactly "7".
const QStringList xorTraining = {"train", "--new",  "2-4-1", "--rate",      "0.5",    "--target",
                                 "0.005", "--seed", "7",     "--max-steps", "100000", "xor.pat"};

// The success is checked three ways: by what the training run prints, by loading the written net
// here and asking it the four patterns, and by the tool's own test command. A net that trained
// well but was written wrongly fails the last two.
TEST_F(CliTest, SeededXorReachesItsTargetAndTheNetAnswersXor) {
    Result r = cli(xorTraining + QStringList{"-o", "xor.net"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("target 0.005 reached")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("right: 4 of 4"));
    EXPECT_TRUE(r.err.isEmpty()) << "no progress bar when stderr is no terminal: " << r.err.toStdString();

    std::unique_ptr<CNeuronet> net = readNetFile(path("xor.net"));
    ASSERT_EQ(net->LayerCount, 3);
    for (int p = 0; p < 4; ++p) {
        // The two inputs are neurons 1 and 2 of the first layer, and the answer is neuron 1 of the
        // last. Pattern p = 2 is binary 10, so the inputs are 1 and 0 and the expected answer is 1
        // ^ 0 = 1.
        net->Layers[0].Neurons[1].SetOutput(p >> 1);
        net->Layers[0].Neurons[2].SetOutput(p & 1);
        net->Propagate();
        // Rounding asks just which side of one half the output lies on: 0.93 counts as 1 and 0.07
        // as 0.
        EXPECT_EQ(std::lround(net->Layers[2].Neurons[1].GetOutput()), (p >> 1) ^ (p & 1)) << "pattern " << p;
    }
    Result t = cli({"test", "xor.net", "xor.pat"});
    EXPECT_EQ(t.status, 0);
    EXPECT_TRUE(t.out.contains("right: 4 of 4")) << t.out.toStdString();
}

// Net files are compared byte by byte, so the same seed has to repeat the whole training, not
// merely reach a similar error.
TEST_F(CliTest, SameSeedGivesTheSameFileAndWatchingChangesNothing) {
    ASSERT_EQ(cli(xorTraining + QStringList{"-o", "a.net"}).status, 0);
    // Differs from the first run in the curve and the plot alone, so equal files show that
    // recording and drawing take nothing from the random numbers and leave the weights alone.
    ASSERT_EQ(cli(xorTraining + QStringList{"-o", "b.net", "--curve", "b.csv", "--plot", "b.png"}).status, 0);
    QStringList other = xorTraining;
    // indexOf compares whole words, so it finds the seed and not a number that merely contains a
    // 7.
    other[other.indexOf("7")] = "8";
    ASSERT_EQ(cli(other + QStringList{"-o", "c.net"}).status, 0);
    const QByteArray a = bytesOf(path("a.net"));
    // Without this, a run that wrote nothing readable would pass the comparison below, as two
    // empty arrays are equal.
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(a, bytesOf(path("b.net")));
    // The counterpart of the check above: a tool that ignored its seed would pass the equality and
    // fail here.
    EXPECT_NE(a, bytesOf(path("c.net")));

    // Training on from a net file is repeatable too.
    for (const char* out : {"d.net", "e.net"})
        ASSERT_EQ(cli({"train", "--net", "c.net", "--steps", "500", "--seed", "3", "-o", out, "xor.pat"}).status, 0);
    EXPECT_EQ(bytesOf(path("d.net")), bytesOf(path("e.net")));
    // The 500 further steps must have changed the net; copying the input file to the output would
    // satisfy the equality alone.
    EXPECT_NE(bytesOf(path("d.net")), bytesOf(path("c.net")));

    // Without a seed, the clock's seed is printed, and giving it back repeats the run.
    Result clock = cli({"train", "--new", "2-3-1", "--steps", "300", "-o", "f.net", "xor.pat"});
    ASSERT_EQ(clock.status, 0);
    // Takes the seed from the printed text, so the test also holds the tool to printing it in a
    // form that --seed accepts.
    QRegularExpressionMatch m = QRegularExpression("seed: (\\d+)").match(clock.out);
    ASSERT_TRUE(m.hasMatch()) << clock.out.toStdString();
    ASSERT_EQ(
        cli({"train", "--new", "2-3-1", "--steps", "300", "-o", "g.net", "--seed", m.captured(1), "xor.pat"}).status,
        0);
    EXPECT_EQ(bytesOf(path("f.net")), bytesOf(path("g.net")));
}

TEST_F(CliTest, ProgressBarOnATerminal) {
    // The bar waits a moment before it shows; here it shows at the first chart update, however
    // fast the machine is.
    const std::string seen =
        stderrOnTerminal({"train", "--new", "2-3-1", "--steps", "1000", "--seed", "1", "--no-save", path("xor.pat")},
                         {"QM_PROGRESS_AFTER_MS=0"});
    EXPECT_NE(seen.find("steps/s"), std::string::npos) << seen;
    EXPECT_NE(seen.find("/1000 steps"), std::string::npos) << seen;
    EXPECT_NE(seen.find("error 0."), std::string::npos) << seen;
    // The sequence moves to the start of the line and erases to its end, which removes the bar
    // without scrolling the terminal.
    EXPECT_NE(seen.rfind("\r\033[K"), std::string::npos) << "the bar is cleared at the end";
}

// The step count is far more than the test waits for, so the signal is what ends the run. The tool
// is then expected to finish its block, write both files and exit by itself.
TEST_F(CliTest, CtrlCStopsTheRunAndKeepsWhatWasTrained) {
    QProcess p;
    p.setWorkingDirectory(dir_.path());
    p.start(QStringLiteral(QM_CLI_PATH), {"train", "--new", "2-3-1", "--steps", "2000000000", "--seed", "1", "-o",
                                          "stopped.net", "--curve", "stopped.csv", "xor.pat"});
    ASSERT_TRUE(p.waitForStarted());
    // Gives the tool time to start, catch the signal and pass a first chart update, since the
    // curve checked below needs at least one point.
    QThread::msleep(1000);
    kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    // 130 is 128 plus 2, the number of SIGINT, which is how shells report a program ended by
    // Ctrl-C. Together with the normal exit above it shows that the tool chose this status and was
    // not killed by the signal.
    EXPECT_EQ(p.exitCode(), 130);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("stopped by Ctrl-C"));
    std::unique_ptr<CNeuronet> net = readNetFile(path("stopped.net"));
    EXPECT_EQ(net->LayerCount, 3);
    // The curve ends where the run stopped, at a chart update.
    const QStringList lines = QString::fromUtf8(bytesOf(path("stopped.csv"))).split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    const QRegularExpressionMatch m =
        QRegularExpression("steps: (\\d+)").match(QString::fromUtf8(p.readAllStandardOutput()));
    ASSERT_TRUE(m.hasMatch());
    // The comma makes the step match in full: with "steps: 120" printed, a last line starting
    // "1200," is refused.
    EXPECT_TRUE(lines.last().startsWith(m.captured(1) + ",")) << lines.last().toStdString();
    // Chart updates come every ten steps, so an interrupted run may not stop between two of them.
    EXPECT_EQ(m.captured(1).toLongLong() % 10, 0);
}

// The processes the sweep has started, as the kernel lists them.
std::vector<pid_t> childrenOf(pid_t pid) {
    // The main thread has the same number as its process, and arg() fills both places marked %1,
    // so this names the list of children started by the main thread.
    QFile f(QString("/proc/%1/task/%1/children").arg(pid));
    std::vector<pid_t> out;
    // A process that has already ended has no such file and counts as one without children, which
    // the waiting loops rely on.
    if (!f.open(QIODevice::ReadOnly)) return out;
    // The kernel puts a space after each number, the last one too, so the split leaves an empty
    // word that has to be skipped.
    for (const QByteArray& word : f.readAll().split(' '))
        if (!word.trimmed().isEmpty()) out.push_back(static_cast<pid_t>(word.trimmed().toInt()));
    return out;
}

// Whether the process has a handler of its own for SIGINT.
bool catchesInterrupt(pid_t pid) {
    QFile f(QString("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return false;
    // The line holds a hexadecimal mask in which signal n is bit n - 1. SIGINT is 2, so the mask
    // is shifted by one: 4002 becomes 2001, whose lowest bit is set, and the process catches it.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("SigCgt:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGINT - 1)) & 1;
    return false;
}

// A run cut short has no valid result, so standard output must stay empty and the message must
// count no finished run. Both moments matter: before a run catches the signal it dies of it,
// afterwards it ends in its own way, and the sweep has to treat the two alike.
TEST_F(CliTest, CtrlCStopsASweepWithoutLinesOfStoppedRuns) {
    // Ctrl-C as soon as the runs exist, before they catch it, and once they all do.
    for (const bool early : {true, false}) {
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        // A group of its own, as a terminal makes for a job, so Ctrl-C reaches the sweep and its runs.
        p.setChildProcessModifier([] { setpgid(0, 0); });
        p.start(QStringLiteral(QM_CLI_PATH),
                {"sweep", "--new", "2-3-1", "--steps", "2000000000", "--seeds", "1-4", "--jobs", "2", "xor.pat"});
        ASSERT_TRUE(p.waitForStarted());
        // The child made itself the leader of a new group, so its process number is also the
        // number of the group.
        const auto sweep = static_cast<pid_t>(p.processId());
        // Two children must exist because the sweep works on two jobs. In the early round that is
        // enough; in the late one each of them must also have installed its handler.
        auto ready = [&] {
            const std::vector<pid_t> runs = childrenOf(sweep);
            if (runs.size() < 2) return false;
            for (pid_t run : runs)
                if (!early && !catchesInterrupt(run)) return false;
            return true;
        };
        QElapsedTimer waited;
        // The short pause between looks is what lets the early round hit a run soon after it
        // appears; the minute bounds the wait if the runs never come.
        waited.start();
        while (!ready() && waited.elapsed() < 60000) QThread::usleep(200);
        ASSERT_TRUE(ready()) << "early " << early;
        // A negative number sends the signal to the whole group, the sweep and its runs together.
        // The test itself is in another group and is not hit.
        kill(-sweep, SIGINT);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 130) << "early " << early;
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty()) << "early " << early;
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.contains("stopped by Ctrl-C; 0 of 4 runs")) << "early " << early << ": " << err.toStdString();
    }
}

// Ctrl-C while the picture is being drawn, however early in the helper's start: the run had
// ended, so its net and its picture are written and it succeeds.
TEST_F(CliTest, CtrlCWhileThePlotIsDrawnStillWritesIt) {
    // Set once the helper has been caught alive. Drawing may be over between two looks, so up to
    // five attempts are made, and the check at the end keeps a test that never hit the moment from
    // passing.
    bool seen = false;
    for (int attempt = 0; attempt < 5 && !seen; ++attempt) {
        // Files left by an earlier attempt would otherwise satisfy the checks below without this
        // attempt having written anything.
        QFile::remove(path("c.net"));
        QFile::remove(path("c.png"));
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        p.setChildProcessModifier([] { setpgid(0, 0); });
        p.start(QStringLiteral(QM_CLI_PATH), {"train", "--new", "2-3-1", "--steps", "200", "--seed", "1", "--quiet",
                                              "-o", "c.net", "--plot", "c.png", "xor.pat"});
        ASSERT_TRUE(p.waitForStarted());
        const auto tool = static_cast<pid_t>(p.processId());
        QElapsedTimer waited;
        waited.start();
        // Training runs inside the tool itself, so the first child to appear is the drawing
        // helper, and by then the 200 steps are done.
        while (waited.elapsed() < 20000 && p.state() == QProcess::Running && childrenOf(tool).empty())
            QThread::usleep(100);
        if (!childrenOf(tool).empty()) {
            seen = true;
            // Goes to the tool and the helper alike, so neither may let the signal end it before
            // the picture is written.
            kill(-tool, SIGINT);
        }
        ASSERT_TRUE(p.waitForFinished(60000));
        if (!seen) continue; // the helper came and went between two looks: try again
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_EQ(readNetFile(path("c.net"))->LayerCount, 3);
        // An image that is missing or cannot be decoded loads with size 0 by 0, so the size check
        // also proves that the file is a readable picture.
        EXPECT_EQ(QImage(path("c.png")).size(), QSize(800, 480));
    }
    EXPECT_TRUE(seen) << "the plot helper was never seen running";
}

// Updates come at steps 10 and 20, and the end of the run adds a last point at 25 although it is
// no multiple of ten.
TEST_F(CliTest, CurveHasAPointPerChartUpdateAndThePlotIsAPicture) {
    Result r = cli({"train", "--new", "2-3-1", "--steps", "25", "--seed", "1", "--no-save", "--curve", "c.csv",
                    "--plot", "c.png", "xor.pat"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QStringList lines = QString::fromUtf8(bytesOf(path("c.csv"))).split('\n', Qt::SkipEmptyParts);
    // The header and the points for steps 10, 20 and 25.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "step,error,right");
    EXPECT_TRUE(lines[1].startsWith("10,"));
    EXPECT_TRUE(lines[2].startsWith("20,"));
    EXPECT_TRUE(lines[3].startsWith("25,"));
    QImage plot(path("c.png"));
    EXPECT_EQ(plot.size(), QSize(800, 480));
}

// Drawing the plot starts Qt's GUI application, which takes on the user's locale; the numbers
// the tool prints afterwards must keep their decimal point.
TEST_F(CliTest, PlotUnderACommaLocaleKeepsThePoint) {
    const QString locales = path("locales");
    QDir().mkpath(locales);
    QProcess make;
    // Given an output name with a slash in it, localedef writes the locale to that folder instead
    // of the system's, so no special rights are needed and the temporary folder takes it away
    // again.
    make.start("localedef", {"-i", "de_DE", "-f", "UTF-8", locales + "/de_DE.UTF-8"});
    // A missing localedef also ends up here, since waiting for a process that did not start fails.
    if (!make.waitForFinished(60000) || make.exitCode() != 0) GTEST_SKIP() << "no de_DE locale to be made here";
    QProcess p;
    p.setWorkingDirectory(dir_.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LOCPATH tells the C library to look for locales in this folder; LC_ALL then selects the new
    // one over the other locale variables.
    env.insert("LOCPATH", locales);
    env.insert("LC_ALL", "de_DE.UTF-8");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QM_CLI_PATH),
            {"train", "--new", "2-3-1", "--steps", "100", "--seed", "1", "--no-save", "--plot", "p.png", "xor.pat"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0);
    // A number printed under the German locale would read "0,1234567" and miss the pattern, which
    // demands a point followed by seven digits.
    EXPECT_TRUE(out.contains(QRegularExpression("error: 0\\.\\d{7}\n"))) << out.toStdString();
}

// The tool trains without Qt Gui, whose loading took longer than a short training.
TEST_F(CliTest, ToolLoadsNoQtGui) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_TRACE_LOADED_OBJECTS", "1"); // the loader lists the libraries and stops
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QM_CLI_PATH), {});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString libraries = QString::fromUtf8(p.readAllStandardOutput());
    // Proves that the loader really printed its list. Without it, an empty output would pass the
    // check for the missing Gui library.
    ASSERT_TRUE(libraries.contains("libQt6Core")) << libraries.toStdString();
    EXPECT_FALSE(libraries.contains("libQt6Gui")) << libraries.toStdString();
}

// --plot finds its helper beside the tool (a build tree) or in libexec beside the tool's bin
// folder (a package unpacked anywhere); without it the run stops before training, writing
// nothing.
TEST_F(CliTest, PlotHelperIsFoundWhereTheToolIsInstalled) {
    // Both paths are relative to the root of one layout, as if a package had been unpacked there.
    struct Layout {
        std::string tool, helper; // in a fresh folder; no helper when empty
    };
    const std::vector<Layout> layouts{{"quillmark-cli", "quillmark-plot"},
                                      {"usr/bin/quillmark-cli", "usr/bin/" QM_PLOT_FROM_BINDIR},
                                      {"quillmark-cli", ""}};
    for (const Layout& l : layouts) {
        // The tool may also look at the fixed installed path. If a helper is there, the layout
        // without one cannot show the failure, so it is left out with a note.
        if (l.helper.empty() && access(QM_PLOT_INSTALLED, X_OK) == 0) {
            std::cout << "skipped the layout without a helper: one is installed at " QM_PLOT_INSTALLED "\n";
            continue;
        }
        QTemporaryDir root;
        // Copies a built program to its place in the layout, makes the folders on the way and sets
        // the right to execute. It returns false if the copy or the permissions fail, so the
        // caller can stop with the name.
        auto place = [&](const char* from, const std::string& to) {
            // Resolves ".." parts by text, so a path such as usr/bin/../libexec/x becomes
            // usr/libexec/x before its folder is made.
            const QString target = QDir::cleanPath(root.filePath(QString::fromStdString(to)));
            QDir().mkpath(QFileInfo(target).absolutePath());
            return QFile::copy(QString::fromUtf8(from), target) &&
                   QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        ASSERT_TRUE(place(QM_CLI_PATH, l.tool)) << l.tool;
        if (!l.helper.empty()) {
            ASSERT_TRUE(place(QM_PLOT_PATH, l.helper)) << l.helper;
        }
        // The working folder is shared by the layouts, so results of the one before must go, or
        // the checks for absent and present files would see them.
        QFile::remove(path("n.net"));
        QFile::remove(path("p.png"));
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        p.start(root.filePath(QString::fromStdString(l.tool)), {"train", "--new", "2-3-1", "--steps", "20", "--seed",
                                                                "1", "-o", "n.net", "--plot", "p.png", "xor.pat"});
        ASSERT_TRUE(p.waitForFinished(60000)) << l.tool;
        const std::string err = p.readAllStandardError().toStdString();
        if (l.helper.empty()) {
            EXPECT_EQ(p.exitCode(), 2);
            EXPECT_NE(err.find("quillmark-plot is not installed"), std::string::npos) << err;
            // No net although one was asked for: the search for the helper has to come before the
            // training, so that a long run is not lost to a missing program at its end.
            EXPECT_FALSE(QFile::exists(path("n.net")));
            EXPECT_FALSE(QFile::exists(path("p.png")));
        } else {
            EXPECT_EQ(p.exitCode(), 0) << l.helper << ": " << err;
            EXPECT_EQ(QImage(path("p.png")).size(), QSize(800, 480)) << l.helper;
        }
    }
}

// The curve reaches the helper exactly: every double by its bits, whatever its value.
TEST(CurveLines, CarryEveryPointExactly) {
    // The values are ones a decimal text or a plain comparison easily loses: minus zero, the
    // smallest denormal, infinity, a NaN with a payload, and 0.1 + 0.2, which differs from 0.3 in
    // its last bits. The integer fields go to their limits too.
    const std::vector<cli::CurvePoint> curve{{10, 0.25, 3},
                                             {20, -0.0, 0},
                                             {30, std::numeric_limits<double>::denorm_min(), 52},
                                             {40, HUGE_VAL, -1},
                                             {INT64_MAX, std::nan("7"), INT32_MAX},
                                             {0, 0.1 + 0.2, INT32_MIN}};
    const std::vector<cli::CurvePoint> back = cli::parseCurveLines(cli::curveLines(curve));
    ASSERT_EQ(back.size(), curve.size());
    for (std::size_t i = 0; i < curve.size(); ++i) {
        EXPECT_EQ(back[i].step, curve[i].step) << i;
        // Compared as bits because == would call -0.0 and 0.0 equal and a NaN unequal to itself.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back[i].error), std::bit_cast<std::uint64_t>(curve[i].error)) << i;
        EXPECT_EQ(back[i].right, curve[i].right) << i;
    }
    EXPECT_TRUE(cli::parseCurveLines("").empty());
    // The reader takes exactly three fields, parted by one space and closed by a newline. These
    // lines break that one rule at a time: no newline, a field too few, unreadable bits, an
    // unreadable step, a field too many, two spaces, and seventeen hex digits where sixteen fit.
    for (const char* bad : {"10 3fd0000000000000 3", "10 3fd0000000000000\n", "10 x 3\n", "a 3fd0000000000000 3\n",
                            "10 3fd0000000000000 3 4\n", "10  3fd0000000000000 3\n", "10 13fd0000000000000 3\n"})
        EXPECT_THROW(cli::parseCurveLines(bad), std::runtime_error) << bad;
}

// Test counts travel after the curve and come back out of it as they went in.
TEST(CurveLines, CarryTestCountsAfterTheCurve) {
    const std::vector<cli::CurvePoint> curve{{10, 0.25, 3}, {20, 0.125, 4}};
    const std::vector<cli::TestPoint> tests{{20, 2}, {INT64_MAX, INT32_MAX}};
    // Curve and test lines share one text, the test lines last.
    std::string text = cli::curveLines(curve) + cli::testLines(tests);
    const std::vector<cli::TestPoint> back = cli::takeTestLines(text);
    // takeTestLines changes its argument: it cuts the test lines out and must leave the curve
    // lines untouched, because what remains is meant for parseCurveLines.
    EXPECT_EQ(text, cli::curveLines(curve));
    ASSERT_EQ(back.size(), tests.size());
    for (std::size_t i = 0; i < tests.size(); ++i) {
        EXPECT_EQ(back[i].step, tests[i].step);
        EXPECT_EQ(back[i].right, tests[i].right);
    }
    for (const char* bad : {"test 10\n", "test 10 x\n", "test 10 3", "test  10 3\n"}) {
        // A copy is needed because takeTestLines modifies the string it is given.
        std::string t = bad;
        EXPECT_THROW(cli::takeTestLines(t), std::runtime_error) << bad;
    }
}

// The error cannot fall to -1, so the cap ends the run. Status 1 says that the run was valid but
// missed its goal, unlike status 2 for bad input, and the net is therefore still written. The cap
// of 95 is rounded up to 100, whereas --steps 25 in the curve test stops at exactly 25.
TEST_F(CliTest, UnreachedTargetGivesStatusOneAndStillWritesTheNet) {
    Result r = cli({"train", "--new", "2-3-1", "--target", "-1", "--max-steps", "95", "--seed", "1", "-o", "x.net",
                    "--json", "xor.pat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.contains("\"reached\":false")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("\"steps\":100")) << "the cap ends a run at a block of ten";
    EXPECT_TRUE(QFile::exists(path("x.net")));
}

// How many letters are read right is left open; the test demands that the table and the printed
// count agree, so it holds however well the training went.
TEST_F(CliTest, LettersGiveAConfusionTableThatAgreesWithTheRightCount) {
    ASSERT_EQ(cli({"train", "--new", "225-8-26", "--steps", "3000", "--seed", "2", "-o", "abc.net", "abc.ocr"}).status,
              0);
    Result r = cli({"test", "abc.net", "abc.ocr"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QRegularExpressionMatch m = QRegularExpression("right: (\\d+) of 3").match(r.out);
    ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
    ASSERT_TRUE(r.out.contains("confusion")) << r.out.toStdString();
    // The diagonal of the table counts the letters read right.
    QStringList lines = r.out.split('\n');
    // With a regular expression, indexOf needs the whole line to match. The line after it names
    // the columns, and the rows start one further down.
    const int header = static_cast<int>(lines.indexOf(QRegularExpression("^confusion.*")));
    const QStringList columns = lines[header + 1].split(' ', Qt::SkipEmptyParts);
    int diagonal = 0, total = 0;
    // The table ends at the first blank line or at the end of the output.
    for (int row = header + 2; row < lines.size() && !lines[row].trimmed().isEmpty(); ++row) {
        QStringList cells = lines[row].split(' ', Qt::SkipEmptyParts);
        for (int c = 1; c < cells.size(); ++c) {
            // The table prints a dot for zero.
            int n = cells[c] == "." ? 0 : cells[c].toInt();
            total += n;
            // A row begins with its own letter, so its cells are one ahead of the columns: in a
            // row "A 1 .", cell 1 belongs to columns[0]. If that is A too, the letter was read
            // right.
            if (columns[c - 1] == cells[0]) diagonal += n;
        }
    }
    // Each of the three letters falls into one cell, so none is lost or counted twice.
    EXPECT_EQ(total, 3);
    EXPECT_EQ(diagonal, m.captured(1).toInt());
}

// A line without its time, which differs from run to run.
QString timeless(QString s) { return s.replace(QRegularExpression("\"time\":[0-9.e+-]+"), "\"time\":_"); }

TEST_F(CliTest, SweepGivesTheSameLinesOnFourJobsAsOnOneAndAsRunsAlone) {
    // Two hidden sizes, two rates and three seeds make 12 runs. The first xor.pat belongs to
    // --test, the second is the training file.
    const QStringList sweep = {"sweep", "--hidden", "2,3", "--rate", "0.2,0.5", "--seeds",
                               "1-3",   "--steps",  "400", "--test", "xor.pat", "xor.pat"};
    Result one = cli(sweep + QStringList{"--jobs", "1"});
    Result four = cli(sweep + QStringList{"--jobs", "4"});
    ASSERT_EQ(one.status, 0) << one.err.toStdString();
    ASSERT_EQ(four.status, 0) << four.err.toStdString();
    QStringList lines = timeless(one.out).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 12);
    // The order is compared too: with four jobs runs may finish in any order, yet the lines must
    // come out in the order of the grid.
    EXPECT_EQ(timeless(one.out), timeless(four.out));

    // Line 9 is hidden 3, rate 0.2, seed 3: the run alone prints the same line.
    Result alone = cli({"train", "--new", "2-3-1", "--rate", "0.2", "--seed", "3", "--steps", "400", "--test",
                        "xor.pat", "--no-save", "--json", "xor.pat"});
    ASSERT_EQ(alone.status, 0);
    // Hidden sizes change slowest and seeds fastest, so the index is 1 * 6 + 0 * 3 + 2 = 8.
    // value() gives an empty string if the line is missing, which matters because the count above
    // does not stop the test.
    EXPECT_EQ(lines.value(8), timeless(alone.out).trimmed());

    Result csv = cli(sweep + QStringList{"--format", "csv"});
    ASSERT_EQ(csv.status, 0);
    QStringList rows = csv.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 13);
    EXPECT_TRUE(rows[0].startsWith("net,sizes,mode,rate,momentum,noise,seed,"));
    // Row 0 is the header, so row 9 is the run with index 8. The line starts with a comma because
    // the net column is empty for a new network.
    EXPECT_TRUE(rows[9].startsWith(",2-3-1,simple,0.2,0.5,0.05,3,"));
}

// Splitting a sweep over separate processes, as a cluster does, must give the same lines as one
// sweep, apart from the times. The plain sweep's output is the reference for --task, for the
// commands of --list and for the array variable.
TEST_F(CliTest, SweepTasksGiveTheSweepsLinesOneByOne) {
    const QStringList grid = {"sweep",   "--hidden", "2,3",    "--rate",  "0.2,0.5",      "--seeds", "1-3",
                              "--steps", "400",      "--test", "xor.pat", "--test-every", "10",      "xor.pat"};
    Result whole = cli(grid + QStringList{"-q"});
    ASSERT_EQ(whole.status, 0) << whole.err.toStdString();
    const QStringList lines = timeless(whole.out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 12);

    Result count = cli(grid + QStringList{"--tasks"});
    EXPECT_EQ(count.status, 0);
    // The count stands alone on its line, so a script can use it directly as the size of its job
    // array; the indices then run from 0 to 11.
    EXPECT_EQ(count.out, "12\n");
    QStringList tasks;
    for (int i = 0; i < 12; ++i) {
        Result t = cli(grid + QStringList{"--task", QString::number(i)});
        EXPECT_EQ(t.status, 0) << i << t.err.toStdString();
        tasks << timeless(t.out).trimmed();
    }
    EXPECT_EQ(tasks, lines);

    // --list: each run's index, parameters and a command that gives its line, run by a shell.
    Result list = cli(grid + QStringList{"--list"});
    ASSERT_EQ(list.status, 0);
    const QStringList listed = list.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(listed.size(), 12);
    // Index 7 is 1 * 6 + 0 * 3 + 1: the second hidden size, the first rate and the second seed,
    // hence 2-3-1, 0.2 and 2.
    EXPECT_TRUE(listed[7].startsWith("{\"index\":7,\"net\":null,\"sizes\":\"2-3-1\",\"mode\":\"simple\",\"rate\":0.2,"
                                     "\"momentum\":0.5,\"noise\":0.05,\"seed\":2,\"command\":\"quillmark-cli train "))
        << listed[7].toStdString();
    const QRegularExpressionMatch command = QRegularExpression("\"command\":\"([^\"]*)\"").match(listed[7]);
    ASSERT_TRUE(command.hasMatch());
    QProcess shell;
    shell.setWorkingDirectory(dir_.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The listed command names the tool without a folder, so the folder of the tested build goes
    // first in PATH; a copy installed elsewhere is then not picked up.
    env.insert("PATH", QFileInfo(QM_CLI_PATH).absolutePath() + ":" + env.value("PATH"));
    shell.setProcessEnvironment(env);
    shell.start("/bin/sh", {"-c", command.captured(1)});
    ASSERT_TRUE(shell.waitForFinished(120000));
    EXPECT_EQ(timeless(QString::fromUtf8(shell.readAllStandardOutput())).trimmed(), lines[7]);

    // A job array's element names its task in the environment.
    QProcess slurm;
    slurm.setWorkingDirectory(dir_.path());
    QProcessEnvironment array = QProcessEnvironment::systemEnvironment();
    array.insert("SLURM_ARRAY_TASK_ID", "11");
    slurm.setProcessEnvironment(array);
    slurm.start(QStringLiteral(QM_CLI_PATH), grid + QStringList{"--task", "slurm"});
    ASSERT_TRUE(slurm.waitForFinished(120000));
    EXPECT_EQ(slurm.exitCode(), 0);
    EXPECT_EQ(timeless(QString::fromUtf8(slurm.readAllStandardOutput())).trimmed(), lines[11]);

    // Past the last index 11, below the first, the variable asked for but not set, and two options
    // that exclude each other. The third case needs the tests themselves to run without
    // SLURM_ARRAY_TASK_ID, which the tool would inherit.
    for (const QStringList& bad : {QStringList{"--task", "12"}, QStringList{"--task", "-1"},
                                   QStringList{"--task", "slurm"}, QStringList{"--task", "1", "--list"}}) {
        Result r = cli(grid + bad);
        EXPECT_EQ(r.status, 2) << bad.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << bad.join(' ').toStdString();
    }
}

// Seeds up to 2^63 - 1, the largest a run takes, are counted once each.
TEST_F(CliTest, SeedsAtTheTopOfTheirRange) {
    // A seed list and the count it must give, as printed.
    struct SeedCase {
        const char* seeds;
        const char* count;
    };
    for (const SeedCase& c : {SeedCase{"9223372036854775807", "1\n"}, SeedCase{"1,9223372036854775807", "2\n"},
                              SeedCase{"9223372036854775806-9223372036854775807", "2\n"}}) {
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        // Should the seeds be counted without end, the limit ends the count soon.
        if (!kAddressSanitized)
            p.setChildProcessModifier([] {
                // One gibibyte. The modifier runs in the child before the tool replaces it, so the
                // limit binds the tool and leaves the test alone.
                const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
                setrlimit(RLIMIT_AS, &limit);
            });
        p.start(QStringLiteral(QM_CLI_PATH),
                {"sweep", "--new", "2-2-1", "--steps", "10", "--seeds", c.seeds, "--tasks", "xor.pat"});
        ASSERT_TRUE(p.waitForFinished(120000)) << c.seeds;
        EXPECT_EQ(p.exitCode(), 0) << c.seeds << ": " << p.readAllStandardError().toStdString();
        EXPECT_EQ(p.readAllStandardOutput(), QByteArray(c.count)) << c.seeds;
    }
    // Counting does not prove that such seeds can be trained with, so here the two runs really
    // take place.
    Result top = cli({"sweep", "--new", "2-2-1", "--steps", "10", "--seeds", "9223372036854775806-9223372036854775807",
                      "-q", "xor.pat"});
    EXPECT_EQ(top.status, 0) << top.err.toStdString();
    // The seed must be printed digit for digit; passed through a double it would come out as
    // 9223372036854775808.
    EXPECT_TRUE(top.out.contains("\"seed\":9223372036854775807,")) << top.out.toStdString();
}

// Seeds 0 to 999999 make exactly a million runs, the most a sweep accepts. The first line has to
// appear while the rest are still pending, so the runs have to be prepared as they are needed.
TEST_F(CliTest, AMillionRunSweepGivesItsFirstLineInLittleMemory) {
    if (kAddressSanitized) GTEST_SKIP() << "needs an address-space limit, which AddressSanitizer cannot run under";
    QProcess p;
    p.setWorkingDirectory(dir_.path());
    // Far less than a million runs' command lines, made all at once, would take.
    p.setChildProcessModifier([] {
        // 300 mebibytes, as both the soft and the hard limit, so the tool cannot raise it again.
        const rlimit limit{rlim_t(300) << 20, rlim_t(300) << 20};
        setrlimit(RLIMIT_AS, &limit);
    });
    p.start(QStringLiteral(QM_CLI_PATH),
            {"sweep", "--new", "2-2-1", "--steps", "10", "--seeds", "0-999999", "-j", "1", "xor.pat"});
    ASSERT_TRUE(p.waitForStarted());
    // Output may arrive in pieces, so it is gathered until a whole line is there or a minute
    // passes without any. The sweep is then killed, as the rest is of no interest.
    QByteArray out;
    while (!out.contains('\n') && p.waitForReadyRead(60000)) out += p.readAllStandardOutput();
    p.kill();
    p.waitForFinished();
    EXPECT_TRUE(out.startsWith("{\"net\":null,\"sizes\":\"2-2-1\""))
        << out.toStdString() << p.readAllStandardError().toStdString();
}

// The state letter follows the program's name, which is in parentheses and may itself hold spaces
// or parentheses; hence the search for the last one. In "12 (a b) Z 1" the state is two characters
// after it.
bool gone(pid_t pid) {
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return true;
    const QByteArray stat = f.readAll();
    const qsizetype paren = stat.lastIndexOf(')');
    return paren < 0 || stat.mid(paren + 2, 1) == "Z"; // a zombie waits only to be reaped
}

TEST_F(CliTest, ASweepsRunsEndWithItWhenItIsKilled) {
    QProcess p;
    p.setWorkingDirectory(dir_.path());
    p.start(QStringLiteral(QM_CLI_PATH),
            {"sweep", "--new", "2-3-1", "--steps", "2000000000", "--seeds", "1-4", "--jobs", "2", "xor.pat"});
    ASSERT_TRUE(p.waitForStarted());
    const auto sweep = static_cast<pid_t>(p.processId());
    // The runs, once each has set up its training (and so is past its start).
    std::vector<pid_t> runs;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        runs = childrenOf(sweep);
        // A handler for SIGINT is the sign, visible from outside, that a run is past its start.
        if (runs.size() == 2 && catchesInterrupt(runs[0]) && catchesInterrupt(runs[1])) break;
        QThread::usleep(200);
    }
    // The loop above may also end by running out of time, and runs[0] and runs[1] are used from
    // here on.
    ASSERT_EQ(runs.size(), 2u);
    // SIGKILL cannot be caught, so the sweep gets no chance to stop its runs; they have to end
    // without its help.
    kill(sweep, SIGKILL);
    p.waitForFinished();
    waited.restart();
    // Without the sweep, they would train for minutes.
    while (waited.elapsed() < 60000 && !(gone(runs[0]) && gone(runs[1]))) QThread::msleep(10);
    for (pid_t run : runs) {
        EXPECT_TRUE(gone(run)) << run;
        // A run that survived would go on using a processor long after the tests, so it is ended
        // here once the failure is noted.
        if (!gone(run)) kill(run, SIGKILL);
    }
}

// Counting test answers during training must be a pure observation: the nets have to be identical,
// and the curve must be the same but for its new column.
TEST_F(CliTest, TestEveryKUpdatesGivesTestColumnsAndChangesNothingElse) {
    const QStringList run = {"train", "--new",  "2-3-1",   "--steps", "95",     "--seed",
                             "4",     "--test", "xor.pat", "--json",  "xor.pat"};
    Result plain = cli(run + QStringList{"-o", "plain.net", "--curve", "plain.csv", "--plot", "plain.png"});
    Result tested = cli(
        run + QStringList{"-o", "tested.net", "--curve", "tested.csv", "--plot", "tested.png", "--test-every", "3"});
    ASSERT_EQ(plain.status, 0) << plain.err.toStdString();
    ASSERT_EQ(tested.status, 0) << tested.err.toStdString();
    EXPECT_EQ(bytesOf(path("plain.net")), bytesOf(path("tested.net")));
    const QStringList a = QString::fromUtf8(bytesOf(path("plain.csv"))).split('\n', Qt::SkipEmptyParts);
    const QStringList b = QString::fromUtf8(bytesOf(path("tested.csv"))).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(a.size(), 11); // the header and ten chart updates, the last at step 95
    ASSERT_EQ(b.size(), a.size());
    EXPECT_EQ(b[0], "step,error,right,test_right");
    QStringList pairs;
    // A test count is due at every third update, so i = 3, 6 and 9, which are steps 30, 60 and 90,
    // have one. The other lines end with a comma, and the split keeps that empty fourth cell.
    for (int i = 1; i < a.size(); ++i) {
        const QStringList cells = b[i].split(',');
        ASSERT_EQ(cells.size(), 4) << b[i].toStdString();
        EXPECT_EQ(cells.mid(0, 3).join(','), a[i]);
        // The test set is the training set here, so both counts agree where both are taken.
        EXPECT_EQ(cells[3], i % 3 == 0 ? cells[2] : QString()) << i;
        if (i % 3 == 0) pairs << cells[0] + ":" + cells[3];
    }
    // The JSON line repeats the counts as step:count pairs parted by spaces, built here from the
    // CSV so that the two outputs check each other.
    EXPECT_TRUE(tested.out.contains("\"test_curve\":\"" + pairs.join(' ') + "\"")) << tested.out.toStdString();
    EXPECT_FALSE(plain.out.contains("test_curve"));
    // The picture shows the test counts too.
    const QImage a0(path("plain.png")), b0(path("tested.png"));
    EXPECT_EQ(b0.size(), QSize(800, 480));
    EXPECT_NE(a0, b0);
    // Without --test there is nothing to count, and the option is refused instead of being
    // ignored.
    EXPECT_EQ(cli({"train", "--new", "2-3-1", "--steps", "10", "--test-every", "2", "--no-save", "xor.pat"}).status, 2);
}

// The huge momentum drives both runs out of the range of a double, at the small rate as well as
// the large. A failed run still has its line, with the reason in "failed", so the output keeps one
// line for each run.
TEST_F(CliTest, SweepWithAFailedRunGivesStatusOneAndItsLine) {
    Result r = cli({"sweep", "--new", "2-2-1", "--rate", "0.2,1e308", "--momentum", "1e308", "--seeds", "1", "--steps",
                    "50", "-j", "2", "-q", "xor.pat"});
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
    for (const QString& line : lines) EXPECT_FALSE(line.contains("\"failed\":null")) << line.toStdString();
}

// 999,999 seeds times ten rates are 9,999,990 runs. The number has to be worked out from the
// lengths of the lists, since building the runs first would hit the memory limit and end in
// another error.
TEST_F(CliTest, SweepRefusesMoreThanAMillionRunsBeforeBuildingThem) {
    if (kAddressSanitized) GTEST_SKIP() << "needs an address-space limit, which AddressSanitizer cannot run under";
    QProcess p;
    p.setWorkingDirectory(dir_.path());
    // Far less memory than ten million runs would take to list.
    p.setChildProcessModifier([] {
        const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
        setrlimit(RLIMIT_AS, &limit);
    });
    p.start(QStringLiteral(QM_CLI_PATH), {"sweep", "--new", "2-3-1", "--steps", "10", "--seeds", "1-999999", "--rate",
                                          "0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9,1", "xor.pat"});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 2);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains("more than a million runs")) << err.toStdString();
}

TEST_F(CliTest, SweepChecksTheMemoryOfAllTheRunsAtOnce) {
    if (kAddressSanitized) GTEST_SKIP() << "needs an address-space limit, which AddressSanitizer cannot run under";
    // The largest hidden layer whose network takes 55% of the memory: one fits, four do not.
    const std::uint64_t memory = qm::availableMemory() / 100 * 55;
    // A binary search in which lo is the largest size known to fit and sizes above hi are known
    // not to; it starts from the assumption that a single hidden neuron fits.
    std::int32_t lo = 1, hi = INT32_MAX - 2;
    while (lo < hi) {
        // Rounded up so that the search always moves: with lo = 4 and hi = 5 the middle is 5,
        // while rounding down would give 4 and set lo to itself forever. Adding half the distance
        // to lo also avoids the overflow of lo + hi.
        const std::int32_t mid = lo + (hi - lo + 1) / 2;
        const std::int32_t sizes[] = {2, mid, 1};
        // An empty message means that the network fits.
        if (tooLargeFor(sizes, nullptr, memory).empty())
            lo = mid;
        else
            hi = mid - 1;
    }
    QProcess p;
    p.setWorkingDirectory(dir_.path());
    // Should the check let the runs start, they fail instead of taking the memory.
    p.setChildProcessModifier([] {
        const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
        setrlimit(RLIMIT_AS, &limit);
    });
    // Two hidden sizes and two seeds make four runs, and -j 4 starts them together. Two of them
    // have the large layer, so at 55% each they already need more than there is, though each would
    // fit alone.
    p.start(QStringLiteral(QM_CLI_PATH), {"sweep", "--hidden", "3," + QString::number(lo), "--steps", "10", "--seeds",
                                          "1-2", "-j", "4", "-q", "xor.pat"});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 2);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains("on 4 runs at once")) << err.toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
}

// One refused command line; what names the case when a check fails, and args includes the command
// itself.
struct BadCase {
    const char* what;
    QStringList args;
    const char* message; // part of the message on stderr
};

// ASSERT leaves just this function when the file cannot be opened; the caller goes on and fails at
// its own checks. The text is flushed and the file closed when f goes out of scope, so the tool
// can read it afterwards.
void writeText(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

TEST_F(CliTest, ReportMergesFilesDropsDuplicatesAndSumsUpTheSeeds) {
    const QStringList grid = {"sweep",   "--hidden", "2,3",    "--rate",  "0.2,0.5", "--seeds", "1-3",
                              "--steps", "400",      "--test", "xor.pat", "-q",      "xor.pat"};
    Result json = cli(grid);
    Result csv = cli(grid + QStringList{"--format", "csv"});
    ASSERT_EQ(json.status, 0);
    ASSERT_EQ(csv.status, 0);
    const QStringList lines = json.out.split('\n', Qt::SkipEmptyParts);
    const QStringList rows = csv.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 12);
    ASSERT_EQ(rows.size(), 13);
    // Runs 0-7 as JSON lines, runs 4-11 as CSV from another sweep (other times), and the JSON
    // file twice: 12 runs, 12 duplicates.
    writeText(path("a.jsonl"), (lines.mid(0, 8).join('\n') + "\n").toUtf8());
    // Row 0 is the header and has to come along; rows 5 to 12 are runs 4 to 11. With the JSON file
    // read twice the report sees 8 + 8 + 8 = 24 lines of 12 different runs, so 12 are dropped,
    // although the times in the two sweeps differ.
    writeText(path("b.csv"), (QStringList{rows[0]} + rows.mid(5, 8)).join('\n').toUtf8() + "\n");
    Result r = cli({"report", "a.jsonl", "b.csv", "a.jsonl", "--best", "3"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("12 runs of 4 settings in 3 files; 12 duplicates dropped; 0 runs failed.\n"))
        << r.out.toStdString();

    // Setting 2-3-1 at rate 0.5 is runs 9-11: its mean, spread and range as the lines give them.
    std::vector<double> errors, tests;
    // The second hidden size starts at index 6 and its second rate three further on, at 9.
    for (int i = 9; i < 12; ++i) {
        const QJsonObject o = QJsonDocument::fromJson(lines[i].toUtf8()).object();
        errors.push_back(o["error"].toDouble());
        tests.push_back(o["test_right"].toDouble());
    }
    // mean, spread (n - 1), min, max
    auto summary = [](const std::vector<double>& v) {
        // The divisors 3 and 2 are the three seeds and one less. For 2, 3 and 4 the mean is 3, the
        // squares add up to 2, the spread is 1 and the range 2 to 4.
        double mean = 0, ss = 0;
        for (double x : v) mean += x / 3;
        for (double x : v) ss += (x - mean) * (x - mean);
        return std::vector<double>{mean, std::sqrt(ss / 2), *std::min_element(v.begin(), v.end()),
                                   *std::max_element(v.begin(), v.end())};
    };
    // Finds the row by its setting: sizes, rate, momentum, noise and the number of seeds. The dot
    // does not match a newline, so the captured rest stays within the row.
    const QRegularExpressionMatch row = QRegularExpression("\n  2-3-1 +0.5 +0.5 +0.05 +3 +(.*)\n").match(r.out);
    ASSERT_TRUE(row.hasMatch()) << r.out.toStdString();
    // error, spread, range; right, spread, range; test right, spread, range
    const QStringList cells = row.captured(1).replace("..", " ").split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(cells.size(), 12) << row.captured(1).toStdString();
    const std::vector<double> e = summary(errors), t = summary(tests);
    // Cells 0 to 3 belong to the error and 8 to 11 to the test answers; the four between them, for
    // the right count, are not compared. The tolerances leave room for the rounding in the table.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(cells[i].toDouble(), e[i], 1e-7) << i;
        EXPECT_NEAR(cells[8 + i].toDouble(), t[i], 0.005) << i;
    }

    // The best run: most test answers right, then most right, then the least error.
    int best = 0;
    // Tuples compare from the left, so the error decides only between runs with equal counts. It
    // is negated because less error is better while the other two are better when larger.
    auto rank = [&](int i) {
        const QJsonObject o = QJsonDocument::fromJson(lines[i].toUtf8()).object();
        return std::make_tuple(o["test_right"].toInt(), o["right"].toInt(), -o["error"].toDouble());
    };
    // The strict comparison keeps the earlier run on a tie.
    for (int i = 1; i < 12; ++i)
        if (rank(i) > rank(best)) best = i;
    const QJsonObject b = QJsonDocument::fromJson(lines[best].toUtf8()).object();
    // Sections count from 0, so this is the fifth line of the report, the first row of its table
    // of best runs. simplified() reduces the column spacing to single spaces.
    const QString bestRow = r.out.section('\n', 4, 4).simplified();
    EXPECT_EQ(bestRow, QString("%1 %2 0.5 0.05 %3 400 %4 %5 of 4 %6 of 4")
                           .arg(b["sizes"].toString(), QString::number(b["rate"].toDouble()))
                           .arg(b["seed"].toInt())
                           .arg(QString::asprintf("%.7f", b["error"].toDouble()))
                           .arg(b["right"].toInt())
                           .arg(b["test_right"].toInt()))
        << r.out.toStdString();

    Result plot = cli({"report", "a.jsonl", "b.csv", "--plot", "heat.png", "--x", "rate", "--y", "hidden"});
    ASSERT_EQ(plot.status, 0) << plot.err.toStdString();
    const QImage heat(path("heat.png"));
    EXPECT_EQ(heat.size(), QSize(800, 480));
}

// A report is all or nothing: one line that does not belong stops it with status 2 and nothing on
// standard output, even if the other files are good. The message has to name the file, so that it
// can be found among many.
TEST_F(CliTest, ReportRefusesLinesOfOtherGridsAndWhatIsNoLine) {
    Result a = cli({"sweep", "--new", "2-3-1", "--steps", "100", "--seeds", "1-2", "-q", "xor.pat"});
    // Differs from the first sweep in its step count, which makes its runs belong to another grid.
    Result b = cli({"sweep", "--new", "2-3-1", "--steps", "200", "--seeds", "1", "-q", "xor.pat"});
    ASSERT_EQ(a.status, 0);
    writeText(path("a.jsonl"), a.out.toUtf8());
    writeText(path("b.jsonl"), b.out.toUtf8());
    writeText(path("notes.txt"), "hello\n");
    writeText(path("empty.jsonl"), "");
    // The first 40 characters leave the JSON object open, as a sweep killed while writing would.
    writeText(path("cut.jsonl"), a.out.left(40).toUtf8() + "\n");
    const std::vector<BadCase> cases = {
        {"another grid", {"report", "a.jsonl", "b.jsonl"}, "\"b.jsonl\", line 1 is a run of another grid"},
        {"no lines", {"report", "notes.txt"}, "notes.txt\", line 1"},
        {"a cut line", {"report", "a.jsonl", "cut.jsonl"}, "cut.jsonl\", line 1"},
        {"nothing", {"report", "empty.jsonl"}, "no runs"},
        {"no file", {"report"}, "one or more files"},
        {"missing file", {"report", "none.jsonl"}, "none.jsonl"},
        {"bad axis", {"report", "a.jsonl", "--plot", "p.png", "--x", "seed"}, "--x and --y"},
        {"axis without a plot", {"report", "a.jsonl", "--y", "noise"}, "--plot"},
        {"plot over its input", {"report", "a.jsonl", "--plot", "a.jsonl"}, "overwrite"},
    };
    for (const BadCase& c : cases) {
        Result r = cli(c.args);
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_TRUE(r.err.contains(c.message)) << c.what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << c.what << ": " << r.out.toStdString();
    }
    // The refused axis must be noticed before the picture is opened for writing.
    EXPECT_FALSE(QFile::exists(path("p.png")));
}

// Asking for help succeeds, while giving no command or an unknown one is an error with status 2,
// so a script that lost its argument does not appear to work.
TEST_F(CliTest, HelpForEveryCommand) {
    for (const char* command : {"train", "test", "sweep", "report"}) {
        Result r = cli({command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_TRUE(r.out.startsWith(QString("usage: quillmark-cli ") + command)) << r.out.toStdString();
    }
    EXPECT_EQ(cli({"--help"}).status, 0);
    EXPECT_EQ(cli({}).status, 2);
    EXPECT_EQ(cli({"teach"}).status, 2);
}

TEST_F(CliTest, BadFilesAndArgumentsGiveStatusTwoAMessageAndNoFile) {
    // Well formed but with three inputs, so it is refused for not fitting a 2-3-1 net rather than
    // for being unreadable.
    writePatternFile(path("wide.pat"), CMusterSatz(2, 3, 1));
    QFile shortFile(path("short.pat"));
    ASSERT_TRUE(shortFile.open(QIODevice::WriteOnly));
    // Sixteen bytes are too few for a pattern file, and under its second name the same content
    // serves as a broken net file.
    shortFile.write(QByteArray(16, '\0'));
    shortFile.close();
    QFile::copy(path("short.pat"), path("short.net"));

    // Valid on its own, so a case built from it fails for the one thing it adds or changes.
    const QStringList ok = {"--new", "2-3-1", "--steps", "10", "--seed", "1"};
    const std::vector<BadCase> cases = {
        {"missing training file", QStringList{"train"} + ok + QStringList{"-o", "out.net", "none.pat"}, "none.pat"},
        {"short pattern file", QStringList{"train"} + ok + QStringList{"-o", "out.net", "short.pat"}, "short.pat"},
        {"pattern shape", QStringList{"train"} + ok + QStringList{"-o", "out.net", "wide.pat"}, "3 inputs"},
        {"short net file", {"train", "--net", "short.net", "--steps", "10", "-o", "out.net", "xor.pat"}, "short.net"},
        {"letters for a simple net",
         QStringList{"train", "--mode", "simple"} + ok + QStringList{"-o", "out.net", "abc.ocr"}, "letter file"},
        {"ocr sizes", {"train", "--new", "2-3-1", "--mode", "ocr", "--steps", "10", "-o", "out.net", "xor.pat"}, "225"},
        {"unknown option", QStringList{"train", "--bogus"} + ok + QStringList{"-o", "out.net", "xor.pat"}, "--bogus"},
        {"rate not a number", QStringList{"train", "--rate", "0,2"} + ok + QStringList{"-o", "out.net", "xor.pat"},
         "--rate"},
        {"noise above 1", QStringList{"train", "--noise", "2"} + ok + QStringList{"-o", "out.net", "xor.pat"},
         "--noise"},
        {"steps and target", QStringList{"train", "--target", "0.1"} + ok + QStringList{"-o", "out.net", "xor.pat"},
         "--steps"},
        {"no output", QStringList{"train"} + ok + QStringList{"xor.pat"}, "--out"},
        {"output over the training file",
         QStringList{"train"} + ok + QStringList{"--curve", "xor.pat", "--no-save", "xor.pat"}, "overwrite"},
        {"missing folder", QStringList{"train"} + ok + QStringList{"-o", "no/such/out.net", "xor.pat"}, "folder"},
        {"one layer", {"train", "--new", "2", "--steps", "10", "-o", "out.net", "xor.pat"}, "2 to 10"},
        {"test of a short net", {"test", "short.net", "xor.pat"}, "short.net"},
        {"sweep without seeds", {"sweep", "--new", "2-3-1", "--steps", "10", "xor.pat"}, "--seeds"},
        {"sweep on a bad file", {"sweep", "--new", "2-3-1", "--steps", "10", "--seeds", "1-2", "wide.pat"}, "wide.pat"},
        {"sweep of a bad hidden size",
         {"sweep", "--hidden", "3,x", "--steps", "10", "--seeds", "1", "xor.pat"},
         "\"x\""},
        {"sweep of a network beyond memory",
         {"sweep", "--hidden", "3,2000000000", "--steps", "10", "--seeds", "1", "xor.pat"},
         "memory"},
        {"sweep on a bad test file",
         {"sweep", "--hidden", "3", "--steps", "10", "--seeds", "1", "--test", "short.pat", "xor.pat"},
         "short.pat"},
    };
    // The fixed start of the message and the empty standard output let a script tell an error from
    // a result. The check for out.net shows that a refusal comes before the output file is made.
    for (const BadCase& c : cases) {
        Result r = cli(c.args);
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_TRUE(r.err.startsWith("quillmark-cli: ")) << c.what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << c.what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << c.what << ": " << r.out.toStdString();
        EXPECT_FALSE(QFile::exists(path("out.net"))) << c.what;
    }

    // A bad input leaves an existing output as it was.
    QFile keep(path("keep.net"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("old");
    keep.close();
    EXPECT_EQ(cli(QStringList{"train"} + ok + QStringList{"-o", "keep.net", "short.pat"}).status, 2);
    // The old content must survive, so the output may not be opened for writing until the inputs
    // have been read.
    EXPECT_EQ(bytesOf(path("keep.net")), QByteArray("old"));

    // Only --out may replace the net file a run starts from.
    ASSERT_EQ(cli(QStringList{"train"} + ok + QStringList{"-q", "-o", "start.net", "xor.pat"}).status, 0);
    const QByteArray start = bytesOf(path("start.net"));
    for (const char* option : {"--curve", "--plot"}) {
        // With --no-save there is no --out at all, so the refusal has to come from comparing the
        // curve and plot paths with the net that is read.
        Result r = cli({"train", "--net", "start.net", "--steps", "10", "--no-save", option, "start.net", "xor.pat"});
        EXPECT_EQ(r.status, 2) << option;
        EXPECT_TRUE(r.err.contains("overwrite")) << option << ": " << r.err.toStdString();
        EXPECT_EQ(bytesOf(path("start.net")), start) << option;
    }
}

} // namespace
