// Tooltips: what each control is for, and the values under the pointer on the network view
// and the pattern strip.
#include "axolon.h"

#include "engine/rightcount.h"
#include "platform/localenum.h"
#include "platform/numeric.h"

#include <QLocale>

namespace {

// One row of the table below. Both members point at string literals, which live as long as the
// program, so a row owns nothing and can be copied freely.
struct Tip {
    // Must equal the control's Qt object name, letter for letter and in the same case, because
    // setToolTips() finds the widget by it.
    const char* control;
    const char* text;
};

// clang-format off
const Tip tips[] = {
    {"Rows", "Number of layers of the next network, 2 to 10, input and output layers included."},
    {"B1Erstellen", "Start a new network: the grid below gets a size for each layer."},
    {"Button10", "Open a network from a net file (.net): its mode, layer sizes and weights."},
    {"Button17", "Close the program. Nothing is saved."},
    {"ButSavNet", "Save the network's mode, layer sizes and weights in a net file (.net)."},
    {"AnzGrid", "Neurons of each layer, the bias neuron not counted. Type into a size to change it."},
    {"B2begin", "Create the network with these layer sizes and random weights, in the chosen mode."},
    {"RadioGroup1", "Simple: patterns of 0 and 1 edited on a strip. OCR: letters drawn with the mouse, "
                    "225 inputs and 26 outputs for A to Z."},
    {"ButPatternsSetNew", "Start a new pattern set: one pair of zeros shaped for this network. "
                          "Pairs not saved are lost."},
    {"ButOpen", "Open a pattern set from a pattern file (.pat)."},
    {"ButSavPat", "Save the pattern set in a pattern file (.pat)."},
    {"PatNr", "Number of the pattern pair shown on the strip below."},
    {"LabAnzPat", "Numbers of the pairs in the set."},
    {"ButAddPat", "Add a pair of zeros at the end of the set (1000 pairs at most)."},
    {"ImagePat", "The pair shown: inputs left of the red line, targets right of it. Black is 1, white is 0; "
                 "click a cell to switch it."},
    {"Button6", "Learn 1 step on a pair chosen at random."},
    {"Button1", "Learn 10 steps on pairs chosen at random."},
    {"Button2", "Learn 100 steps on pairs chosen at random."},
    {"Button3", "Learn 1000 steps on pairs chosen at random."},
    {"Button4", "Learn 10 000 steps on pairs chosen at random."},
    {"Button7", "Learn 100 000 steps on pairs chosen at random."},
    {"Button8", "Learn in blocks of ten steps until the error is at or below the target error at the left."},
    {"Button5", "Stop the run in progress (Escape does the same)."},
    {"ButReset", "Give the network new random weights; the error chart starts afresh at the next run."},
    {"etaedit", "Learning rate: how far each step moves the weights."},
    {"momedit", "Momentum: the share of each weight's previous change added to its next one."},
    {"EditNoise", "Noise: the share of input neurons that may be set to 1 while the error is measured, "
                  "0 to 1."},
    {"sollerror", "Target error of \"<< To Error\"; the red line of the error chart."},
    {"ErrorLabel", "The network's total error over its set, measured with noise."},
    {"ErrorImage", "The error at the last 16 chart updates, the latest at the right; the red line is the "
                   "target error."},
    {"StatusLine", "Pairs the network gets right (every output within 0.5 of its target) or letters "
                   "(the largest output is the letter's), measured without noise."},
    {"Button14", "Start a new letter set of one empty letter. Letters not saved are lost."},
    {"ButOpeLet", "Open a letter set from an OCR pattern file (.ocr)."},
    {"ButSavLet", "Save the letter set in an OCR pattern file (.ocr)."},
    {"LetNr", "Number of the letter shown, and the one \"Prepare+Add >>\" stores."},
    {"LabAnzLet", "Numbers of the letters in the set."},
    {"ButAddLet", "Add an empty letter at the end of the set (100 letters at most)."},
    {"ButClear", "Clear the drawing pad and the two pictures at its right."},
    {"ImOCRLernDraw", "Draw a letter here with the mouse."},
    {"sollchar", "The letter the drawing shows, A to Z."},
    {"ButAnalyse", "Prepare the drawing and store it, as the letter in the field above, under the letter "
                   "number at the left."},
    {"ImOCRLernZoom", "The drawing boxed, squared and zoomed to the whole picture, or the stored letter "
                      "shown."},
    {"ImOCRLernNeur", "The prepared letter reduced to the 15 x 15 grid of ink shares the network learns."},
    {"ImOCRTestDraw", "Draw a letter here for the network to recognise."},
    {"ButTestClear", "Clear the test pad and the two pictures at its right."},
    {"Button16", "Recognise the test drawing: prepare it and show the network's outputs below."},
    {"AusQuelle", "Recognise the prepared letter of the learning group above, as training presents it."},
    {"Imgezoomt", "The test drawing boxed, squared and zoomed to the whole picture."},
    {"ImZNeur", "The test drawing reduced to the 15 x 15 grid of ink shares the network sees."},
    {"ImErg", "The network's outputs for A to Z; the letter it sees is marked green."},
    {"TestSetButton", "Open a held-out letter file (a pattern file in Simple mode) of the network's shape, "
                      "never trained on: the status line counts it after every run and change."},
    {"InsightButton", "Open the Insight window: the learning curve since the network was made or loaded, "
                      "and every pair or letter with the network's answers (Ctrl+I)."},
    {"Image", "The network, inputs at the top: green lines are positive weights, red ones negative, and "
              "brighter circles larger outputs. Click an input neuron to switch it between 0 and 1."},
};
// clang-format on

QString value(double v) { return QLocale().toString(v, 'f', 4); }

} // namespace

