// The test set and the Insight window, driven through the window's commands, each view checked
// against a computation of its own.
#include "tests/support/form_fixture.h"

#include "app/insight.h"
#include "engine/rightcount.h"
#include "ocr/letterfile.h"
#include "patterns/patternfile.h"

#include <QAbstractItemModel>
#include <QProcess>
#include <QTabWidget>
#include <QTableView>

#include <cmath>
#include <map>

namespace {

// Ends in a slash, because the tests append bare file names to it.
const QString kSamples = QStringLiteral(QM_SOURCE_DIR "/ocr-files/");

// Fixture for tests that work as a user would: they queue an answer for the file dialog, click a
// button, and then compare the status line, the form's data or the Insight window with a value
// worked out separately from the same network and files.
class Insight : public FormFixture {
protected:
    // A hidden status line counts as empty, so text left in a label that is not on show cannot
    // satisfy a test.
    QString status() const { return form->StatusLine->isVisible() ? form->StatusLine->text() : QString(); }
    // Splitting an empty status still gives one empty entry, so last() is valid without a check,
    // while index 1 needs the size tested first.
    QStringList statusLines() const { return status().split(QLatin1Char('\n')); }
    // The answer is queued before the click, since the click is what opens the dialog that takes
    // it.
    void open(QPushButton* b, const QString& path) {
        dialogs->fileAnswers.push_back(path);
        click(b);
    }
    // The network is loaded first because a test set is accepted only if its input and target
    // counts fit the network.
    void loadAlphabet() {
        open(form->Button10, kSamples + "alphabet-trained.net");
        open(form->ButOpeLet, kSamples + "alphabet-1.ocr");
        open(form->TestSetButton, kSamples + "alphabet-2.ocr");
        ASSERT_TRUE(dialogs->errors.empty()) << dialogs->errors.front().toStdString();
    }
    // The window belongs to the form; the tests only borrow the reference.
    InsightWindow& insight() {
        click(form->InsightButton);
        EXPECT_NE(form->Insight, nullptr);
        return *form->Insight;
    }
    // A 2-2-1 network with the XOR set in it.
    void xorNet() {
        newNet({2, 2, 1});
        open(form->ButOpen, kSamples + "xor.pat");
        ASSERT_TRUE(dialogs->errors.empty());
    }
};

TEST_F(Insight, TestSetCountsFollowTheNetworkAndMatchCountRight) {
    loadAlphabet();
    // The test set is read a second time here, so the expected counts do not depend on the copy
    // the form holds.
    LetterFileRead held = readLetterFile(kSamples + "alphabet-2.ocr");
    // Evaluated anew at each call on the form's current network, so the same lambda gives the
    // expected count after a reset or a training step too.
    auto count = [&] { return CountRight(*form->CurrentNet, *held.patterns); };
    // The expected text stops before the error's digits; the number itself is compared below,
    // unformatted.
    const QString want = QStringLiteral("Test: %1 of %2 right, error ").arg(count().right).arg(count().total);
    ASSERT_GE(statusLines().size(), 2);
    EXPECT_TRUE(statusLines()[1].startsWith(want)) << status().toStdString();
    // Exact equality of doubles: the form has to arrive at the very value ErrorOn gives for these
    // weights and patterns.
    EXPECT_EQ(form->testSet_.error, ErrorOn(*form->CurrentNet, *held.patterns));

    click(form->ButReset); // new weights: counted again
    EXPECT_TRUE(statusLines()[1].startsWith(QStringLiteral("Test: %1 of 52 right").arg(count().right)));
    click(form->Button6); // a step too
    EXPECT_TRUE(statusLines()[1].startsWith(QStringLiteral("Test: %1 of 52 right").arg(count().right)));
    // The training set is untouched: still the letters of the first file.
    LetterFileRead own = readLetterFile(kSamples + "alphabet-1.ocr");
    // Had the test set taken the place of the network's own patterns, pair 3 would now come from
    // the second file.
    EXPECT_EQ(form->CurrentNet->Patterns->GetPair(3).Inputs, own.patterns->GetPair(3).Inputs);
}

// A valid test set is loaded first, so that each refusal has a status text and a set name that it
// must leave alone.
TEST_F(Insight, RefusedTestSetsChangeNothingAndSayWhy) {
    xorNet();
    open(form->TestSetButton, kSamples + "xor.pat");
    ASSERT_TRUE(dialogs->errors.empty());
    const QString before = status();
    ASSERT_TRUE(before.contains("Test: ")) << before.toStdString();

    // One file that cannot be read and one whose shape does not fit. The second message also
    // checks singular and plural: "2 inputs" but "1 output".
    struct Case {
        QString file, says;
    } cases[] = {
        {file("missing.pat"), "missing.pat"},
        {kSamples + "encoder-8-3-8.pat", "8 inputs and 8 targets, the network has 2 inputs and 1 output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // Cleared for each case, so that the size check below counts this refusal alone.
        dialogs->errors.clear();
        open(form->TestSetButton, c.file);
        ASSERT_EQ(dialogs->errors.size(), 1u);
        EXPECT_TRUE(dialogs->errors[0].contains(c.says)) << dialogs->errors[0].toStdString();
        EXPECT_EQ(status(), before);
        EXPECT_EQ(form->testSet_.name, "xor.pat");
    }
}

// What decides is the number of inputs and outputs. Going from 2-2-1 to 2-5-1 alters only the
// hidden layer and keeps the set; 3-2-1 has a third input that the XOR pairs cannot fill, so the
// set is dropped and the status says so.
TEST_F(Insight, TestSetIsForgottenOnlyWhenTheShapeChanges) {
    xorNet();
    open(form->TestSetButton, kSamples + "xor.pat");
    newNet({2, 5, 1}); // same inputs and outputs: kept
    EXPECT_NE(form->testSet_.patterns, nullptr);
    EXPECT_TRUE(status().contains("Test: ")) << status().toStdString();
    newNet({3, 2, 1});
    EXPECT_EQ(form->testSet_.patterns, nullptr);
    EXPECT_TRUE(status().contains("Test set xor.pat forgotten")) << status().toStdString();
    click(form->ButPatternsSetNew);
    // The notice lasts only until the next command. Looking for "Test" alone rules out both the
    // count and the "forgotten" line.
    EXPECT_FALSE(status().contains("Test")) << status().toStdString();
}

TEST_F(Insight, CurveHoldsEveryChartUpdateWithItsStepAndRunStarts) {
    xorNet();
    std::vector<double> shown; // the errors the chart showed, as it showed them
    qm::ImageModel& chart = form->ErrorImage->model();
    // The capture copies the old handler before the assignment replaces it. Calling it first keeps
    // the form's own work at each chart update going; without it the run would no longer reach the
    // form's handler.
    chart.onRepaintNow = [&, was = chart.onRepaintNow] {
        was();
        shown.push_back(form->CurrentNet->Error);
    };
    InsightWindow& w = insight();
    click(form->Button2); // 100 steps
    click(form->Button6); // 1 step
    type(form->sollerror, "1");
    click(form->Button8); // to an error already reached: one block of ten
    const auto& points = form->Curve.error.points();
    ASSERT_EQ(points.size(), shown.size());
    // Ten updates from the 100 steps, one from the single step and one from the block of ten.
    ASSERT_EQ(points.size(), 12u);
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].second, shown[i]);
        // Steps 10, 20 up to 100 for the first run, then 101 after the single step and 111 after
        // the block of ten.
        EXPECT_EQ(points[i].first, i < 10 ? 10 * static_cast<std::int64_t>(i + 1) : i == 10 ? 101 : 111);
    }
    std::vector<std::int64_t> starts;
    for (const auto& s : form->Curve.runStarts.points()) starts.push_back(s.first);
    // Each run start is the step count before that run: 0, then 100 after the first run, then 101
    // after the single step.
    EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 100, 101}));
    // The window draws what the history holds.
    w.tabs->setCurrentIndex(0);
    EXPECT_EQ(w.curve->plot().error, points);
    EXPECT_EQ(w.curve->plot().runStarts, starts);
    // A new network starts a new curve.
    newNet({2, 2, 1});
    EXPECT_TRUE(form->Curve.error.points().empty());
}

