/*
 * Measures the current network against its training and test sets and shows the findings on tabs,
 * from the learning curve down to single neurons and stuck outputs. measureSet gathers a SetView
 * for a set; InsightWindow::refresh makes them afresh, adds their counts to the form's curve
 * history and then redraws the tab on show from training_ and test_. The tiles, notes and tables
 * compare new content with old, so that little is laid out or painted again. While a run is going
 * on, runProgress asks for frames only outside a quiet span, whose length follows from what the
 * last refresh and paint cost.
 */
#include "insight.h"

#include "axolon.h"

#include "engine/rightcount.h"
#include "platform/localenum.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace insight {

namespace {
// Side of the letter grid: 15 x 15 = 225 cells, row by row. The note written by refreshInside
// names the size in words, so both have to change together.
constexpr int kCells = 15;
// A slope y(1 - y) under this means an output below about 0.0101 or above about 0.9899. The text
// in refreshWhyNot quotes the same figure.
constexpr double kFlatSlope = 0.01;

// 0 gives A and 25 gives Z (65 + 25 = 90); a number outside the alphabet, such as a negative one
// for no letter, gives a question mark.
QString letterName(std::int32_t t) {
    return t >= 0 && t < 26 ? QString(QChar(static_cast<char16_t>(65 + t))) : QStringLiteral("?");
}
QString share(double v) { return QLocale().toString(v, 'f', 2); }
} // namespace

// Collects everything in one pass, because a neuron's Output belongs to pair p only while the
// callback runs. The per-pair vectors grow by one entry per call and are later indexed by pair
// number, so the pairs have to come in order from 0. The network needs at least one layer. What
// the calls raise for a set that does not fit is left to the caller, and refresh catches it.
SetView measureSet(CNeuronet& net, const CMusterSatz& set, std::int32_t shown) {
    SetView v;
    v.count = set.Count;
    const bool ocr = net.Mode == 'O';
    const CNeuronlayer& out = net.Layers.back();
    // Index 0 of a layer is passed over throughout: neurons run from 1 to Count - 1, so a Count of
    // 4 gives three counters. The input layer has none, which puts layer i at flat[i - 1].
    for (std::int32_t i = 1; i < net.LayerCount; ++i)
        v.flat.emplace_back(static_cast<std::size_t>(std::max(0, net.Layers[static_cast<std::size_t>(i)].Count - 1)));
    double sum = 0;
    ForEachPair(net, set, [&](std::int32_t p) {
        const CMusterPaar& pair = set.GetPair(p);
        std::vector<double> o;
        bool right = true;
        for (std::int32_t j = 1; j < out.Count; ++j) {
            const double y = out.Neurons[static_cast<std::size_t>(j)].Output, t = pair.GetTarget(j - 1);
            o.push_back(y);
            // The output's error term, whose squares are summed and halved at the end. A target of
            // 1 with y = 0.5 gives 0.5 * 0.5 * 0.5 = 0.125, but with y = 0.01 only about 0.0098,
            // although that output is far more wrong.
            const double d = ((t - y) * y) * (1 - y);
            sum = d * d + sum;
            // Written as a negation so that NaN counts as wrong, as does a distance of exactly
            // 0.5.
            if (!(std::fabs(t - y) < 0.5)) right = false;
        }
        if (ocr) {
            // For letters the 0.5 rule above is overruled: the pair is right when the largest
            // output is the target's, however small it is. A negative target never counts as
            // right, even if read were equal to it.
            const std::int32_t target = TargetOutput(pair), read = FirstLargest(o);
            right = target >= 0 && read == target;
            v.target.push_back(target);
            v.read.push_back(read);
            // The table has room for 26 letters; other numbers stay out of it but are still kept
            // in target and read.
            if (target >= 0 && target < 26 && read >= 0 && read < 26)
                ++v.confusion[static_cast<std::size_t>(target)][static_cast<std::size_t>(read)];
        }
        for (std::int32_t i = 1; i < net.LayerCount; ++i) {
            const CNeuronlayer& l = net.Layers[static_cast<std::size_t>(i)];
            std::vector<std::int32_t>& flat = v.flat[static_cast<std::size_t>(i - 1)];
            for (std::int32_t j = 1; j < l.Count; ++j) {
                const double y = l.Neurons[static_cast<std::size_t>(j)].Output;
                if (y * (1 - y) < kFlatSlope) ++flat[static_cast<std::size_t>(j - 1)];
            }
        }
        // Hidden layers alone are copied, so a network of four layers gives i = 1 and 2. v.shown
        // is set nowhere else, and refreshInside takes it as the sign that there is a pair to
        // show.
        if (p == shown) {
            v.shown = p;
            for (std::int32_t i = 1; i + 1 < net.LayerCount; ++i) {
                const CNeuronlayer& l = net.Layers[static_cast<std::size_t>(i)];
                std::vector<double> h;
                for (std::int32_t j = 1; j < l.Count; ++j) h.push_back(l.Neurons[static_cast<std::size_t>(j)].Output);
                v.hidden.push_back(std::move(h));
            }
        }
        if (right) ++v.right;
        v.pairRight.push_back(right);
        // Moved last, since FirstLargest still needs the values above.
        v.outputs.push_back(std::move(o));
    });
    v.error = 0.5 * sum;
    return v;
}

