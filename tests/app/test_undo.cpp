// Undo and redo through the window's commands, and the kept session.
#include "tests/support/form_fixture.h"

#include "app/session.h"
#include "app/snapshot.h"
#include "engine/netfile.h"
#include "ocr/letterfile.h"
#include "patterns/patternfile.h"
#include "platform/random.h"

#include <QDir>
#include <QTimer>

#include <functional>

// Drives the form through its buttons and keys and checks that undo brings back the same records
// and file bytes as before a command. The shared base() loads a network and a set, seeds the
// generator and trains a little, so that two forms built by it can be compared. The parameterised
// test takes its commands from a table, while other tests look at the history's limits, a run in
// progress and the shortcuts. The session tests quit, build a new form on the same data directory
// and restore. File answers must be queued before the click that asks for them.
class Undo : public FormFixture {
public:
    TForm1& f() { return *form; }
    ScriptedDialogs& d() { return *dialogs; }
    QString path(const char* name) const { return file(QString::fromLatin1(name)); }
    static void press(QWidget* w) { click(w); }
    static void pressAt(QWidget* w, int x, int y) { mouseDown(w, x, y); }
    static void stroke(QmImage* pad) { mouseDrag(pad, QPoint(20, 20), QPoint(60, 80)); }

protected:
    // A trained network with its set, the same bits every time: both come from files and the
    // generator is seeded.
    void base(bool ocr) {
        // A fresh form lets one test call base() twice: the second call builds the state that the
        // undone one is compared with.
        recreate();
        // The answers are taken in this order, the network by Button10 and then the set, so
        // swapping them would hand a set file to the network loader.
        dialogs->fileAnswers = {sample(ocr ? "alphabet-trained.net" : "xor-trained.net"),
                                sample(ocr ? "alphabet-1.ocr" : "xor.pat")};
        click(form->Button10);
        click(ocr ? form->ButOpeLet : form->ButOpen);
        ASSERT_TRUE(dialogs->errors.empty());
        // Seeded after both loads and right before the ten steps, so whatever was drawn earlier
        // has no influence on the trained weights.
        qm::randomSeed(42);
        click(form->Button1);
    }
    // The network and the set as their files hold them.
    QByteArray saved() {
        // The two names are fixed, so a later call overwrites the files of an earlier one; callers
        // keep the returned bytes, not the paths. A network and the set for its mode must be
        // present, since both are dereferenced.
        const QString net = file("state.net"), set = file("state.set");
        writeNetFile(net, *form->CurrentNet);
        if (form->CurrentNet->Mode == 'O')
            writeLetterFile(set, *form->CurrentNet->LetterSet);
        else
            writePatternFile(set, *form->CurrentNet->Patterns);
        return bytes(net) + "|" + bytes(set);
    }
    // 100 steps from here, as the net file holds them.
    QByteArray nextRun() {
        // Training on from a state shows more than comparing files does: if an undo left something
        // changed that training reads, the weights drift apart and the bytes differ.
        click(form->Button2);
        return saved();
    }
    // A zero timer fires when events are next processed. Set before the click that starts a run,
    // it therefore goes off inside that run, not before it.
    static void duringRun(std::function<void()> f) { QTimer::singleShot(0, std::move(f)); }
};

struct Command {
    // Must equal the text the tool tip shows after "Undo ", character for character. The test's
    // own name is derived from it too.
    const char* name;
    bool ocr;
    std::function<void(Undo&)> run;
    // Done before the command: a step of its own (undone again before the next run) or not.
    std::function<void(Undo&)> prepare = nullptr;
    // True when prepare leaves an entry in the history. The test then undoes once more and leaves
    // prepare out of the comparison run; when false, prepare is repeated there instead.
    bool prepareIsStep = false;
};

class UndoCommands : public Undo, public ::testing::WithParamInterface<Command> {};

