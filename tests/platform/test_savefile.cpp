// Saves cut short by kill -9: an in-place write is put back from its journal, whole.
#include "platform/errors.h"
#include "platform/recordfile.h"
#include "platform/savefile.h"
#include "tests/support/filehelpers.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <string>

namespace {

using fmt_test::DiesAfter;
using fmt_test::JournalFolder;

QByteArray bytes(const QString& p) {
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void putBytes(const QString& p, const QByteArray& b) {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(b), b.size());
}

// Killed part way through writing the new content over the old, a file would keep the new
// head and the old tail; its journal puts the old content back, and says so.
TEST(Journal, PutsBackAnInPlaceWriteKilledPartWay) {
    JournalFolder journals;
    QTemporaryDir dir;
    const QString p = dir.filePath("f.net");
    const QByteArray old(40000, 'o'), fresh(50000, 'n');
    for (const qint64 cut : {qint64(0), qint64(1), qint64(20000), qint64(39999), qint64(49999)}) {
        SCOPED_TRACE(cut);
        putBytes(p, old);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            DiesAfter file(p, cut);
            try {
                qm::overwriteWithJournal(file, old, fresh, p);
            } catch (...) {
            }
            _exit(0); // not reached: the write kills the process first
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        const QByteArray left = bytes(p);
        EXPECT_TRUE(left.startsWith(fresh.left(cut))) << "the cut write is what the journal must undo";
        EXPECT_EQ(journals.journals(), 1);

        const std::optional<std::string> note = qm::restoreInterruptedSave(p);
        ASSERT_TRUE(note.has_value());
        EXPECT_NE(note->find("old content was put back"), std::string::npos) << *note;
        EXPECT_EQ(bytes(p), old);
        EXPECT_EQ(journals.journals(), 0);
        EXPECT_FALSE(qm::restoreInterruptedSave(p).has_value()) << "a journal is used once";
    }
    qm::takeRestoreNotes();
}

// A write that ends well leaves no journal; one still going on in a live process is not
// touched by another program's restore.
TEST(Journal, IsGoneAfterAWriteAndLeftAloneWhileItsWriteGoesOn) {
    JournalFolder journals;
    QTemporaryDir dir;
    const QString p = dir.filePath("f.pat");
    putBytes(p, QByteArray(1000, 'o'));
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
        qm::overwriteWithJournal(f, QByteArray(1000, 'o'), QByteArray(300, 'n'), p);
    }
    EXPECT_EQ(bytes(p), QByteArray(300, 'n'));
    EXPECT_EQ(journals.journals(), 0);

    // A child stopped in the middle of its write holds its journal.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        class Stops : public QFile {
        public:
            Stops(const QString& path, int fd) : QFile(path), fd_(fd) {
                open(QIODevice::ReadWrite | QIODevice::Unbuffered);
            }

        protected:
            qint64 writeData(const char*, qint64) override {
                (void)::write(fd_, "x", 1);
                for (;;) ::pause();
            }

        private:
            int fd_;
        } file(p, ready[1]);
        qm::overwriteWithJournal(file, QByteArray(300, 'n'), QByteArray(900, 'm'), p);
        _exit(0);
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    EXPECT_TRUE(qm::restoreInterruptedSaves().empty());
    EXPECT_EQ(journals.journals(), 1);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::vector<std::string> notes = qm::restoreInterruptedSaves();
    EXPECT_EQ(notes.size(), 1u);
    EXPECT_EQ(bytes(p), QByteArray(300, 'n'));
    EXPECT_EQ(journals.journals(), 0);
}

// kill -9 at random moments of saves in a folder that takes no temporary file: the file the
// next reader sees is always one whole save, never a mix of two.
TEST(Journal, SavesKilledAtRandomMomentsLeaveOneWholeFile) {
    JournalFolder journals;
    QTemporaryDir dir;
    const QString p = dir.filePath("f.net");
    const QByteArray folder = QFile::encodeName(dir.path()), file = QFile::encodeName(p);
    constexpr int records = 200000;
    {
        qm::RecordWriter w(p);
        for (int i = 0; i < records; ++i) w.write(0.0);
        w.commit();
    }
    constexpr uid_t nobody = 65534;
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(file.constData(), nobody, nobody), 0);
        ASSERT_EQ(chown(QFile::encodeName(journals.path()).constData(), nobody, nobody), 0);
    }
    ASSERT_EQ(chmod(folder.constData(), 0555), 0);
    std::mt19937 random(15);
    int mixedBefore = 0;
    for (int round = 0; round < 20; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            if (root && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(3);
            (void)::write(ready[1], "x", 1);
            for (double k = 1;; ++k) {
                qm::RecordWriter w(p);
                for (int i = 0; i < records; ++i) w.write(k);
                w.commit();
            }
        }
        close(ready[1]);
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1) << "the saving child did not start";
        close(ready[0]);
        usleep(std::uniform_int_distribution<useconds_t>(0, 60000)(random));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);

        // What a reader would see without the journal.
        const QByteArray raw = bytes(p);
        if (raw.size() >= 16 && raw.left(8) != raw.right(8)) ++mixedBefore;

        qm::RecordReader r(p); // puts back what the journal holds
        ASSERT_EQ(r.recordCount(), records) << "round " << round;
        const double first = r.read();
        int same = 1;
        for (int i = 1; i < records; ++i) same += r.read() == first ? 1 : 0;
        EXPECT_EQ(same, records) << "round " << round << ": a mix of two saves";
    }
    chmod(folder.constData(), 0755);
    RecordProperty("mixed_before_restore", mixedBefore);
    RecordProperty("restored", static_cast<int>(qm::takeRestoreNotes().size()));
}

} // namespace
