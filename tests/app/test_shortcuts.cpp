// Shortcuts of the file commands and Quit, F1 and the guide, and the files the window is
// started with.
#include "tests/support/form_fixture.h"

#include <QTextBrowser>
#include <QTimer>

// Keys are sent as a user's would arrive, so the window has to be active before a test presses
// any. The tests tell which command a key reached by the file dialog it opened.
class Shortcuts : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        activate();
    }
    // Has to be called again after recreate() and after another window was in front. When the wait
    // fails, the assertion leaves only this helper; a calling test body runs on.
    void activate() {
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // Uses only the first combination of the sequence. It goes to the focused widget, or to the
    // window when nothing has the focus, so a shortcut must work wherever the focus happens to be.
    void press(const QKeySequence& key) {
        const QKeyCombination k = key[0];
        QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
        QTest::keyClick(to, k.key(), k.keyboardModifiers());
    }
    // The file dialog a key opens ("" when it opens none), answered with Cancel.
    std::string dialogOf(const QKeySequence& key) {
        // The record is emptied first, so whatever is found afterwards was opened by this key and
        // not by an earlier one.
        dialogs->fileDialogsShown.clear();
        press(key);
        if (dialogs->fileDialogsShown.empty()) return "";
        const FileDialog& d = dialogs->fileDialogsShown.back();
        return (d.save ? "save " : "open ") + d.filter.toStdString();
    }
    void openLetterSet() {
        newNet({225, 4, 26}, false);
        click(form->Button14);
    }
};

