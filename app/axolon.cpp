#include "axolon.h"

#include "session.h"

#include "platform/errors.h"
#include "platform/localenum.h"
#include "platform/savefile.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLocale>
#include <QRadioButton>
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <new>

namespace {

// The run's message pump: pending window messages, then the window's own check. A run pumps
// every ten steps, over ten thousand times a second, and a look at the window system costs
// as much as a few of those steps: the pump looks at the first pump of each run, and then
// whenever the last look is a while ago (TForm1::kMessageWait), so messages are handled far
// within a frame and a run pays for about a thousand looks a second. Looking at every pump
// took 2 % of "100 000" on 100 letters at 225-20-26, now 0.2 % (perf samples of
// bench_window_ocr BM_WindowLearn100000).
class WindowPump : public qm::MessagePump {
public:
    // before counts the pump, and tells whether it is the first of its run.
    WindowPump(std::function<bool()> before, std::function<void()> after,
               std::function<FrameClock::Clock::time_point()> now)
        : before_(std::move(before)), after_(std::move(after)), now_(std::move(now)) {}
    void processMessages() override {
        const bool first = before_();
        if (first || now_() - looked_ >= TForm1::kMessageWait) {
            QCoreApplication::processEvents();
            looked_ = now_(); // after the look: a command it ran may have taken long
        }
        after_();
    }

private:
    std::function<bool()> before_;
    std::function<void()> after_;
    std::function<FrameClock::Clock::time_point()> now_;
    FrameClock::Clock::time_point looked_{};
};

} // namespace

TForm1::TForm1(std::unique_ptr<UserDialogs> dialogs, QWidget* parent) : QWidget(parent), dialogs_(std::move(dialogs)) {
    if (!dialogs_) dialogs_ = std::make_unique<QtUserDialogs>(this);
    pump_ = std::make_unique<WindowPump>(
        [this] {
            // Counted for the run that pumps: the innermost when the pump began.
            return runPumps_.empty() || ++*runPumps_.back() == 1;
        },
        [this] {
            // A close asked for during the run keeps every run stopping until the outermost ends.
            if (closePending_ && CurrentNet) CurrentNet->Stopped = true;
        },
        [this] { return pumpNow(); });
    setWindowTitle(QStringLiteral("Quillmark"));
    // The window's face is rarely installed here; a face of the same metrics keeps the laid-out
    // captions inside their controls.
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"),
        {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans")});
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    setFont(f);
    move(kWindowPlace);
    resize(kWindowSize);
    buildControls();
    orderTabs();
    setToolTips();
    setShortcuts();
    setAccessibility();
    errorLabelPort_ = std::make_unique<QmLabelPort>(ErrorLabel, QSize(10, 10), QSize(150, 100));
    // Escape asks a run to stop, as "Stop!" does; outside runs it is left to the controls.
    stopKey_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    stopKey_->setEnabled(false);
    connect(stopKey_, &QShortcut::activated, this, guarded(&TForm1::Button5Click));
    buildUndo();
    guard([this] { FormCreate(); });
    offerSession();
}

TForm1::~TForm1() = default;

void TForm1::buildControls() {
    QHash<QString, QWidget*> byName;
    for (const ControlRow& row : windowLayout()) {
        QWidget* parent = row.parent ? byName.value(QString::fromLatin1(row.parent)) : this;
        const QString text = QString::fromUtf8(row.text);
        QRect geom(row.left, row.top, row.width, row.height);
        QWidget* w = nullptr;
        switch (row.kind) {
        case ControlRow::Image: {
            auto* im = new QmImage(parent);
            im->place(geom);
            images_.push_back(im);
            if (row.onDown) im->onMouseDown = guarded(row.onDown);
            if (row.onMove) im->onMouseMove = guarded(row.onMove);
            if (row.onUp) im->onMouseUp = guarded(row.onUp);
            w = im;
            break;
        }
        case ControlRow::GroupBox:
            w = new QmGroupBox(text, parent);
            break;
        case ControlRow::SpinEdit: {
            auto* s = new QmSpinEdit(parent);
            s->setRange(row.a, row.b);
            s->setValue(row.c);
            if (row.onClick) s->onChange = guarded(row.onClick);
            w = s;
            break;
        }
        case ControlRow::Button: {
            auto* b = new QPushButton(text, parent);
            b->installEventFilter(this);
            if (row.onClick) connect(b, &QPushButton::clicked, this, guarded(row.onClick));
            w = b;
            break;
        }
        case ControlRow::Label:
        case ControlRow::AutoLabel:
            w = new QLabel(text, parent);
            break;
        case ControlRow::Edit:
            w = new QLineEdit(text, parent);
            break;
        case ControlRow::NumberEdit:
            // Written in the user's locale, so the value shown is the value a command reads.
            w = new QLineEdit(qm::formatGeneral(QLocale::c().toDouble(text)), parent);
            break;
        case ControlRow::StringGrid:
            w = new QmStringGrid(parent, row.a, row.b, row.c);
            break;
        case ControlRow::RadioGroup: {
            QStringList parts = text.split(QLatin1Char('|'));
            QString title = parts.takeFirst();
            auto* g = new QmRadioGroup(parent, title, parts, row.a);
            if (row.onClick) g->onClick = guarded(row.onClick);
            w = g;
            break;
        }
        }
        w->setObjectName(QString::fromLatin1(row.name));
        if (row.kind != ControlRow::Image) w->setGeometry(geom);
        if (row.fontHeight) {
            QFont f = font();
            f.setPixelSize(row.fontHeight);
            if (auto* s = dynamic_cast<QmSpinEdit*>(w))
                s->setFieldFont(f);
            else
                w->setFont(f);
        }
        // Labels size themselves to their text, so another font never cuts it off.
        if (row.kind == ControlRow::Label) {
            labels_.emplace_back(static_cast<QLabel*>(w), row.width);
            w->resize(std::max(row.width, w->sizeHint().width()), row.height);
        }
        w->setEnabled(row.enabled);
        if (!row.visible) w->hide();
        byName.insert(w->objectName(), w);
        row.bind(*this, w);
    }
    StatusLine = new QLabel(this);
    StatusLine->setObjectName(QStringLiteral("StatusLine"));
    StatusLine->setGeometry(8, 349, 185, 50);
    StatusLine->setWordWrap(true);
    StatusLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StatusLine->hide();
    auto addButton = [this](const char* name, const QString& text, QRect geom, void (TForm1::*onClick)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(geom);
        b->installEventFilter(this);
        connect(b, &QPushButton::clicked, this, guarded(onClick));
        return b;
    };
    TestSetButton =
        addButton("TestSetButton", QStringLiteral("Test set..."), {8, 487, 185, 25}, &TForm1::ButTestSetClick);
    TestSetButton->setEnabled(false);
    InsightButton = addButton("InsightButton", QStringLiteral("Insight..."), {8, 516, 89, 25}, &TForm1::InsightClick);
    auto* insightKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_I), this);
    connect(insightKey, &QShortcut::activated, this, guarded(&TForm1::InsightClick));
}