// One scale for all pictures, so that brightness can be compared between neurons. It falls back to
// 1 when there are no weights, or when the largest is zero or infinite, so weightPicture never
// divides by zero.
double weightScale(const CNeuronet& net) {
    double scale = 0;
    if (net.LayerCount < 2 || !net.Matrix) return 1;
    // Inputs past the 225 cells are not drawn, so they must not dim the ones that are.
    const std::int32_t inputs = std::min(net.Layers[0].Count - 1, kCells * kCells);
    // A NaN weight leaves scale as it was, since comparing with NaN is false; an infinite one gets
    // through and is dealt with at the return.
    for (std::int32_t j = 1; j < net.Layers[1].Count; ++j)
        for (std::int32_t k = 1; k <= inputs; ++k) scale = std::max(scale, std::fabs(net.Matrix->GetWeight(0, k, j)));
    return scale > 0 && std::isfinite(scale) ? scale : 1;
}

// Pixels go straight into the scan lines: setPixel, per pixel, took most of a refresh of
// the pictures.
QImage weightPicture(const CNeuronet& net, std::int32_t j, double scale) {
    QImage im(kCells, kCells, QImage::Format_RGB32);
    const std::int32_t inputs = net.Layers[0].Count - 1;
    for (int gy = 0; gy < kCells; ++gy) {
        auto* line = reinterpret_cast<QRgb*>(im.scanLine(gy));
        for (int gx = 0; gx < kCells; ++gx) {
            // Weights count their inputs from 1: row 1, column 2 is input 15 + 2 + 1 = 18. A
            // network with fewer inputs than cells leaves the rest black.
            const std::int32_t k = gy * kCells + gx + 1;
            if (k > inputs) {
                line[gx] = qRgb(0, 0, 0);
                continue;
            }
            const double w = net.Matrix->GetWeight(0, k, j);
            // With a scale of 2, a weight of -0.5 gives 255 * 0.25 = 63.75, so red 64. The cap at
            // 1 matters when weightScale fell back to 1 although some weights are larger.
            const int level = static_cast<int>(std::lround(255 * std::min(1.0, std::fabs(w) / scale)));
            line[gx] = w > 0 ? qRgb(0, level, 0) : qRgb(level, 0, 0);
        }
    }
    return im;
}

QImage letterPicture(const CMusterPaar& pair) {
    QImage im(kCells, kCells, QImage::Format_RGB32);
    for (int gy = 0; gy < kCells; ++gy) {
        auto* line = reinterpret_cast<QRgb*>(im.scanLine(gy));
        for (int gx = 0; gx < kCells; ++gx) {
            // GetInput counts from 0, unlike the input numbers in weightPicture, so nothing is
            // added here.
            const std::int32_t m = gy * kCells + gx;
            const double v = m < pair.InputCount ? pair.GetInput(m) : 0;
            // The clamp keeps the level within one colour byte: qRgb keeps only the low eight
            // bits, so a larger value would wrap round to a wrong shade.
            line[gx] = qRgb(static_cast<int>(std::lround(255 * std::clamp(v, 0.0, 1.0))), 0, 0);
        }
    }
    return im;
}

// A table over data the window holds; the window says when the data changed.
class TableModel : public QAbstractTableModel {
public:
    // rows, columns and text have to be set before the model is used, as calling an empty
    // std::function throws; background and header may stay empty.
    std::function<int()> rows, columns;
    std::function<QString(int, int)> text;
    std::function<QColor(int, int)> background; // invalid: none
    std::function<QString(int, Qt::Orientation)> header;

    explicit TableModel(QObject* parent) : QAbstractTableModel(parent) {}
    // Answers with the shape last announced and not with rows(): the view must not see a new size
    // before changed() has reset it.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : shape_.first; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : shape_.second; }
    QVariant data(const QModelIndex& i, int role) const override {
        if (!i.isValid()) return {};
        if (role == Qt::DisplayRole) return text(i.row(), i.column());
        if (role == Qt::BackgroundRole && background) {
            QColor c = background(i.row(), i.column());
            if (c.isValid()) return c;
        }
        if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (role != Qt::DisplayRole || !header) return {};
        return header(section, o);
    }
    // The data changed: a new shape resets the view, the same shape repaints its cells (the
    // headers name rows and columns by their place alone).
    void changed() {
        const std::pair<int, int> shape{rows(), columns()};
        if (shape != shape_) {
            beginResetModel();
            // A reset model may change its size only between these two calls, so shape_ is set
            // here and nowhere else.
            shape_ = shape;
            endResetModel();
        } else if (shape_.first > 0 && shape_.second > 0) {
            emit dataChanged(index(0, 0), index(shape_.first - 1, shape_.second - 1));
        }
    }

    // Only these cells changed: the view repaints just them.
    void cellsChanged(const std::vector<std::pair<int, int>>& cells) {
        // For an unchanged shape only: a cell outside shape_ would give an invalid index.
        // refreshExamples checks sameShape() first.
        for (const auto& [r, c] : cells) emit dataChanged(index(r, c), index(r, c));
    }
    // Compares what the data would give now with what the view was last told.
    bool sameShape() const { return std::pair<int, int>{rows(), columns()} == shape_; }

private:
    std::pair<int, int> shape_{0, 0};
};

TileView::TileView(QWidget* parent, int zoom) : QWidget(parent), zoom_(zoom) {
    // With height for width set, the layout asks heightForWidth, as the number of rows depends on
    // how many tiles fit side by side.
    QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
    p.setHeightForWidth(true);
    setSizePolicy(p);
}

