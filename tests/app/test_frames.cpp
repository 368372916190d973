// The frame clock and the window's painting through it: at most one frame per interval, a
// held frame never lost, and each frame painted from the latest state. Time is a clock of
// the test's own, so nothing here depends on how fast the machine is.
#include "tests/support/form_fixture.h"

#include "app/frameclock.h"
#include "platform/localenum.h"

#include <QEvent>
#include <QObject>

using namespace std::chrono_literals;

namespace {

// Starts where the real clock is, and then moves only when the test moves it.
struct TestTime {
    FrameClock::Clock::time_point t{};
    void install(FrameClock& c) {
        t = FrameClock::Clock::now();
        c.now = [this] { return t; };
    }
};

// Waits for a held frame to run: its timer goes off once the test's clock says it is due.
bool waitForFrame(const FrameClock& c) {
    return QTest::qWaitFor([&] { return !c.pending(); }, 5000);
}

// Records the label's text and size each time the label is painted.
class PaintLog : public QObject {
public:
    explicit PaintLog(QLabel* l) : label_(l) { l->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == label_ && e->type() == QEvent::Paint) {
            texts.push_back(label_->text());
            sizes.push_back(label_->size());
        }
        return false;
    }
    std::vector<QString> texts;
    std::vector<QSize> sizes;

private:
    QLabel* label_;
};

// The size the error label fits a text to, measured on a label of its own with the same font.
QSize fittedSize(const QLabel* l, const QString& text) {
    QLabel alone(text);
    alone.setFont(l->font());
    return alone.sizeHint().expandedTo({10, 10}).boundedTo({150, 100});
}

} // namespace

TEST(FrameClock, HoldsRequestsWithinAnIntervalAndRunsTheLatestStateOnce) {
    int state = 0;
    std::vector<int> shown;
    FrameClock clock(10ms, [&] { shown.push_back(state); });
    TestTime time;
    time.install(clock);

    state = 1;
    clock.request(); // the first frame runs at once
    EXPECT_EQ(shown, std::vector<int>{1});
    for (state = 2; state <= 4; ++state) {
        time.t += 3ms; // still within the interval
        clock.request();
    }
    state = 4;
    EXPECT_TRUE(clock.pending());
    EXPECT_EQ(clock.frames(), 1);
    time.t += 2ms; // 11 ms after the first frame
    ASSERT_TRUE(waitForFrame(clock));
    EXPECT_EQ(shown, (std::vector<int>{1, 4})); // one frame for three requests, with the last state

    time.t += 10ms; // a full interval later a request runs at once again
    state = 5;
    clock.request();
    EXPECT_EQ(shown, (std::vector<int>{1, 4, 5}));
    EXPECT_FALSE(clock.pending());

    time.t += 1ms;
    clock.request(); // held ...
    time.t += 9ms;
    state = 6;
    clock.request(); // ... and due before its timer came: runs now, once
    EXPECT_EQ(shown, (std::vector<int>{1, 4, 5, 6}));
    EXPECT_FALSE(clock.pending());
}

TEST(FrameClock, ARequestFromWithinAFrameWaitsForTheNextOne) {
    int depth = 0, deepest = 0;
    FrameClock* self = nullptr;
    FrameClock clock(10ms, [&] {
        deepest = std::max(deepest, ++depth);
        self->request();
        --depth;
    });
    self = &clock;
    TestTime time;
    time.install(clock);
    clock.request();
    EXPECT_EQ(deepest, 1);
    EXPECT_TRUE(clock.pending());
    time.t += 10ms;
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.frames() == 2; }, 5000));
    EXPECT_EQ(deepest, 1);
}

TEST(FrameClock, AHoldKeepsDueFramesUntilItsTimeOrItsRelease) {
    int frames = 0;
    FrameClock clock(10ms, [&] { ++frames; });
    TestTime time;
    time.install(clock);
    clock.request();
    time.t += 10ms; // due ...
    clock.holdUntil(time.t + 5ms);
    clock.request(); // ... but held
    EXPECT_EQ(frames, 1);
    EXPECT_TRUE(clock.pending());
    time.t += 5ms;
    clock.request(); // the hold is over
    EXPECT_EQ(frames, 2);

    clock.holdUntil(time.t + 1h);
    time.t += 10ms;
    clock.request();
    EXPECT_EQ(frames, 2);
    clock.release(); // runs from the event loop, not from within release
    EXPECT_EQ(frames, 2);
    ASSERT_TRUE(waitForFrame(clock));
    EXPECT_EQ(frames, 3);
}

TEST(FrameClock, RatesRoundUpSoTheyAreNeverExceeded) {
    EXPECT_EQ(FrameClock::perSecond(60), FrameClock::displayRate);
    EXPECT_GE(60 * FrameClock::displayRate, 1s);
    EXPECT_EQ(FrameClock::perSecond(20), 50ms);
    EXPECT_EQ(FrameClock::perSecond(3), 333'333'334ns);
}

