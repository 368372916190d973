// Setting up a network: the layer grid, the mode, the network view and its clicks.
#include "axolon.h"

#include "engine/netfile.h"
#include "platform/errors.h"
#include "platform/localenum.h"

// Puts the form into its setup state: the groups and buttons that work on a network are hidden or
// locked while the layer grid is filled in. CurrentNet itself stays until B2beginClick swaps in a
// new one.
void TForm1::B1ErstellenClick() {
    if (runInProgress()) return;
    GrNetSpec->setEnabled(true);
    GrNetSpec->show();
    GrLern->setEnabled(false);
    plainbuttons_sperren();
    ocrbuttons_sperren();
    GrOCRLearn->hide();
    GrSimpleLearn->hide();
    GrError->hide();
    ButSavNet->setEnabled(false);
    ButReset->setEnabled(false);
    ImagePat->setClientWidth(250);
    GrOCRTest->hide();
    Image->hide();
    clearRightCount();
    TestSetButton->setEnabled(false);

    const int n = Rows->value();
    // Row 0 is left for captions, so layer i stands in row i and n layers need n + 1 rows.
    AnzGrid->setRows(n + 1);
    AnzGrid->setCell(1, 1, qm::formatGeneral(kOcrInputs));
    AnzGrid->setCell(0, 1, QStringLiteral("Input"));
    AnzGrid->setCell(1, n, qm::formatGeneral(kOcrOutputs));
    AnzGrid->setCell(0, n, QStringLiteral("Output"));
    // Hidden layers start with one neuron each: 4 layers fill rows 2 and 3, 2 layers none.
    for (int r = 2; r <= n - 1; ++r) {
        AnzGrid->setCell(0, r, qm::formatInt(r));
        AnzGrid->setCell(1, r, qm::formatGeneral(1));
    }
}

void TForm1::RadioGroup1Click() {
    if (RadioGroup1->itemIndex() != 1) return;
    AnzGrid->setCell(1, 1, qm::formatGeneral(kOcrInputs));
    AnzGrid->setCell(1, AnzGrid->rowCount() - 1, qm::formatGeneral(kOcrOutputs));
}

void TForm1::B2beginClick() {
    if (runInProgress()) return;
    const int n = Rows->value();
    char mode = 'P';
    if (RadioGroup1->itemIndex() != 0) {
        mode = 'O';
        // Writes the OCR sizes over whatever was typed at both ends before the grid is read below.
        RadioGroup1Click();
    }
    std::vector<std::int32_t> sizes;
    std::int64_t largest = 0;
    for (int i = 0; i < n; ++i) {
        std::int32_t s = qm::toInt(AnzGrid->cell(1, i + 1));
        if (s < 0)
            throw qm::RangeError("Layer " + std::to_string(i + 1) + " has " + std::to_string(s) +
                                 " neurons; a layer needs 0 or more.");
        sizes.push_back(s);
        largest = std::max<std::int64_t>(largest, s);
    }
    // Built before the old one is released: a refused size leaves everything as it was.
    std::unique_ptr<CNeuronet> net = makeNetwork(sizes, mode, CurrentNet.get());
    // Taken before the move, which destroys the old network; networkReplaced passes it on to
    // decide about the test set.
    const NetShape before = shapeOf(CurrentNet.get());
    CurrentNet = std::move(net);
    networkReplaced(before);
    setNetName({});
    // One more than the largest layer: sizes 2, 3 and 1 give 4.
    MaxLayerSize = static_cast<std::int32_t>(largest + 1);

    ButSavNet->setEnabled(true);
    ButReset->setEnabled(true);
    if (mode == 'P') {
        GrOCRLearn->hide();
        GrSimpleLearn->show();
        GrSimpleLearn->setEnabled(true);
        ClearI(ImagePat);
        Image->show();
        drawnet();
    } else {
        GrOCRLearn->show();
        GrOCRLearn->setEnabled(true);
        GrSimpleLearn->hide();
        GrSimpleLearn->setEnabled(false);
        GrError->show();
        GrOCRTest->show();
        GrOCRTest->setEnabled(true);
        ClearI(ImOCRTestDraw);
        ClearI(Imgezoomt);
        ClearI(ImZNeur);
    }
    GrNetSpec->hide();
    GrError->show();
    showRightCount();
}

// Propagates before drawing, so the picture shows outputs that belong to the present inputs and
// weights. Needs a network; Draw throws when a weight is too large to draw.
void TForm1::drawnet() {
    qm::Canvas& c = Image->canvas();
    c.setPenColor(qm::clWhite);
    c.rectangle(0, 0, 600, 350);
    CurrentNet->Propagate();
    CurrentNet->Draw(c);
}

// A click on an input neuron flips its output and shows what the network makes of it; no pattern
// is changed.
void TForm1::ImageMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
    if (!CurrentNet) return;
    CNeuronlayer& in = CurrentNet->Layers.front();
    const std::int32_t S = in.Spacing;
    if (S <= 0) return; // no column width: no neuron can be hit
    std::int32_t index = 0;
    // Half a column is added so that the division picks the nearest neuron: with S = 40, X from 30
    // to 69 gives 1 and X = 70 gives 2. The sum is 64-bit so that it cannot overflow.
    if (Y >= 1 && Y <= 19) index = static_cast<std::int32_t>((static_cast<std::int64_t>(S / 2) + X - 10) / S);
    // Neurons count from 1, so the 0 left by a click above or below the row is refused here too.
    if (index < 1 || index >= in.Count) return;
    CNeuron& neuron = in.Neurons[static_cast<std::size_t>(index)];
    neuron.SetOutput(1 - neuron.GetOutput());
    CurrentNet->Propagate();
    CurrentNet->Draw(Image->canvas());
}
