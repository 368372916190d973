#pragma once
// The main window: every control of the window description, the one current network and
// the handlers of every command. Handlers live in one file per feature.
#include "command_line.h"
#include "dialogs.h"
#include "frameclock.h"
#include "replay.h"
#include "right_tally.h"
#include "snapshot.h"
#include "undo.h"
#include "widgets.h"

#include "engine/neuronet.h"
#include "engine/rightcount.h"
#include "plot/curvehistory.h"

#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class InsightWindow;
class QShortcut;
class TForm1;
namespace session {
struct Kept;
}

// One control of the window description (axolon_layout.cpp). The three numbers a, b, c
// mean, by kind: spin edit minimum, maximum, value; grid columns, rows, column width;
// radio group selected item (its text is the title and the items, separated by '|').
struct ControlRow {
    enum Kind { Image, GroupBox, SpinEdit, Button, Label, AutoLabel, Edit, NumberEdit, StringGrid, RadioGroup };
    using Bind = void (*)(TForm1&, QWidget*);
    using Click = void (TForm1::*)();
    using Mouse = void (TForm1::*)(Qt::MouseButton, Qt::KeyboardModifiers, int, int);

    const char* name;
    Kind kind;
    const char* parent; // nullptr: the window
    int left, top, width, height;
    const char* text;
    int fontHeight; // pixels; 0: the window's font
    int a, b, c;
    bool enabled, visible;
    Bind bind;
    Click onClick = nullptr;                                  // click, or change for a spin edit
    Mouse onDown = nullptr, onMove = nullptr, onUp = nullptr; // images
};

const std::vector<ControlRow>& windowLayout();

// What follows from a learning rate below 0, a momentum of 1 or more or a typed noise above
// 1, which the learning commands take as they stand (the noise as 1); empty when none is.
QString parameterWarning(double eta, double momentum, double noiseTyped);

// "Read as K (0.93), then R (0.05)": the winner and the runner-up of 26 letter outputs.
QString readingText(std::span<const double> outputs);

class TForm1 : public QWidget {
public:
    // The window's place and outer size, frame and title bar included.
    static constexpr QPoint kWindowPlace{97, 120};
    static constexpr QSize kWindowSize{876, 607};

    // Builds every control of the window description and runs FormCreate. The dialogs
    // default to the real ones; tests pass their own.
    explicit TForm1(std::unique_ptr<UserDialogs> dialogs = nullptr, QWidget* parent = nullptr);
    ~TForm1() override;

