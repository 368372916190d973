// Learning parameters that cannot work are taken as typed, and the status line says what follows.
#include "tests/support/form_fixture.h"

// Every test starts from a 2-2-1 network with a new pattern set, so it can type values and press
// Button6 at once.
class ParameterNotes : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        newNet({2, 2, 1});
        click(form->ButPatternsSetNew);
    }
};

// All rows run in one window without a restart, so a note left over from an earlier row would
// show. The fifth row relies on this: it expects a single line after four rows that each added a
// note.
TEST_F(ParameterNotes, TheStatusLineSaysWhatFollowsFromValuesThatCannotWork) {
    const struct {
        const char *rate, *momentum, *noise;
        // What must result from the typed text: a rate of "abc" gives 0.2, an empty momentum gives
        // 0, and noise is held within 0 to 1, so 2 becomes 1 and -1 becomes 0.
        double eta, mom, noiseUsed;
        QString says; // the status line's line about them; empty: none
    } cases[] = {
        {"-1", "0.5", "0.05", -1, 0.5, 0.05, "learning rate -1 is negative: the network will unlearn"},
        {"0.2", "1", "0.05", 0.2, 1, 0.05, "momentum 1 is 1 or more: the changes never die down"},
        {"0.2", "0.5", "2", 0.2, 0.5, 1, "noise 2 is above 1: the error is measured with 1"},
        {"-0.5", "1.5", "3", -0.5, 1.5, 1,
         "learning rate -0.5 is negative: the network will unlearn; momentum 1.5 is 1 or more: the changes never "
         "die down; noise 3 is above 1: the error is measured with 1"},
        {"0", "0.999", "1", 0, 0.999, 1, ""},
        {"abc", "", "-1", 0.2, 0, 0, ""}, // fallbacks and limits that work
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says.toStdString());
        type(form->etaedit, c.rate);
        type(form->momedit, c.momentum);
        type(form->EditNoise, c.noise);
        click(form->Button6);
        // Taken as typed (the noise within its limits, as always).
        EXPECT_EQ(form->CurrentNet->Eta, c.eta);
        EXPECT_EQ(form->CurrentNet->Momentum, c.mom);
        // The field itself must be rewritten with the noise in use, so a typed "3" reads "1"
        // afterwards.
        EXPECT_EQ(form->EditNoise->text(), QString::number(c.noiseUsed));
        // The first line holds the count and the notes share one further line, joined by "; ".
        // Comparing whole lines means that a missing or extra note fails the row.
        const QStringList lines = form->StatusLine->text().split('\n');
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines[0].startsWith("Right: ")) << lines[0].toStdString();
        if (c.says.isEmpty())
            EXPECT_EQ(lines.size(), 1) << form->StatusLine->text().toStdString();
        else
            EXPECT_TRUE(lines.contains(c.says)) << form->StatusLine->text().toStdString();
    }
}

TEST_F(ParameterNotes, TheLineLastsUntilTheNextRunOrANewNetwork) {
    type(form->etaedit, "-2");
    click(form->Button6);
    click(form->ButAddPat); // the count is made anew; the line stays
    EXPECT_TRUE(form->StatusLine->text().contains("learning rate -2 is negative"));
    type(form->etaedit, "0.2");
    click(form->Button6);
    EXPECT_FALSE(form->StatusLine->text().contains("negative"));
    // The note is brought back first, so that the last check shows B1Erstellen removing it.
    type(form->etaedit, "-2");
    click(form->Button6);
    click(form->B1Erstellen);
    EXPECT_FALSE(form->StatusLine->text().contains("negative"));
}

TEST_F(ParameterNotes, AStatusLineTooLongForItsBoxIsWholeInItsTooltip) {
    const QString tip = form->StatusLine->toolTip();
    type(form->etaedit, "-1");
    click(form->Button6);
    EXPECT_EQ(form->StatusLine->toolTip(), tip); // the count and one note fit
    type(form->momedit, "1.5");
    type(form->EditNoise, "3");
    click(form->Button6);
    EXPECT_EQ(form->StatusLine->toolTip(), tip + "\n\n" + form->StatusLine->text());
    EXPECT_TRUE(form->StatusLine->text().contains("noise 3 is above 1"));
    // The rate is still -1 here, so one note remains; the tooltip must shrink back because the
    // text fits again, not because the notes are gone.
    type(form->momedit, "0.5");
    type(form->EditNoise, "0.05");
    click(form->Button6);
    EXPECT_EQ(form->StatusLine->toolTip(), tip);
}