// A tile that shows what it showed is not painted again; a new count lays the view out anew.
void TileView::setTiles(std::vector<Tile> tiles) {
    if (tiles.size() != tiles_.size()) {
        tiles_ = std::move(tiles);
        updateGeometry();
        update();
        return;
    }
    // With an equal count every place stays where it was, so each tile is compared with the one in
    // its place, its picture pixel by pixel, and only its own rectangle is repainted.
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        Tile& was = tiles_[i];
        if (was.id == tiles[i].id && was.text == tiles[i].text && was.picture == tiles[i].picture) continue;
        was = std::move(tiles[i]);
        update(tileRect(i));
    }
}

namespace {
// Height in pixels of the text below a picture. tileRect and heightForWidth both build the tile's
// height from it and have to agree, or the last row would be cut off.
constexpr int kTileText = 30;
}

int TileView::columns(int width) const {
    // At zoom 3 a tile is 45 + 90 = 135 wide, so a width of 600 holds 4. There is at least one
    // column however narrow the view, because the callers divide by the result.
    const int w = kCells * zoom_ + 90;
    return std::max(1, width / w);
}

QRect TileView::tileRect(std::size_t i) const {
    // At zoom 3 a tile is 45 + 30 + 8 = 83 high; with four columns, tile 5 lies in column 1 of row
    // 1, at (135, 83).
    const int w = kCells * zoom_ + 90, h = kCells * zoom_ + kTileText + 8;
    const int n = columns(width());
    return {static_cast<int>(i % static_cast<std::size_t>(n)) * w,
            static_cast<int>(i / static_cast<std::size_t>(n)) * h, w, h};
}

int TileView::heightForWidth(int w) const {
    // Rows are rounded up: 9 tiles in 4 columns give (9 + 3) / 4 = 3 rows. No tiles give a height
    // of 0.
    const int n = columns(w), h = kCells * zoom_ + kTileText + 8;
    return static_cast<int>((tiles_.size() + static_cast<std::size_t>(n) - 1) / static_cast<std::size_t>(n)) * h;
}

// A minimum height makes the surrounding scroll area scroll instead of squeezing the tiles into
// its visible part. It depends on the width, hence the update at each resize.
void TileView::resizeEvent(QResizeEvent*) { setMinimumHeight(heightForWidth(width())); }

void TileView::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    // Inside a scroll area most tiles lie outside what is painted.
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        const QRect r = tileRect(i);
        if (!e->region().intersects(r)) continue;
        const QRect pic(r.left() + (r.width() - kCells * zoom_) / 2, r.top() + 4, kCells * zoom_, kCells * zoom_);
        p.drawImage(pic, tiles_[i].picture);
        p.drawText(QRect(r.left(), pic.bottom() + 2, r.width(), kTileText), Qt::AlignHCenter | Qt::AlignTop,
                   tiles_[i].text);
    }
}

void TileView::mousePressEvent(QMouseEvent* e) {
    for (std::size_t i = 0; i < tiles_.size(); ++i)
        if (tileRect(i).contains(e->position().toPoint())) {
            // Hands on the tile's id and not its place. The loop ends right after the call, since
            // the callback may lead to setTiles and replace the tiles being walked.
            if (onClick) onClick(tiles_[i].id);
            return;
        }
}

namespace {
// Shared by measuring and painting: with different flags the text would wrap differently from the
// height worked out for it.
constexpr int kNoteFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
} // namespace

LiveNote::LiveNote(QWidget* parent) : QWidget(parent) {
    QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
    p.setHeightForWidth(true);
    setSizePolicy(p);
    setContentsMargins(2, 2, 2, 2);
}

void LiveNote::setText(const QString& text) {
    if (text == text_) return;
    // Measured before text_ changes, as heightForWidth reads text_. The layout is redone only when
    // the height differs; counts that change within the same lines cost just a repaint.
    const int before = heightForWidth(width());
    text_ = text;
    if (heightForWidth(width()) != before) updateGeometry();
    update();
}

int LiveNote::heightForWidth(int w) const {
    const QMargins m = contentsMargins();
    const int inner = std::max(1, w - m.left() - m.right());
    // The rectangle is 1 << 20 pixels high, far more than a note needs, so only the width limits
    // the text and the result is its full wrapped height.
    return fontMetrics().boundingRect(QRect(0, 0, inner, 1 << 20), kNoteFlags, text_).height() + m.top() + m.bottom();
}

QSize LiveNote::sizeHint() const { return {400, heightForWidth(400)}; }

QSize LiveNote::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    // One line is enough as a minimum, so a long note does not keep the window from being made
    // smaller.
    return {100, fontMetrics().height() + m.top() + m.bottom()};
}

void LiveNote::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawText(contentsRect(), kNoteFlags, text_);
}

void CurveView::setPlot(qm::CurvePlot plot) {
    plot_ = std::move(plot);
    update();
}

void CurveView::paintEvent(QPaintEvent*) {
    // A copy, so that fitting the plot to the widget leaves the stored one alone. Below 200 x 150
    // the picture stops shrinking and the widget shows its upper left part.
    qm::CurvePlot plot = plot_;
    plot.width = std::max(200, width());
    plot.height = std::max(150, height());
    // The canvas is kept from paint to paint and made anew only for a new size.
    if (canvas_.width() != plot.width || canvas_.height() != plot.height)
        canvas_ = qm::Canvas(plot.width, plot.height, qm::clWhite);
    qm::drawCurvePlot(canvas_, plot);
    QPainter(this).drawImage(0, 0, std::as_const(canvas_).view());
}

} // namespace insight

