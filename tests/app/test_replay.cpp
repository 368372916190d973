// The Replay view's command gives the window's net file, bit for bit.
#include "tests/support/form_fixture.h"

#include "app/insight.h"
#include "app/replay.h"
#include "engine/netfile.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTimer>

#include <functional>

// The stories below are lambdas outside the class, so they drive the window through these public
// wrappers.
class Replay : public FormFixture {
public:
    TForm1& f() { return *form; }
    // Needs a network in the window, because its Mode decides which of the two open buttons is
    // pressed. The answer is set before the click, since the file dialog takes it during the
    // click, and assigning the list drops any answers left over.
    void openSet(const char* name) {
        dialogs->fileAnswers = {sample(name)};
        click(form->CurrentNet->Mode == 'O' ? form->ButOpeLet : form->ButOpen);
    }
    void load(const char* name) {
        dialogs->fileAnswers = {sample(name)};
        click(form->Button10);
    }
    void newNetOf(std::vector<int> sizes, bool simple) { newNet(std::move(sizes), simple); }
    static void press(QWidget* w) { click(w); }
    static void typeInto(QLineEdit* e, const char* text) { type(e, QString::fromLatin1(text)); }

    // The tool's net file from the command, and the window's.
    void expectSameNet() {
        QString why;
        const QString command = replayCommand(*form, &why);
        ASSERT_FALSE(command.isEmpty()) << why.toStdString();
        EXPECT_TRUE(why.isEmpty()) << why.toStdString();
        // Split as a command line with its quoting, so file names with spaces stay single words.
        // The program's name is taken off because the test starts the tool by the path in QM_CLI.
        QStringList words = QProcess::splitCommand(command);
        ASSERT_EQ(words.takeFirst(), "quillmark-cli");
        // The index must be above 0: -1 would mean that the command names no output file.
        const qsizetype out = words.indexOf("replay.net");
        ASSERT_GT(out, 0);
        // Replaced before the insert below, which would shift every word from position 2 on and
        // make this index wrong.
        words[out] = file("tool.net");
        words.insert(2, "--quiet");
        QProcess tool;
        tool.start(QStringLiteral(QM_CLI), words);
        // False if the tool did not start or is still running after two minutes.
        ASSERT_TRUE(tool.waitForFinished(120000));
        // Exit code 1 is accepted like 0; any other code fails and shows what the tool wrote to
        // its error output.
        EXPECT_EQ(tool.exitCode() == 1 ? 0 : tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        writeNetFile(file("window.net"), *form->CurrentNet);
        EXPECT_EQ(bytes(file("tool.net")), bytes(file("window.net"))) << command.toStdString();
    }
};

// The name becomes the last part of the test's name, so it must be unique and hold only letters,
// digits or underscores. The function performs the user's steps on the window it is given.
struct Story {
    const char* name;
    std::function<void(Replay&)> run;
};

class ReplayStories : public Replay, public ::testing::WithParamInterface<Story> {};

TEST_P(ReplayStories, TheCommandGivesTheSameNetFile) {
    GetParam().run(*this);
    // Checked before the comparison, so a story that ran into an error fails with that message and
    // not with two differing files.
    ASSERT_TRUE(dialogs->errors.empty()) << dialogs->errors.front().toStdString();
    expectSameNet();
}

// The stories differ in where the network comes from and in what happens between runs. The first
// changes the rate to 0.7 and the momentum to 0.25 after one run, so the command must keep the
// values each run used, not just the last ones in the fields.
INSTANTIATE_TEST_SUITE_P(Window, ReplayStories,
                         ::testing::Values(Story{"LoadedNetTwoRuns",
                                                 [](Replay& r) {
                                                     r.load("xor-trained.net");
                                                     r.openSet("xor.pat");
                                                     r.press(r.f().Button1);
                                                     r.typeInto(r.f().etaedit, "0.7");
                                                     r.typeInto(r.f().momedit, "0.25");
                                                     r.press(r.f().Button2);
                                                 }},
                                           Story{"NewNetRAndRunsOfEveryKind",
                                                 [](Replay& r) {
                                                     r.newNetOf({2, 3, 1}, true);
                                                     r.openSet("xor.pat");
                                                     r.press(r.f().Button3);
                                                     r.press(r.f().ButReset);
                                                     r.typeInto(r.f().EditNoise, "0");
                                                     r.press(r.f().Button2);
                                                     r.typeInto(r.f().sollerror, "0.2");
                                                     r.press(r.f().Button8);
                                                     // Queued before Button7 is pressed, because that
                                                     // click returns only when the run has ended. The
                                                     // timer fires once the run lets events through, so
                                                     // the command has to reproduce a run that was cut
                                                     // short.
                                                     QTimer::singleShot(0, [&r] {
                                                         r.press(r.f().Button5);
                                                     }); // stopped at its first chart update
                                                     r.press(r.f().Button7);
                                                 }},
                                           Story{"LoadedNetThenR",
                                                 [](Replay& r) {
                                                     r.load("xor-trained.net");
                                                     r.openSet("xor.pat");
                                                     r.press(r.f().Button2);
                                                     r.press(r.f().ButReset);
                                                     r.press(r.f().Button1);
                                                 }},
                                           Story{"OcrNewNet",
                                                 [](Replay& r) {
                                                     // Not a Simple network, so openSet goes through
                                                     // ButOpeLet here.
                                                     r.newNetOf({225, 6, 26}, false);
                                                     r.openSet("alphabet-1.ocr");
                                                     r.press(r.f().Button2);
                                                 }}),
                         [](const ::testing::TestParamInfo<Story>& i) { return std::string(i.param.name); });

TEST_F(Replay, AnEditedSetIsNamedAndUndoBringsTheCommandBack) {
    // Both answers are queued at once and used in order: the net file by Button10, the set by
    // ButOpen.
    dialogs->fileAnswers = {sample("xor-trained.net"), sample("xor.pat")};
    click(form->Button10);
    click(form->ButOpen);
    click(form->Button1);
    const QString command = replayCommand(*form, nullptr);
    ASSERT_FALSE(command.isEmpty());
    mouseDown(form->ImagePat, 3, 5); // one cell of pair 0
    QString why;
    EXPECT_TRUE(replayCommand(*form, &why).isEmpty());
    EXPECT_TRUE(why.contains("edited")) << why.toStdString();
    // Another run must not hide the edit: the command stays empty and the reason stays the same.
    click(form->Button1);
    EXPECT_TRUE(replayCommand(*form, &why).isEmpty());
    EXPECT_TRUE(why.contains("edited")) << why.toStdString();
    // The first undo takes back the run, the second the changed cell. That leaves the state in
    // which the command was first read, so the very same text must return.
    form->undoCommand();
    form->undoCommand();
    EXPECT_EQ(replayCommand(*form, nullptr), command);
}

TEST_F(Replay, IsASectionOfTheInsightWindow) {
    dialogs->fileAnswers = {sample("xor-trained.net"), sample("xor.pat")};
    click(form->Button10);
    click(form->ButOpen);
    click(form->Button2);
    form->InsightClick();
    ASSERT_TRUE(form->Insight);
    // Found by object name and then cast, so a widget of that name but another class gives null
    // and stops the test at the next check.
    auto* view = dynamic_cast<ReplayView*>(form->Insight->findChild<QWidget*>("ReplayView"));
    ASSERT_NE(view, nullptr);
    view->refresh();
    EXPECT_EQ(view->command->toPlainText(), replayCommand(*form, nullptr));
    // Nothing was typed before Button2, so the rate, momentum and noise are the ones the fields
    // held by themselves.
    EXPECT_TRUE(view->story->text().contains("100 steps, rate 0.2, momentum 0.5, noise 0.05"))
        << view->story->text().toStdString();
}