// As the window is read: group by group, each left to right and top to bottom. Hidden and
// disabled controls are passed over, so each mode and state gets its own part of the chain.
void TForm1::orderTabs() {
    const std::vector<QWidget*> chain = {
        Rows,
        B1Erstellen,
        Button10,
        Button17,
        ButSavNet, // Number of Layers
        ButPatternsSetNew,
        ButOpen,
        ButSavPat,
        PatNr,
        ButAddPat, // Simple patterns
        Button14,
        ButOpeLet,
        ButSavLet,
        LetNr,
        ButAddLet,
        ButClear,
        sollchar,
        ButAnalyse, // OCR letters
        Button6,
        Button1,
        ButReset,
        Button2,
        Button3,
        Button4,
        Button7,
        momedit,
        etaedit, // learning
        EditNoise,
        sollerror,
        Button8,
        Button5,
        TestSetButton,
        InsightButton, // below the error chart
        AnzGrid,
        B2begin,
        RadioGroup1->item(0),
        RadioGroup1->item(1), // Number of Neurons
        AusQuelle,
        ButTestClear,
        Button16, // OCR test
    };
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) QWidget::setTabOrder(chain[i], chain[i + 1]);
}

bool TForm1::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (!key->isAutoRepeat() && button->isEnabled()) button->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

namespace {
// Ends a handler whose error a handler it ran has already shown.
struct HandlerEnded {};
} // namespace

