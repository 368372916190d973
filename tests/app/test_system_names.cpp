// File names that are not UTF-8, through the window's commands: Qt's file dialog hands them
// over with U+FFFD in place of their bytes, the command line as the system gave them. Every
// open and save must reach the file the user chose, and no other.
#include "tests/support/form_fixture.h"

#include "app/command_line.h"
#include "app/replay.h"
#include "app/session.h"
#include "engine/netfile.h"
#include "platform/filenames.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class SystemNames : public FormFixture {
protected:
    // The folder's entries as the system names them.
    std::vector<QByteArray> entries() const {
        std::vector<QByteArray> out;
        if (DIR* d = ::opendir(QFile::encodeName(tmp.path()).constData())) {
            while (const dirent* e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.emplace_back(e->d_name);
            ::closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    QByteArray bytesPath(const char* name) const { return QFile::encodeName(tmp.path()) + "/" + name; }
    // A copy of the sample under a name of these bytes.
    void copyAs(const char* sampleName, const char* name) const {
        const QString plain = file(QStringLiteral("copy"));
        ASSERT_TRUE(QFile::copy(sample(sampleName), plain));
        ASSERT_EQ(::rename(QFile::encodeName(plain).constData(), bytesPath(name).constData()), 0);
    }
    static QByteArray read(const QByteArray& path) {
        QByteArray all;
        if (FILE* in = std::fopen(path.constData(), "rb")) {
            char buf[4096];
            while (const std::size_t n = std::fread(buf, 1, sizeof buf, in)) all.append(buf, static_cast<qsizetype>(n));
            std::fclose(in);
        }
        return all;
    }
    // The name as Qt's file dialog lists it.
    QString listed(const char* name) const { return QFile::decodeName(bytesPath(name)); }
    void TearDown() override {
        FormFixture::TearDown();
        // QTemporaryDir cannot name these to remove them.
        for (const QByteArray& e : entries()) ::unlink((QFile::encodeName(tmp.path()) + "/" + e).constData());
    }
};

struct Kind {
    const char *net, *set, *netBytes, *setBytes;
    QPushButton* TForm1::*open;
    QPushButton* TForm1::*save;
};

const Kind kinds[] = {
    {"xor-trained.net", "xor.pat", "caf\xe9.net", "caf\xe9.pat", &TForm1::ButOpen, &TForm1::ButSavPat},
    {"alphabet-trained.net", "alphabet-1.ocr", "caf\xe9-\xff.net", "caf\xe9-\xff.ocr", &TForm1::ButOpeLet,
     &TForm1::ButSavLet},
};

} // namespace

TEST_F(SystemNames, FilesChosenInTheDialogOpenAndSaveBackUnderTheirOwnBytes) {
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.set);
        recreate();
        copyAs(k.net, k.netBytes);
        copyAs(k.set, k.setBytes);
        const std::vector<QByteArray> before = entries();

        dialogs->fileAnswers = {listed(k.netBytes)};
        click(form->Button10);
        ASSERT_TRUE(dialogs->errors.empty()) << dialogs->errors.front().toStdString();
        ASSERT_TRUE(form->CurrentNet);
        EXPECT_EQ(qm::encodePath(form->netName()), bytesPath(k.netBytes));
        dialogs->fileAnswers = {listed(k.setBytes)};
        click((*form).*k.open);
        ASSERT_TRUE(dialogs->errors.empty()) << dialogs->errors.front().toStdString();

        // Saved back over the files chosen, emptied first so that a save elsewhere shows.
        for (const char* name : {k.setBytes, k.netBytes}) ASSERT_EQ(::truncate(bytesPath(name).constData(), 0), 0);
        dialogs->fileAnswers = {listed(k.setBytes), listed(k.netBytes)};
        click((*form).*k.save);
        click(form->ButSavNet);
        EXPECT_TRUE(dialogs->errors.empty()) << dialogs->errors.front().toStdString();
        EXPECT_EQ(entries(), before);
        EXPECT_EQ(read(bytesPath(k.setBytes)), bytes(sample(k.set)));
        EXPECT_EQ(read(bytesPath(k.netBytes)), bytes(sample(k.net)));
    }
}

