/*
 * Keeps saved window states in an undo and a redo list and ties them to the commands, the Undo
 * button and the shortcuts. beforeUndoable() takes the state before a command; afterUndoable()
 * hands it to the history if the command changed something. Undo and redo each exchange the
 * present state for a stored one and restore that; if restoring throws, the exchange is reversed.
 * Both lists share one byte count, so whatever enters or leaves a list must be added or
 * subtracted. buildUndo() creates the history and must run before the other window methods here
 * use it.
 */
#include "undo.h"

#include "axolon.h"

#include "platform/errors.h"

#include <QLocale>
#include <QShortcut>

#include <new>

// The redo list is emptied first, even when the new step then proves too large to keep.
std::size_t UndoHistory::done(QString name, snapshot::Records before) {
    for (const Step& s : redo_) bytes_ -= sizeOf(s);
    redo_.clear();
    Step step{std::move(name), std::move(before)};
    // Without this test trim() would throw out every older step and then the new one as well,
    // since it alone exceeds the limit.
    if (sizeOf(step) > kMaxBytes) return kNotKept;
    // Counted before the move, which may leave the step without its storage and so with another
    // size.
    bytes_ += sizeOf(step);
    undo_.push_back(std::move(step));
    return trim();
}

// Counts only the undo steps it drops; redo steps dropped below are not reported. The level limit
// is applied to the undo list alone: with 101 small steps one goes.
std::size_t UndoHistory::trim() {
    std::size_t dropped = 0;
    while (!undo_.empty() && (undo_.size() > kMaxLevels || bytes_ > kMaxBytes)) {
        bytes_ -= sizeOf(undo_.front());
        undo_.pop_front();
        ++dropped;
    }
    // What can be redone is newer than anything undone, and goes last.
    while (!redo_.empty() && bytes_ > kMaxBytes) {
        // The front of the redo list is the state furthest from the present, so the step that
        // redo() would take next is the last to go.
        bytes_ -= sizeOf(redo_.front());
        redo_.pop_front();
    }
    return dropped;
}

// The list must not be empty. The newest step is taken out and the present state goes to redo
// under the same name, so "Undo X" becomes "Redo X".
UndoHistory::Step UndoHistory::undo(snapshot::Records now) {
    Step s = std::move(undo_.back());
    undo_.pop_back();
    bytes_ -= sizeOf(s);
    // The name is copied, not moved, because the returned step still needs it if undoFailed() puts
    // it back.
    Step back{s.name, std::move(now)};
    bytes_ += sizeOf(back);
    redo_.push_back(std::move(back));
    // The present state can be larger than the one it replaced, so the limits are applied again.
    trim();
    return s;
}

UndoHistory::Step UndoHistory::redo(snapshot::Records now) {
    Step s = std::move(redo_.back());
    redo_.pop_back();
    bytes_ -= sizeOf(s);
    Step back{s.name, std::move(now)};
    bytes_ += sizeOf(back);
    undo_.push_back(std::move(back));
    trim();
    return s;
}

// Must directly follow the undo() that returned this step, since it takes the last redo entry for
// the one pushed there.
void UndoHistory::undoFailed(Step s) {
    // The present state went to redo; it is the present still.
    bytes_ -= sizeOf(redo_.back());
    redo_.pop_back();
    bytes_ += sizeOf(s);
    undo_.push_back(std::move(s));
}

void UndoHistory::redoFailed(Step s) {
    bytes_ -= sizeOf(undo_.back());
    undo_.pop_back();
    bytes_ += sizeOf(s);
    redo_.push_back(std::move(s));
}

// Looks the handler up by its member pointer. A handler without a row gives null, for which
// beforeUndoable() takes no snapshot, so a new command needs a row here to be undoable.
const char* undoableName(void (TForm1::*h)()) {
    struct Row {
        void (TForm1::*handler)();
        const char* name;
    };
    static const Row rows[] = {
        {&TForm1::Button6Click, "1 step"},
        {&TForm1::Button1Click, "10 steps"},
        {&TForm1::Button2Click, "100 steps"},
        {&TForm1::Button3Click, "1000 steps"},
        {&TForm1::Button4Click, "10000 steps"},
        {&TForm1::Button7Click, "100000 steps"},
        {&TForm1::Button8Click, "<< To Error"},
        {&TForm1::ButResetClick, "R (new weights)"},
        {&TForm1::B1ErstellenClick, ">>New Net"},
        {&TForm1::B2beginClick, ">>Next"},
        {&TForm1::Button10Click, "Load Net"},
        {&TForm1::ButPatternsSetNewClick, "New Patternset"},
        {&TForm1::ButOpenClick, "Open (pattern set)"},
        {&TForm1::ButAddPatClick, "Add Pattern"},
        {&TForm1::Button14Click, "New Letterset"},
        {&TForm1::ButOpeLetClick, "Open (letter set)"},
        {&TForm1::ButAddLetClick, "Add Letter"},
        {&TForm1::ButAnalyseClick, "Prepare+Add"},
        {&TForm1::ButClearClick, "Clear"},
        {&TForm1::ButTestClearClick, "Clear (test)"},
        {&TForm1::Button16Click, "OCR>>"},
        {&TForm1::AusQuelleClick, "V (from the letter)"},
        {&TForm1::ButTestSetClick, "Test set"},
        {&TForm1::restoreSession, "Restore the last session"},
    };
    for (const Row& r : rows)
        if (r.handler == h) return r.name;
    return nullptr;
}

