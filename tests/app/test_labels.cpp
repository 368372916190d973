// Counter labels grow with their captions, whatever the font, so no range is cut off.
#include "tests/support/form_fixture.h"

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

// The window's group boxes keep a picture of their frame; it must look exactly like the
// frame drawn afresh, and follow every change of title, size and enabled state.
TEST(GroupFrame, LooksLikeAFreshlyDrawnGroupBoxThroughItsChanges) {
    QWidget a, b;
    a.resize(200, 120);
    b.resize(200, 120);
    QmGroupBox mine(QStringLiteral("Learning"), &a);
    QGroupBox plain(QStringLiteral("Learning"), &b);
    mine.setGeometry(5, 5, 180, 100);
    plain.setGeometry(5, 5, 180, 100);
    const auto same = [&](const char* when) {
        const QImage x = a.grab().toImage(), y = b.grab().toImage();
        ASSERT_EQ(x.size(), y.size()) << when;
        int differing = 0;
        for (int r = 0; r < x.height(); ++r)
            for (int c = 0; c < x.width(); ++c)
                if (x.pixel(c, r) != y.pixel(c, r) && differing++ == 0)
                    ADD_FAILURE() << when << ": first difference at (" << c << ", " << r << "): " << std::hex
                                  << x.pixel(c, r) << " instead of " << y.pixel(c, r);
        EXPECT_EQ(differing, 0) << when;
    };
    same("at first");
    same("drawn again from the stored frame");
    mine.setTitle(QStringLiteral("Error"));
    plain.setTitle(QStringLiteral("Error"));
    same("after a new title");
    mine.setGeometry(5, 5, 120, 60);
    plain.setGeometry(5, 5, 120, 60);
    same("after a resize");
    mine.setEnabled(false);
    plain.setEnabled(false);
    same("disabled");
}