// Given on the command line, the names are the bytes of argv; the session kept at the quit
// offers the network's name readably and keeps its bytes.
TEST_F(SystemNames, FilesGivenOnTheCommandLineOpenAndTheSessionKeepsTheirName) {
    copyAs("xor-trained.net", "caf\xe9.net");
    copyAs("xor.pat", "caf\xe9.pat");
    QByteArray net = bytesPath("caf\xe9.net"), set = bytesPath("caf\xe9.pat");
    char program[] = "quillmark";
    char* argv[] = {program, net.data(), set.data(), nullptr};
    const auto parsed = parseStartFiles(startArguments(3, argv));
    ASSERT_TRUE(std::holds_alternative<StartFiles>(parsed)) << std::get<QString>(parsed).toStdString();
    form->openStartFiles(std::get<StartFiles>(parsed));
    ASSERT_TRUE(dialogs->errors.empty()) << dialogs->errors.front().toStdString();
    ASSERT_TRUE(form->CurrentNet && form->CurrentNet->Patterns);
    EXPECT_EQ(form->CurrentNet->Patterns->Count, 4);
    EXPECT_EQ(qm::encodePath(form->netName()), net);

    // Replay's command names both files so that the shell gives the tool their bytes.
    click(form->Button1);
    QString why;
    QString command = replayCommand(*form, &why);
    const QString start = QStringLiteral("quillmark-cli train ");
    ASSERT_TRUE(command.startsWith(start)) << command.toStdString() << " / " << why.toStdString();
    EXPECT_TRUE(command.contains("caf\\xe9.pat'") && command.contains("caf\\xe9.net'")) << command.toStdString();
    command.replace(0, start.size(), QStringLiteral("'" QM_CLI "' train --quiet "));
    QProcess shell;
    shell.setWorkingDirectory(tmp.path());
    shell.start("bash", {"-c", command});
    ASSERT_TRUE(shell.waitForFinished(120000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    writeNetFile(file("window.net"), *form->CurrentNet);
    EXPECT_EQ(bytes(file("replay.net")), bytes(file("window.net"))) << command.toStdString();

    click(form->Button17);
    ASSERT_FALSE(form->isVisible());
    recreate();
    ASSERT_TRUE(ownVisible(form->SessionButton));
    EXPECT_TRUE(form->SessionButton->text().contains(QStringLiteral("(caf\uFFFD.net, 4 pairs")))
        << form->SessionButton->text().toStdString();
    click(form->SessionButton);
    EXPECT_EQ(qm::encodePath(form->netName()), net);
    ASSERT_EQ(::truncate(net.constData(), 0), 0);
    dialogs->fileAnswers = {listed("caf\xe9.net")};
    click(form->ButSavNet);
    EXPECT_TRUE(dialogs->errors.empty()) << dialogs->errors.front().toStdString();
    EXPECT_EQ(read(net), bytes(file("window.net"))); // the network restored, saved where it came from
}

// Two files whose names read alike: which one was chosen cannot be told, so nothing is
// opened, and the message tells them apart.
TEST_F(SystemNames, ANameThatSeveralFilesReadAsIsRefused) {
    copyAs("xor-trained.net", "plain.net");
    copyAs("xor.pat", "caf\xe9.pat");
    copyAs("xor.pat", "caf\xe8.pat");
    dialogs->fileAnswers = {file("plain.net")};
    click(form->Button10);
    ASSERT_TRUE(form->CurrentNet);
    const CMusterSatz* held = form->CurrentNet->Patterns.get();
    dialogs->fileAnswers = {listed("caf\xe9.pat")};
    click(form->ButOpen);
    ASSERT_EQ(dialogs->errors.size(), 1u);
    const QString& e = dialogs->errors.front();
    EXPECT_TRUE(e.contains("(caf\\xe8.pat, caf\\xe9.pat)") && e.contains("Rename them")) << e.toStdString();
    EXPECT_EQ(form->CurrentNet->Patterns.get(), held);
}
