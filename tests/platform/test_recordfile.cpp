#include "platform/errors.h"
#include "platform/recordfile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {
// A device that accepts `limit` bytes and then refuses every write.
class FailingDevice : public QBuffer {
public:
    explicit FailingDevice(qint64 limit) : limit_(limit) { open(QIODevice::WriteOnly); }

protected:
    qint64 writeData(const char* d, qint64 n) override {
        if (size() + n > limit_) return -1;
        return QBuffer::writeData(d, n);
    }

private:
    qint64 limit_;
};
// Root ignores file and folder permissions, so a check of them runs as an ordinary user: as
// it is when the tests are not run as root, else in a child process that has handed the
// folder to "nobody" and become that user. Returns what the check reports, "" for success, or
// the text `cannotLeaveRoot` where the system does not let root become another user.
const std::string cannotLeaveRoot = "(root cannot become an ordinary user here)";
std::string asOrdinaryUser(const QString& folder, const std::function<std::string()>& check) {
    if (geteuid() != 0) return check();
    constexpr uid_t nobody = 65534;
    if (chown(folder.toLocal8Bit().constData(), nobody, nobody) != 0) return cannotLeaveRoot;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "no pipe";
    const pid_t pid = fork();
    if (pid < 0) return "no child process";
    if (pid == 0) {
        close(pipeEnds[0]);
        std::string result;
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) {
            result = cannotLeaveRoot;
        } else {
            try {
                result = check();
            } catch (const std::exception& e) {
                result = e.what();
            }
        }
        const ssize_t written = write(pipeEnds[1], result.data(), result.size());
        _exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    close(pipeEnds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(pipeEnds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the check's process failed: " + out;
    return out;
}

QByteArray readAll(const QString& p) {
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
} // namespace

TEST(RecordFile, RoundTripsLittleEndianBits) {
    QTemporaryDir dir;
    QString p = dir.filePath("a.pat");
    {
        qm::RecordWriter w(p);
        for (double v : {2.0, 1.0, 0.0, -0.0, 0.1, 1e-310}) w.write(v);
        w.commit();
    }
    QByteArray b = readAll(p);
    ASSERT_EQ(b.size(), 48);
    EXPECT_EQ(b.left(8), QByteArray::fromHex("0000000000000040"));
    EXPECT_EQ(b.mid(8, 8), QByteArray::fromHex("000000000000f03f"));
    qm::RecordReader r(p);
    EXPECT_EQ(r.recordCount(), 6);
    EXPECT_EQ(r.read(), 2.0);
    EXPECT_EQ(r.read(), 1.0);
    EXPECT_EQ(r.read(), 0.0);
    EXPECT_TRUE(std::signbit(r.read()));
    EXPECT_EQ(r.read(), 0.1);
    EXPECT_EQ(r.read(), 1e-310);
    EXPECT_EQ(r.remaining(), 0);
    try {
        r.read();
        FAIL();
    } catch (const qm::IoError& e) {
        EXPECT_NE(std::string(e.what()).find("a.pat"), std::string::npos);
    }
}

TEST(RecordFile, ReadsPastTheFirstChunk) {
    QTemporaryDir dir;
    QString p = dir.filePath("big");
    {
        qm::RecordWriter w(p);
        for (int i = 0; i < 100000; ++i) w.write(i * 0.5);
        w.commit();
    }
    qm::RecordReader r(p);
    for (int i = 0; i < 100000; ++i) ASSERT_EQ(r.read(), i * 0.5);
    EXPECT_THROW(r.read(), qm::IoError);
}

TEST(RecordFile, PartialRecordIsTheEnd) {
    QTemporaryDir dir;
    QString p = dir.filePath("odd");
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(12, '\0'));
    f.close();
    qm::RecordReader r(p);
    EXPECT_EQ(r.recordCount(), 1);
    r.read();
    EXPECT_THROW(r.read(), qm::IoError);
}

TEST(RecordFile, MissingFileNamesItself) {
    try {
        qm::RecordReader r("/nonexistent/x.net");
        FAIL();
    } catch (const qm::IoError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/x.net"), std::string::npos);
    }
}

TEST(RecordFile, WriteProtectedFileOpensForReading) {
    QTemporaryDir dir;
    const QString p = dir.filePath("ro");
    const std::string result = asOrdinaryUser(dir.path(), [&]() -> std::string {
        {
            qm::RecordWriter w(p);
            w.write(3.0);
            w.commit();
        }
        if (chmod(p.toLocal8Bit().constData(), 0444) != 0) return "chmod failed";
        qm::RecordReader r(p);
        return r.read() == 3.0 ? "" : "wrong record";
    });
    if (result == cannotLeaveRoot) GTEST_SKIP() << result;
    EXPECT_EQ(result, "");
}

TEST(RecordFile, UncommittedWriterKeepsTheOldFile) {
    QTemporaryDir dir;
    QString p = dir.filePath("keep");
    {
        qm::RecordWriter w(p);
        w.write(1.0);
        w.commit();
    }
    {
        qm::RecordWriter w(p);
        w.write(2.0);
        w.write(3.0);
        // destroyed without commit, as when a later record fails
    }
    EXPECT_EQ(readAll(p), QByteArray::fromHex("000000000000f03f"));
}

TEST(RecordFile, FailedDeviceWriteIsReported) {
    FailingDevice dev(16);
    qm::RecordWriter w(dev, "dev");
    for (int i = 0; i < 5; ++i) w.write(i);
    EXPECT_THROW(w.commit(), qm::IoError);
}

TEST(RecordFile, SavesOverWritableFileInReadOnlyFolder) {
    QTemporaryDir dir;
    const QString p = dir.filePath("f");
    const QByteArray folder = dir.path().toLocal8Bit();
    const std::string result = asOrdinaryUser(dir.path(), [&]() -> std::string {
        {
            qm::RecordWriter w(p);
            w.write(1.0);
            w.commit();
        }
        // No temporary file can be made beside it now.
        if (chmod(folder.constData(), 0555) != 0) return "chmod failed";
        {
            qm::RecordWriter w(p);
            w.write(5.0);
            w.commit();
        }
        if (chmod(folder.constData(), 0755) != 0) return "chmod back failed";
        qm::RecordReader r(p);
        return r.read() == 5.0 ? "" : "the old record is still there";
    });
    if (result == cannotLeaveRoot) GTEST_SKIP() << result;
    EXPECT_EQ(result, "");
}