TEST_P(UndoCommands, UndoPutsBackEverythingAndRedoTheCommand) {
    const Command& c = GetParam();
    base(c.ocr);
    if (c.prepare) c.prepare(*this);
    const snapshot::Records before = snapshot::take(*form);
    const QByteArray filesBefore = saved();
    c.run(*this);
    ASSERT_TRUE(dialogs->errors.empty()) << dialogs->errors.front().toStdString();
    const snapshot::Records after = snapshot::take(*form);
    // Without a change, the comparisons after the undo would hold even if undo did nothing.
    ASSERT_NE(after, before) << "the command changed nothing";
    ASSERT_TRUE(form->UndoButton->isEnabled());
    // Takes the first line of the tool tip and cuts it at " (Ctrl", so the shortcut is not
    // compared. A name such as "Open (pattern set)" keeps its own bracket, because the cut needs
    // the whole separator.
    EXPECT_EQ(form->UndoButton->toolTip().section('\n', 0, 0).section(" (Ctrl", 0, 0).toStdString(),
              std::string("Undo ") + c.name);

    click(form->UndoButton);
    EXPECT_TRUE(snapshot::take(*form) == before);
    EXPECT_EQ(saved(), filesBefore);
    // Redo followed by a second undo shows that the redone command goes back into the history with
    // the state it started from.
    form->redoCommand();
    EXPECT_TRUE(snapshot::take(*form) == after);
    form->undoCommand();
    EXPECT_TRUE(snapshot::take(*form) == before);
    // A prepare with its own entry is taken back here, which leaves the form where base() put it.
    if (c.prepareIsStep) form->undoCommand();
    const QByteArray runAfterUndo = nextRun();

    // The reference: the same start without the command. A prepare that made no entry is still in
    // effect after the undo, so it has to be repeated before the two runs can match.
    base(c.ocr);
    if (c.prepare && !c.prepareIsStep) c.prepare(*this);
    EXPECT_EQ(nextRun(), runAfterUndo) << "the next run differs from a run without the undone command";
    EXPECT_TRUE(dialogs->errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Window, UndoCommands,
    ::testing::Values(Command{"1 step", false, [](Undo& u) { u.press(u.f().Button6); }},
                      Command{"10,000 steps", false, [](Undo& u) { u.press(u.f().Button4); }},
                      Command{"<< To Error", false, [](Undo& u) { u.press(u.f().Button8); }},
                      Command{"100,000 steps", false,
                              [](Undo& u) {
                                  // stopped at its first chart update
                                  QTimer::singleShot(0, [&u] { u.press(u.f().Button5); });
                                  // The timer above has to be set first, because this click
                                  // returns when the run is over.
                                  u.press(u.f().Button7);
                              }},
                      Command{"R (new weights)", false, [](Undo& u) { u.press(u.f().ButReset); }},
                      Command{">>New Net", false, [](Undo& u) { u.press(u.f().B1Erstellen); }},
                      Command{">>Next", false, [](Undo& u) { u.press(u.f().B2begin); },
                              [](Undo& u) {
                                  // "abc" reads as the least number of layers
                                  u.f().Rows->setText("abc");
                                  // This click is the ">>New Net" command itself and so makes an
                                  // entry of its own, hence the true at the end of this row.
                                  u.press(u.f().B1Erstellen);
                              },
                              true},
                      Command{"Load Net", false,
                              [](Undo& u) {
                                  // Assigning replaces the list, so no earlier answer is left in
                                  // front. The file is the one base() loaded, but ten steps have
                                  // been trained since, so loading it again is still a change.
                                  u.d().fileAnswers = {sample("xor-trained.net")};
                                  u.press(u.f().Button10);
                              }},
                      Command{"New Patternset", false, [](Undo& u) { u.press(u.f().ButPatternsSetNew); }},
                      Command{"Open (pattern set)", false,
                              [](Undo& u) {
                                  CMusterSatz other(3, 2, 1);
                                  other.GetPair(1).SetInput(0, 1);
                                  writePatternFile(u.path("other.pat"), other);
                                  u.d().fileAnswers = {u.path("other.pat")};
                                  u.press(u.f().ButOpen);
                              }},
                      Command{"pattern cell", false, [](Undo& u) { u.pressAt(u.f().ImagePat, 3, 5); }},
                      Command{
                          "input neuron", false,
                          [](Undo& u) { u.pressAt(u.f().Image, 10 + u.f().CurrentNet->Layers.front().Spacing, 10); }},
                      Command{"Add Pattern", false, [](Undo& u) { u.press(u.f().ButAddPat); }},
                      Command{"Test set", false,
                              [](Undo& u) {
                                  u.d().fileAnswers = {sample("xor.pat")};
                                  u.press(u.f().TestSetButton);
                              }},
                      Command{"10 steps", true, [](Undo& u) { u.press(u.f().Button1); }},
                      Command{"New Letterset", true, [](Undo& u) { u.press(u.f().Button14); }},
                      Command{"Open (letter set)", true,
                              [](Undo& u) {
                                  u.d().fileAnswers = {sample("alphabet-2.ocr")};
                                  u.press(u.f().ButOpeLet);
                              }},
                      Command{"Add Letter", true, [](Undo& u) { u.press(u.f().ButAddLet); }},
                      Command{"Prepare+Add", true, [](Undo& u) { u.press(u.f().ButAnalyse); },
                              [](Undo& u) {
                                  // The stroke and the letter are input for the command and make
                                  // no history entry, so prepareIsStep stays false and the
                                  // comparison run repeats both.
                                  u.stroke(u.f().ImOCRLernDraw);
                                  u.f().sollchar->setText("Q");
                              }},
                      Command{"Clear", true, [](Undo& u) { u.press(u.f().ButClear); },
                              [](Undo& u) { u.stroke(u.f().ImOCRLernDraw); }}),
    [](const ::testing::TestParamInfo<Command>& i) {
        // Test names may not hold blanks or punctuation and must be unique. "10 steps" in an OCR
        // row becomes "10stepsocr", and "<< To Error" becomes "ToError".
        std::string n;
        for (char ch : std::string(i.param.name) + (i.param.ocr ? " ocr" : ""))
            if (std::isalnum(static_cast<unsigned char>(ch))) n += ch;
        return n;
    });

TEST_F(Undo, TwentyLevelsAndMoreGoBackToTheStart) {
    base(false);
    const snapshot::Records start = snapshot::take(*form);
    // The x position cycles through 3, 43 and 83, so consecutive clicks fall on different places.
    // The count of 28 below shows that the 25 clicks are kept as 25 separate steps.
    for (int i = 0; i < 25; ++i) pressAt(form->ImagePat, 3 + 40 * (i % 3), 5);
    EXPECT_EQ(form->undoHistory().levels(), 28u); // Load Net, Open, the run, the clicks
    // Takes back the clicks alone; the three steps made by base() stay, and that is the state
    // recorded as start.
    for (int i = 0; i < 25; ++i) click(form->UndoButton);
    EXPECT_TRUE(snapshot::take(*form) == start);
}

TEST_F(Undo, TheOldestGoFirstToStayWithinTheMemoryLimit) {
    UndoHistory h;
    const std::size_t tenMB = (std::size_t{10} << 20) / sizeof(double);
    std::size_t dropped = 0;
    // Each state is 1,310,720 doubles of 8 bytes, 10 MB, filled with its own number. The
    // parentheses matter: braces would make a list of two values. done() returns how many old
    // steps it dropped: 30 states go in, 25 fit and 0 to 4 go.
    for (int i = 0; i < 30; ++i) dropped += h.done(QString::number(i), snapshot::Records(tenMB, i));
    EXPECT_LE(h.bytes(), UndoHistory::kMaxBytes);
    EXPECT_EQ(h.levels(), 25u);
    EXPECT_EQ(dropped, 5u);
    EXPECT_EQ(h.undoName(), "29");
    // the newest is undone, and what it gives back for redo counts too
    const UndoHistory::Step s = h.undo(snapshot::Records(tenMB, -1));
    // The state handed back is the one stored with step "29", recognised by its fill value; the
    // one filled with -1 is now held for redo.
    EXPECT_EQ(s.state.front(), 29);
    EXPECT_TRUE(h.canRedo());
    EXPECT_LE(h.bytes(), UndoHistory::kMaxBytes);
    // one state larger than the limit is not kept, and what was held stays
    EXPECT_EQ(h.done("huge", snapshot::Records(UndoHistory::kMaxBytes / sizeof(double) + 1)), UndoHistory::kNotKept);
    EXPECT_EQ(h.undoName(), "28");
    // The redo goes although the huge step was not kept: the work has moved on, and the redo state
    // no longer follows from it.
    EXPECT_FALSE(h.canRedo());
}

TEST_F(Undo, IsRefusedDuringARun) {
    base(false);
    const snapshot::Records before = snapshot::take(*form);
    // Starts as true so that the check below also fails when the callback never ran.
    bool enabledDuring = true;
    duringRun([&] {
        enabledDuring = form->UndoButton->isEnabled();
        // Called directly, since a click on the disabled button would not reach the command. The
        // refusal has to lie in undoCommand() itself.
        form->undoCommand();
        form->Button5Click();
    });
    click(form->Button7);
    EXPECT_FALSE(enabledDuring);
    EXPECT_TRUE(form->UndoButton->isEnabled());
    // The run is on top of the history, so the refused undo took no step away and the one below
    // goes back to the state before the run.
    EXPECT_EQ(form->UndoButton->toolTip().section(" (Ctrl", 0, 0), "Undo 100,000 steps");
    form->undoCommand();
    EXPECT_TRUE(snapshot::take(*form) == before);
}

TEST_F(Undo, KeysUndoAndRedo) {
    base(false);
    form->activateWindow();
    // Key shortcuts work in the active window, so the test has to wait for the activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    const snapshot::Records before = snapshot::take(*form);
    click(form->ButAddPat);
    const snapshot::Records after = snapshot::take(*form);
    // With the focus in a text field, Ctrl+Z could be taken as that field's own undo and never
    // reach the form.
    form->ButAddPat->setFocus();
    QTest::keyClick(form.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(snapshot::take(*form) == before);
    QTest::keyClick(form.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(snapshot::take(*form) == after);
    form->undoCommand();
    QTest::keyClick(form.get(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(snapshot::take(*form) == after);
}

// --- the kept session ---

class Session : public Undo {
protected:
    void SetUp() override {
        saved_ = qgetenv("XDG_DATA_HOME");
        // Set before the base set-up, so that a form made there already uses the temporary
        // directory and not the user's own sessions.
        qputenv("XDG_DATA_HOME", tmp.filePath("data").toLocal8Bit());
        Undo::SetUp();
    }
    void TearDown() override {
        Undo::TearDown();
        qputenv("XDG_DATA_HOME", saved_);
    }
    QByteArray saved_;
};

TEST_F(Session, QuitDuringARunKeepsWhatRestoresExactly) {
    base(true);
    dialogs->fileAnswers = {sample("alphabet-2.ocr")};
    click(form->TestSetButton);
    // The quit arrives while the run started by the next line is still going, so the close has to
    // wait and the session must hold the state at the end of the run.
    duringRun([&] { click(form->Button17); });
    click(form->Button7);
    QApplication::processEvents(); // the close waits for the run's end
    ASSERT_FALSE(form->isVisible());
    ASSERT_TRUE(QFile::exists(session::path()));
    EXPECT_TRUE(session::path().startsWith(tmp.path()));
    // The form is closed but not destroyed, so its state can still be read and kept for comparison
    // with the restored one.
    const snapshot::Records atQuit = snapshot::take(*form);
    const QByteArray files = saved();

    recreate();
    // the start state, with the offer below the status line
    EXPECT_FALSE(form->CurrentNet);
    ASSERT_TRUE(ownVisible(form->SessionButton));
    EXPECT_EQ(form->SessionButton->text(), "Restore the last session\n(alphabet-trained.net, 52 letters, just now)");
    EXPECT_FALSE(ownVisible(form->StatusLine));
    click(form->SessionButton);
    EXPECT_TRUE(snapshot::take(*form) == atQuit);
    EXPECT_EQ(saved(), files);
    // The offer names the network and the learning set; this text shows that the test set came
    // back as well.
    EXPECT_TRUE(form->StatusLine->text().contains("Test: ")) << form->StatusLine->text().toStdString();
    EXPECT_FALSE(ownVisible(form->SessionButton));
    // and the restore is a step like any other
    form->undoCommand();
    // Undoing the restore leads back to the empty start state, where no network exists.
    EXPECT_FALSE(form->CurrentNet);
    EXPECT_TRUE(dialogs->errors.empty());
}

TEST_F(Session, AQuitWithoutANetworkKeepsTheSessionOnOffer) {
    base(false);
    click(form->Button17);
    const QByteArray kept = bytes(session::path());
    // Makes sure a real session was written, since two empty files would also compare equal below.
    ASSERT_GT(kept.size(), 100);
    recreate();
    ASSERT_TRUE(ownVisible(form->SessionButton));
    click(form->Button17); // quit at once, nothing restored
    EXPECT_EQ(bytes(session::path()), kept);
}

TEST_F(Session, ADamagedOrForeignSessionIsIgnoredWithALine) {
    base(false);
    click(form->Button17);
    const QByteArray good = bytes(session::path());
    ASSERT_GT(good.size(), 100);
    struct Case {
        const char* what;
        QByteArray content;
    };
    QByteArray flipped = good;
    // Flips a single bit in the middle byte. The length stays right, so the damage shows in the
    // content alone.
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x10);
    const std::vector<Case> cases = {
        {"empty", {}},
        {"cut short", good.left(good.size() - 8)},
        {"one bit changed", flipped},
        {"a net file", bytes(sample("xor-trained.net"))},
    };
    for (const Case& c : cases) {
        {
            // The inner block closes the file, and so writes it out, before recreate() looks for a
            // session.
            QFile f(session::path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.content);
        }
        recreate();
        EXPECT_FALSE(ownVisible(form->SessionButton)) << c.what;
        EXPECT_TRUE(ownVisible(form->SessionLine)) << c.what;
        EXPECT_TRUE(form->SessionLine->text().startsWith("The last session was ignored")) << c.what;
        EXPECT_TRUE(dialogs->errors.empty()) << c.what;
        EXPECT_FALSE(form->CurrentNet) << c.what;
    }
}
