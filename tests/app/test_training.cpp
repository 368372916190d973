// The learning box: parameter fields, runs, "Stop!", "R", and what a run in progress allows.
#include "tests/support/form_fixture.h"

#include "platform/localenum.h"

#include <QTimer>

#include <algorithm>

class Training : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        newNet({2, 2, 1});
        click(form->ButPatternsSetNew);
        click(form->ButAddPat);
        ASSERT_TRUE(form->GrLern->isEnabled());
    }
    // Runs f at the first message pump of the run that the next command starts.
    static void duringRun(std::function<void()> f) { QTimer::singleShot(0, std::move(f)); }
};

// --- parameter fields under both kinds of decimal separator ---

class TrainingLocale : public Training, public ::testing::WithParamInterface<QLocale::Language> {
protected:
    void SetUp() override {
        saved_ = QLocale();
        QLocale::setDefault(
            QLocale(GetParam(), GetParam() == QLocale::German ? QLocale::Germany : QLocale::UnitedStates));
        Training::SetUp();
    }
    void TearDown() override {
        Training::TearDown();
        QLocale::setDefault(saved_);
    }
    // The text of a number with this locale's separator, written by hand.
    static QString local(const char* pointText) {
        QString t = QString::fromLatin1(pointText);
        if (GetParam() == QLocale::German) t.replace(QLatin1Char('.'), QLatin1Char(','));
        return t;
    }
    static QString otherSeparator(const char* pointText) {
        QString t = QString::fromLatin1(pointText);
        if (GetParam() != QLocale::German) t.replace(QLatin1Char('.'), QLatin1Char(','));
        return t;
    }

private:
    QLocale saved_;
};

TEST_P(TrainingLocale, StartTextsShowTheValuesUsed) {
    EXPECT_EQ(form->etaedit->text(), local("0.2"));
    EXPECT_EQ(form->momedit->text(), local("0.5"));
    EXPECT_EQ(form->EditNoise->text(), local("0.05"));
    EXPECT_EQ(form->sollerror->text(), local("0.005"));
    click(form->Button6);
    EXPECT_EQ(form->CurrentNet->Eta, 0.2);
    EXPECT_EQ(form->CurrentNet->Momentum, 0.5);
    EXPECT_EQ(form->getsolle(), 0.005);
    EXPECT_EQ(form->EditNoise->text(), local("0.05"));
    EXPECT_TRUE(form->ErrorLabel->text().endsWith(" finished!"));
    EXPECT_EQ(form->ErrorLabel->text(), qm::formatFixed7(form->CurrentNet->Error) + " finished!");
}