// Gives every control found its fixed tip, then hooks the two pictures whose tip depends on the
// pointer. The controls must already exist and carry their object names. A row whose name matches
// no widget is skipped silently, so after renaming a control check that its tip still appears.
void TForm1::setToolTips() {
    for (const Tip& t : tips)
        if (auto* w = findChild<QWidget*>(QString::fromLatin1(t.control))) w->setToolTip(QString::fromUtf8(t.text));
    // QmImage::event() asks this function first and falls back to the widget's fixed tip when the
    // text is empty, so both kinds of tip work on the same picture. Image and ImagePat are used
    // without a null check, unlike the controls of the table.
    Image->toolTipAt = [this](QPoint at, QRect& area) { return neuronToolTip(at, area); };
    ImagePat->toolTipAt = [this](QPoint at, QRect& area) { return stripToolTip(at, area); };
}

// The neuron whose circle, as the diagram draws it, holds the point.
QString TForm1::neuronToolTip(QPoint at, QRect& area) const {
    // An empty text means "no tip of its own here". The test of LayerCount also keeps the division
    // below from dividing by zero.
    if (!CurrentNet || CurrentNet->Mode != 'P' || CurrentNet->LayerCount < 1) return {};
    const std::int32_t layers = CurrentNet->LayerCount;
    // Distance between the rows of neurons: 350 pixels shared by the layers. With 5 layers it is
    // 70, so the centres lie at y = 10, 80, 150, 220 and 290. This and the centre below must
    // follow the drawing of the diagram, or tips appear beside their circles.
    const std::int32_t dy = qm::nearest(350.0 / layers);
    // Searched from the last layer and the last neuron backwards, so where circles overlap (a
    // spacing below 20) the neuron with the higher index answers.
    for (std::int32_t i = layers - 1; i >= 0; --i) {
        const CNeuronlayer& layer = CurrentNet->Layers[static_cast<std::size_t>(i)];
        for (std::int32_t j = layer.Count - 1; j >= 0; --j) {
            if (i == layers - 1 && j == 0) continue; // not drawn
            // Index 0 is the bias neuron at the left edge, so neuron j lies j spacings to its
            // right: with a spacing of 30, neuron 2 has its centre at x = 70.
            const QPoint centre(j * layer.Spacing + 10, i * dy + 10);
            const QPoint d = at - centre;
            // Compares squares, which needs no root. The radius is 10 with the rim included: an
            // offset of (6, 8) gives 100 and hits, (8, 7) gives 113 and misses.
            if (d.x() * d.x() + d.y() * d.y() > 100) continue;
            // Set only on a hit. Qt holds the tip while the pointer stays in this rectangle, here
            // the square around the circle.
            area = QRect(centre - QPoint(10, 10), QSize(20, 20));
            const QString out = QStringLiteral(": output ") + value(layer.Neurons[static_cast<std::size_t>(j)].Output);
            // Because index 0 is the bias, the other neurons count from 1 without any shift, and
            // the layer index i is itself the number of a hidden layer: the first one is 1.
            if (j == 0)
                return (i == 0 ? QStringLiteral("Bias neuron of the input layer")
                               : QStringLiteral("Bias neuron of hidden layer ") + qm::formatInt(i)) +
                       out;
            // Tested before the output layer, so the neurons of a network with a single layer are
            // called inputs.
            if (i == 0) return QStringLiteral("Input neuron ") + qm::formatInt(j) + out;
            if (i == layers - 1) return QStringLiteral("Output neuron ") + qm::formatInt(j) + out;
            return QStringLiteral("Hidden layer ") + qm::formatInt(i) + QStringLiteral(", neuron ") + qm::formatInt(j) +
                   out;
        }
    }
    // The pointer is between the circles.
    return {};
}

