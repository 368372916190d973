// A user's session: a 2-2-1 network learns XOR from four patterns clicked into the strip.
#include "tests/support/form_fixture.h"

#include "platform/localenum.h"

#include <QElapsedTimer>
#include <QTimer>

using EndToEnd = FormFixture;

TEST_F(EndToEnd, SimpleNetworkLearnsXorAndTheViewShowsTheAnswers) {
    newNet({2, 2, 1});
    click(form->ButPatternsSetNew);
    for (int i = 0; i < 3; ++i) click(form->ButAddPat);
    // Cells of 83 pixels: input 0, input 1, target.
    const int cellX[3] = {40, 120, 200};
    const int xorTable[4][3] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
    for (int p = 0; p < 4; ++p) {
        type(form->PatNr, QString::number(p));
        for (int c = 0; c < 3; ++c)
            if (xorTable[p][c]) mouseDown(form->ImagePat, cellX[c], 20);
    }
    for (int p = 0; p < 4; ++p) {
        const CMusterPaar& pair = form->CurrentNet->Patterns->GetPair(p);
        ASSERT_EQ(pair.Inputs, (std::vector<double>{double(xorTable[p][0]), double(xorTable[p][1])}));
        ASSERT_EQ(pair.Targets, (std::vector<double>{double(xorTable[p][2])}));
    }

    type(form->etaedit, qm::formatGeneral(0.5));
    type(form->sollerror, qm::formatGeneral(0.0001));
    // A few fresh starts, as a user presses "R" when the network is stuck; a time limit
    // presses "Stop!" for them.
    bool reached = false;
    for (int attempt = 0; attempt < 6 && !reached; ++attempt) {
        if (attempt > 0) click(form->ButReset);
        QTimer stopper;
        stopper.setSingleShot(true);
        QObject::connect(&stopper, &QTimer::timeout, [&] { click(form->Button5); });
        stopper.start(15000);
        click(form->Button8);
        reached = form->CurrentNet->Error <= 0.0001;
    }
    ASSERT_TRUE(reached) << form->ErrorLabel->text().toStdString();
    EXPECT_EQ(form->ErrorLabel->text(), qm::formatFixed7(form->CurrentNet->Error) + " finished!");

    // Click the input neurons into each of the four patterns and read the output circle:
    // its filling is round(255 x output) x 256, green.
    const int inputX[2] = {210, 410};
    const int outX = 300 + 10, outY = 2 * 117 + 10;
    int shown[2] = {int(form->CurrentNet->Layers[0].Neurons[1].Output),
                    int(form->CurrentNet->Layers[0].Neurons[2].Output)};
    for (const auto& row : xorTable) {
        for (int i = 0; i < 2; ++i)
            if (shown[i] != row[i]) {
                mouseDown(form->Image, inputX[i], 10);
                shown[i] = row[i];
            }
        ASSERT_EQ(form->CurrentNet->Layers[0].Neurons[1].Output, row[0]);
        ASSERT_EQ(form->CurrentNet->Layers[0].Neurons[2].Output, row[1]);
        const int green = (pixel(form->Image, outX, outY) >> 8) & 0xFF;
        SCOPED_TRACE(testing::Message() << row[0] << " xor " << row[1] << " shows " << green);
        if (row[2])
            EXPECT_GT(green, 200);
        else
            EXPECT_LT(green, 55);
    }
    EXPECT_TRUE(dialogs->errors.empty());
}