    // --- the controls, in the window description's order ---
    QmSpinEdit* Rows = nullptr;
    QPushButton* B1Erstellen = nullptr;
    QmImage* Image = nullptr;
    QmStringGrid* AnzGrid = nullptr;
    QPushButton* B2begin = nullptr;
    QGroupBox* GrNetCtrl = nullptr;
    QGroupBox* GrNetSpec = nullptr;
    QGroupBox* GrSimpleLearn = nullptr;
    QGroupBox* GrLern = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* etaedit = nullptr;
    QLabel* ErrorLabel = nullptr;
    QPushButton* Button6 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* momedit = nullptr;
    QLabel* Label5 = nullptr;
    QGroupBox* GrOCRLearn = nullptr;
    QmImage* ImOCRLernDraw = nullptr;
    QmImage* ImOCRLernZoom = nullptr;
    QPushButton* ButClear = nullptr;
    QPushButton* ButAnalyse = nullptr;
    QmImage* ImOCRLernNeur = nullptr;
    QmRadioGroup* RadioGroup1 = nullptr;
    QmSpinEdit* LetNr = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* ButSavPat = nullptr;
    FileDialog SaveDialogPat{QStringLiteral("Pattern-Files (*.pat)"), QStringLiteral("ocr-files"), true};
    FileDialog OpenDialogPat{QStringLiteral("Pattern-Files (*.pat)"), QStringLiteral("ocr-files"), false};
    QPushButton* ButOpen = nullptr;
    QPushButton* Button10 = nullptr;
    QPushButton* ButSavNet = nullptr;
    FileDialog OpenDialogNet{QStringLiteral("Net-Files (*.net)"), QStringLiteral("ocr-files"), false};
    FileDialog SaveDialogNet{QStringLiteral("Net-Files (*.net)"), QStringLiteral("ocr-files"), true};
    QmSpinEdit* PatNr = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* LabAnzPat = nullptr;
    QmImage* ImagePat = nullptr;
    QPushButton* ButAddPat = nullptr;
    QPushButton* ButPatternsSetNew = nullptr;
    QPushButton* ButAddLet = nullptr;
    QPushButton* ButOpeLet = nullptr;
    QPushButton* ButSavLet = nullptr;
    FileDialog OpenDialogOCR{QStringLiteral("OCR-Patternfile (*.ocr)"), QStringLiteral("ocr-files"), false};
    FileDialog SaveDialogOCR{QStringLiteral("OCR-Patternfile (*.ocr)"), QStringLiteral("ocr-files"), true};
    QPushButton* Button14 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* LabAnzLet = nullptr;
    QGroupBox* GrOCRTest = nullptr;
    QmImage* ImOCRTestDraw = nullptr;
    QPushButton* ButTestClear = nullptr;
    QPushButton* Button16 = nullptr;
    QmImage* Imgezoomt = nullptr;
    QmImage* ImErg = nullptr;
    QPushButton* Button17 = nullptr;
    QmImage* ImZNeur = nullptr;
    QLineEdit* sollchar = nullptr;
    QLineEdit* sollerror = nullptr;
    QPushButton* Button8 = nullptr;
    QPushButton* AusQuelle = nullptr;
    QLineEdit* EditNoise = nullptr;
    QLabel* Label6 = nullptr;
    QPushButton* ButReset = nullptr;
    QGroupBox* GrError = nullptr;
    QmImage* ErrorImage = nullptr;
    QPushButton* Button5 = nullptr;

    // Our own, beside the window description: how many pairs or letters the network answers
    // right, and how the last run ended. Below the error chart; shown while it has a text.
    QLabel* StatusLine = nullptr;
    // Below it: the held-out test set, and the window that shows what the network has learnt.
    QPushButton* TestSetButton = nullptr;
    QPushButton* InsightButton = nullptr;
    // Undo of the last command (tooltip: which); redo has its keys only.
    QPushButton* UndoButton = nullptr;
    // The session kept at the last quit: a button that restores it, or the line that says why
    // it could not be read.
    QPushButton* SessionButton = nullptr;
    QLabel* SessionLine = nullptr;

    bool LernDrawing = false;
    bool TestDrawing = false;
    std::int32_t LastX = 0, LastY = 0;

    std::unique_ptr<CNeuronet> CurrentNet;
    // The network's shape as far as a set is concerned.
    struct NetShape {
        char mode = 0;
        std::int32_t inputs = 0, outputs = 0;
    };
    static NetShape shapeOf(const CNeuronet* net);
    // Held out of training: never trained on, measured without noise after every change.
    struct TestSet {
        QString name;
        std::unique_ptr<CMusterSatz> patterns;
        std::unique_ptr<CLetterSet> letters; // OCR mode
        NetShape shape;
        std::int32_t right = 0;
        double error = 0;
    };
    TestSet testSet_;
    // Every chart update since the network was made or loaded, for the Insight window.
    qm::CurveHistory Curve;
    // Created on first use; a window of its own, owned by this one.
    InsightWindow* Insight = nullptr;
    // Chooses pair p (`PatNr`) and puts its inputs on the network view.
    void choosePair(std::int32_t p);
    // A chart update of the run in progress, at `step` steps since the network was made.
    void chartUpdated(std::int64_t step);
    // After a run: the network view as drawnet draws it, wherever the live view left it.
    void endLiveNet();
    std::int64_t liveNetFrames() const { return liveNet_.frames(); }
    // One frame of the live network view: drawnet's picture of this moment, the run's neurons
    // left as they were.
    void drawLiveNet();
    std::int32_t MaxLayerSize = 0;

