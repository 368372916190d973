// The tool's outputs when writing them fails: a full output, a file size limit, a pipe as the
// target, a name that is not UTF-8. Nothing may be reported as written that was not.
#include "engine/netfile.h"
#include "patterns/patternfile.h"
#include "tests/support/nets.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
    int status = -1; // -1: ended by a signal or never ended
    std::string out, err;
};

class ToolOutputs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        writePatternFile(path("xor.pat"), *xorSet());
    }
    QString path(const QString& name) const { return dir_.filePath(name); }
    std::string bytesPath(const std::string& name) const {
        return QFile::encodeName(dir_.path()).toStdString() + "/" + name;
    }

    // Runs the tool in the test's folder; `fileLimit` bytes, when not 0, limit every file it
    // writes; `out` is where its standard output goes, else a pipe.
    Outcome tool(const QStringList& args, rlim_t fileLimit = 0, const QString& out = {}) const {
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        if (!out.isEmpty()) p.setStandardOutputFile(out);
        if (fileLimit)
            p.setChildProcessModifier([fileLimit] {
                const rlimit limit{fileLimit, fileLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            });
        p.start(QStringLiteral(QM_CLI_PATH), args);
        Outcome o;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return o;
        }
        o.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        o.out = p.readAllStandardOutput().toStdString();
        o.err = p.readAllStandardError().toStdString();
        return o;
    }

    QByteArray bytesOf(const QString& name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList files() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::System | QDir::Hidden); }

    QTemporaryDir dir_;
};

// A run writes all its outputs or none: here the second or third output passes the file size
// limit, and the net file the run started from and replaces stays as it was.
TEST_F(ToolOutputs, AnOutputPastTheFileSizeLimitLeavesEveryOutputAsItWas) {
    ASSERT_EQ(tool({"train", "--new", "2-3-1", "--steps", "100", "--seed", "1", "-o", "a.net", "xor.pat"}).status, 0);
    const QByteArray oldNet = bytesOf("a.net");
    ASSERT_FALSE(oldNet.isEmpty());
    QFile oldPicture(path("p.png"));
    ASSERT_TRUE(oldPicture.open(QIODevice::WriteOnly));
    oldPicture.write("an old picture");
    oldPicture.close();
    const QStringList before = files();

    // The net file fits in 1 kB; a curve of 2000 lines and its picture do not.
    for (const QString option : {"--curve", "--plot"}) {
        const QString target = option == QStringLiteral("--curve") ? "c.csv" : "p.png";
        SCOPED_TRACE(target.toStdString());
        const Outcome o = tool(
            {"train", "--net", "a.net", "--steps", "20000", "--seed", "2", "-o", "a.net", option, target, "xor.pat"},
            1024);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_NE(o.err.find("\"" + target.toStdString() + "\""), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(std::strerror(EFBIG)), std::string::npos) << o.err;
        EXPECT_EQ(bytesOf("a.net"), oldNet);
        EXPECT_EQ(bytesOf("p.png"), QByteArray("an old picture"));
        EXPECT_EQ(files(), before) << "no output and no temporary file is left";
    }
}

TEST_F(ToolOutputs, StandardOutputThatCannotBeWrittenGivesStatusTwoAndTheReason) {
    ASSERT_EQ(tool({"train", "--new", "2-3-1", "--steps", "10", "--seed", "1", "-o", "a.net", "xor.pat"}).status, 0);
    const QStringList sweep{"sweep", "--new", "2-3-1", "--steps", "10", "--seeds", "1-100", "-q", "xor.pat"};
    ASSERT_EQ(tool(sweep, 0, path("runs.jsonl")).status, 0);
    const std::vector<QStringList> commands{
        {"--help"},
        {"train", "--help"},
        {"train", "--new", "2-3-1", "--steps", "10", "--seed", "1", "--no-save", "xor.pat"},
        {"train", "--new", "2-3-1", "--steps", "10", "--seed", "1", "--no-save", "--json", "xor.pat"},
        {"test", "a.net", "xor.pat"},
        // Lines well past stdio's buffer, each flushed as its run ends.
        sweep,
        // Flushed as they go, or filling the buffer: either drops the reason stdio had.
        sweep + QStringList{"--list"},
        sweep + QStringList{"--tasks"},
        sweep + QStringList{"--task", "3"},
        {"report", "runs.jsonl"},
    };
    for (const QStringList& args : commands) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Outcome o = tool(args, 0, "/dev/full");
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find(std::string("standard output could not be written (") + std::strerror(ENOSPC) + ")"),
                  std::string::npos)
            << o.err;
    }
}

// Standard output fails after the files were saved: the line that named them is lost, so the
// message does.
TEST_F(ToolOutputs, StandardOutputFailingAfterASaveNamesTheFilesWritten) {
    ASSERT_EQ(
        tool({"sweep", "--new", "2-3-1", "--steps", "10", "--seeds", "1-4", "-q", "xor.pat"}, 0, path("runs.jsonl"))
            .status,
        0);
    struct Case {
        QStringList args;
        std::string written;
        QStringList files;
    };
    for (const Case& c : {Case{{"train", "--new", "2-3-1", "--steps", "10", "--seed", "1", "-o", "a.net", "--curve",
                                "c.csv", "xor.pat"},
                               "a.net, c.csv",
                               {"a.net", "c.csv"}},
                          Case{{"report", "--plot", "h.png", "runs.jsonl"}, "h.png", {"h.png"}}}) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome o = tool(c.args, 0, "/dev/full");
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find(std::string("standard output could not be written (") + std::strerror(ENOSPC) +
                             "). Already written: " + c.written + "."),
                  std::string::npos)
            << o.err;
        for (const QString& f : c.files) EXPECT_FALSE(bytesOf(f).isEmpty()) << f.toStdString();
    }
}

