// The real dialogs: filters, start folder, typed names of missing files, no overwrite prompt,
// and the pattern mismatch box.
#include "app/dialogs.h"
#include "platform/filenames.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace {

// Answers the modal dialog that the next call opens, once it is shown.
template <class Dialog> void answer(std::function<void(Dialog*)> f, int tries = 200) {
    QTimer::singleShot(10, [f, tries] {
        auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!d && tries > 0) return answer<Dialog>(f, tries - 1);
        ASSERT_NE(d, nullptr);
        f(d);
    });
}

} // namespace

TEST(RealDialogs, FileDialogsUseTheirFilterFolderAndTakeNamesAsTyped) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QDir::setCurrent(tmp.path());
    QDir().mkdir("ocr-files");
    QFile existing("ocr-files/old.net");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    QtUserDialogs dialogs(nullptr);

    for (bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "open");
        const QString typed = save ? "old.net" : "missing";
        bool seen = false;
        answer<QFileDialog>([&](QFileDialog* d) {
            seen = true;
            EXPECT_EQ(QDir(d->directory()).canonicalPath(), QDir("ocr-files").canonicalPath());
            EXPECT_EQ(d->nameFilters(), QStringList{"Net-Files (*.net)"});
            EXPECT_TRUE(d->defaultSuffix().isEmpty());
            EXPECT_EQ(d->acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
            if (save)
                EXPECT_TRUE(d->testOption(QFileDialog::DontConfirmOverwrite));
            else
                EXPECT_EQ(d->fileMode(), QFileDialog::AnyFile);
            auto* name = d->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText(typed);
            // A question about replacing the file would be a modal box: answer it, and fail.
            auto asked = std::make_shared<bool>(false);
            QTimer::singleShot(200, [asked, owner = QPointer<QFileDialog>(d)] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (owner && box && box->parentWidget() == owner) {
                    *asked = true;
                    box->reject();
                }
            });
            QTest::keyClick(name, Qt::Key_Return);
            EXPECT_FALSE(*asked);
            EXPECT_FALSE(d->isVisible()); // taken as typed, at once
        });
        FileDialog spec{"Net-Files (*.net)", "ocr-files", save};
        auto chosen = save ? dialogs.saveFile(spec) : dialogs.openFile(spec);
        ASSERT_TRUE(seen);
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(QFileInfo(*chosen).fileName(), typed);
    }

    answer<QFileDialog>([](QFileDialog* d) { d->reject(); });
    EXPECT_FALSE(dialogs.openFile({"Pattern-Files (*.pat)", "ocr-files", false}).has_value());
}

TEST(RealDialogs, MismatchBoxHasItsTitleTwoButtonsNoIconAndNoOwner) {
    QtUserDialogs dialogs(nullptr);
    for (bool ok : {true, false}) {
        answer<QMessageBox>([ok](QMessageBox* b) {
            EXPECT_EQ(b->text(), "Illegal Patternset! Creating a new one...");
            EXPECT_EQ(b->windowTitle(), "caption");
            EXPECT_EQ(b->icon(), QMessageBox::NoIcon);
            EXPECT_EQ(b->parentWidget(), nullptr);
            EXPECT_EQ(b->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
            b->button(ok ? QMessageBox::Ok : QMessageBox::Cancel)->click();
        });
        EXPECT_EQ(dialogs.askOkCancel("Illegal Patternset! Creating a new one...", "caption"), ok);
    }
}

TEST(RealDialogs, MissingStartFolderOpensInTheWorkingFolderWithNoNameFilledIn) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QDir::setCurrent(tmp.path());
    QtUserDialogs dialogs(nullptr);
    bool seen = false;
    answer<QFileDialog>([&](QFileDialog* d) {
        seen = true;
        QTest::qWait(300); // the dialog fills in its name field once its folder model loads
        EXPECT_EQ(QDir(d->directory()).canonicalPath(), QDir(tmp.path()).canonicalPath());
        auto* name = d->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        EXPECT_TRUE(name->text().isEmpty()) << name->text().toStdString();
        d->reject();
    });
    EXPECT_FALSE(dialogs.openFile({"Net-Files (*.net)", "ocr-files", false}).has_value());
    EXPECT_TRUE(seen);
}

// Qt's dialog leaves out a name that is not UTF-8; the line below its list names the file,
// and the file picked there is the one the command gets, under its own bytes.
TEST(RealDialogs, AFileWhoseNameIsNotUtf8IsOfferedAndKeepsItsBytes) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QByteArray folder = QFile::encodeName(tmp.path());
    const QByteArray bytes = folder + "/caf\xe9.pat";
    for (const QByteArray& f : {bytes, folder + "/caf\xe9.net", folder + "/plain.pat"})
        ASSERT_EQ(::close(::open(f.constData(), O_CREAT | O_WRONLY, 0644)), 0);
    QtUserDialogs dialogs(nullptr);
    bool picked = false;
    answer<QFileDialog>([&](QFileDialog* d) {
        auto* line = d->findChild<QLabel*>("namesNotInUtf8");
        auto* name = d->findChild<QLineEdit*>("fileNameEdit");
        if (!line || !name) {
            ADD_FAILURE() << "no line of names, or no name field";
            return d->reject();
        }
        EXPECT_TRUE(line->isVisibleTo(d));
        const QString shown = QString::fromUtf8("caf\xef\xbf\xbd.pat");
        // The net file does not fit the filter; the pattern file in UTF-8 is in the list.
        EXPECT_EQ(line->text(), "Not listed above, as their names are not UTF-8: <a href=\"0\">" + shown + "</a>");
        emit line->linkActivated("0");
        EXPECT_EQ(name->text(), shown);
        picked = true;
        QTest::keyClick(name, Qt::Key_Return);
    });
    const auto chosen = dialogs.chooseOpen({"Pattern-Files (*.pat)", tmp.path(), false});
    ASSERT_TRUE(picked);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(qm::encodePath(*chosen), bytes);
    for (const char* f : {"/caf\xe9.pat", "/caf\xe9.net"}) ::unlink((folder + f).constData());
}
