// Tooltips: every control says what it is for; the network view and the strip tell the value
// under the pointer.
#include "tests/support/form_fixture.h"

#include <QHelpEvent>
#include <QLocale>
#include <QToolTip>

class ToolTips : public FormFixture {
protected:
    void SetUp() override {
        saved_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        FormFixture::SetUp();
    }
    void TearDown() override {
        QToolTip::hideText();
        FormFixture::TearDown();
        QLocale::setDefault(saved_);
    }
    // The tooltip shown when the pointer rests at this point of the control.
    static QString toolTipAt(QWidget* w, QPoint at) {
        QToolTip::hideText();
        QHelpEvent e(QEvent::ToolTip, at, w->mapToGlobal(at));
        QApplication::sendEvent(w, &e);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
    void zeroWeights() {
        Cwmatrix& m = *form->CurrentNet->Matrix;
        for (std::int32_t i = 0; i + 1 < m.LayerCount; ++i)
            for (std::int32_t j = 0; j < m.Size; ++j)
                for (std::int32_t k = 0; k < m.Size; ++k) m.SetWeight(i, j, k, 0);
    }

private:
    QLocale saved_;
};

TEST_F(ToolTips, EveryControlSaysWhatItIsFor) {
    for (const ControlRow& row : windowLayout()) {
        if (row.kind == ControlRow::GroupBox || row.kind == ControlRow::Label) continue;
        auto* w = form->findChild<QWidget*>(QString::fromLatin1(row.name));
        EXPECT_FALSE(w->toolTip().isEmpty()) << row.name;
    }
    EXPECT_FALSE(form->StatusLine->toolTip().isEmpty());
}

TEST_F(ToolTips, NetworkViewTellsTheOutputOfTheNeuronUnderThePointer) {
    newNet({2, 2, 1});
    zeroWeights();
    form->CurrentNet->Layers[0].Neurons[1].SetOutput(0.25);
    form->CurrentNet->Propagate();
    // Layers 117 pixels apart; input neurons 200 apart, the output neuron at 300.
    const struct {
        QPoint at;
        QString tip;
    } cases[] = {
        {{210, 10}, "Input neuron 1: output 0,2500"},
        {{203, 4}, "Input neuron 1: output 0,2500"},
        {{10, 10}, "Bias neuron of the input layer: output 1,0000"},
        {{410, 127}, "Hidden layer 1, neuron 2: output 0,5000"},
        {{310, 244}, "Output neuron 1: output 0,5000"},
        {{100, 10}, form->Image->toolTip()}, // between neurons: what the view is for
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tip.toStdString());
        EXPECT_EQ(toolTipAt(form->Image, c.at), c.tip);
    }
}

TEST_F(ToolTips, StripTellsTheCellsValueAndTheNetworksAnswerForATarget) {
    newNet({2, 2, 1});
    zeroWeights(); // every output 0.5
    click(form->ButPatternsSetNew);
    click(form->ImagePat, {100, 5}); // input 2 of pair 0 becomes 1
    form->CurrentNet->Layers[0].Neurons[2].SetOutput(0.75);
    const int cell = form->ImagePat->clientWidth() / 3;
    EXPECT_EQ(toolTipAt(form->ImagePat, {cell / 2, 5}), "Input 1 of pair 0: 0");
    EXPECT_EQ(toolTipAt(form->ImagePat, {cell + 2, 5}), "Input 2 of pair 0: 1");
    EXPECT_EQ(toolTipAt(form->ImagePat, {2 * cell + 2, 5}), "Target 1 of pair 0: 0; the network answers 0,5000");
    // Measured on the pair, leaving what the input neurons held.
    EXPECT_EQ(form->CurrentNet->Layers[0].Neurons[2].Output, 0.75);
}