// Saving over a pipe or a device would replace it with a regular file.
TEST_F(ToolOutputs, OutputsOntoAPipeAreRefusedAndThePipeStays) {
    ASSERT_EQ(mkfifo(QFile::encodeName(path("pipe")).constData(), 0644), 0);
    for (const char* option : {"--curve", "--plot", "-o"}) {
        SCOPED_TRACE(option);
        QStringList args{"train", "--new", "2-3-1", "--steps", "10", "--seed", "1", option, "pipe", "xor.pat"};
        if (std::string(option) != "-o") args.insert(1, "--no-save");
        const Outcome o = tool(args);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_NE(o.err.find("is not a regular file"), std::string::npos) << o.err;
        struct stat st {};
        ASSERT_EQ(stat(QFile::encodeName(path("pipe")).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

// Names are bytes: one that is not UTF-8 is read and written under its own name.
TEST_F(ToolOutputs, NamesThatAreNotUtf8AreTakenAsTheSystemGivesThem) {
    const std::string in = bytesPath("caf\xe9.pat"), out = bytesPath("out\xe9.net");
    ASSERT_EQ(::link(QFile::encodeName(path("xor.pat")).constData(), in.c_str()), 0);
    std::vector<std::string> words{QM_CLI_PATH, "train", "--new", "2-3-1",     "--steps", "10",
                                   "--seed",    "1",     "-o",    out.c_str(), in.c_str()};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, QM_CLI_PATH, nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st {};
    EXPECT_EQ(stat(out.c_str(), &st), 0) << "the net file has the name asked for";
    EXPECT_GT(st.st_size, 0);
    // QTemporaryDir cannot name these to remove them.
    ::unlink(in.c_str());
    ::unlink(out.c_str());
}

} // namespace

namespace {

// An error that is not a number is no result: the tool says why and gives status 1.
TEST_F(ToolOutputs, TestOnValuesTheNetworkCannotMeasureSaysWhyAndFails) {
    ASSERT_EQ(tool({"train", "--new", "2-3-1", "--steps", "10", "--seed", "1", "-o", "a.net", "xor.pat"}).status, 0);
    struct Case {
        double value;
        const char* why;
    };
    for (const Case& c : {Case{std::nan(""), "pattern pair 2 holds nan"},
                          Case{1e308, "its sums overflow: pattern pair 2 holds a value of 1e+308"}}) {
        SCOPED_TRACE(c.why);
        CMusterSatz set(2, 2, 1);
        set.GetPair(0).Inputs = {0, 1};
        set.GetPair(1).Inputs = {1, 1};
        set.GetPair(1).Targets = {c.value};
        writePatternFile(path("bad.pat"), set);
        const Outcome o = tool({"test", "a.net", "bad.pat"});
        EXPECT_EQ(o.status, 1) << o.out;
        EXPECT_NE(o.err.find("the error on bad.pat is not a finite number: " + std::string(c.why) + "."),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(o.out.find("error:"), std::string::npos) << o.out;
    }
}

} // namespace

namespace {

// A save that reported success survives a power cut: the new file is synced before it is
// renamed over the old, and its folder after, so that the rename is on the drive too.
TEST_F(ToolOutputs, ASaveSyncsTheFileAndThenItsFolder) {
    const QString log = path("trace");
    QProcess p;
    p.setWorkingDirectory(dir_.path());
    // LeakSanitizer cannot work under ptrace and fails the traced tool of a sanitizer build.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    p.setProcessEnvironment(env);
    p.start("strace", {"-f", "-e", "trace=openat,rename,renameat,renameat2,fsync,fdatasync", "-o", log, QM_CLI_PATH,
                       "train", "--new", "2-3-1", "--steps", "10", "--seed", "1", "-o", path("s.net"), "xor.pat"});
    if (!p.waitForStarted()) GTEST_SKIP() << "strace is not installed";
    ASSERT_TRUE(p.waitForFinished(120000));
    if (p.exitCode() != 0 && bytesOf("trace").isEmpty())
        GTEST_SKIP() << "strace cannot trace here: " << p.readAllStandardError().toStdString();
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(bytesOf("trace")).split('\n');
    const QString target = "\"" + path("s.net") + "\"";
    qsizetype renamed = -1;
    for (qsizetype i = 0; i < lines.size() && renamed < 0; ++i)
        if (lines[i].contains("rename") && lines[i].contains(", " + target) && lines[i].endsWith("= 0")) renamed = i;
    ASSERT_GE(renamed, 0) << "no rename onto the net file in the trace";
    bool fileSynced = false;
    for (qsizetype i = 0; i < renamed; ++i)
        fileSynced = fileSynced || lines[i].contains(QRegularExpression("f(data)?sync\\(\\d+\\) += 0"));
    EXPECT_TRUE(fileSynced) << "the new file is synced before the rename";
    const QRegularExpression folderOpen("openat\\(AT_FDCWD, \"" + QRegularExpression::escape(dir_.path()) +
                                        "/?\", [^)]*O_DIRECTORY[^)]*\\) += (\\d+)");
    QString folderFd;
    bool folderSynced = false;
    for (qsizetype i = renamed + 1; i < lines.size(); ++i) {
        if (const QRegularExpressionMatch m = folderOpen.match(lines[i]); m.hasMatch()) folderFd = m.captured(1);
        if (!folderFd.isEmpty() && lines[i].contains(QRegularExpression("fsync\\(" + folderFd + "\\) += 0")))
            folderSynced = true;
    }
    EXPECT_TRUE(folderSynced) << "the folder is synced after the rename";
}

} // namespace