// The cell under the pointer, found as a click finds it.
QString TForm1::stripToolTip(QPoint at, QRect& area) const {
    // The strip needs both a network and a pattern set; without either, the fixed tip is shown.
    if (!CurrentNet || !CurrentNet->Patterns) return {};
    const CMusterSatz& set = *CurrentNet->Patterns;
    // Widened before the addition, so the sum of two large counts cannot overflow 32 bits.
    const std::int64_t n = static_cast<std::int64_t>(set.InputCount) + set.TargetCount;
    const std::int32_t p = PatNr->value();
    // No cells or no width would make the cell width below zero or undefined, and a pair number
    // outside 0 to Count - 1 has no pair to read.
    if (n == 0 || ImagePat->clientWidth() == 0 || p < 0 || p >= set.Count) return {};
    // Kept as a fraction, so rounding does not add up along the strip. With 350 pixels, 4 inputs
    // and 3 targets a cell is 50 wide; x = 225 gives column 4.5, cell 4, which is the first
    // target.
    const double cellWidth = static_cast<double>(ImagePat->clientWidth()) / static_cast<double>(n);
    const double column = at.x() / cellWidth;
    // Tested before the cast, which cuts towards zero: a column of -0.5 would otherwise count as
    // cell 0.
    if (column < 0 || column >= static_cast<double>(n)) return {};
    const auto k = static_cast<std::int32_t>(column);
    area = QRect(static_cast<int>(k * cellWidth), 0, static_cast<int>(cellWidth), ImagePat->clientHeight());
    const CMusterPaar& pair = set.GetPair(p);
    // Inputs and targets are counted from 1 in the text, while the pair keeps the number that
    // PatNr shows, which starts at 0.
    if (k < set.InputCount)
        return QStringLiteral("Input ") + qm::formatInt(k + 1) + QStringLiteral(" of pair ") + qm::formatInt(p) +
               QStringLiteral(": ") + qm::formatGeneral(pair.GetInput(k));
    // Targets follow the inputs on the strip, so their index starts again at 0 here.
    const std::int32_t t = k - set.InputCount;
    QString text = QStringLiteral("Target ") + qm::formatInt(t + 1) + QStringLiteral(" of pair ") + qm::formatInt(p) +
                   QStringLiteral(": ") + qm::formatGeneral(pair.GetTarget(t));
    // The text with the target is complete before this point, so an exception costs only the
    // network's answer and not the whole tip.
    try {
        const std::vector<double> outputs = OutputsFor(*CurrentNet, p);
        if (static_cast<std::size_t>(t) < outputs.size())
            text += QStringLiteral("; the network answers ") + value(outputs[static_cast<std::size_t>(t)]);
    } catch (const std::exception&) {
        // a pair that does not fit the network has no answer to show
    }
    return text;
}