void TForm1::guard(const std::function<void()>& handler, const char* undoName) {
    std::optional<snapshot::Records> before = beforeUndoable(undoName);
    if (undoName && !before) nestedChange_ = true;
    ++guardDepth_;
    bool failed = true;
    try {
        handler();
        failed = false;
    } catch (const HandlerEnded&) {
    } catch (const std::bad_alloc&) {
        dialogs_->showError(QStringLiteral("There is not enough memory for this command."));
    } catch (const std::exception& e) {
        dialogs_->showError(QString::fromStdString(e.what()));
    } catch (...) {
        dialogs_->showError(QStringLiteral("The command ended with an unexpected error."));
    }
    // One error, one message: the handler whose change of a control ran this one ends too.
    if (--guardDepth_ > 0 && failed) nestedFailed_ = true;
    // A file this command opened had a save cut short, and was put back first.
    if (guardDepth_ == 0)
        for (const std::string& note : qm::takeRestoreNotes()) dialogs_->showError(QString::fromStdString(note));
    // A command ended by an error may have changed things all the same (a run's weights).
    if (before) afterUndoable(undoName, std::move(*before));
    showChangedPictures();
    fitLabels();
    if (errorLabelPort_) errorLabelPort_->fit();
}

void TForm1::restoreInterruptedSaves() {
    for (const std::string& note : qm::restoreInterruptedSaves()) dialogs_->showError(QString::fromStdString(note));
}

void TForm1::runsNested(const std::function<void()>& change) {
    nestedFailed_ = false;
    change();
    if (nestedFailed_) {
        nestedFailed_ = false;
        throw HandlerEnded{};
    }
}

// Labels size themselves to their text, so another font never cuts a caption off.
void TForm1::fitLabels() {
    for (auto [label, width] : labels_) label->resize(std::max(width, label->sizeHint().width()), label->height());
}

void TForm1::showChangedPictures() {
    for (QmImage* im : images_) im->showChanges();
}

std::vector<QPushButton*> TForm1::replacingCommands() const {
    return {B1Erstellen, B2begin,   Button10,      ButPatternsSetNew, ButOpen,
            Button14,    ButOpeLet, TestSetButton, SessionButton};
}

void TForm1::beginRun() {
    ++runsBegun_;
    if (runDepth_++ > 0) return;
    stopKey_->setEnabled(true);
    lockedStates_.clear();
    for (QPushButton* b : replacingCommands()) {
        lockedStates_.push_back(!b->testAttribute(Qt::WA_ForceDisabled));
        b->setEnabled(false);
    }
    updateUndo();
}

void TForm1::endRun() {
    if (--runDepth_ > 0) return;
    stopKey_->setEnabled(false);
    auto cmds = replacingCommands();
    for (std::size_t i = 0; i < cmds.size() && i < lockedStates_.size(); ++i) cmds[i]->setEnabled(lockedStates_[i]);
    updateUndo();
    if (closePending_) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// The laid-out size is the window's outer size, frame and title bar included. The frame is
// known only once a window manager has decorated the shown window, which may come late.
bool TForm1::event(QEvent* e) {
    // Qt asks the window to paint what changed (at once for a repaint, soon for an update);
    // the frame paints all of it. Until the frame has run, Qt asks no more.
    if (e->type() == QEvent::UpdateRequest) {
        frames_.request();
        return true;
    }
    const bool handled = QWidget::event(e);
    if (e->type() == QEvent::Show) {
        fitOuterSize();
        QTimer::singleShot(0, this, [this] { fitOuterSize(); });
    }
    if (e->type() == QEvent::Move) fitOuterSize();
    return handled;
}

void TForm1::paintFrame() {
    if (errorLabelPort_) errorLabelPort_->fit();
    QEvent paint(QEvent::UpdateRequest);
    QWidget::event(&paint);
    countAfterFrame();
}

void TForm1::fitOuterSize() {
    if (!isWindow() || !isVisible() || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
    const QSize frame = frameGeometry().size() - geometry().size();
    if (frame == frameFitted_ || frame.width() < 0 || frame.height() < 0) return;
    frameFitted_ = frame;
    resize(kWindowSize - frame);
}

void TForm1::closeEvent(QCloseEvent* e) {
    if (runDepth_ > 0) {
        // The run must not go on over a window that is gone: stop it, close when it ends.
        closePending_ = true;
        if (CurrentNet) CurrentNet->Stopped = true;
        e->ignore();
        return;
    }
    closePending_ = false;
    saveSession();
    e->accept();
}

std::int32_t TForm1::inputNeurons() const { return CurrentNet->Layers.front().Count - 1; }

std::int32_t TForm1::outputNeurons() const { return CurrentNet->Layers.back().Count - 1; }