TEST_F(Insight, MillionStepRunKeepsTheCurveBounded) {
    xorNet();
    // A history with a limit of 1000 replaces the form's own. At one point every ten steps, a
    // million steps offer 100 000 points, so it has to thin them many times over.
    form->Curve = qm::CurveHistory(1000);
    type(form->sollerror, "0");
    // The history runs on across the clicks: each run adds its 100 000 steps to the same count,
    // which is why the last point must lie at 1 000 000.
    for (int i = 0; i < 10; ++i) click(form->Button7); // 10 x 100 000 steps
    const auto& points = form->Curve.error.points();
    // One more than the limit, because the latest point is kept besides the evenly spaced ones.
    EXPECT_LE(points.size(), 1001u);
    EXPECT_GE(points.size(), 500u);
    EXPECT_EQ(points.front().first, 10);
    EXPECT_EQ(points.back().first, 1000000);
    // Evenly thinned: every gap but the last (to the latest point) is the same.
    const std::int64_t gap = points[1].first - points[0].first;
    // The bound i + 1 < size leaves out the gap to the latest point, which may be shorter than the
    // others.
    for (std::size_t i = 1; i + 1 < points.size(); ++i) ASSERT_EQ(points[i].first - points[i - 1].first, gap) << i;
}

TEST_F(Insight, ConfusionTablesAndGalleryMatchTheReadings) {
    loadAlphabet();
    click(form->ButReset); // untrained weights misread plenty
    InsightWindow& w = insight();
    w.tabs->setCurrentIndex(1);
    struct Set {
        const insight::SetView& view;
        const char* file;
    } sets[] = {{w.training(), "alphabet-1.ocr"}, {w.test(), "alphabet-2.ocr"}};
    for (const Set& s : sets) {
        SCOPED_TRACE(s.file);
        LetterFileRead read = readLetterFile(kSamples + s.file);
        // Rows are the true letter and columns the letter read, both counted from A as 0.
        std::array<std::array<std::int32_t, 26>, 26> want{};
        std::vector<std::int32_t> wrong;
        for (std::int32_t p = 0; p < read.patterns->Count; ++p) {
            const std::vector<double> out = [&] {
                // OutputsFor works on the network's own patterns, so the file's set is swapped in
                // for one call and swapped back straight after. The window and the form thus find
                // the training set in its place again.
                std::swap(form->CurrentNet->Patterns, read.patterns);
                std::vector<double> o = OutputsFor(*form->CurrentNet, p);
                std::swap(form->CurrentNet->Patterns, read.patterns);
                return o;
            }();
            // On a tie max_element gives the first maximum, so the earlier letter wins; the window
            // has to settle ties the same way for the tables to agree.
            const auto best = std::max_element(out.begin(), out.end()) - out.begin();
            const int letter = read.letters->GetLetter(p).Character - 'A';
            ++want[static_cast<std::size_t>(letter)][static_cast<std::size_t>(best)];
            if (best != letter) wrong.push_back(p);
        }
        EXPECT_EQ(s.view.confusion, want);
        // The gallery holds misread letters of the training set only, so it is compared just for
        // that view. Its tiles must come in ascending order of pair number, as wrong is filled.
        if (s.view.count == w.training().count && &s.view == &w.training()) {
            ASSERT_EQ(w.misread->tiles().size(), wrong.size());
            for (std::size_t i = 0; i < wrong.size(); ++i) EXPECT_EQ(w.misread->tiles()[i].id, wrong[i]);
        }
    }
    // A click on a misread letter shows it in the learning group.
    ASSERT_FALSE(w.misread->tiles().empty());
    const std::size_t last = w.misread->tiles().size() - 1;
    click(w.misread, w.misread->tileRect(last).center());
    EXPECT_EQ(form->LetNr->value(), w.misread->tiles()[last].id);
    EXPECT_TRUE(dialogs->errors.empty());
}

