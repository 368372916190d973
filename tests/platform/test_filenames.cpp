// Names that Qt read with U+FFFD in place of bytes that are not UTF-8, back to the names the
// system gives the files.
#include "platform/errors.h"
#include "platform/filenames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(SystemPath, EachPartIsTheOneEntryThatReadsAsItElseItStaysAsGiven) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QByteArray root = QFile::encodeName(tmp.path());
    auto make = [&](const QByteArray& name, bool folder = false) {
        const QByteArray p = root + "/" + name;
        ASSERT_EQ(folder ? ::mkdir(p.constData(), 0755) : ::close(::open(p.constData(), O_CREAT | O_WRONLY, 0644)), 0)
            << name.constData();
    };
    make("d\xe9", true);
    make("d\xe9/f\xe9.pat");
    make("f\xef\xbf\xbd.pat"); // "f\uFFFD.pat" in UTF-8: a name that exists as Qt reads it
    make("f\xe9.pat");
    struct Case {
        QByteArray read, system; // as Qt read the name; what the system names
    } cases[] = {
        {"d\xef\xbf\xbd/f\xef\xbf\xbd.pat", "d\xe9/f\xe9.pat"},             // a folder and a file not in UTF-8
        {"f\xef\xbf\xbd.pat", "f\xef\xbf\xbd.pat"},                         // exists as read: taken as read
        {"d\xef\xbf\xbd/new\xef\xbf\xbd.pat", "d\xe9/new\xef\xbf\xbd.pat"}, // a new file, as typed
        {"plain.pat", "plain.pat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read.constData());
        const QString read = QString::fromUtf8(root + "/" + c.read);
        EXPECT_EQ(qm::encodePath(qm::systemPath(read)), root + "/" + c.system);
    }
    // Relative to the working folder, too.
    const QByteArray cwd = QFile::encodeName(QDir::currentPath());
    ASSERT_EQ(::chdir(root.constData()), 0);
    EXPECT_EQ(qm::encodePath(qm::systemPath(QString::fromUtf8("d\xef\xbf\xbd/f\xef\xbf\xbd.pat"))),
              QByteArray("d\xe9/f\xe9.pat"));
    ASSERT_EQ(::chdir(cwd.constData()), 0);

    make("d\xe9/f\xe8.pat");
    try {
        qm::systemPath(QString::fromUtf8(root + "/d\xef\xbf\xbd/f\xef\xbf\xbd.pat"));
        ADD_FAILURE() << "two files read alike, and one was taken";
    } catch (const qm::IoError& e) {
        EXPECT_NE(std::string(e.what()).find("(f\\xe8.pat, f\\xe9.pat)"), std::string::npos) << e.what();
    }
    for (const char* name : {"d\xe9/f\xe9.pat", "d\xe9/f\xe8.pat", "f\xe9.pat"})
        ::unlink((root + "/" + name).constData());
    ::rmdir((root + "/d\xe9").constData());
}

} // namespace
