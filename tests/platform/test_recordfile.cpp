#include "platform/errors.h"
#include "platform/recordfile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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
    QString p = dir.filePath("ro");
    {
        qm::RecordWriter w(p);
        w.write(3.0);
        w.commit();
    }
    ASSERT_EQ(chmod(p.toLocal8Bit().constData(), 0444), 0);
    qm::RecordReader r(p);
    EXPECT_EQ(r.read(), 3.0);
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
    if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    QTemporaryDir dir;
    QString p = dir.filePath("f");
    {
        qm::RecordWriter w(p);
        w.write(1.0);
        w.commit();
    }
    chmod(dir.path().toLocal8Bit().constData(), 0555);
    {
        qm::RecordWriter w(p);
        w.write(5.0);
        w.commit();
    }
    chmod(dir.path().toLocal8Bit().constData(), 0755);
    qm::RecordReader r(p);
    EXPECT_EQ(r.read(), 5.0);
}
