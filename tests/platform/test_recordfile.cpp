/*
 * Exercises files of doubles, stored as eight little-endian bytes each, by writing, committing and
 * then reading back through a reader or as raw bytes. New content takes effect with commit(), so
 * the failure tests break a save somewhere and compare the target with its old bytes. Full disks
 * are imitated by devices that refuse writes or by a small mounted drive. Checks that depend on
 * permissions may run in a forked child, where a failed assertion would not reach the parent, so
 * they return their outcome as text.
 */
#include "platform/errors.h"
#include "platform/recordfile.h"
#include "tests/support/filehelpers.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

namespace {
// A device that accepts `limit` bytes and then refuses every write.
class FailingDevice : public QBuffer {
public:
    explicit FailingDevice(qint64 limit) : limit_(limit) { open(QIODevice::WriteOnly); }

protected:
    qint64 writeData(const char* d, qint64 n) override {
        // A write that would cross the limit is refused whole: with a limit of 16, a single write
        // of 40 bytes stores nothing.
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
    // Here an exception from the check passes on to the caller, while in the child below it is
    // turned into text.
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
        // The groups must go first: after setuid the process no longer has the right to change
        // them.
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) {
            result = cannotLeaveRoot;
        } else {
            // A cache folder of the user's own, for the journals of in-place saves.
            char cache[] = "/tmp/qm-cache-XXXXXX";
            if (mkdtemp(cache)) setenv("XDG_CACHE_HOME", cache, 1);
            try {
                result = check();
            } catch (const std::exception& e) {
                result = e.what();
            }
            QDir(cache).removeRecursively();
        }
        const ssize_t written = write(pipeEnds[1], result.data(), result.size());
        // Ending here keeps the child from returning into the test body, where the destructor of
        // its QTemporaryDir would delete the folder the parent still uses. A result written short
        // turns into exit status 1.
        _exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    // The parent has to drop its own write end, or the read loop below would never see the end of
    // the pipe.
    close(pipeEnds[1]);
    std::string out;
    char buf[256];
    // The pipe is emptied before the wait, so a child with a long result cannot block on a full
    // pipe while the parent waits for it.
    for (ssize_t n; (n = read(pipeEnds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the check's process failed: " + out;
    return out;
}

// A file on a drive that holds `capacity` bytes: writes beyond it fail as on a full disk.
class FullDriveFile : public QFile {
public:
    FullDriveFile(const QString& path, qint64 capacity) : QFile(path), capacity_(capacity) {
        // ReadWrite leaves existing content in place. Unbuffered makes each write reach
        // writeData() at once, so the failure shows at the write that causes it and not at a later
        // flush.
        open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    }

protected:
    qint64 writeData(const char* d, qint64 n) override {
        // Room is counted from the write position, not from the file size, so going back to the
        // start makes bytes below the capacity writable again.
        const qint64 room = capacity_ - pos();
        if (room <= 0) {
            // No system call has failed at this point, so the text must be set by hand for callers
            // that report errorString().
            setErrorString(QString::fromUtf8(std::strerror(ENOSPC)));
            return -1;
        }
        // A write that only partly fits is stored in part, as on a real disk: at position 900 of
        // 1000, a write of 300 bytes returns 100 and the next one fails.
        return QFile::writeData(d, std::min(n, room));
    }

private:
    qint64 capacity_;
};

// A small tmpfs mounted on a fresh folder for one test; unmounted when done. Mounting needs
// privileges a test run may not have: then mounted() is false and the test skips.
class SmallDrive {
public:
    explicit SmallDrive(const char* size) {
        mounted_ = mount("tmpfs", dir_.path().toLocal8Bit().constData(), "tmpfs", 0,
                         (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallDrive() {
        // The drive is unmounted before dir_ is destroyed, as members go after this body, so the
        // temporary folder is an ordinary one again when it is removed. MNT_DETACH lets this work
        // even while a file on it is open.
        if (mounted_) umount2(dir_.path().toLocal8Bit().constData(), MNT_DETACH);
    }
    // A copy would unmount the same folder a second time.
    SmallDrive(const SmallDrive&) = delete;
    SmallDrive& operator=(const SmallDrive&) = delete;
    bool mounted() const { return mounted_; }
    QString filePath(const QString& name) const { return dir_.filePath(name); }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

// Record i holds the value i, so save(p, 3) leaves 24 bytes. An exception from write() or commit()
// reaches the caller, with the writer destroyed uncommitted.
void save(const QString& p, int records) {
    qm::RecordWriter w(p);
    for (int i = 0; i < records; ++i) w.write(i);
    w.commit();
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
        // Negative zero and the subnormal 1e-310 are the values most easily altered by a
        // conversion on the way.
        for (double v : {2.0, 1.0, 0.0, -0.0, 0.1, 1e-310}) w.write(v);
        w.commit();
    }
    QByteArray b = readAll(p);
    ASSERT_EQ(b.size(), 48);
    // 2.0 has the bits 0x4000000000000000, so with the low byte first the 0x40 comes last.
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
        // This makes 800000 bytes, so the reader has to refill many times. Multiples of 0.5 are
        // exact, which allows comparing with ==.
        for (int i = 0; i < 100000; ++i) w.write(i * 0.5);
        w.commit();
    }
    qm::RecordReader r(p);
    for (int i = 0; i < 100000; ++i) ASSERT_EQ(r.read(), i * 0.5);
    EXPECT_THROW(r.read(), qm::IoError);
}

// Blocks of any length, across the reader's 64 KiB chunks (8192 records) and mixed with single
// reads, give the records in order; a block that runs past the end raises like read() does.
TEST(RecordFile, BlocksReadLikeSingleRecords) {
    QTemporaryDir dir;
    QString p = dir.filePath("blocks");
    constexpr int total = 30000;
    {
        qm::RecordWriter w(p);
        for (int i = 0; i < total; ++i) w.write(i * 0.25 - 7);
        w.commit();
    }
    qm::RecordReader r(p);
    int next = 0;
    // Each block is followed by one single read, which shifts where the next block starts. The
    // third block begins at record 10 and ends at 8199, across the chunk boundary at 8192; the
    // empty block must leave the position alone.
    for (std::size_t len : {1u, 7u, 8190u, 1u, 8192u, 8193u, 0u, 5000u}) {
        std::vector<double> block(len, -1.0);
        r.read(block);
        for (std::size_t i = 0; i < len; ++i) ASSERT_EQ(block[i], (next + static_cast<int>(i)) * 0.25 - 7) << next;
        next += static_cast<int>(len);
        ASSERT_EQ(r.read(), next * 0.25 - 7);
        ++next;
    }
    EXPECT_EQ(r.remaining(), total - next);
    // The blocks and single reads above take 29592 records, so 408 remain and this asks for 409.
    std::vector<double> tooLong(static_cast<std::size_t>(total - next + 1));
    try {
        r.read(tooLong);
        FAIL();
    } catch (const qm::IoError& e) {
        EXPECT_NE(std::string(e.what()).find("blocks"), std::string::npos);
    }
}

TEST(RecordFile, PartialRecordIsTheEnd) {
    QTemporaryDir dir;
    QString p = dir.filePath("odd");
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    // Twelve bytes are one whole record and half of another; the count rounds down to 1 and the
    // half is never delivered.
    f.write(QByteArray(12, '\0'));
    f.close();
    qm::RecordReader r(p);
    EXPECT_EQ(r.recordCount(), 1);
    r.read();
    EXPECT_THROW(r.read(), qm::IoError);
    // A fresh reader starts at the beginning again, so the block read meets the half record after
    // a good one.
    qm::RecordReader b(p);
    std::vector<double> two(2);
    EXPECT_THROW(b.read(two), qm::IoError);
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
        // With the write bits gone, a reader that asked for write access would fail to open the
        // file. Root would not notice, hence the ordinary user.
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
    // Still the single record 1.0, and not a file of two records or an empty one.
    EXPECT_EQ(readAll(p), QByteArray::fromHex("000000000000f03f"));
}

TEST(RecordFile, FailedDeviceWriteIsReported) {
    FailingDevice dev(16);
    qm::RecordWriter w(dev, "dev");
    // Five records are 40 bytes against a limit of 16. None of these calls may throw, as that
    // would escape the check below; the error has to surface at commit().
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
        // Without write permission on the folder, an ordinary user's QTemporaryDir could not
        // delete the file in it afterwards.
        if (chmod(folder.constData(), 0755) != 0) return "chmod back failed";
        qm::RecordReader r(p);
        return r.read() == 5.0 ? "" : "the old record is still there";
    });
    if (result == cannotLeaveRoot) GTEST_SKIP() << result;
    EXPECT_EQ(result, "");
}

TEST(RecordFile, RefusesTargetsThatAreNotRegularFiles) {
    QTemporaryDir dir;
    const QString pipe = dir.filePath("pipe"), device = dir.filePath("device"), folder = dir.filePath("folder");
    // Opening a pipe for writing waits for a reader, so a save that simply opened its target could
    // hang here.
    ASSERT_EQ(mkfifo(pipe.toLocal8Bit().constData(), 0644), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    ASSERT_TRUE(QFile::link(pipe, dir.filePath("link-to-pipe")));
    std::vector<QString> targets{pipe, folder, dir.filePath("link-to-pipe")};
    // A device node only where this run may make one (the null device's numbers).
    if (mknod(device.toLocal8Bit().constData(), S_IFCHR | 0666, makedev(1, 3)) == 0) targets.push_back(device);
    for (const QString& t : targets) {
        SCOPED_TRACE(t.toStdString());
        try {
            save(t, 3);
            // ADD_FAILURE lets the loop go on to the other targets, where FAIL would leave the
            // test.
            ADD_FAILURE() << "saved";
        } catch (const qm::IoError& e) {
            EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
        }
        const QFileInfo info(t);
        EXPECT_FALSE(info.isFile());
        EXPECT_TRUE(info.exists());
    }
    // The folder is the one target these filters leave out, hence the minus one: pipe and link
    // make two of three targets.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size(),
              static_cast<qsizetype>(targets.size() - 1)); // no temporary file left behind
    // A link to a regular file is saved through: the link stays, its file gets the records.
    const QString file = dir.filePath("file"), link = dir.filePath("link");
    save(file, 1);
    ASSERT_TRUE(QFile::link(file, link));
    save(link, 2);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(file).size(), 16);
}

TEST(RecordFile, FailedSaveShowsTheSystemsReason) {
    // Large enough to be written out before commit(), where a cancelled save hid the reason.
    QTemporaryDir dir;
    const QString p = dir.filePath("f");
    save(p, 3);
    const QByteArray old = readAll(p);
    {
        // The limit covers just this block, so it no longer applies when the drive test below
        // writes its files. The save needs 160000 bytes.
        fmt_test::FileSizeLimit limit(1000);
        try {
            save(p, 20000);
            ADD_FAILURE() << "saved";
        } catch (const qm::IoError& e) {
            EXPECT_NE(std::string(e.what()).find(std::strerror(EFBIG)), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(readAll(p), old);

    SmallDrive drive("64k");
    if (!drive.mounted()) GTEST_SKIP() << "no small drive can be mounted here";
    const QString q = drive.filePath("f");
    // The same three records as in the first file, so `old` serves for both comparisons.
    save(q, 3);
    try {
        save(q, 20000);
        ADD_FAILURE() << "saved";
    } catch (const qm::IoError& e) {
        EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos) << e.what();
    }
    // The failed save must not have touched the earlier file, even though the drive ran full.
    EXPECT_EQ(readAll(q), old);
}

TEST(RecordFile, DirectWriteThatFailsPutsTheOldContentBack) {
    QTemporaryDir dir;
    const QString p = dir.filePath("f");
    const QByteArray old = fmt_test::records({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
    const QByteArray longer(4000, 'n'), shorter(16, 's');
    // `message` is null where the write must succeed. The old content is 112 bytes: at a capacity
    // of 1000 the 4000 new bytes fail, but the old ones fit back; at 50 even those do not fit, so
    // the error has to say so.
    struct Case {
        const char* name;
        qint64 capacity;
        QByteArray data, after;
        const char* message;
    } cases[] = {
        {"fits", 1 << 20, longer, longer, nullptr},
        {"shorter fits and cuts the file", 1 << 20, shorter, shorter, nullptr},
        {"drive full half-way", 1000, longer, old, "The old file is kept."},
        {"drive full before the old length", 50, longer, old, "could not be put back"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fmt_test::writeBytes(p, old);
        FullDriveFile f(p, c.capacity);
        try {
            qm::overwriteKeepingOld(f, old, c.data, p);
            // Getting here means nothing was thrown, which is right only for the cases without a
            // message.
            EXPECT_EQ(c.message, nullptr);
        } catch (const qm::IoError& e) {
            ASSERT_NE(c.message, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos) << e.what();
        }
        f.close();
        // Below the old length the content cannot be restored in full, so nothing is promised
        // about the file and only the message is checked.
        if (c.capacity >= old.size()) {
            EXPECT_EQ(readAll(p), c.after);
        }
    }
}

// Where no temporary file can be made, a save writes over the file itself; a size limit
// (in a child process) or a full drive must still leave the old file byte for byte.
TEST(RecordFile, DirectSaveThatFailsKeepsTheOldFile) {
    struct Drive {
        const char* name;
        bool smallDrive;
    };
    for (const Drive& d : {Drive{"file size limit", false}, Drive{"full drive", true}}) {
        SCOPED_TRACE(d.name);
        QTemporaryDir tmp;
        std::unique_ptr<SmallDrive> drive;
        QString folder = tmp.path();
        if (d.smallDrive) {
            drive = std::make_unique<SmallDrive>("64k");
            // Only this variant is skipped; the one with the size limit has already run.
            if (!drive->mounted()) continue; // nowhere to mount it here
            folder = drive->path();
        }
        const QString p = folder + "/f.net";
        const QByteArray old = fmt_test::records({0, 3, 3, 3, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        ASSERT_EQ(old.size(), 112);
        const QByteArray path = folder.toLocal8Bit();
        const std::string result = asOrdinaryUser(folder, [&]() -> std::string {
            // The file is created before the folder is closed to new entries, and by the user who
            // will save over it, so that user owns it and may write to it.
            fmt_test::writeBytes(p, old);
            if (chmod(path.constData(), 0555) != 0) return "chmod failed";
            std::string outcome;
            try {
                std::unique_ptr<fmt_test::FileSizeLimit> limit;
                // 4096 leaves room for the 112 old bytes to be written back but not for the 160000
                // new ones.
                if (!d.smallDrive) limit = std::make_unique<fmt_test::FileSizeLimit>(4096);
                save(p, 20000);
                // Any text other than "" fails the test, so a save that goes through is reported
                // as an error.
                outcome = "saved";
            } catch (const qm::IoError& e) {
                const std::string why = e.what();
                // For the full drive the message has to contain "free", not the system's ENOSPC
                // text; for the size limit it is the system's own wording.
                if (why.find(d.smallDrive ? "free" : std::strerror(EFBIG)) == std::string::npos)
                    outcome = "unexpected message: " + why;
            }
            if (chmod(path.constData(), 0755) != 0) return "chmod back failed";
            // The content is compared before the outcome is returned, so a damaged file is
            // reported ahead of a wrong message.
            if (readAll(p) != old) return "the old file changed to " + std::to_string(readAll(p).size()) + " bytes";
            return outcome;
        });
        if (result == cannotLeaveRoot) GTEST_SKIP() << result;
        EXPECT_EQ(result, "");
    }
}
