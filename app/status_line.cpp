// The status line below the error chart: how many pairs or letters the network answers
// right, and how the last run ended. The error measure can fall to nothing while outputs
// sit at the wrong end, so this is what tells a network that learnt from one that did not.
#include "axolon.h"

#include "engine/rightcount.h"

#include <QLocale>

#include <algorithm>

namespace {
QString counted(std::int64_t n, const char* one, const char* many) {
    return QLocale().toString(static_cast<qint64>(n)) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}
} // namespace

void TForm1::showRightCount(const QString& runNote) {
    statusCount_.clear();
    statusTest_.clear();
    lastCount_ = {};
    try {
        if (CurrentNet) {
            const bool ocr = CurrentNet->Mode == 'O';
            const RightCount c = CountRight(*CurrentNet);
            lastCount_ = c;
            if (c.total == 0)
                statusCount_ =
                    ocr ? QStringLiteral("No letters to check yet.") : QStringLiteral("No pattern pairs to check yet.");
            else
                statusCount_ = QStringLiteral("Right: ") + QLocale().toString(static_cast<qint64>(c.right)) +
                               QStringLiteral(" of ") +
                               counted(c.total, ocr ? "letter" : "pair", ocr ? "letters" : "pairs");
        }
    } catch (const std::exception&) {
        statusCount_.clear(); // a set that does not fit the network: nothing to say about it
    }
    statusTest_ = testSetLine();
    statusNote_ = runNote;
    updateStatusLine();
    followNetwork();
}

void TForm1::clearRightCount() {
    statusCount_.clear();
    statusTest_.clear();
    statusNote_.clear();
    statusValues_.clear();
    updateStatusLine();
}

void TForm1::showStatusNote(const QString& note) {
    statusNote_ = note;
    updateStatusLine();
}

void TForm1::updateStatusLine() {
    QStringList lines;
    for (const QString* s : {&statusCount_, &statusTest_, &statusValues_, &statusNote_})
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
    if (CurrentNet->Error <= target)
        return QStringLiteral("target error reached in ") + counted(done, "step", "steps") + stillWrongHint();
    return QStringLiteral("stopped after ") + counted(done, "step", "steps");
}

// Outputs at the wrong end have tiny error terms, so the error can reach its target with
// pairs still wrong; new weights or a smaller learning rate usually get them out.
QString TForm1::stillWrongHint() const {
    try {
        const RightCount c = CountRight(*CurrentNet);
        if (c.right >= c.total) return {};
        const bool ocr = CurrentNet->Mode == 'O';
        return QStringLiteral(", yet ") +
               counted(c.total - c.right, ocr ? "letter" : "pair", ocr ? "letters" : "pairs") +
               QStringLiteral(" wrong: try R or a smaller learning rate (Insight: Why not)");
    } catch (const std::exception&) {
        return {};
    }
}
