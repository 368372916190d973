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
    QString text;
    try {
        if (CurrentNet) {
            const bool ocr = CurrentNet->Mode == 'O';
            const RightCount c = CountRight(*CurrentNet);
            if (c.total == 0)
                text =
                    ocr ? QStringLiteral("No letters to check yet.") : QStringLiteral("No pattern pairs to check yet.");
            else
                text = QStringLiteral("Right: ") + QLocale().toString(static_cast<qint64>(c.right)) +
                       QStringLiteral(" of ") + counted(c.total, ocr ? "letter" : "pair", ocr ? "letters" : "pairs");
            if (!runNote.isEmpty()) text += QLatin1Char('\n') + runNote;
        }
    } catch (const std::exception&) {
        text.clear(); // a set that does not fit the network: nothing to say about it
    }
    StatusLine->setText(text);
    StatusLine->setVisible(!text.isEmpty());
}

void TForm1::clearRightCount() {
    StatusLine->clear();
    StatusLine->hide();
}

// A run tests its stop request only after the pump of a chart update (every ten steps, and
// after the last) or, run to an error, at the end of each block of ten that follows a pump.
// No pump follows the step at which it ends, so its pumps tell the steps it took.
QString TForm1::runNote(std::int32_t steps, std::int64_t pumps, double target) const {
    if (!CurrentNet) return {};
    if (steps > 0) {
        const std::int64_t done = std::min<std::int64_t>(10 * pumps, steps);
        if (done >= steps) return {};
        return QStringLiteral("stopped after ") + counted(done, "step", "steps");
    }
    const std::int64_t done = 10 * pumps;
    if (CurrentNet->Error <= target) return QStringLiteral("target error reached in ") + counted(done, "step", "steps");
    return QStringLiteral("stopped after ") + counted(done, "step", "steps");
}
