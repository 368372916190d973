// The test set: a pattern or letter file of the network's shape, held out of training, whose
// right count and error follow the network in the status line.
#include "axolon.h"

#include "engine/rightcount.h"
#include "ocr/letterfile.h"
#include "patterns/patternfile.h"
#include "platform/errors.h"
#include "platform/filenames.h"
#include "platform/localenum.h"

#include <QFileInfo>
#include <QLocale>

namespace {
std::string shapeText(std::int32_t in, std::int32_t out, const char* outName) {
    return std::to_string(in) + (in == 1 ? " input and " : " inputs and ") + std::to_string(out) + " " + outName +
           (out == 1 ? "" : "s");
}
} // namespace

TForm1::NetShape TForm1::shapeOf(const CNeuronet* net) {
    if (!net) return {};
    return {net->Mode, net->Layers.front().Count - 1, net->Layers.back().Count - 1};
}

void TForm1::ButTestSetClick() {
    // A run measures the test set at its chart updates: it is not replaced under it.
    if (runInProgress() || !CurrentNet) return;
    const bool ocr = CurrentNet->Mode == 'O';
    if (ocr) requireOcrShape();
    auto path = dialogs().chooseOpen(ocr ? OpenDialogOCR : OpenDialogPat);
    if (!path) return;
    // Read and checked whole before anything changes: a refused file leaves the test set held.
    TestSet set;
    set.name = QFileInfo(*path).fileName();
    if (ocr) {
        LetterFileRead read = readLetterFile(*path, outputNeurons());
        set.letters = std::move(read.letters);
        set.patterns = std::move(read.patterns);
    } else {
        PatternFileRead read = readPatternFile(*path, inputNeurons(), outputNeurons());
        if (!read.set)
            throw qm::RangeError(qm::pathText(*path) + " cannot be a test set: its pairs have " +
                                 shapeText(read.header.inputs, read.header.targets, "target") + ", the network has " +
                                 shapeText(inputNeurons(), outputNeurons(), "output") + ".");
        set.patterns = std::move(read.set);
    }
    set.shape = shapeOf(CurrentNet.get());
    testSet_ = std::move(set);
    showRightCount();
}

void TForm1::keepTestSetFor(const NetShape& before) {
    if (!testSet_.patterns) return;
    const NetShape now = shapeOf(CurrentNet.get());
    if (now.mode == before.mode && now.inputs == before.inputs && now.outputs == before.outputs) return;
    const QString name = testSet_.name;
    testSet_ = {};
    testSetNote_ = QStringLiteral("Test set %1 forgotten: the network's shape changed.").arg(qm::shownPath(name));
}

QString TForm1::testSetLine() {
    if (!testSetNote_.isEmpty()) {
        QString note = testSetNote_;
        testSetNote_.clear();
        return note;
    }
    if (!testSet_.patterns || !CurrentNet) return {};
    try {
        const RightCount c = CountRight(*CurrentNet, *testSet_.patterns);
        testSet_.right = c.right;
        testSet_.error = ErrorOn(*CurrentNet, *testSet_.patterns);
        // Short enough for one line of the status line beside the training set's count.
        return QStringLiteral("Test: %1 of %2 right, error %3")
            .arg(QLocale().toString(c.right), QLocale().toString(c.total), QLocale().toString(testSet_.error, 'g', 3));
    } catch (const std::exception&) {
        return {};
    }
}