class WindowFrames : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        newNet({2, 2, 1});
        click(form->ButPatternsSetNew);
        click(form->ButAddPat);
        ASSERT_TRUE(waitForFrame(form->frameClock()));
        // The last frame at a time of the test's clock: from now on a frame is due only when
        // the test says so.
        time.install(form->frameClock());
        time.t += FrameClock::displayRate;
        form->frameClock().request();
        ASSERT_FALSE(form->frameClock().pending());
    }
    QString shownError() const { return qm::formatFixed7(form->CurrentNet->Error); }
    TestTime time;
};

TEST_F(WindowFrames, ARunWithinOneFramePaintsOnlyItsEnd) {
    PaintLog log(form->ErrorLabel);
    const std::int64_t before = form->frameClock().frames();
    click(form->Button4); // 10 000 steps, 1 000 chart updates, the clock standing still
    // "calculating..." at the next frame, before the run begins, then nothing until its end.
    EXPECT_EQ(log.texts, std::vector<QString>{"calculating..."});
    EXPECT_EQ(form->frameClock().frames(), before + 1);
    EXPECT_TRUE(form->frameClock().pending()); // the end is held, not lost
    time.t += 2 * FrameClock::displayRate;
    ASSERT_TRUE(waitForFrame(form->frameClock()));
    EXPECT_EQ(form->frameClock().frames(), before + 2);
    EXPECT_EQ(log.texts.back(), shownError() + " finished!");
    // The label was fitted to the text it shows.
    EXPECT_EQ(form->ErrorLabel->size(), fittedSize(form->ErrorLabel, log.texts.back()));
}

TEST_F(WindowFrames, EachFrameOfARunShowsTheLatestChartUpdate) {
    PaintLog log(form->ErrorLabel);
    // A frame's time passes at every chart update: each asks for a frame that is due.
    std::vector<QString> updates;
    qm::ImageModel& chart = form->ErrorImage->model();
    chart.onRepaintNow = [this, &updates, shown = chart.onRepaintNow] {
        time.t += 2 * FrameClock::displayRate;
        updates.push_back(shownError());
        shown();
    };
    click(form->Button2); // 100 steps: 10 chart updates
    ASSERT_EQ(updates.size(), 10u);
    // "calculating..." before the run, then every update's error, painted with the chart of
    // the same update.
    updates.insert(updates.begin(), "calculating...");
    EXPECT_EQ(log.texts, updates);
    // Each painted at the size of its own text: the label shrinks after "calculating...".
    for (std::size_t i = 0; i < log.texts.size(); ++i)
        EXPECT_EQ(log.sizes[i], fittedSize(form->ErrorLabel, log.texts[i])) << log.texts[i].toStdString();
    EXPECT_LT(log.sizes.back().width(), log.sizes.front().width());
}

// No frame shows a chart update half done: a run draws a black target line over the old chart
// just before it draws the new one, so no frame may fall due in between. The clock moves an
// interval at every look, so any frame asked for in between would run, and the chart asks to
// be painted at every look, as a window system may ask at any time.
TEST_F(WindowFrames, NoFrameShowsAChartHalfDrawn) {
    const qm::ImageModel& chart = form->ErrorImage->model();
    auto halfDrawn = [&chart] {
        if (!chart.hasPicture()) return false;
        const qm::Canvas& c = *chart.picture();
        for (int y = 0; y < c.height(); ++y) {
            int black = 0;
            for (int x = 0; x < c.width(); ++x) black += c.pixel(x, y) == qm::clBlack;
            if (black == c.width()) return true;
        }
        return false;
    };
    struct Paints : QObject {
        std::function<void()> seen;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) seen();
            return false;
        }
    } paints;
    int painted = 0, paintedHalfDrawn = 0;
    paints.seen = [&] {
        ++painted;
        paintedHalfDrawn += halfDrawn();
    };
    form->ErrorImage->installEventFilter(&paints);
    form->frameClock().now = [&] {
        form->ErrorImage->update();
        return time.t += FrameClock::displayRate;
    };
    click(form->Button2); // 10 chart updates
    form->ErrorImage->removeEventFilter(&paints);
    EXPECT_GE(painted, 10);
    EXPECT_EQ(paintedHalfDrawn, 0);
}

// The last moments of a run show no frame, so that its end is shown as soon as it is done
// rather than a frame interval after a frame shown just before it.
TEST_F(WindowFrames, ARunsEndIsShownWithoutWaitingForASlot) {
    PaintLog log(form->ErrorLabel);
    qm::ImageModel& chart = form->ErrorImage->model();
    chart.onRepaintNow = [this, shown = chart.onRepaintNow] {
        time.t += FrameClock::displayRate / 4; // a frame falls due every fourth update
        shown();
    };
    click(form->Button3); // 100 chart updates over 25 intervals
    // From the event loop, the clock standing still.
    const QString end = shownError() + " finished!";
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.texts.back() == end; }, 5000)) << log.texts.back().toStdString();
    EXPECT_GE(log.texts.size(), 20u); // frames during the run as well
}
