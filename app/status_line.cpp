// The status line below the error chart: how many pairs or letters the network answers
// right, and how the last run ended. The error measure can fall to nothing while outputs
// sit at the wrong end, so this is what tells a network that learnt from one that did not.
#include "axolon.h"
#include "insight.h"

#include "engine/rightcount.h"

#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {
QString counted(std::int64_t n, const char* one, const char* many) {
    return QLocale().toString(static_cast<qint64>(n)) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}
} // namespace

void TForm1::recountQuietly() noexcept {
    try {
        showRightCount();
    } catch (...) {
        // The error that ended the handler is the one to report.
    }
}

void TForm1::showRightCount(const QString& runNote, bool hintIfWrong) {
    tally_.forgetAll();
    testStale_ = true;
    statusNote_ = runNote;
    statusHint_.clear();
    noteHint_ = hintIfWrong;
    countStatus();
}

void TForm1::showPairChanged(std::int32_t p) {
    tally_.forget(p);
    countStatus();
}

namespace {
// Multiply-adds of one forward pass.
std::int64_t passCost(const CNeuronet& net) {
    std::int64_t n = 0;
    for (std::size_t i = 0; i + 1 < net.Layers.size(); ++i)
        n += static_cast<std::int64_t>(net.Layers[i].Count) * net.Layers[i + 1].Count;
    return n;
}
} // namespace

// What is left to count is counted at once when it takes a small part of a frame, else after
// the window has painted what the command changed, so that no click waits for a count.
void TForm1::countStatus() {
    if (!CurrentNet) {
        countLine();
        return;
    }
    const std::int64_t pass = passCost(*CurrentNet);
    const std::int64_t testPairs = testSet_.patterns ? testSet_.patterns->Count : 0;
    const std::int64_t trainingPairs = CurrentNet->Patterns ? CurrentNet->Patterns->Count : 0;
    // The test set is passed twice: its count and its error.
    const std::int64_t line = pass * (tally_.stale(*CurrentNet) + (testStale_ ? 2 * testPairs : 0));
    const std::int64_t views = Insight && Insight->isVisible() ? pass * (trainingPairs + 2 * testPairs) : 0;
    if (line <= countBudget) countLine();
    if (line <= countBudget && views <= countBudget) {
        followNetwork();
        return;
    }
    if (line > countBudget) {
        statusCount_ = QStringLiteral("Counting...");
        updateStatusLine();
    }
    if (countQueued_) return;
    countQueued_ = true;
    // After this command has ended, with the next frame: the frame paints first, then counts.
    QTimer::singleShot(0, this, [this] {
        if (!countQueued_) return; // the line was cleared meanwhile
        countAfterFrame_ = true;
        frames_.request();
    });
}

void TForm1::countAfterFrame() {
    if (!countAfterFrame_) return;
    countAfterFrame_ = false;
    countQueued_ = false;
    countLine();
    followNetwork();
}

void TForm1::countLine() {
    statusCount_.clear();
    lastCount_ = {};
    QString hint;
    try {
        if (CurrentNet) {
            const bool ocr = CurrentNet->Mode == 'O';
            const RightCount c = tally_.count(*CurrentNet);
            lastCount_ = c;
            if (c.total == 0)
                statusCount_ =
                    ocr ? QStringLiteral("No letters to check yet.") : QStringLiteral("No pattern pairs to check yet.");
            else
                statusCount_ = QStringLiteral("Right: ") + QLocale().toString(static_cast<qint64>(c.right)) +
                               QStringLiteral(" of ") +
                               counted(c.total, ocr ? "letter" : "pair", ocr ? "letters" : "pairs");
            if (noteHint_) hint = stillWrongHint(c);
        }
    } catch (const std::exception&) {
        statusCount_.clear(); // a set that does not fit the network: nothing to say about it
    }
    if (testStale_ || !testSetNote_.isEmpty()) {
        statusTest_ = testSetLine();
        testStale_ = false;
    }
    statusHint_ = hint;
    updateStatusLine();
}