using namespace insight;

namespace {
QTableView* newTable(QWidget* parent, QAbstractTableModel* model) {
    auto* t = new QTableView(parent);
    t->setModel(model);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->verticalHeader()->setDefaultSectionSize(18);
    return t;
}
QLabel* newNote(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}
// Writes at most n values, and never more than v holds. Rounded means three significant digits,
// otherwise two decimals: 0.98765 reads 0.988 or 0.99, and 1 reads 1 or 1.00.
QString valuesText(const std::vector<double>& v, std::int32_t n, bool rounded) {
    QStringList parts;
    for (std::int32_t i = 0; i < n && i < static_cast<std::int32_t>(v.size()); ++i)
        parts << (rounded ? QLocale().toString(v[static_cast<std::size_t>(i)], 'g', 3)
                          : QLocale().toString(v[static_cast<std::size_t>(i)], 'f', 2));
    return parts.join(QLatin1Char(' '));
}
} // namespace

InsightWindow::InsightWindow(TForm1& form) : QWidget(&form, Qt::Window), form_(form) {
    setObjectName(QStringLiteral("InsightWindow"));
    setWindowTitle(QStringLiteral("Insight - Quillmark"));
    resize(820, 600);
    auto* layout = new QVBoxLayout(this);
    tabs = new QTabWidget(this);
    layout->addWidget(tabs);

    // Learning curve.
    auto* curvePage = new QWidget;
    auto* cl = new QVBoxLayout(curvePage);
    curve = new CurveView(curvePage);
    curve->setMinimumSize(300, 200);
    curveCounts = new LiveNote(curvePage);
    cl->addWidget(curve, 1);
    cl->addWidget(curveCounts);
    tabs->addTab(curvePage, QStringLiteral("Learning curve"));

    // Examples: a table of pairs, or the confusion tables and the misread letters.
    auto* examples = new QWidget;
    auto* el = new QVBoxLayout(examples);
    // This and ocrExamples_ share the page; showModeWidgets shows one of them, by the network's
    // mode.
    simpleExamples_ = new QWidget(examples);
    auto* sl = new QVBoxLayout(simpleExamples_);
    sl->setContentsMargins(0, 0, 0, 0);
    pairModel_ = new TableModel(this);
    // The callbacks of the models read training_ and test_ at the time they are called, so a table
    // needs only changed() after a refresh and keeps no copy of the data.
    pairModel_->rows = [this] { return static_cast<int>(training_.outputs.size()); };
    pairModel_->columns = [] { return 4; };
    pairModel_->header = [](int s, Qt::Orientation o) {
        static const char* names[] = {"Inputs", "Targets", "Outputs", "Right"};
        return o == Qt::Horizontal ? QString::fromLatin1(names[s]) : QString::number(s);
    };
    pairModel_->text = [this](int r, int c) -> QString {
        // The view may paint between a change of the network and the next refresh, so the row is
        // checked against the set the form holds now.
        if (!form_.CurrentNet || !form_.CurrentNet->Patterns || r >= form_.CurrentNet->Patterns->Count) return {};
        const CMusterPaar& pair = form_.CurrentNet->Patterns->GetPair(r);
        const auto row = static_cast<std::size_t>(r);
        switch (c) {
        case 0:
            return valuesText(pair.Inputs, pair.InputCount, true);
        case 1:
            return valuesText(pair.Targets, pair.TargetCount, true);
        case 2:
            return valuesText(training_.outputs[row], static_cast<std::int32_t>(training_.outputs[row].size()), false);
        default:
            return training_.pairRight[row] ? QStringLiteral("right") : QStringLiteral("wrong");
        }
    };
    pairModel_->background = [this](int r, int c) {
        if (c != 3) return QColor();
        return training_.pairRight[static_cast<std::size_t>(r)] ? QColor(210, 240, 210) : QColor(250, 210, 210);
    };
    pairTable = newTable(simpleExamples_, pairModel_);
    pairTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    connect(pairTable, &QTableView::clicked, this,
            [this](const QModelIndex& i) { form_.guard([&] { form_.choosePair(i.row()); }); });
    auto* pairNote = newNote(simpleExamples_);
    pairNote->setText(QStringLiteral("A click chooses the pair and puts its inputs on the network view."));
    sl->addWidget(pairNote);
    sl->addWidget(pairTable, 1);
    el->addWidget(simpleExamples_);

    ocrExamples_ = new QWidget(examples);
    auto* ol = new QVBoxLayout(ocrExamples_);
    ol->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, ocrExamples_);
    for (int t = 0; t < 2; ++t) {
        auto* box = new QWidget(split);
        auto* bl = new QVBoxLayout(box);
        bl->setContentsMargins(0, 0, 0, 0);
        auto* title = new QLabel(t == 0 ? QStringLiteral("Training set: letter (row) read as (column)")
                                        : QStringLiteral("Test set: letter (row) read as (column)"),
                                 box);
        auto* model = confusionModel_[t] = new TableModel(this);
        // A pointer to the member itself: refresh assigns new contents to training_ and test_ in
        // place, so the pointer captured below stays valid as long as the window.
        const SetView* view = t == 0 ? &training_ : &test_;
        // Without a test set its table has no rows or columns at all, and refreshExamples notices
        // the change of shape.
        model->rows = [this, t] { return t == 0 || hasTest_ ? 26 : 0; };
        model->columns = model->rows;
        model->header = [](int s, Qt::Orientation) { return letterName(s); };
        model->text = [view](int r, int c) {
            const std::int32_t n = view->confusion[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            return n ? QString::number(n) : QString();
        };
        model->background = [this, view, t](int r, int c) {
            const std::int32_t n = view->confusion[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            if (n == 0) return QColor();
            // More hits give a stronger colour: with a largest count of 10, a count of 5 gives 200
            // - 80 = 120 and 10 gives 40. refreshExamples keeps the divisor at 1 or more.
            const int fade = 200 - 160 * n / confusionMost_[t];
            return r == c ? QColor(fade, 235, fade) : QColor(250, fade, fade);
        };
        auto* table = confusionTable[t] = newTable(box, model);
        table->setSelectionMode(QAbstractItemView::NoSelection);
        table->horizontalHeader()->setDefaultSectionSize(22);
        table->horizontalHeader()->setMinimumSectionSize(16);
        table->verticalHeader()->setDefaultSectionSize(16);
        bl->addWidget(title);
        bl->addWidget(table, 1);
    }
    ol->addWidget(split, 3);
    ol->addWidget(
        new QLabel(QStringLiteral("Misread letters of the training set (a click shows the letter):"), ocrExamples_));
    auto* scroll = new QScrollArea(ocrExamples_);
    scroll->setWidgetResizable(true);
    misread = new TileView(scroll, 3);
    // p is the tile's id, which refreshMisread sets to the pair number.
    misread->onClick = [this](std::int32_t p) {
        form_.guard([&] { form_.runsNested([&] { form_.LetNr->setValue(p); }); });
    };
    scroll->setWidget(misread);
    ol->addWidget(scroll, 2);
    el->addWidget(ocrExamples_);
    tabs->addTab(examples, QStringLiteral("Examples"));

    // Inside: the hidden neurons.
    auto* inside = new QWidget;
    auto* il = new QVBoxLayout(inside);
    insideNote = new LiveNote(inside);
    il->addWidget(insideNote);
    auto* hscroll = new QScrollArea(inside);
    hscroll->setWidgetResizable(true);
    hiddenPictures = new TileView(hscroll, 4);
    hscroll->setWidget(hiddenPictures);
    il->addWidget(hscroll, 1);
    hiddenModel_ = new TableModel(this);
    // As many rows as the largest hidden layer has neurons; layers of 3 and 5 give 5 rows, and the
    // shorter column ends in empty cells.
    hiddenModel_->rows = [this] {
        int n = 0;
        for (const auto& h : training_.hidden) n = std::max(n, static_cast<int>(h.size()));
        return n;
    };
    hiddenModel_->columns = [this] { return static_cast<int>(training_.hidden.size()); };
    hiddenModel_->header = [](int s, Qt::Orientation o) {
        // Column 0 is the first hidden layer, called layer 2 because the inputs are layer 1.
        return o == Qt::Horizontal ? QStringLiteral("Layer %1").arg(s + 2) : QStringLiteral("Neuron %1").arg(s + 1);
    };
    hiddenModel_->text = [this](int r, int c) {
        const auto& h = training_.hidden[static_cast<std::size_t>(c)];
        return static_cast<std::size_t>(r) < h.size() ? QLocale().toString(h[static_cast<std::size_t>(r)], 'f', 3)
                                                      : QString();
    };
    hiddenTable = newTable(inside, hiddenModel_);
    hiddenTable->setSelectionMode(QAbstractItemView::NoSelection);
    il->addWidget(hiddenTable, 1);
    tabs->addTab(inside, QStringLiteral("Inside"));

    // Why not.
    auto* why = new QScrollArea;
    why->setWidgetResizable(true);
    whyNot = new LiveNote(why);
    whyNot->setContentsMargins(8, 8, 8, 8);
    why->setWidget(whyNot);
    tabs->addTab(why, QStringLiteral("Why not"));

    // Connected last: adding the first tab already emits currentChanged, which would run refresh
    // on a half-built window.
    connect(tabs, &QTabWidget::currentChanged, this, [this] { refresh(); });
}

InsightWindow::~InsightWindow() = default;

// Such a tab comes after the four built in the constructor, so refresh draws nothing on it.
void InsightWindow::addSection(QWidget* section, const QString& title) { tabs->addTab(section, title); }

namespace {
// A run's share of its time left to following it is 1 / (1 + kQuietShare).
constexpr int kQuietShare = 19;
} // namespace

// A call inside the quiet span is dropped and not held; the next call after quietUntil_ asks
// again.
void InsightWindow::runProgress() {
    // A minimized window shows nothing: it catches up when shown again.
    if (isVisible() && !isMinimized() && FrameClock::Clock::now() >= quietUntil_) frames_.request();
}

bool InsightWindow::event(QEvent* e) {
    if (e->type() == QEvent::WindowStateChange) {
        // The event is passed on first, and the refresh then makes up for what was skipped while
        // the window was minimized.
        const bool handled = QWidget::event(e);
        if (!isMinimized()) refresh();
        return handled;
    }
    if (e->type() != QEvent::UpdateRequest) return QWidget::event(e);
    // The paint of a refresh counts with it: on a large table it is most of the cost.
    const auto start = FrameClock::Clock::now();
    const bool handled = QWidget::event(e);
    const auto end = FrameClock::Clock::now();
    // With 10 ms for the refresh and 5 ms for the paint, the window keeps quiet for 19 * 15 = 285
    // ms, so it takes 15 of every 300 ms. Taking the later time keeps a cheap repaint from
    // shortening a span already set.
    quietUntil_ = std::max(quietUntil_, end + kQuietShare * (refreshCost_ + (end - start)));
    return handled;
}

void InsightWindow::showModeWidgets(bool ocr) {
    simpleExamples_->setVisible(!ocr);
    ocrExamples_->setVisible(ocr);
    // The tile view's parent is the scroll area's viewport and the parent of that is the scroll
    // area, which has to be hidden as a whole to free its space.
    hiddenPictures->parentWidget()->parentWidget()->setVisible(ocr);
    hiddenTable->setVisible(!ocr);
}

// Both sets are measured whichever tab is on show, because the curve history gets its points here
// and the tabs draw from the same two results.
void InsightWindow::refresh() {
    const auto start = FrameClock::Clock::now();
    struct Cost {
        InsightWindow& w;
        FrameClock::Clock::time_point start;
        // A destructor, so the cost is noted on every way out, an exception included. The span
        // starts at the end of the work, and event() lengthens it once the paint is done.
        ~Cost() {
            const auto end = FrameClock::Clock::now();
            w.refreshCost_ = end - start;
            w.quietUntil_ = end + kQuietShare * w.refreshCost_;
        }
    } cost{*this, start};
    ++refreshes_;
    CNeuronet* net = form_.CurrentNet.get();
    // Cleared first, so that without a usable network the tabs find empty results and not those of
    // the last one.
    training_ = {};
    test_ = {};
    hasTest_ = false;
    // What measuring needs: weights, and at least one layer after the inputs.
    if (net && net->Matrix && net->LayerCount >= 2) {
        const bool ocr = net->Mode == 'O';
        const std::int32_t shown = ocr ? form_.LetNr->value() : form_.PatNr->value();
        try {
            if (net->Patterns) training_ = measureSet(*net, *net->Patterns, shown);
            if (form_.testSet_.patterns) {
                // The pair number -1 matches no pair, so no hidden outputs are copied: the Inside
                // tab shows the training set only.
                test_ = measureSet(*net, *form_.testSet_.patterns, -1);
                hasTest_ = true;
            }
        } catch (const std::exception&) {
            training_ = {}; // a set that does not fit the network: nothing to show of it
            test_ = {};
            hasTest_ = false;
        }
        showModeWidgets(ocr);
        // The counts as points of the learning curve, at the step they were made.
        qm::CurveHistory& h = form_.Curve;
        // Kept as a share from 0 to 1: 45 of 50 is stored as 0.9. An empty set adds no point,
        // which also avoids dividing by zero.
        if (training_.count > 0) h.right.add(h.steps, static_cast<double>(training_.right) / training_.count);
        if (hasTest_ && test_.count > 0) {
            h.testError.add(h.steps, test_.error);
            h.testRight.add(h.steps, static_cast<double>(test_.right) / test_.count);
        }
    }
    // Only the tab on show is drawn anew; the others catch up when chosen.
    switch (tabs->currentIndex()) {
    // The case numbers are the order in which the constructor adds its tabs; moving a tab there
    // means renumbering here.
    case 0:
        refreshCurve();
        break;
    case 1:
        refreshExamples();
        break;
    case 2:
        refreshInside();
        break;
    case 3:
        refreshWhyNot();
        break;
    default:
        break;
    }
}

void InsightWindow::refreshCurve() {
    const qm::CurveHistory& h = form_.Curve;
    qm::CurvePlot plot;
    plot.error = h.error.points();
    plot.testError = h.testError.points();
    // The history holds shares and the plot wants percent, to go with plot.of = 100 below: 0.9
    // becomes 90.
    for (const auto& [step, r] : h.right.points()) plot.right.emplace_back(step, 100 * r);
    for (const auto& [step, r] : h.testRight.points()) plot.testRight.emplace_back(step, 100 * r);
    for (const auto& s : h.runStarts.points()) plot.runStarts.push_back(s.first);
    plot.of = 100;
    // Read from the form's field at each refresh, so an edit shows at once in the next plot; text
    // that is not a number counts as 0.01.
    plot.target = qm::parseReal(form_.sollerror->text()).value_or(0.01);
    plot.title = QStringLiteral("error (black; test set blue), % right (green; test set light green); target (red)");
    plot.rightLabel = QStringLiteral("% right");
    plot.lineWidth = 1; // wide pens take the painter per segment: far too slow for a live view
    curve->setPlot(std::move(plot));
    QString text;
    const CNeuronet* net = form_.CurrentNet.get();
    if (!net) {
        text = QStringLiteral("There is no network yet.");
    } else {
        const QString unit = net->Mode == 'O' ? QStringLiteral("letters") : QStringLiteral("pairs");
        // Two errors stand side by side: the one the network carries in Error, and the one
        // measureSet has just worked out.
        text = QStringLiteral("%1 steps since the network was made or loaded. Training set: %2 of %3 %4 right, "
                              "error %5 (%6 without noise).")
                   .arg(QLocale().toString(static_cast<qint64>(h.steps)), QLocale().toString(training_.right),
                        QLocale().toString(training_.count), unit, qm::formatFixed7(net->Error),
                        qm::formatFixed7(training_.error));
        if (hasTest_)
            text += QStringLiteral(" Test set: %1 of %2 right, error %3 (without noise).")
                        .arg(QLocale().toString(test_.right), QLocale().toString(test_.count),
                             qm::formatFixed7(test_.error));
    }
    curveCounts->setText(text);
}

void InsightWindow::refreshExamples() {
    const CNeuronet* net = form_.CurrentNet.get();
    if (!net) return;
    if (net->Mode != 'O') {
        pairModel_->changed();
        return;
    }
    for (int t = 0; t < 2; ++t) {
        const SetView& v = t == 0 ? training_ : test_;
        const bool shown = t == 0 || hasTest_;
        // Nothing to repaint when the table was already shown, or already absent, with the same
        // counts.
        if (shown == confusionShown_[t] && v.confusion == shownConfusion_[t]) continue;
        // Starts at 1 so that a table of zeros still leaves the background callback a divisor.
        std::int32_t most = 1;
        std::vector<std::pair<int, int>> cells;
        for (int r = 0; r < 26; ++r)
            for (int c = 0; c < 26; ++c) {
                const auto n = v.confusion[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
                most = std::max(most, n);
                if (n != shownConfusion_[t][static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])
                    cells.emplace_back(r, c);
            }
        // Each shade depends on the largest count, so a new maximum recolours every filled cell:
        // when it goes from 10 to 20, a count of 5 fades from 120 to 160. Only with the same
        // maximum and shape is it enough to repaint the cells whose count changed.
        const bool whole = shown != confusionShown_[t] || most != confusionMost_[t] || !confusionModel_[t]->sameShape();
        confusionShown_[t] = shown;
        shownConfusion_[t] = v.confusion;
        // Stored before the model is told, because the background callback reads it as soon as the
        // view asks for colours.
        confusionMost_[t] = most;
        if (whole)
            confusionModel_[t]->changed();
        else
            confusionModel_[t]->cellsChanged(cells);
    }
    refreshMisread();
}

void InsightWindow::refreshMisread() {
    const CNeuronet* net = form_.CurrentNet.get();
    std::vector<MisreadKey> keys;
    // measureSet fills read for letter networks alone. There are entries only if refresh has just
    // measured the training set, so the network and its Patterns exist wherever a key is followed
    // below.
    for (std::size_t p = 0; p < training_.read.size(); ++p) {
        if (training_.pairRight[p]) continue;
        const std::vector<double>& o = training_.outputs[p];
        const std::vector<std::int32_t> top = LargestFirst(o, 2);
        auto at = [&](std::size_t k) { return k < top.size() ? top[k] : -1; };
        auto hundredths = [&](std::size_t k) {
            return k < top.size() ? std::lround(100 * o[static_cast<std::size_t>(top[k])]) : 0L;
        };
        // A key holds what the tile's text is made from, with the two largest outputs in
        // hundredths: an output drifting from 0.871 to 0.873 stays at 87, and the text need not be
        // built again. With fewer than two outputs, -1 marks the place left over.
        keys.push_back({static_cast<std::int32_t>(p), training_.target[p], training_.read[p], at(0), at(1),
                        hundredths(0), hundredths(1)});
    }
    // The letters' pixels change only with an edit, which the keys do not see; their pictures
    // are cheap to make and compared by the view, which paints only the tiles that changed.
    const std::vector<TileView::Tile>& shown = misread->tiles();
    std::vector<TileView::Tile> tiles;
    tiles.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const MisreadKey& k = keys[i];
        QImage picture = letterPicture(net->Patterns->GetPair(k.pair));
        // Keys and tiles match by place, so the old text is reused only when the same key stood at
        // the same index. The text is copied, since shown refers to the view's own tiles, which
        // setTiles replaces below.
        if (i < misreadKeys_.size() && misreadKeys_[i] == k && i < shown.size()) {
            tiles.push_back({std::move(picture), shown[i].text, k.pair});
            continue;
        }
        const std::vector<double>& o = training_.outputs[static_cast<std::size_t>(k.pair)];
        QString text =
            QStringLiteral("%1: is %2, read as %3\n").arg(k.pair).arg(letterName(k.target), letterName(k.read));
        // Gives a second line such as "G 0.61, C 0.48"; the comma comes only before the second
        // letter.
        for (std::int32_t j : {k.first, k.second}) {
            if (j < 0) continue;
            if (j != k.first) text += QStringLiteral(", ");
            text += letterName(j) + QLatin1Char(' ') + share(o[static_cast<std::size_t>(j)]);
        }
        tiles.push_back({std::move(picture), std::move(text), k.pair});
    }
    // Replaced only now, as the loop compares with the keys of the last refresh.
    misreadKeys_ = std::move(keys);
    misread->setTiles(std::move(tiles));
}

void InsightWindow::refreshInside() {
    CNeuronet* net = form_.CurrentNet.get();
    if (!net) {
        insideNote->setText(QStringLiteral("There is no network yet."));
        return;
    }
    // Fewer than three layers means inputs and outputs only. The pictures and the table are
    // emptied as well, or those of an earlier network would stay on show.
    if (net->LayerCount < 3) {
        insideNote->setText(QStringLiteral("This network has no hidden layer: its inputs reach the outputs directly."));
        hiddenPictures->setTiles({});
        hiddenModel_->changed();
        return;
    }
    const bool ocr = net->Mode == 'O';
    if (!ocr) {
        insideNote->setText(training_.shown >= 0
                                ? QStringLiteral("Every hidden neuron's output for pair %1 (chosen with the pair "
                                                 "number or a click in Examples).")
                                      .arg(training_.shown)
                                : QStringLiteral("No pair to show: the network has no pattern set."));
        hiddenModel_->changed();
        return;
    }
    const double scale = weightScale(*net);
    std::vector<TileView::Tile> tiles;
    const CNeuronlayer& hidden = net->Layers[1];
    for (std::int32_t j = 1; j < hidden.Count; ++j) {
        QString text = QStringLiteral("neuron %1").arg(j);
        // The outputs are missing when the chosen letter is not in the training set; the pictures
        // need only the weights and are drawn all the same.
        if (!training_.hidden.empty() && static_cast<std::size_t>(j - 1) < training_.hidden[0].size())
            text += QStringLiteral("\noutput %1").arg(share(training_.hidden[0][static_cast<std::size_t>(j - 1)]));
        tiles.push_back({weightPicture(*net, j, scale), text, j});
    }
    hiddenPictures->setTiles(std::move(tiles));
    QString note = QStringLiteral("Each picture is one neuron of the first hidden layer: the weight from each cell "
                                  "of the 15 x 15 grid, green where ink there raises its output, red where it "
                                  "lowers it; full colour is a weight of %1 either way.")
                       .arg(QLocale().toString(scale, 'g', 3));
    if (training_.shown >= 0)
        note += QStringLiteral(" Outputs for letter %1 of the learning group.").arg(training_.shown);
    insideNote->setText(note);
}

void InsightWindow::refreshWhyNot() {
    CNeuronet* net = form_.CurrentNet.get();
    if (!net || !net->Patterns || training_.count == 0) {
        whyNot->setText(QStringLiteral("There is nothing to measure yet: the network needs a training set."));
        return;
    }
    const bool ocr = net->Mode == 'O';
    QString text = QStringLiteral("Saturated neurons: those whose slope o(1 - o) is below 0.01 on most of "
                                  "the set learn hardly at all (their weights change with the slope).\n");
    for (std::size_t i = 0; i < training_.flat.size(); ++i) {
        const auto& flat = training_.flat[i];
        std::int32_t n = 0;
        // Adds one for a neuron that is flat on more than half of the pairs: of 50 pairs, 26 count
        // (52 > 50) but 25 do not.
        for (std::int32_t f : flat) n += 2 * f > training_.count;
        const bool last = i + 1 == training_.flat.size();
        // The percentage is rounded down, so 2 of 3 gives 66, and a layer without neurons gives 0
        // instead of a division by zero. flat[0] belongs to the second layer, hence i + 2.
        text += QStringLiteral("%1: %2 of %3 neurons (%4 %)\n")
                    .arg(last ? QStringLiteral("Output layer") : QStringLiteral("Layer %1").arg(i + 2))
                    .arg(n)
                    .arg(flat.size())
                    .arg(flat.empty() ? 0 : 100 * n / static_cast<int>(flat.size()));
    }
    text += QStringLiteral("\nOutputs stuck at the wrong end:\n");
    int stuck = 0, shownStuck = 0;
    for (std::size_t p = 0; p < training_.outputs.size(); ++p) {
        const CMusterPaar& pair = net->Patterns->GetPair(static_cast<std::int32_t>(p));
        for (std::size_t j = 0; j < training_.outputs[p].size(); ++j) {
            const double o = training_.outputs[p][j], t = pair.GetTarget(static_cast<std::int32_t>(j));
            // An output of 0.02 for a target of 1 is 0.98 off, yet its error term is only 0.98 *
            // 0.02 * 0.98, about 0.019. The negated test passes over NaN.
            if (!(std::fabs(t - o) > 0.9)) continue;
            ++stuck;
            // Twelve outputs are written out, but the loop goes on for the sake of the total: 15
            // stuck ones give twelve lines and "and 3 more".
            if (++shownStuck > 12) continue;
            const QString what = ocr ? QStringLiteral("output %1 (%2) is %3 for letter %4, target %5")
                                           .arg(j + 1)
                                           .arg(letterName(static_cast<std::int32_t>(j)))
                                           .arg(share(o))
                                           .arg(p)
                                           .arg(QLocale().toString(t))
                                     : QStringLiteral("output %1 is %2 for pair %3, target %4")
                                           .arg(j + 1)
                                           .arg(share(o))
                                           .arg(p)
                                           .arg(QLocale().toString(t));
            text += what + QStringLiteral(": the error measure hardly sees it\n");
        }
    }
    if (stuck == 0)
        text += QStringLiteral("none.\n");
    else if (stuck > 12)
        text += QStringLiteral("and %1 more.\n").arg(stuck - 12);
    if (stuck > 0)
        text += QStringLiteral("\nSuch an output's error term (t - o) o (1 - o) is tiny although it is wrong, so "
                               "the total error can reach its target with pairs still wrong. New weights (R) or a "
                               "smaller learning rate usually help.");
    whyNot->setText(text);
}
