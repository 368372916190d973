// The status line below the error chart: how many pairs or letters the network answers right,
// kept up to date, and how a run ended.
#include "tests/support/form_fixture.h"

#include "engine/rightcount.h"

#include <QApplication>
#include <QLocale>

class StatusLine : public FormFixture {
protected:
    QString status() const { return form->StatusLine->isVisible() ? form->StatusLine->text() : QString(); }
    // Every weight 0, then bias[k] and input weight w[k] into output neuron k + 1 of a network
    // without hidden layers.
    void handWeights(const std::vector<double>& bias, const std::vector<double>& w = {}) {
        Cwmatrix& m = *form->CurrentNet->Matrix;
        for (std::int32_t j = 0; j < m.Size; ++j)
            for (std::int32_t k = 0; k < m.Size; ++k) m.SetWeight(0, j, k, 0);
        for (std::size_t k = 0; k < bias.size(); ++k) {
            m.SetWeight(0, 0, static_cast<std::int32_t>(k) + 1, bias[k]);
            if (k < w.size()) m.SetWeight(0, 1, static_cast<std::int32_t>(k) + 1, w[k]);
        }
    }
    // Presses Escape at the n-th chart update of the next run, with the keyboard focus in
    // the given control or, without one, where it is.
    void escapeAtChartUpdate(int n, QWidget* in = nullptr) {
        qm::ImageModel& chart = form->ErrorImage->model();
        chart.onRepaintNow = [this, n, in, count = 0, shown = chart.onRepaintNow]() mutable {
            shown();
            if (++count == n) {
                if (in) in->setFocus();
                QWidget* focus = QApplication::focusWidget();
                QTest::keyClick(focus ? focus : form.get(), Qt::Key_Escape);
            }
        };
    }
};

TEST_F(StatusLine, FollowsEveryChangeOfNetworkSetAndWeights) {
    EXPECT_EQ(status(), "");
    newNet({1, 1});
    EXPECT_EQ(status(), "No pattern pairs to check yet.");
    handWeights({-5}, {10}); // the output copies the input
    click(form->ButPatternsSetNew);
    EXPECT_EQ(status(), "Right: 1 of 1 pair");
    click(form->ImagePat, {form->ImagePat->clientWidth() - 2, 5}); // target 1 for input 0
    EXPECT_EQ(status(), "Right: 0 of 1 pair");
    click(form->ButAddPat);
    EXPECT_EQ(status(), "Right: 1 of 2 pairs");
    click(form->ButReset); // new random weights, counted again
    EXPECT_EQ(status(), QStringLiteral("Right: %1 of 2 pairs").arg(CountRight(*form->CurrentNet).right));
    click(form->B1Erstellen);
    EXPECT_EQ(status(), "");
}

TEST_F(StatusLine, CountsLettersByTheFirstLargestOutput) {
    newNet({225, 26}, false);
    handWeights({5}); // "A" is the largest output for every drawing
    click(form->Button14);
    EXPECT_EQ(status(), "Right: 0 of 1 letter"); // a letter not yet prepared has no target
    mouseDrag(form->ImOCRLernDraw, {10, 10}, {50, 50});
    type(form->sollchar, "A");
    click(form->ButAnalyse);
    EXPECT_EQ(status(), "Right: 1 of 1 letter");
    click(form->ButAddLet);
    EXPECT_EQ(status(), "Right: 1 of 2 letters");
}