    // --- operations ---
    void show_ocr_result();
    void Akt();
    void vorbereiten();
    void drawnet();
    void drawPatterns(std::int32_t index);
    void drawletter(std::int32_t index);
    void ClearI(QmImage* image);
    void ocrbuttons_freigeben();
    void plainbuttons_freigeben();
    void ocrbuttons_sperren();
    void plainbuttons_sperren();
    double getnoise();
    double getsolle();

    // --- event handlers (Simple mode, net, training, window) ---
    void ImageMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y);
    void Button10Click();
    void Button17Click();
    void B2beginClick();
    void RadioGroup1Click();
    void ImagePatMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y);
    void ButSavPatClick();
    void ButOpenClick();
    void PatNrChange();
    void ButAddPatClick();
    void ButPatternsSetNewClick();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void ButResetClick();
    void Button5Click();
    void B1ErstellenClick();
    void ButSavNetClick();
    void FormCreate();
    void ButTestSetClick();
    void InsightClick();

    // --- OCR mode ---
    void ImOCRLernDrawMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y);
    void ImOCRLernDrawMouseMove(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y);
    void ImOCRLernDrawMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y);
    void ImOCRTestDrawMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y);
    void ImOCRTestDrawMouseMove(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y);
    void ImOCRTestDrawMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y);
    void ButClearClick();
    void ButTestClearClick();
    void LetNrChange();
    void ButAddLetClick();
    void Button14Click();
    void ButAnalyseClick();
    void ButSavLetClick();
    void ButOpeLetClick();
    void Button16Click();
    void AusQuelleClick();
    // The shape every OCR command works with: the 15 x 15 grid in, one output per letter A to Z.
    static constexpr std::int32_t kOcrInputs = 225, kOcrOutputs = 26;
    // Raises a RangeError that says what is wrong unless CurrentNet has that shape.
    void requireOcrShape() const;
    // A network with a letter set (of at least one letter) and its pattern set.
    bool hasLetterSet() const;
    // Puts the grid on input neurons 1 to kOcrInputs.
    void setOcrInputs(const std::array<double, kOcrInputs>& grid);
    // --- end OCR mode ---

    // --- tooltips ---
    // What each control is for; the network view and the strip also tell the value under the
    // pointer.
    void setToolTips();
    QString neuronToolTip(QPoint at, QRect& area) const;
    QString stripToolTip(QPoint at, QRect& area) const;

    // --- shortcuts and the guide (shortcuts.cpp) ---
    // A key and the buttons it presses: the first of them that is shown and enabled.
    struct CommandKey {
        QKeySequence key;
        std::vector<QPushButton*> buttons;
    };
    std::vector<CommandKey> commandKeys() const;
    QPushButton* pressableOf(const CommandKey& key) const;
    // Makes the keys and names each in its buttons' tooltips; F1 opens the guide.
    void setShortcuts();
    // The user guide (README.md) in a window of its own, made at the first call.
    void showGuide();
    QWidget* guideWindow() const { return guide_; }
    // Where the guide is: the installed copy, else the source tree's; empty when neither is.
    static QString guidePath();

    // Accessible names and descriptions of every control, values of the drawn ones
    // (accessibility.cpp).
    void setAccessibility();
    QString stripValue() const;

    // --- the command line (command_line.cpp) ---
    // Loads the net file and opens the set, as "Load Net" and "Open" do with those names,
    // with their messages when a file cannot be used. A set goes only where "Open" could.
    void openStartFiles(const StartFiles& files);
    // At start: puts back the files whose in-place saves were cut short, and says so.
    void restoreInterruptedSaves();

    // --- the status line ---
    // Every command that changes what the status line counts says what it changed, and the
    // line counts only that (see countStatus): whatever the window counts after a command is
    // done at once when it takes a small part of a frame, else after the window has painted.
    //
    // The weights, the network or a set changed: everything is counted anew, and runNote
    // follows on a line of its own (with hintIfWrong, what helps when pairs are still wrong).
    // Never raises: a count that cannot be made leaves the line empty.
    void showRightCount(const QString& runNote = {}, bool hintIfWrong = false);
    // Pair p of the training set was edited or added; nothing else changed.
    void showPairChanged(std::int32_t p);
    // What counting at once may cost, in multiply-adds of forward passes (a few milliseconds).
    std::int64_t countBudget = 4'000'000;
    // A count waits for the window to paint.
    bool countPending() const { return countQueued_; }
    // showRightCount() from a handler's way out, after an error too: it raises nothing.
    void recountQuietly() noexcept;
    void clearRightCount();
    // Replaces the status line's last line (how a run ended, what a letter was read as).
    void showStatusNote(const QString& note);
    // At the start of every run: the line of parameterWarning for the values it uses.
    void noteParameters(double noiseTyped);
    // After "OCR>>" and "V": the winner and the runner-up of the outputs on show, in words.
    void showReading();
    // The steps of a learning command that runs to the target error.
    static constexpr std::int32_t toError = 0;
    // How a run of the given steps (toError: to the target error) ended, from its message pumps.
    QString runNote(std::int32_t steps, std::int64_t pumps, double target) const;
    // After a run that reached its target error: what usually helps when pairs are still wrong.
    QString stillWrongHint(const RightCount& c) const;

    // --- undo and the kept session ---
    void undoCommand();
    void redoCommand();
    UndoHistory& undoHistory() { return *undo_; }
    // The draw and the runs since, for the Replay view.
    ReplayLog Replay;
    // The name of the net file last loaded or saved; empty for a network never saved.
    const QString& netName() const { return netName_; }
    void setNetName(const QString& name) { netName_ = name; }
    // The kept session: written when the window closes, offered at the next start.
    void saveSession();
    void restoreSession();

    // --- the exception boundary and the run in progress ---
    // Runs a handler; an error ends it with the message box, and changed pictures are shown.
    // A handler with an undo name (undo.h) becomes a step that can be undone.
    void guard(const std::function<void()>& handler, const char* undoName = nullptr);
    // A handler of this window for a control's hook or signal, run through guard.
    template <typename... Args> auto guarded(void (TForm1::*handler)(Args...)) {
        const char* undo = undoableName(handler);
        return [this, handler, undo](Args... args) { guard([&] { (this->*handler)(args...); }, undo); };
    }
    // Sets a control whose change runs its own guarded handler (`change` sets it). When that
    // handler fails it has shown the message, and the handler that set the control ends too.
    void runsNested(const std::function<void()>& change);
    UserDialogs& dialogs() { return *dialogs_; }
    qm::MessagePump& pump() { return *pump_; }
    // How long window messages may wait during a run: a run's pump looks at them at its first
    // pump and then once this much time has passed since the last look.
    static constexpr std::chrono::microseconds kMessageWait{1000};
    // Where the pump's time comes from; tests set a clock of their own.
    std::function<FrameClock::Clock::time_point()> pumpNow = [] { return FrameClock::Clock::now(); };
    qm::CaptionPort& errorLabelPort() { return *errorLabelPort_; }
    // True while a training run pumps messages: the commands that replace or free the
    // network or its sets are then unavailable.
    bool runInProgress() const { return runDepth_ > 0; }
    // Every image control, for showing changed pictures.
    const std::vector<QmImage*>& images() const { return images_; }
    // Paces the window's painting to the display's rate: every repaint and update of the
    // window's controls becomes a request for the next frame.
    FrameClock& frameClock() { return frames_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;
    // Return and Enter press the focused button, as Space does.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    friend class RunScope;
    friend snapshot::Records snapshot::take(const TForm1& form);
    friend void snapshot::restore(TForm1& form, std::span<const double> records);
    void buildControls();
    // Runs a command whose file dialog answers this name.
    void runWithFile(const QString& path, void (TForm1::*command)());
    QWidget* guide_ = nullptr; // the guide's window, once shown
    QString lastReading_;      // what the letter outputs on show were read as
    void buildUndo();
    void updateUndo();
    // Adds a line to the status line.
    void noteLine(const QString& line);
    std::optional<snapshot::Records> beforeUndoable(const char* name);
    void afterUndoable(const char* name, snapshot::Records before);
    void offerSession();
    // The replay's hooks around an undoable command, and the set file last opened or saved.
    void replayBefore();
    void replayAfter(const QString& name);
    void noteSetFile(const QString& path);
    friend QString replayCommand(const TForm1& form, QString* why);
    struct ReplayAt {
        std::uint64_t position = 0;
        std::int64_t curveSteps = 0;
        std::uint64_t setHash = 0;
        std::int64_t runsBegun = 0;
        double target = 0;
        const CNeuronet* net = nullptr;
    };
    ReplayAt replayAt_;
    std::int64_t runsBegun_ = 0; // runs begun, nested ones too
    bool nestedChange_ = false;  // a command changed something during a run
    QString setFile_;            // the set's file, and the hash of the pairs it held
    std::uint64_t setFileHash_ = 0;
    ReplayView* replayView_ = nullptr;
    void orderTabs();
    void learningCommand(std::int32_t steps);
    void beginRun();
    void endRun();
    void showChangedPictures();
    void paintFrame();
    void fitLabels();
    void fitOuterSize();
    std::int32_t inputNeurons() const;
    std::int32_t outputNeurons() const;
    std::vector<QPushButton*> replacingCommands() const;

    // Forgets the test set, with a line saying so, when the network replaced one of shape
    // `before` by another shape.
    void keepTestSetFor(const NetShape& before);
    // After ">>Next" or "Load Net" put a new network in place of one of shape `before`: the
    // learning curve starts afresh, the test set stays only for the same shape.
    void networkReplaced(const NetShape& before);
    void updateStatusLine();
    // The test set's line of the status line; empty without a test set.
    QString testSetLine();
    // Shows the network as it is now in the views that follow it (the Insight window).
    void followNetwork();

    // Counts what is stale, now or after the next frame; the place for anything more the
    // status line or the views that follow the network count.
    void countStatus();
    void countLine();       // the status line's counts
    void countAfterFrame(); // what countStatus left for after the window has painted

    QString statusCount_, statusTest_, statusNote_; // the status line's lines
    QString statusValues_;                          // parameters that cannot work, above the note
    QString statusTip_;                             // what the status line is for
    QString statusHint_;                            // follows the note: what helps, from the count
    bool noteHint_ = false;                         // the note wants the hint
    RightCount lastCount_;                          // the status line's count
    RightTally tally_;                              // the training set's count, pair by pair
    bool testStale_ = true;                         // the test set's line needs counting
    bool countQueued_ = false, countAfterFrame_ = false;
    QString testSetNote_; // shown once, in place of the test set's line
    std::unique_ptr<UserDialogs> dialogs_;
    std::unique_ptr<qm::MessagePump> pump_;
    std::unique_ptr<QmLabelPort> errorLabelPort_;
    std::vector<QmImage*> images_;
    std::vector<std::pair<QLabel*, int>> labels_; // with their laid-out widths
    int runDepth_ = 0;
    int guardDepth_ = 0;        // handlers running, the outermost first
    bool nestedFailed_ = false; // a handler run inside another one has failed
    bool closePending_ = false;
    QSize frameFitted_{0, 0};             // the window frame the client size was last fitted to
    std::vector<bool> lockedStates_;      // enabled states of replacingCommands() before the run
    QShortcut* stopKey_ = nullptr;        // Escape, while a run is in progress
    std::vector<std::int64_t*> runPumps_; // per run in progress, innermost last: its pumps so far
    FrameClock frames_{FrameClock::displayRate, [this] { paintFrame(); }};
    // The network view during a run in Simple mode, at most 20 frames a second.
    FrameClock liveNet_{FrameClock::perSecond(20), [this] { drawLiveNet(); }};
    bool liveNetDrawn_ = false;    // the run in progress has drawn the network view
    std::int64_t liveNetRun_ = -1; // the run (runsBegun_) whose whole frame the view holds
    std::unique_ptr<UndoHistory> undo_;
    QString netName_;
    std::unique_ptr<session::Kept> kept_; // the session offered, until it is restored
};