// The tool's confusion table: "(letter, read as) -> count" from the lines under its heading,
// and its "right: k of N".
struct ToolTest {
    std::map<std::pair<QString, QString>, int> cells;
    // The value -1 means that no "right:" line was found, which no real count can equal.
    int right = -1, total = -1;
};
// Runs the command line tool as a process of its own and reads its printed table back into a map,
// so the window can be compared with a separate program's output.
ToolTest toolTest(const QString& net, const QString& letters) {
    QProcess tool;
    tool.start(QStringLiteral(QM_CLI), {QStringLiteral("test"), net, letters});
    EXPECT_TRUE(tool.waitForFinished(120000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'));
    ToolTest t;
    const qsizetype heading = lines.indexOf(QStringLiteral("confusion (rows: the letter, columns: read as)"));
    EXPECT_GE(heading, 0) << lines.join('\n').toStdString();
    // Without the heading there is no table, and the indexing below would start from -1.
    if (heading < 0) return t;
    for (const QString& l : lines)
        if (l.startsWith(QStringLiteral("right: "))) {
            // A line such as "right: 40 of 52" splits into "right:", "40", "of" and "52", so the
            // counts are words 1 and 3.
            const QStringList w = l.split(QLatin1Char(' '));
            t.right = w.value(1).toInt();
            t.total = w.value(3).toInt();
        }
    const QStringList columns = lines[heading + 1].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The row of column letters comes straight after the heading, the table rows follow it, and a
    // blank line ends them.
    for (qsizetype i = heading + 2; i < lines.size() && !lines[i].trimmed().isEmpty(); ++i) {
        const QStringList w = lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        EXPECT_EQ(w.size(), columns.size() + 1) << lines[i].toStdString();
        // Word 0 is the row's letter, so word c belongs to column c - 1. Cells printed as a dot
        // are left out of the map.
        for (qsizetype c = 1; c < w.size() && c <= columns.size(); ++c)
            if (w[c] != QStringLiteral(".")) t.cells[{w[0], columns[c - 1]}] = w[c].toInt();
    }
    return t;
}

TEST_F(Insight, ConfusionTablesMatchTheToolsTest) {
    loadAlphabet();
    click(form->ButReset);
    type(form->sollerror, "0");
    click(form->Button3); // 1000 steps: some letters right, many read as others
    // The tool can see the weights only through a file, so they are saved after the training and
    // before either side counts.
    dialogs->fileAnswers.push_back(file("partly.net"));
    click(form->ButSavNet);
    InsightWindow& w = insight();
    w.tabs->setCurrentIndex(1);
    struct Set {
        const char* file;
        int table;
        std::int32_t right;
    } sets[] = {{"alphabet-1.ocr", 0, w.training().right}, {"alphabet-2.ocr", 1, w.test().right}};
    for (const Set& s : sets) {
        SCOPED_TRACE(s.file);
        const ToolTest tool = toolTest(file("partly.net"), kSamples + s.file);
        ASSERT_FALSE(tool.cells.empty());
        EXPECT_EQ(tool.right, s.right);
        EXPECT_EQ(tool.total, 52);
        // What the window's table shows, cell by cell, with its headers.
        const QAbstractItemModel& m = *w.confusionTable[s.table]->model();
        ASSERT_EQ(m.rowCount(), 26);
        ASSERT_EQ(m.columnCount(), 26);
        std::map<std::pair<QString, QString>, int> shown;
        for (int r = 0; r < 26; ++r)
            for (int c = 0; c < 26; ++c) {
                const QString n = m.index(r, c).data().toString();
                // Empty cells are skipped just as the tool's dots are, so both maps hold only the
                // cells with a count.
                if (!n.isEmpty())
                    shown[{m.headerData(r, Qt::Vertical).toString(), m.headerData(c, Qt::Horizontal).toString()}] =
                        n.toInt();
            }
        EXPECT_EQ(shown, tool.cells);
        int offDiagonal = 0;
        // Adds up the letters read as some other letter, that is, the cells whose row and column
        // differ.
        for (const auto& [cell, n] : tool.cells) offDiagonal += cell.first != cell.second ? n : 0;
        EXPECT_GT(offDiagonal, 0); // the fixture shows confusions, not only a diagonal
    }
}

TEST_F(Insight, HiddenPicturesShowTheInputWeights) {
    loadAlphabet();
    InsightWindow& w = insight();
    w.tabs->setCurrentIndex(2);
    const CNeuronet& net = *form->CurrentNet;
    const auto& tiles = w.hiddenPictures->tiles();
    // Neuron 0 of the layer has no picture, so neuron j is found at tile j - 1.
    ASSERT_EQ(static_cast<std::int32_t>(tiles.size()), net.Layers[1].Count - 1);
    double scale = 0;
    // One scale for all the pictures: the largest absolute input weight of any hidden neuron.
    // Index 0 is left out, as it has no pixel among the 15 x 15 inputs numbered 1 to 225.
    for (std::int32_t j = 1; j < net.Layers[1].Count; ++j)
        for (std::int32_t k = 1; k <= 225; ++k) scale = std::max(scale, std::fabs(net.Matrix->GetWeight(0, k, j)));
    for (std::int32_t j : {1, net.Layers[1].Count - 1}) {
        const QImage& im = tiles[static_cast<std::size_t>(j - 1)].picture;
        for (int gy = 0; gy < 15; ++gy)
            for (int gx = 0; gx < 15; ++gx) {
                const double wt = net.Matrix->GetWeight(0, gy * 15 + gx + 1, j);
                // Brightness is the weight's share of the scale, green for positive and red
                // otherwise. With a scale of 2, a weight of -1 gives 127.5, rounded to 128, and so
                // the colour (128, 0, 0).
                const int level = static_cast<int>(std::lround(255 * std::fabs(wt) / scale));
                const QRgb want = wt > 0 ? qRgb(0, level, 0) : qRgb(level, 0, 0);
                ASSERT_EQ(im.pixel(gx, gy), want) << j << " " << gx << " " << gy;
            }
    }
    // The output under each picture is the neuron's for the letter on show.
    type(form->LetNr, "5");
    w.refresh();
    // The forward pass below overwrites the neurons' outputs, so the hidden layer is saved here
    // and put back once the expected value is taken.
    std::vector<CNeuron> saved = form->CurrentNet->Layers[1].Neurons;
    form->CurrentNet->ApplyInput(5);
    form->CurrentNet->Propagate();
    const double want = form->CurrentNet->Layers[1].Neurons[1].Output;
    form->CurrentNet->Layers[1].Neurons = saved;
    EXPECT_EQ(w.training().hidden[0][0], want);
}

TEST_F(Insight, SimplePairTableAndWhyNot) {
    xorNet();
    InsightWindow& w = insight();
    w.tabs->setCurrentIndex(1);
    ASSERT_EQ(w.pairTable->model()->rowCount(), 4);
    for (std::int32_t p = 0; p < 4; ++p) {
        const double o = OutputsFor(*form->CurrentNet, p)[0];
        // A pair is right when its output lies less than 0.5 from the target: for target 1 an
        // output of 0.6 is right and 0.4 is wrong.
        const bool right = std::fabs(form->CurrentNet->Patterns->GetPair(p).GetTarget(0) - o) < 0.5;
        EXPECT_EQ(w.pairTable->model()->index(p, 3).data().toString(), right ? "right" : "wrong");
    }
    // A click on a row chooses the pair and puts its inputs on the network view.
    click(w.pairTable->viewport(), w.pairTable->visualRect(w.pairTable->model()->index(3, 0)).center());
    EXPECT_EQ(form->PatNr->value(), 3);
    EXPECT_EQ(form->CurrentNet->Layers[0].Neurons[1].Output, form->CurrentNet->Patterns->GetPair(3).GetInput(0));
    // An output pinned at the wrong end is named.
    Cwmatrix& m = *form->CurrentNet->Matrix;
    // With all weights into the output at zero, only the one from neuron 0 set next has a say, so
    // the output is the same whatever the inputs are.
    for (std::int32_t j = 0; j <= 2; ++j) m.SetWeight(1, j, 1, 0);
    m.SetWeight(1, 0, 1, 8); // output about 0.9997 for every pair
    w.tabs->setCurrentIndex(3);
    w.refresh();
    EXPECT_TRUE(w.whyNot->text().contains("output 1 is 1.00 for pair 0, target 0: the error measure hardly sees it"))
        << w.whyNot->text().toStdString();
    EXPECT_TRUE(w.whyNot->text().contains("Output layer: 1 of 1 neurons")) << w.whyNot->text().toStdString();
}

TEST_F(Insight, TargetReachedWithPairsWrongGivesAHint) {
    xorNet();
    Cwmatrix& m = *form->CurrentNet->Matrix;
    for (std::int32_t j = 0; j <= 2; ++j) m.SetWeight(1, j, 1, 0);
    m.SetWeight(1, 0, 1, 20); // output 1 for every pair, where the error measure hardly sees it
    type(form->sollerror, "0.01");
    click(form->Button8);
    // XOR has target 1 for two pairs and 0 for the other two, so an output stuck at 1 is wrong for
    // exactly 2. The 10 steps are the one block that is run before the error is compared with the
    // target.
    EXPECT_EQ(statusLines().last(), "target error reached in 10 steps, yet 2 pairs wrong: try R or a smaller "
                                    "learning rate (Insight: Why not)");
}

TEST_F(Insight, ReadingNamesWinnerAndRunnerUp) {
    loadAlphabet();
    type(form->LetNr, "10");
    click(form->AusQuelle);
    const CNeuronlayer& out = form->CurrentNet->Layers.back();
    std::vector<std::pair<double, int>> ranked;
    // Outputs are stored negated so that an ascending sort puts the strongest first; being stable,
    // it keeps the earlier letter ahead on a tie. Neuron 0 stands for no letter and is skipped.
    for (int i = 1; i < out.Count; ++i) ranked.push_back({-out.Neurons[static_cast<std::size_t>(i)].Output, i});
    std::stable_sort(ranked.begin(), ranked.end(), [](auto& a, auto& b) { return a.first < b.first; });
    auto named = [](std::pair<double, int> r) {
        // Neuron 1 is A, as 64 + 1 is its character code. The minus undoes the negation, and
        // QLocale writes the decimal sign of the default locale.
        return QString(QChar(64 + r.second)) + " (" + QLocale().toString(-r.first, 'f', 2) + ")";
    };
    EXPECT_EQ(statusLines().last(), "Read as " + named(ranked[0]) + ", then " + named(ranked[1]));
}

TEST_F(Insight, NetworkViewFollowsARunAndEndsAsDrawnetDraws) {
    xorNet();
    type(form->sollerror, "0");
    // Every paint of the window is due at once, so what the view shows is painted within the run.
    FrameClock::Clock::time_point t = FrameClock::Clock::now();
    // Each look at the clock moves it one frame interval on.
    form->frameClock().now = [&] { return t += FrameClock::displayRate; };
    struct Paints : QObject {
        int n = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            n += e->type() == QEvent::Paint;
            return false;
        }
    } paints;
    form->Image->installEventFilter(&paints);
    QImage during;
    int paintedInRun = 0;
    qm::ImageModel& chart = form->ErrorImage->model();
    // The count paintedInRun is overwritten at every chart update, so it ends with the paints seen
    // up to the last update and leaves out the one that shows the finished run. The picture is
    // taken at the second update, well before the weights are final.
    chart.onRepaintNow = [&, was = chart.onRepaintNow, n = 0]() mutable {
        was();
        if (++n == 2) during = form->Image->model().picture()->image();
        paintedInRun = paints.n;
    };
    // Without this, paints still waiting from the setup would be counted as paints of the run.
    QApplication::processEvents(); // what is left to paint from before the run
    const int paintedBefore = paints.n;
    const std::int64_t before = form->liveNetFrames();
    click(form->Button4); // 10 000 steps
    EXPECT_GT(form->liveNetFrames(), before);
    EXPECT_GT(paintedInRun, paintedBefore); // on screen during the run, not only at its end
    const QImage end = form->Image->model().picture()->image();
    EXPECT_NE(during, end); // the view moved with the weights
    // A full redraw must leave the picture as it is, which shows that the run's last live drawing
    // was complete.
    form->drawnet();
    EXPECT_EQ(form->Image->model().picture()->image(), end);
    // A later frame of the same run draws over the last one: the same picture as drawnet's.
    Cwmatrix& m = *form->CurrentNet->Matrix;
    // Weights changed by hand stand in for further training, so the next live frame has something
    // different to draw over the old picture.
    m.SetWeight(0, 1, 2, 3.5);
    m.SetWeight(1, 2, 1, -2.25);
    // Copied before the live drawing, which must leave the network's outputs as the run had them.
    const std::vector<CNeuron> outputs = form->CurrentNet->Layers.back().Neurons;
    form->drawLiveNet();
    EXPECT_EQ(form->CurrentNet->Layers.back().Neurons[1].Output, outputs[1].Output); // the run's own values
    const QImage overdrawn = form->Image->model().picture()->image();
    // Makes sure drawLiveNet did draw; otherwise the comparison with drawnet below would be
    // between old and new weights.
    EXPECT_NE(overdrawn, end);
    form->drawnet();
    EXPECT_EQ(form->Image->model().picture()->image(), overdrawn);
    EXPECT_TRUE(dialogs->errors.empty());
}

} // namespace