TEST_F(StatusLine, SaysHowARunEnded) {
    newNet({2, 2, 1});
    click(form->ButPatternsSetNew);
    const struct {
        QLocale locale;
        int stopAt; // chart update at which Escape is pressed; 0: never
        QPushButton* TForm1::*button;
        const char* target;
        QString note;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), 123, &TForm1::Button4, "0,005", "stopped after 1,230 steps"},
        {QLocale(QLocale::German, QLocale::Germany), 123, &TForm1::Button4, "0,005", "stopped after 1.230 steps"},
        {QLocale(QLocale::German, QLocale::Germany), 0, &TForm1::Button2, "0,005", ""},
        {QLocale(QLocale::German, QLocale::Germany), 3, &TForm1::Button8, "-1", "stopped after 30 steps"},
        {QLocale(QLocale::German, QLocale::Germany), 0, &TForm1::Button8, "1000", "target error reached in 10 steps"},
    };
    const QLocale saved;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note.toStdString());
        QLocale::setDefault(c.locale);
        type(form->sollerror, QString::fromLatin1(c.target).replace(',', c.locale.decimalPoint()));
        const int before = form->CurrentNet->HistoryPos;
        // Once from a field, where a stray Escape might be taken by the editor.
        if (c.stopAt) escapeAtChartUpdate(c.stopAt, c.locale.language() == QLocale::German ? form->PatNr : nullptr);
        click(form.get()->*c.button);
        if (c.stopAt) {
            EXPECT_EQ(form->CurrentNet->HistoryPos, (before + c.stopAt) % 16); // no update after the stop
        }
        const std::int32_t right = CountRight(*form->CurrentNet).right;
        const QString count = QStringLiteral("Right: %1 of 1 pair").arg(right);
        QString note = c.note;
        if (note.startsWith("target") && right == 0)
            note += ", yet 1 pair wrong: try R or a smaller learning rate (Insight: Why not)";
        EXPECT_EQ(status(), note.isEmpty() ? count : count + "\n" + note);
    }
    QLocale::setDefault(saved);
}

TEST_F(StatusLine, EscapeOutsideARunChangesNothing) {
    newNet({2, 2, 1});
    click(form->ButPatternsSetNew);
    form->Button6->setFocus();
    QTest::keyClick(form->Button6, Qt::Key_Escape);
    EXPECT_FALSE(form->CurrentNet->Stopped);
}

TEST_F(StatusLine, ARunEndedByAnErrorIsCountedAsWell) {
    newNet({2, 1});
    click(form->ButPatternsSetNew);
    click(form->ImagePat, {5, 5});
    click(form->ImagePat, {form->ImagePat->clientWidth() / 2, 5}); // inputs 1 and 1
    form->CurrentNet->Matrix->SetWeight(0, 1, 1, 1e308);
    form->CurrentNet->Matrix->SetWeight(0, 2, 1, 1e308); // their sum overflows
    form->StatusLine->setText("stale");
    click(form->Button1);
    ASSERT_EQ(dialogs->errors.size(), 1u);
    EXPECT_EQ(status(), "Right: 0 of 1 pair");
}

// An edit counts again only what it changed; whatever the order of edits, the count is the
// count of the whole set, at once or (with no budget for counting at once) after the window
// has painted.
TEST_F(StatusLine, EditsKeepTheCountOfTheWholeSet) {
    newNet({2, 2});
    Cwmatrix& m = *form->CurrentNet->Matrix;
    for (std::int32_t k = 1; k <= 2; ++k) {
        m.SetWeight(0, 0, k, -5);
        m.SetWeight(0, k, k, 10); // output k copies input k: a pair is right when its targets are its inputs
    }
    click(form->ButPatternsSetNew);
    auto cell = [this](int c) {
        return [this, c] { click(form->ImagePat, {(2 * c + 1) * form->ImagePat->clientWidth() / 8, 5}); };
    };
    auto pair = [this](int p) { return [this, p] { type(form->PatNr, QString::number(p)); }; };
    const struct {
        const char* what;
        std::function<void()> edit;
        bool counts = true;
    } edits[] = {
        {"target 0 of pair 0", cell(2)},
        {"input 0 of pair 0", cell(0)},
        {"add pair 1", [this] { click(form->ButAddPat); }},
        {"add pair 2", [this] { click(form->ButAddPat); }},
        {"choose pair 2", pair(2), false},
        {"input 1 of pair 2", cell(1)},
        {"target 1 of pair 2", cell(3)},
        {"choose pair 1", pair(1), false},
        {"target 0 of pair 1", cell(2)},
        {"new weights", [this] { click(form->ButReset); }},
        {"input 0 of pair 1", cell(0)},
        {"one step", [this] { click(form->Button6); }},
        {"add pair 3", [this] { click(form->ButAddPat); }},
        {"target 1 of pair 1", cell(3)},
    };
    for (const std::int64_t budget : {form->countBudget, std::int64_t{0}}) {
        form->countBudget = budget;
        for (const auto& e : edits) {
            SCOPED_TRACE(std::string(e.what) + (budget == 0 ? ", counted after painting" : ""));
            e.edit();
            if (budget == 0 && e.counts) {
                EXPECT_TRUE(status().startsWith("Counting...")) << status().toStdString();
                ASSERT_TRUE(QTest::qWaitFor([&] { return !form->countPending(); }, 5000));
            }
            const RightCount full = CountRight(*form->CurrentNet);
            EXPECT_EQ(status().section('\n', 0, 0), QStringLiteral("Right: %1 of %2 pair%3")
                                                        .arg(full.right)
                                                        .arg(full.total)
                                                        .arg(full.total == 1 ? "" : "s"));
        }
    }
}

