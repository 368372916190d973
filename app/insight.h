#pragma once
// The Insight window: what the network has learnt and why it fails, following it live. A
// top-level window of its own beside the main window; each view is a tab, and a new view is
// one more tab (addSection).
#include "frameclock.h"
#include "plot/curvehistory.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class CNeuronet;
class CMusterSatz;
class CMusterPaar;
class QLabel;
class QTabWidget;
class QTableView;
class TForm1;

namespace insight {

// What one pass over a set, without noise, shows of the network.
struct SetView {
    std::int32_t count = 0, right = 0;
    double error = 0;
    std::vector<std::vector<double>> outputs; // per pair
    std::vector<bool> pairRight;
    // OCR mode: per pair the target output and the winner (from 0; -1 for none), and the
    // table of letters (rows) by what they were read as (columns).
    std::vector<std::int32_t> target, read;
    std::array<std::array<std::int32_t, 26>, 26> confusion{};
    // Per layer from 1, per neuron from 1: how many pairs left its slope o(1 - o) below 0.01.
    std::vector<std::vector<std::int32_t>> flat;
    // The hidden neurons' outputs (layer 1 on) for pair `shown`, when the set has it.
    std::int32_t shown = -1;
    std::vector<std::vector<double>> hidden;
};

// One pass over `set` (which must fit the network): counts, outputs, confusions, slopes;
// changes no weight, neuron or random number. `shown` picks the pair whose hidden outputs are
// kept.
SetView measureSet(CNeuronet& net, const CMusterSatz& set, std::int32_t shown);

// The picture of hidden neuron j (from 1) of layer 1: its 225 input weights as a 15 x 15
// grid, cell (gx, gy) from input neuron gy * 15 + gx + 1; green for positive, red for
// negative, in steps of 255 * |w| / scale.
QImage weightPicture(const CNeuronet& net, std::int32_t j, double scale);
// The scale the pictures share: the largest |w| among them (1 when every weight is 0).
double weightScale(const CNeuronet& net);
// A letter's 15 x 15 grid as the learning group shows it: red as deep as each input.
QImage letterPicture(const CMusterPaar& pair);

// Pictures with a line or two of text under each, in rows; a click names the tile.
class TileView : public QWidget {
public:
    struct Tile {
        QImage picture;
        QString text;
        std::int32_t id = 0;
    };
    explicit TileView(QWidget* parent, int zoom);
    void setTiles(std::vector<Tile> tiles);
    const std::vector<Tile>& tiles() const { return tiles_; }
    QRect tileRect(std::size_t i) const;
    std::function<void(std::int32_t)> onClick;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent*) override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

private:
    int columns(int width) const;
    std::vector<Tile> tiles_;
    int zoom_;
};

// A few lines of plain text, word-wrapped, that change with every frame of a run. A label asks
// its layout anew at every new text, and a layout request inside a tab page repaints the whole
// tab widget; this asks only when the new text needs another height.
class LiveNote : public QWidget {
public:
    explicit LiveNote(QWidget* parent);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
};

// The learning curve at the widget's size.
class CurveView : public QWidget {
public:
    // It paints every pixel, so nothing behind it is painted with it.
    explicit CurveView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    void setPlot(qm::CurvePlot plot);
    const qm::CurvePlot& plot() const { return plot_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qm::CurvePlot plot_;
    qm::Canvas canvas_{0, 0}; // kept between frames: a new picture each time costs its pages
};

class TableModel;

} // namespace insight

class InsightWindow : public QWidget {
public:
    explicit InsightWindow(TForm1& form);
    ~InsightWindow() override;

    // A view of its own, as one more tab.
    void addSection(QWidget* section, const QString& title);

    // Shows the network and its sets as they are now.
    void refresh();
    // A chart update of a run: a refresh now, or once the last is 50 ms past (at most 20 a
    // second), and not before the run has had 19 times as long as the last refresh and its
    // paint took, so that following costs the run at most a twentieth of its time whatever the
    // views cost on this machine; the end of the run refreshes in any case.
    void runProgress();

    // What the views show, for tests.
    const insight::SetView& training() const { return training_; }
    const insight::SetView& test() const { return test_; }
    bool hasTest() const { return hasTest_; }
    std::int64_t refreshes() const { return refreshes_; }

    QTabWidget* tabs = nullptr;
    insight::CurveView* curve = nullptr;
    insight::LiveNote* curveCounts = nullptr;
    QTableView* pairTable = nullptr;                    // Simple mode
    QTableView* confusionTable[2] = {nullptr, nullptr}; // OCR mode: training set, test set
    insight::TileView* misread = nullptr;               // OCR mode
    insight::LiveNote* insideNote = nullptr;
    insight::TileView* hiddenPictures = nullptr; // OCR mode
    QTableView* hiddenTable = nullptr;           // Simple mode
    insight::LiveNote* whyNot = nullptr;

protected:
    bool event(QEvent* e) override;

private:
    void refreshCurve();
    void refreshExamples();
    void refreshMisread();
    void refreshInside();
    void refreshWhyNot();
    void showModeWidgets(bool ocr);

    TForm1& form_;
    insight::SetView training_, test_;
    bool hasTest_ = false;
    QWidget* simpleExamples_ = nullptr;
    QWidget* ocrExamples_ = nullptr;
    insight::TableModel* pairModel_ = nullptr;
    insight::TableModel* confusionModel_[2] = {nullptr, nullptr};
    insight::TableModel* hiddenModel_ = nullptr;
    FrameClock frames_{FrameClock::perSecond(20), [this] { refresh(); }};
    // What the last refresh cost, and until when a run's chart updates ask for none.
    FrameClock::Clock::duration refreshCost_{};
    FrameClock::Clock::time_point quietUntil_{};
    // The confusion tables on show: only the cells whose counts change are painted again, all
    // of them when the largest count (the shading's scale) changes.
    std::array<std::array<std::int32_t, 26>, 26> shownConfusion_[2]{};
    std::int32_t confusionMost_[2] = {1, 1};
    bool confusionShown_[2] = {false, false};
    // What each misread tile shows, in numbers: a tile whose numbers stay is not rebuilt.
    struct MisreadKey {
        std::int32_t pair, target, read, first, second;
        long firstShare, secondShare; // in hundredths, as shown
        bool operator==(const MisreadKey&) const = default;
    };
    std::vector<MisreadKey> misreadKeys_;
    std::int64_t refreshes_ = 0;
};