void TForm1::clearRightCount() {
    countQueued_ = countAfterFrame_ = false; // nothing left to count either
    statusCount_.clear();
    statusTest_.clear();
    statusNote_.clear();
    statusValues_.clear();
    statusHint_.clear();
    noteHint_ = false;
    updateStatusLine();
}

void TForm1::showStatusNote(const QString& note) {
    statusNote_ = note;
    statusHint_.clear();
    noteHint_ = false;
    updateStatusLine();
}

void TForm1::updateStatusLine() {
    QStringList lines;
    const QString note = statusNote_ + statusHint_;
    for (const QString* s :
         {&std::as_const(statusCount_), &std::as_const(statusTest_), &std::as_const(statusValues_), &note})
        if (!s->isEmpty()) lines << *s;
    const QString text = lines.join(QLatin1Char('\n'));
    StatusLine->setText(text);
    StatusLine->setVisible(!text.isEmpty());
    // Lines beyond the box are cut off: the tooltip then holds them all.
    if (statusTip_.isEmpty()) statusTip_ = StatusLine->toolTip();
    const bool cut = StatusLine->heightForWidth(StatusLine->width()) > StatusLine->height();
    StatusLine->setToolTip(cut ? statusTip_ + QStringLiteral("\n\n") + text : statusTip_);
}

QString readingText(std::span<const double> outputs) {
    const std::vector<std::int32_t> top = LargestFirst(outputs, 2);
    if (top.empty()) return {};
    auto named = [&](std::int32_t t) {
        const QString letter =
            t < 26 ? QString(QChar(static_cast<char16_t>(65 + t))) : QStringLiteral("#%1").arg(t + 1);
        return letter + QStringLiteral(" (") + QLocale().toString(outputs[static_cast<std::size_t>(t)], 'f', 2) +
               QLatin1Char(')');
    };
    QString text = QStringLiteral("Read as ") + named(top[0]);
    if (top.size() > 1) text += QStringLiteral(", then ") + named(top[1]);
    return text;
}

void TForm1::showReading() {
    std::vector<double> outputs;
    const CNeuronlayer& out = CurrentNet->Layers.back();
    for (std::int32_t j = 1; j < out.Count; ++j) outputs.push_back(out.Neurons[static_cast<std::size_t>(j)].Output);
    lastReading_ = readingText(outputs);
    showStatusNote(lastReading_);
}

// A run tests its stop request only after the pump of a chart update (every ten steps, and
// after the last) or, run to an error, at the end of each block of ten that follows a pump.
// No pump follows the step at which it ends, so its pumps tell the steps it took.
QString TForm1::runNote(std::int32_t steps, std::int64_t pumps, double target) const {
    if (!CurrentNet) return {};
    if (steps != toError) {
        const std::int64_t done = std::min<std::int64_t>(10 * pumps, steps);
        if (done >= steps) return {};
        return QStringLiteral("stopped after ") + counted(done, "step", "steps");
    }
    const std::int64_t done = 10 * pumps;
    if (CurrentNet->Error <= target) return QStringLiteral("target error reached in ") + counted(done, "step", "steps");
    return QStringLiteral("stopped after ") + counted(done, "step", "steps");
}

// Outputs at the wrong end have tiny error terms, so the error can reach its target with
// pairs still wrong; new weights or a smaller learning rate usually get them out.
QString TForm1::stillWrongHint(const RightCount& c) const {
    if (c.right >= c.total) return {};
    const bool ocr = CurrentNet->Mode == 'O';
    return QStringLiteral(", yet ") + counted(c.total - c.right, ocr ? "letter" : "pair", ocr ? "letters" : "pairs") +
           QStringLiteral(" wrong: try R or a smaller learning rate (Insight: Why not)");
}