const char* undoableName(void (TForm1::*h)(Qt::MouseButton, Qt::KeyboardModifiers, int, int)) {
    if (h == &TForm1::ImagePatMouseDown) return "pattern cell";
    if (h == &TForm1::ImageMouseDown) return "input neuron";
    return nullptr;
}

namespace {
// "10000 steps" in the user's digits: the status line counts steps the same way.
QString shown(const char* name) {
    QString t = QString::fromUtf8(name);
    // For "10000 steps" the space is at 5, the number is 10000 and the rest is " steps". "Clear"
    // has no space and "<<" is no number, so such names stay as they are.
    const qsizetype space = t.indexOf(QLatin1Char(' '));
    bool number = false;
    const qlonglong n = t.left(space).toLongLong(&number);
    if (number && space > 0) t = QLocale().toString(n) + t.mid(space);
    return t;
}
} // namespace

// Gives nothing for a command that is not undoable, inside another guarded one, or during a run.
std::optional<snapshot::Records> TForm1::beforeUndoable(const char* name) {
    if (!name || guardDepth_ > 0 || runInProgress()) return std::nullopt;
    replayBefore();
    try {
        return snapshot::take(*this);
    } catch (const std::bad_alloc&) {
        return std::nullopt; // the command runs all the same, without undo
    }
}

void TForm1::afterUndoable(const char* name, snapshot::Records before) {
    replayAfter(shown(name));
    if (replayView_ && replayView_->isVisible()) replayView_->refresh();
    // If memory runs out for the comparison, the command is taken to have changed something and
    // its step is kept.
    try {
        // A command that changed nothing (a cancelled dialog, a refused value) is no step.
        if (snapshot::take(*this) == before) return;
    } catch (const std::bad_alloc&) {
    }
    const std::size_t dropped = undo_->done(shown(name), std::move(before));
    // kNotKept is the largest size_t, so it must be tested before the test for more than zero.
    if (dropped == UndoHistory::kNotKept)
        noteLine(QStringLiteral("This command cannot be undone: its state is larger than the 256 MB undo holds."));
    else if (dropped > 0)
        noteLine(QStringLiteral("The oldest undo steps were dropped: undo holds at most 256 MB."));
    updateUndo();
}

void TForm1::noteLine(const QString& line) {
    showStatusNote(statusNote_.isEmpty() ? line : statusNote_ + QLatin1Char('\n') + line);
}

void TForm1::undoCommand() {
    // A run pumps messages, so this command can arrive in the middle of one, while the network is
    // still being changed.
    if (runInProgress()) {
        noteLine(QStringLiteral("Undo waits until the run has ended."));
        return;
    }
    if (!undo_->canUndo()) return;
    // The snapshot is taken before undo() touches the lists, so if it throws, the history is
    // unchanged.
    UndoHistory::Step s = undo_->undo(snapshot::take(*this));
    try {
        snapshot::restore(*this, s.state);
    } catch (...) {
        undo_->undoFailed(std::move(s));
        updateUndo();
        throw;
    }
    updateUndo();
}

void TForm1::redoCommand() {
    if (runInProgress()) {
        noteLine(QStringLiteral("Redo waits until the run has ended."));
        return;
    }
    if (!undo_->canRedo()) return;
    UndoHistory::Step s = undo_->redo(snapshot::take(*this));
    try {
        snapshot::restore(*this, s.state);
    } catch (...) {
        undo_->redoFailed(std::move(s));
        updateUndo();
        throw;
    }
    updateUndo();
}

void TForm1::updateUndo() {
    // Holds only for the moment of the call, so the button needs this method again whenever a run
    // starts or ends.
    const bool can = undo_->canUndo() && !runInProgress();
    UndoButton->setEnabled(can);
    QString tip = undo_->canUndo() ? QStringLiteral("Undo ") + undo_->undoName() : QStringLiteral("Nothing to undo");
    tip += QStringLiteral(" (Ctrl+Z)");
    if (undo_->canRedo())
        tip += QStringLiteral("\nRedo ") + undo_->redoName() + QStringLiteral(" (Ctrl+Shift+Z, Ctrl+Y)");
    UndoButton->setToolTip(tip);
}

void TForm1::buildUndo() {
    undo_ = std::make_unique<UndoHistory>();
    UndoButton = new QPushButton(QStringLiteral("Undo"), this);
    UndoButton->setObjectName(QStringLiteral("UndoButton"));
    UndoButton->setGeometry(104, 516, 89, 25);
    UndoButton->installEventFilter(this);
    QWidget::setTabOrder(InsightButton, UndoButton); // beside it, the left column read down to its end
    connect(UndoButton, &QPushButton::clicked, this, guarded(&TForm1::undoCommand));
    for (const QKeySequence& k : {QKeySequence(QKeySequence::Undo)}) {
        auto* s = new QShortcut(k, this);
        connect(s, &QShortcut::activated, this, guarded(&TForm1::undoCommand));
    }
    // Bound explicitly, so both keys redo whatever the platform's own redo key is.
    for (const QKeySequence& k : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)}) {
        auto* s = new QShortcut(k, this);
        connect(s, &QShortcut::activated, this, guarded(&TForm1::redoCommand));
    }
    updateUndo();
}