TEST_F(StatusLine, LetterEditsKeepTheCountOfTheWholeSet) {
    newNet({225, 26}, false);
    Cwmatrix& m = *form->CurrentNet->Matrix;
    for (std::int32_t j = 0; j < m.Size; ++j)
        for (std::int32_t k = 0; k < m.Size; ++k) m.SetWeight(0, j, k, 0);
    m.SetWeight(0, 0, 1, 5); // "A" wins for every drawing
    click(form->Button14);
    mouseDrag(form->ImOCRLernDraw, {10, 10}, {50, 50});
    const struct {
        const char* what;
        std::function<void()> edit;
        int right, total;
    } edits[] = {
        {"letter 0 an A", [this] { type(form->sollchar, "A"), click(form->ButAnalyse); }, 1, 1},
        {"add letter 1", [this] { click(form->ButAddLet); }, 1, 2},
        {"letter 1 a B", [this] { type(form->LetNr, "1"), type(form->sollchar, "B"), click(form->ButAnalyse); }, 1, 2},
        {"letter 1 an A", [this] { type(form->sollchar, "A"), click(form->ButAnalyse); }, 2, 2},
        {"letter 0 a C", [this] { type(form->LetNr, "0"), type(form->sollchar, "C"), click(form->ButAnalyse); }, 1, 2},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.what);
        e.edit();
        EXPECT_EQ(CountRight(*form->CurrentNet).right, e.right);
        EXPECT_EQ(status(),
                  QStringLiteral("Right: %1 of %2 letter%3").arg(e.right).arg(e.total).arg(e.total == 1 ? "" : "s"));
    }
}

// A count that does not fit a frame waits until the window has painted what the click changed.
TEST_F(StatusLine, ALongCountComesAfterThePaintOfTheClick) {
    newNet({2, 2});
    click(form->ButPatternsSetNew);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->frameClock().pending(); }, 5000));
    form->countBudget = 0;
    struct StripPaints : QObject {
        QLabel* line = nullptr;
        std::vector<QString> statusAtPaint;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) statusAtPaint.push_back(line->text());
            return false;
        }
    } paints;
    paints.line = form->StatusLine;
    form->ImagePat->installEventFilter(&paints);
    click(form->ImagePat, {5, 5});
    EXPECT_TRUE(form->countPending()); // the click is over, the count is not
    EXPECT_TRUE(paints.statusAtPaint.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->countPending(); }, 5000));
    ASSERT_FALSE(paints.statusAtPaint.empty());
    EXPECT_TRUE(paints.statusAtPaint.front().startsWith("Counting..."));
    EXPECT_EQ(status(), QStringLiteral("Right: %1 of 1 pair").arg(CountRight(*form->CurrentNet).right));

    // A count still to come is dropped with the line: ">>New Net" leaves it empty.
    click(form->ButReset);
    EXPECT_TRUE(form->countPending());
    click(form->B1Erstellen);
    QApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->frameClock().pending(); }, 5000));
    EXPECT_EQ(status(), "");
}
