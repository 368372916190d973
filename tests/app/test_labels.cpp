// Counter labels grow with their captions, whatever the font, so no range is cut off.
#include "form_fixture.h"

class Labels : public FormFixture {};

TEST_F(Labels, CounterCaptionsAreNeverCutOff) {
    newNet({225, 20, 26}, false);
    click(form->Button14);
    for (int i = 0; i < 10; ++i) click(form->ButAddLet);
    EXPECT_EQ(form->LabAnzLet->text(), "0-10");
    EXPECT_GE(form->LabAnzLet->width(), form->LabAnzLet->sizeHint().width());

    newNet({2, 2, 1});
    click(form->ButPatternsSetNew);
    for (int i = 0; i < 100; ++i) click(form->ButAddPat);
    EXPECT_EQ(form->LabAnzPat->text(), "0-100");
    EXPECT_GE(form->LabAnzPat->width(), form->LabAnzPat->sizeHint().width());
}