namespace {
const QKeySequence open(Qt::CTRL | Qt::Key_O), save(Qt::CTRL | Qt::Key_S), loadNet(Qt::CTRL | Qt::Key_L),
    saveNet(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
// The filters tell apart buttons that share a key: Ctrl+O gives "open " with the pat filter for
// ButOpen, and with the ocr filter for ButOpeLet.
const std::string pat = "Pattern-Files (*.pat)", ocr = "OCR-Patternfile (*.ocr)", net = "Net-Files (*.net)";
} // namespace

TEST_F(Shortcuts, EachKeyPressesItsButtonOnlyWhereTheButtonCanBePressed) {
    // An empty string means that the key must open no dialog in that state. While a new net is
    // being set up, as at the start, only Ctrl+L may open one.
    const struct {
        const char* state;
        // Run after recreate(). The lambdas capture by reference and so act on the window that
        // exists at the time of the call.
        std::function<void()> reach;
        std::string open, save, loadNet, saveNet;
    } cases[] = {
        {"at start", [] {}, "", "", "open " + net, ""},
        {"Simple network, no set",
         [&] {
             newNet({2, 2, 1});
         },
         "open " + pat, "", "open " + net, "save " + net},
        {"Simple network and set",
         [&] {
             newNet({2, 2, 1});
             click(form->ButPatternsSetNew);
         },
         "open " + pat, "save " + pat, "open " + net, "save " + net},
        {"OCR network, no set",
         [&] {
             newNet({225, 4, 26}, false);
         },
         "open " + ocr, "", "open " + net, "save " + net},
        {"OCR network and set", [&] { openLetterSet(); }, "open " + ocr, "save " + ocr, "open " + net, "save " + net},
        {"new net being set up", [&] { click(form->B1Erstellen); }, "", "", "open " + net, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        // A fresh window for each row keeps the network and set of one state out of the next.
        recreate();
        activate();
        c.reach();
        EXPECT_EQ(dialogOf(open), c.open);
        EXPECT_EQ(dialogOf(save), c.save);
        EXPECT_EQ(dialogOf(loadNet), c.loadNet);
        EXPECT_EQ(dialogOf(saveNet), c.saveNet);
        EXPECT_TRUE(dialogs->errors.empty());
    }
}

TEST_F(Shortcuts, DuringARunOnlyTheKeysOfUsableButtonsWork) {
    newNet({2, 2, 1});
    click(form->ButPatternsSetNew);
    // Shows that the checks in the timer took place; without it the test would pass even if the
    // run never let the timer fire.
    bool ran = false;
    // Queued before Button7 is clicked, because that click returns only after the run. The lambda
    // ends with Button5, which stops the run once the keys have been tried.
    QTimer::singleShot(0, [&] {
        ran = true;
        EXPECT_EQ(dialogOf(open), "");
        EXPECT_EQ(dialogOf(loadNet), "");
        EXPECT_EQ(dialogOf(save), "save " + pat); // saving replaces nothing the run uses
        EXPECT_EQ(dialogOf(saveNet), "save " + net);
        click(form->Button5);
    });
    click(form->Button7);
    ASSERT_TRUE(ran);
}

TEST_F(Shortcuts, CtrlQQuitsAsQuitDoes) {
    press(QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_FALSE(form->isVisible());
}

TEST_F(Shortcuts, TooltipsNameTheKeys) {
    const struct {
        // Pointers to members let the table name buttons without a window; the loop applies them
        // to the current form.
        QPushButton* TForm1::*button;
        const char* ending;
    } cases[] = {
        {&TForm1::ButOpen, " (Ctrl+O)"},   {&TForm1::ButOpeLet, " (Ctrl+O)"},       {&TForm1::ButSavPat, " (Ctrl+S)"},
        {&TForm1::ButSavLet, " (Ctrl+S)"}, {&TForm1::ButSavNet, " (Ctrl+Shift+S)"}, {&TForm1::Button10, " (Ctrl+L)"},
        {&TForm1::Button17, " (Ctrl+Q)"},
    };
    for (const auto& c : cases) {
        const QString tip = (form.get()->*c.button)->toolTip();
        EXPECT_TRUE(tip.endsWith(QString::fromLatin1(c.ending))) << tip.toStdString();
        // More than ten characters must stand before the key. With " (Ctrl+O)", nine characters
        // long, the tooltip needs at least 20.
        EXPECT_GT(tip.size(), static_cast<qsizetype>(std::strlen(c.ending)) + 10) << "what the button is for stays";
    }
}

TEST_F(Shortcuts, F1ShowsTheGuideWithItsPicturesInAWindowOfItsOwn) {
    // Without a guide file there would be nothing to show, so the test stops here with a clear
    // cause.
    ASSERT_FALSE(TForm1::guidePath().isEmpty());
    press(QKeySequence(Qt::Key_F1));
    QWidget* guide = form->guideWindow();
    ASSERT_NE(guide, nullptr);
    EXPECT_TRUE(guide->isVisible());
    EXPECT_TRUE(guide->isWindow());
    auto* text = guide->findChild<QTextBrowser*>();
    ASSERT_NE(text, nullptr);
    // Read as Markdown: the heading's marks are gone, its text stays.
    const QString plain = text->document()->toPlainText();
    EXPECT_TRUE(plain.startsWith(QStringLiteral("Quillmark\n"))) << plain.left(40).toStdString();
    EXPECT_TRUE(plain.contains(QStringLiteral("A walk through Simple mode")));
    EXPECT_FALSE(plain.contains(QStringLiteral("## ")));
    // The pictures the guide shows load from beside it.
    const QVariant picture = text->loadResource(QTextDocument::ImageResource, QUrl("docs/images/setup.png"));
    EXPECT_FALSE(picture.toByteArray().isEmpty());
    // Escape closes the guide; F1 shows the same window again.
    // (isActiveWindow() is true already: a child window shares its parent's activation.)
    guide->activateWindow();
    // Activation arrives through events, so it is waited for. Escape goes to the focused widget,
    // which belongs to the guide only once the guide is the active window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == guide; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(guide->isVisible());
    // The main window has to be in front again, or F1 would go to whatever else has the focus.
    activate();
    press(QKeySequence(Qt::Key_F1));
    // The same pointer shows that Escape hid the window and did not replace it.
    EXPECT_EQ(form->guideWindow(), guide);
    EXPECT_TRUE(guide->isVisible());
}

// --- the files of the command line ---

TEST(StartFiles, ArgumentsAreANetFileAndASetFile) {
    using Args = QStringList;
    // Files are told apart by their ending, whatever its case and whichever comes first:
    // "dir/a.OCR" before "x.net" is still the set. After "--" a word beginning with a dash is a
    // file name, so "-odd.net" is accepted while "-x" alone is an unknown option.
    const struct {
        Args args;
        QString net, set, error; // error: how the message starts
    } cases[] = {
        {{}, "", "", ""},
        {{"x.net"}, "x.net", "", ""},
        {{"x.net", "a.pat"}, "x.net", "a.pat", ""},
        {{"dir/a.OCR", "x.net"}, "x.net", "dir/a.OCR", ""},
        {{"a.pat"}, "", "a.pat", ""}, // refused later, with a message in the window
        {{"--", "-odd.net"}, "-odd.net", "", ""},
        {{"x.net", "y.net"}, "", "", "more than one net file: x.net, y.net"},
        {{"a.pat", "b.ocr"}, "", "", "more than one pattern or letter file: a.pat, b.ocr"},
        {{"notes.txt"}, "", "", "notes.txt is not a net file"},
        {{"-x"}, "", "", "unknown option -x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const auto parsed = parseStartFiles(c.args);
        if (!c.error.isEmpty()) {
            // The result holds either a message or the two names. The kind is asserted first
            // because std::get throws when the other one is held.
            ASSERT_TRUE(std::holds_alternative<QString>(parsed));
            EXPECT_TRUE(std::get<QString>(parsed).startsWith(c.error)) << std::get<QString>(parsed).toStdString();
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<StartFiles>(parsed));
        EXPECT_EQ(std::get<StartFiles>(parsed).net, c.net);
        EXPECT_EQ(std::get<StartFiles>(parsed).set, c.set);
    }
}

// Compares a window started with files to one where the same files were opened by hand, using a
// record of what each window shows and holds.
class StartFilesWindow : public FormFixture {
protected:
    // What the user sees of a window: control states, messages, the network and its set.
    struct Seen {
        std::map<std::string, std::pair<bool, bool>> controls;
        std::vector<QString> errors;
        std::vector<std::pair<QString, QString>> boxes;
        QString status;
        QByteArray net, set;
        // Compares all members, so a member added to the struct joins the comparison by itself.
        bool operator==(const Seen&) const = default;
    };
    Seen seen() {
        // Messages, control states and the status line are copied before the saves below, so
        // nothing the saves change can enter the record. The net and set bytes stay empty when
        // there is nothing to save.
        Seen s{snapshot(), dialogs->errors, dialogs->boxesShown, form->StatusLine->text(), {}, {}};
        if (form->CurrentNet) {
            // The network is read by saving it as the user would. Later calls write to the same
            // file, so its bytes are taken at once.
            dialogs->fileAnswers.push_back(file("seen.net"));
            form->ButSavNetClick();
            s.net = bytes(file("seen.net"));
            if (form->CurrentNet->Patterns) {
                dialogs->fileAnswers.push_back(file("seen.pat"));
                form->ButSavPatClick();
                s.set = bytes(file("seen.pat"));
            }
        }
        return s;
    }
};

TEST_F(StartFilesWindow, FilesOpenAsLoadNetAndOpenOpenThemWithTheirMessages) {
    newNet({2, 3, 1});
    click(form->ButPatternsSetNew);
    click(form->ButAddPat);
    mouseDown(form->ImagePat, 10, 20);
    dialogs->fileAnswers = {file("good.net"), file("good.pat")};
    click(form->ButSavNet);
    click(form->ButSavPat);
    writeRecords(file("cut.net"), {0, 2, 3, 2, 0.1, 0.2});
    // One target but five inputs, with six values to match, while the network takes two inputs:
    // the file is complete and only its shape is wrong.
    writeRecords(file("odd.pat"), {1, 5, 1, 0, 0, 0, 0, 0, 0});
    const struct {
        const char* what;
        QString net, set;
        bool fails;
    } cases[] = {
        {"good net and set", file("good.net"), file("good.pat"), false},
        {"good net alone", file("good.net"), "", false},
        {"missing net", file("none.net"), file("good.pat"), true},
        {"damaged net", file("cut.net"), "", true},
        {"missing set", file("good.net"), file("none.pat"), true},
        {"set of another shape", file("good.net"), file("odd.pat"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recreate();
        // Opens the files in a new window without any click; the record is taken before recreate()
        // puts another window in its place.
        form->openStartFiles({c.net, c.set});
        const Seen started = seen();
        // The same by hand in a fresh window: Load Net, then Open where the load worked.
        recreate();
        dialogs->fileAnswers.push_back(c.net);
        click(form->Button10);
        if (!c.set.isEmpty() && form->CurrentNet) {
            dialogs->fileAnswers.push_back(c.set);
            click(form->ButOpen);
        }
        EXPECT_TRUE(started == seen());
        // Any error or box counts as a failure, so the good rows must also stay free of messages.
        EXPECT_EQ(started.errors.size() + started.boxes.size() > 0, c.fails);
        if (!c.fails) {
            // Two windows that both loaded nothing would be equal too, so the good rows are also
            // held against the saved files themselves.
            EXPECT_EQ(started.net, bytes(file("good.net")));
            EXPECT_EQ(started.set, c.set.isEmpty() ? QByteArray() : bytes(file("good.pat")));
        }
    }
}

TEST_F(StartFilesWindow, ASetThatCannotOpenIntoTheNetworkSaysWhy) {
    newNet({225, 4, 26}, false);
    dialogs->fileAnswers = {file("letters.net")};
    click(form->ButSavNet);
    // Neither a.pat nor a.ocr is written by this test: the refusal has to come from the ending and
    // the network's mode, before the file is read.
    const struct {
        QString net, set;
        const char* says;
    } cases[] = {
        {"", file("a.pat"), "is a pattern file: it opens into a network of Simple mode. Give the network's net file"},
        {"", file("a.ocr"), "is a letter file: it opens into a network of OCR mode. Give the network's net file"},
        {file("letters.net"), file("a.pat"),
         "it opens into a network of Simple mode, and the network loaded is of OCR"},
    };
    for (const auto& c : cases) {
        recreate();
        form->openStartFiles({c.net, c.set});
        // Exactly one message, and the checks below read it, so the test stops here if there is
        // none.
        ASSERT_EQ(dialogs->errors.size(), 1u);
        EXPECT_TRUE(dialogs->errors[0].startsWith(c.set + " "));
        EXPECT_TRUE(dialogs->errors[0].contains(QString::fromLatin1(c.says))) << dialogs->errors[0].toStdString();
        EXPECT_TRUE(dialogs->fileDialogsShown.empty());
        // Refusing the set must not cost the network: where a net file was given, it stays loaded.
        EXPECT_EQ(form->CurrentNet != nullptr, !c.net.isEmpty());
    }
}