TEST_P(TrainingLocale, FieldsFallBackAndAreRewritten) {
    struct Case {
        QLineEdit* TForm1::*field;
        QString typed;
        double value; // what the command used
        QString after;
    };
    const std::vector<Case> cases = {
        {&TForm1::etaedit, "abc", 0.2, local("0.2")},
        {&TForm1::etaedit, otherSeparator("0.7"), 0.2, local("0.2")},
        {&TForm1::etaedit, local("0.7"), 0.7, local("0.7")},
        {&TForm1::momedit, "", 0, "0"},
        {&TForm1::momedit, local("0.25"), 0.25, local("0.25")},
        {&TForm1::EditNoise, "2", 1, "1"},
        {&TForm1::EditNoise, "-3", 0, "0"},
        {&TForm1::EditNoise, "abc", 0.02, local("0.02")},
        {&TForm1::EditNoise, local("0.50"), 0.5, local("0.5")},
        {&TForm1::sollerror, "abc", 0.01, "abc"},
        {&TForm1::sollerror, local("0.125"), 0.125, local("0.125")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        QLineEdit* e = form.get()->*c.field;
        type(e, c.typed);
        click(form->Button6);
        if (c.field == &TForm1::etaedit) {
            EXPECT_EQ(form->CurrentNet->Eta, c.value);
        }
        if (c.field == &TForm1::momedit) {
            EXPECT_EQ(form->CurrentNet->Momentum, c.value);
        }
        if (c.field == &TForm1::sollerror) {
            EXPECT_EQ(form->getsolle(), c.value);
        }
        EXPECT_EQ(e->text(), c.after);
        if (c.field == &TForm1::EditNoise) {
            EXPECT_EQ(qm::parseReal(e->text()).value_or(-1), c.value);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CommaAndPoint, TrainingLocale, ::testing::Values(QLocale::German, QLocale::English));

// --- runs ---

TEST_F(Training, EveryStepCommandPreparesAndRunsItsSteps) {
    // Steps per command show in the chart ring: one chart update per ten steps and at the end.
    const struct {
        QPushButton* TForm1::*button;
        int charts;
    } cases[] = {{&TForm1::Button6, 1}, {&TForm1::Button1, 1}, {&TForm1::Button2, 10}, {&TForm1::Button3, 100}};
    for (const auto& c : cases) {
        QPushButton* b = form.get()->*c.button;
        SCOPED_TRACE(b->text().toStdString());
        click(form->Button5); // a stop request left from before
        type(form->etaedit, qm::formatGeneral(0.7));
        int before = form->CurrentNet->HistoryPos;
        click(b);
        EXPECT_EQ(form->CurrentNet->HistoryPos, (before + c.charts) % 16);
        EXPECT_EQ(form->CurrentNet->Eta, 0.7);
        EXPECT_FALSE(form->CurrentNet->Stopped);
        EXPECT_TRUE(form->ErrorLabel->text().endsWith(" finished!"));
    }
}

TEST_F(Training, ToErrorRunsOneBatchEvenAboveTheTarget) {
    type(form->sollerror, "1000");
    click(form->Button8);
    EXPECT_EQ(form->CurrentNet->HistoryPos, 1);
    EXPECT_TRUE(form->ErrorLabel->text().endsWith(" finished!"));
}

// A run looks at window messages at its first pump, and then once the pump's clock has moved
// on by the wait: a message that comes in between waits for that look.
TEST_F(Training, ARunLooksAtMessagesAtItsFirstPumpThenOncePerWait) {
    FrameClock::Clock::time_point t = FrameClock::Clock::now();
    form->pumpNow = [&t] { return t; };
    int updates = 0, first = -1, second = -1;
    qm::ImageModel& chart = form->ErrorImage->model();
    chart.onRepaintNow = [&, shown = chart.onRepaintNow] {
        if (++updates == 5) t += TForm1::kMessageWait;
        shown();
    };
    duringRun([&] {
        first = updates;
        QTimer::singleShot(0, [&] { second = updates; });
    });
    click(form->Button2); // 100 steps: a pump before each of the 10 chart updates
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 5);
    EXPECT_EQ(updates, 10);
}

TEST_F(Training, StopEndsAHundredThousandStepRunFromWithinThePump) {
    duringRun([&] { click(form->Button5); });
    click(form->Button7);
    // Stopped at the first pump, after ten steps: one chart update instead of 10 000.
    EXPECT_EQ(form->CurrentNet->HistoryPos, 1);
    EXPECT_TRUE(form->CurrentNet->Stopped);
    EXPECT_TRUE(form->ErrorLabel->text().endsWith(" finished!"));
    // The next command clears the request and runs normally.
    click(form->Button2);
    EXPECT_EQ(form->CurrentNet->HistoryPos, 11);
}

TEST_F(Training, ReplacingCommandsAreUnavailableDuringARunAndReturnAfterIt) {
    const std::vector<QPushButton*> replacing = {form->B1Erstellen,       form->B2begin,      form->Button10,
                                                 form->ButPatternsSetNew, form->ButOpen,      form->Button14,
                                                 form->ButOpeLet,         form->TestSetButton};
    auto before = snapshot();
    CNeuronet* net = form->CurrentNet.get();
    CMusterSatz* set = net->Patterns.get();
    QString path = file("other.pat");
    writeRecords(path, {1, 2, 1, 1, 1, 1});
    dialogs->fileAnswers.push_back(path);
    bool ran = false;
    duringRun([&] {
        ran = true;
        EXPECT_TRUE(form->runInProgress());
        for (QPushButton* b : replacing) EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        for (QPushButton* b : replacing) click(b);
        // Direct calls are refused as well.
        form->B1ErstellenClick();
        form->ButOpenClick();
        form->Button10Click();
        form->ButTestSetClick();
        // What stays usable: editing the set, another run inside this one.
        click(form->ButAddPat);
        click(form->Button6);
        EXPECT_TRUE(form->runInProgress());
        click(form->Button5);
    });
    click(form->Button7);
    ASSERT_TRUE(ran);
    EXPECT_FALSE(form->runInProgress());
    EXPECT_EQ(form->CurrentNet.get(), net);
    EXPECT_EQ(form->CurrentNet->Patterns.get(), set);
    EXPECT_EQ(set->Count, 3);
    EXPECT_EQ(dialogs->fileDialogsShown.size(), 0u);
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(dialogs->errors.empty());
}

TEST_F(Training, ClosingDuringARunStopsItAndThenCloses) {
    for (QPushButton* TForm1::*how : {&TForm1::Button17, static_cast<QPushButton * TForm1::*>(nullptr)}) {
        SCOPED_TRACE(how ? "Quit" : "window closed");
        SetUp(); // a fresh window with a network and a set
        duringRun([&] {
            if (how)
                click(form.get()->*how);
            else
                form->close();
            EXPECT_TRUE(form->isVisible()); // not while the run still uses the window
        });
        click(form->Button7);
        EXPECT_EQ(form->CurrentNet->HistoryPos, 1);
        QApplication::processEvents();
        EXPECT_FALSE(form->isVisible());
    }
}

TEST_F(Training, ResetGivesNewWeightsAndClearsTheHistoryOnly) {
    click(form->Button2);
    const QString label = form->ErrorLabel->text();
    const std::vector<double> oldWeights = form->CurrentNet->Matrix->Weights;
    const int pos = form->CurrentNet->HistoryPos;
    click(form->ButReset);
    EXPECT_NE(form->CurrentNet->Matrix->Weights, oldWeights);
    EXPECT_TRUE(std::all_of(form->CurrentNet->History.begin(), form->CurrentNet->History.end(),
                            [](double v) { return v == 0; }));
    EXPECT_EQ(form->CurrentNet->HistoryPos, pos);
    EXPECT_EQ(form->ErrorLabel->text(), label);
    for (double c : form->CurrentNet->Matrix->Changes.values()) ASSERT_EQ(c, 0.0);
}
