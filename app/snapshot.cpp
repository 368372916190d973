/*
 * Turns the whole window state into one flat list of doubles and back. take writes the generator,
 * network, test set, curves, status lines, replay log and controls through a Writer; restore reads
 * them with a Reader in the same order. The records carry no names, so a value is known only by
 * its place, and each put function has to match its read function record for record. restore
 * builds everything in local variables first and changes the form only after the last record has
 * been checked.
 */
#include "snapshot.h"

#include "axolon.h"
#include "insight.h"

#include "engine/netfile.h"
#include "platform/errors.h"
#include "platform/random.h"

#include <QRadioButton>

#include <cmath>
#include <cstring>
#include <optional>

namespace snapshot {

namespace {

// The version of this layout of records; a state of another one is refused.
constexpr double kVersion = 1;

// The numeric values are stored in the records and compared on restoring, so reordering or
// inserting a kind changes the layout and needs a new kVersion.
enum class Kind { Plain, Image, Spin, Grid, Radio, Edit, Label, Button };

// Every control a state covers, in the window description's order, then the status line.
std::vector<QWidget*> controls(const TForm1& form) {
    // take and restore both walk this list, so its order decides which records belong to which
    // control.
    std::vector<QWidget*> out;
    for (const ControlRow& row : windowLayout()) out.push_back(form.findChild<QWidget*>(QString::fromLatin1(row.name)));
    for (QWidget* w : {static_cast<QWidget*>(form.StatusLine), static_cast<QWidget*>(form.TestSetButton),
                       static_cast<QWidget*>(form.InsightButton)})
        out.push_back(w);
    return out;
}

std::vector<const qm::ThinnedSeries*> curves(const qm::CurveHistory& c) {
    // The series array in restore lists the same five in the same order; the two must change
    // together.
    return {&c.error, &c.right, &c.testError, &c.testRight, &c.runStarts};
}

Kind kindOf(QWidget* w) {
    // The first match wins, so a class derived from one tested further down has to come before it.
    // A widget that matches none is Plain: only its flags and geometry are kept.
    if (dynamic_cast<QmImage*>(w)) return Kind::Image;
    if (dynamic_cast<QmSpinEdit*>(w)) return Kind::Spin;
    if (dynamic_cast<QmStringGrid*>(w)) return Kind::Grid;
    if (dynamic_cast<QmRadioGroup*>(w)) return Kind::Radio;
    if (dynamic_cast<QLineEdit*>(w)) return Kind::Edit;
    if (dynamic_cast<QLabel*>(w)) return Kind::Label;
    if (dynamic_cast<QPushButton*>(w)) return Kind::Button;
    return Kind::Plain;
}

// Appends to the caller's vector and stores each value as a double, which is exact for whole
// numbers up to 2^53.
class Writer {
public:
    explicit Writer(Records& r) : r_(r) {}
    void num(double v) { r_.push_back(v); }
    void whole(std::int64_t v) { r_.push_back(static_cast<double>(v)); }
    void flag(bool b) { r_.push_back(b ? 1 : 0); }
    // 64 bits do not fit a double's mantissa: two halves.
    void bits(std::uint64_t v) {
        // 0x100000005 becomes the records 1 and 5.
        whole(static_cast<std::int64_t>(v >> 32));
        whole(static_cast<std::int64_t>(v & 0xffffffffu));
    }
    void text(const QString& t) {
        whole(t.size());
        for (QChar c : t) whole(c.unicode());
    }

private:
    Records& r_;
};

// Every value passes through num, which checks the length left, so a short state raises an error
// instead of being read past its end. The ranges given to whole are rules of the format and are
// tested before a value is used as a size or an index.
class Reader {
public:
    explicit Reader(std::span<const double> r) : r_(r) {}
    double num() {
        need(1);
        return r_[pos_++];
    }
    // A whole number in [lo, hi].
    std::int64_t whole(std::int64_t lo, std::int64_t hi) {
        const double v = num();
        // The negated test also catches NaN, and the floor comparison refuses 2.5. Both come
        // before the cast, which is undefined for a double outside the integer's range.
        if (!(v >= static_cast<double>(lo) && v <= static_cast<double>(hi)) || v != std::floor(v))
            fail("a count or code is out of its range");
        return static_cast<std::int64_t>(v);
    }
    std::int32_t int32() { return static_cast<std::int32_t>(whole(INT32_MIN, INT32_MAX)); }
    bool flag() { return whole(0, 1) == 1; }
    std::uint64_t bits() {
        const auto hi = static_cast<std::uint64_t>(whole(0, 0xffffffffLL));
        return hi << 32 | static_cast<std::uint64_t>(whole(0, 0xffffffffLL));
    }
    QString text() {
        // The limit here and the need below keep a wrong length from reserving a huge text.
        const auto n = whole(0, 1 << 20);
        need(static_cast<std::size_t>(n));
        QString t;
        t.reserve(static_cast<qsizetype>(n));
        for (std::int64_t i = 0; i < n; ++i) t.append(QChar(static_cast<char16_t>(whole(0, 0xffff))));
        return t;
    }
    void need(std::size_t n) const {
        // pos_ never passes the size, so the subtraction cannot wrap.
        if (r_.size() - pos_ < n) fail("it ends early");
    }
    bool atEnd() const { return pos_ == r_.size(); }
    [[noreturn]] static void fail(const std::string& why) {
        throw qm::IoError("saved state", why, "The saved state does not fit this window: " + why + ".");
    }

private:
    std::span<const double> r_;
    std::size_t pos_ = 0;
};

void putPicture(Writer& w, const QmImage& im) {
    const qm::ImageModel& m = im.model();
    w.whole(m.clientWidth());
    w.whole(m.clientHeight());
    const qm::Canvas* c = m.picture();
    w.flag(c != nullptr);
    // Without a canvas the control's records end with the flag, and readPicture stops at the same
    // place.
    if (!c) return;
    w.whole(c->width());
    w.whole(c->height());
    w.whole(c->penColor());
    w.whole(c->brushColor());
    w.whole(c->penWidth());
    w.whole(c->fontHeight());
    w.whole(c->penX());
    w.whole(c->penY());
    const QImage view = c->view();
    // One record per pixel, row by row: a picture of 100 by 50 adds 5000.
    for (int y = 0; y < c->height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(view.constScanLine(y));
        for (int x = 0; x < c->width(); ++x) w.whole(line[x]);
    }
}

void putPatterns(Writer& w, const CMusterSatz* p) {
    w.flag(p != nullptr);
    if (!p) return;
    // The sizes are stored once, as the pairs of a set share them: four pairs of 2 inputs and 1
    // target take the flag, 3 counts and 4 * 3 values, 16 records.
    w.whole(p->Count);
    w.whole(p->InputCount);
    w.whole(p->TargetCount);
    for (std::int32_t i = 0; i < p->Count; ++i) {
        const CMusterPaar& pair = p->GetPair(i);
        for (double v : pair.Inputs) w.num(v);
        for (double v : pair.Targets) w.num(v);
    }
}

void putLetters(Writer& w, const CLetterSet* s) {
    w.flag(s != nullptr);
    if (!s) return;
    w.whole(s->Count);
    for (std::int32_t i = 0; i < s->Count; ++i) {
        const CLetter& l = s->GetLetter(i);
        w.whole(l.Character);
        for (double v : l.Pixels) w.num(v);
    }
}

void putSeries(Writer& w, const qm::ThinnedSeries& series) {
    const qm::ThinnedSeries::State s = series.state();
    w.whole(static_cast<std::int64_t>(s.points.size()));
    // A point takes three records, two for the step and one for the value; readSeries counts on
    // that.
    for (const auto& [step, value] : s.points) {
        w.bits(static_cast<std::uint64_t>(step));
        w.num(value);
    }
    w.bits(s.added);
    w.bits(s.stride);
    w.flag(s.lastKept);
}

// take makes sure that the network has a matrix before calling, since it is dereferenced here.
void putNet(Writer& w, const CNeuronet& net) {
    w.whole(net.Mode);
    w.whole(net.LayerCount);
    for (const CNeuronlayer& l : net.Layers) w.whole(l.Count);
    const Cwmatrix& m = *net.Matrix;
    w.whole(m.Size);
    for (std::int32_t i = 0; i + 1 < net.LayerCount; ++i) {
        // Only the entries between neighbouring layers are kept, not the whole Size by Size slice.
        // Weight, change and last change go out side by side, three records per entry.
        const std::int32_t rows = net.Layers[static_cast<std::size_t>(i)].Count;
        const std::int32_t cols = net.Layers[static_cast<std::size_t>(i) + 1].Count;
        for (std::int32_t j = 0; j < rows; ++j)
            for (std::int32_t k = 0; k < cols; ++k) {
                w.num(m.GetWeight(i, j, k));
                w.num(m.GetChange(i, j, k));
                w.num(m.GetLastChange(i, j, k));
            }
    }
    for (const CNeuronlayer& l : net.Layers)
        for (const CNeuron& n : l.Neurons) {
            w.num(n.Output);
            w.num(n.NetInput);
            w.num(n.Delta);
        }
    w.num(net.Eta);
    w.num(net.Momentum);
    w.num(net.Error);
    w.whole(net.HistoryPos);
    w.num(net.HistoryMax);
    for (double h : net.History) w.num(h);
    w.flag(net.Stopped);
    putPatterns(w, net.Patterns.get());
    putLetters(w, net.LetterSet.get());
}

// Keeps the generator where it stands while a network is built from a state: a new matrix
// reseeds it from the clock.
class KeepGenerator {
public:
    KeepGenerator() : at_(qm::randomPosition()) {}
    // Runs on a raised error as well, so a state refused halfway does not move the generator.
    ~KeepGenerator() { qm::randomSeed(at_.state); }
    KeepGenerator(const KeepGenerator&) = delete;
    KeepGenerator& operator=(const KeepGenerator&) = delete;

private:
    qm::RandomPosition at_;
};

std::unique_ptr<CMusterSatz> readPatterns(Reader& r) {
    if (!r.flag()) return nullptr;
    const auto count = static_cast<std::int32_t>(r.whole(0, CMusterSatz::Capacity));
    // Declarators in one statement are evaluated from left to right, so the inputs are read before
    // the targets. As arguments of one function call the two reads would have no fixed order.
    const std::int32_t in = r.int32(), out = r.int32();
    // Tested before the casts below, which would turn a negative number into a huge size.
    if (in < 0 || out < 0) Reader::fail("a pattern pair has a negative size");
    // Asked before the set is allocated, so a wrong count raises an error rather than claiming
    // memory for records that are not there.
    r.need(static_cast<std::size_t>(count) * (static_cast<std::size_t>(in) + static_cast<std::size_t>(out)));
    auto set = std::make_unique<CMusterSatz>(count, in, out);
    for (std::int32_t i = 0; i < count; ++i) {
        CMusterPaar& pair = set->GetPair(i);
        for (double& v : pair.Inputs) v = r.num();
        for (double& v : pair.Targets) v = r.num();
    }
    return set;
}

std::unique_ptr<CLetterSet> readLetters(Reader& r) {
    if (!r.flag()) return nullptr;
    const auto count = static_cast<std::int32_t>(r.whole(0, CLetterSet::Capacity));
    r.need(static_cast<std::size_t>(count) * CLetterSet::RecordsPerLetter);
    auto set = std::make_unique<CLetterSet>(count);
    for (std::int32_t i = 0; i < count; ++i) {
        CLetter& l = set->GetLetter(i);
        l.Character = static_cast<std::uint8_t>(r.whole(0, 255));
        for (double& v : l.Pixels) v = r.num();
    }
    return set;
}

qm::ThinnedSeries::State readSeries(Reader& r, std::size_t limit) {
    qm::ThinnedSeries::State s;
    const auto n = static_cast<std::size_t>(r.whole(0, static_cast<std::int64_t>(limit) + 1));
    r.need(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        // The step is read into a variable first, because the order in which the arguments of one
        // call are evaluated is not fixed.
        const auto step = static_cast<std::int64_t>(r.bits());
        s.points.emplace_back(step, r.num());
    }
    s.added = r.bits();
    s.stride = r.bits();
    if (s.stride == 0) Reader::fail("a curve is damaged");
    s.lastKept = r.flag();
    return s;
}

std::unique_ptr<CNeuronet> readNet(Reader& r, const CNeuronet* replacing) {
    const char mode = static_cast<char>(r.whole(0, 255));
    if (mode != 'P' && mode != 'O') Reader::fail("the mode is unknown");
    const auto layers = static_cast<std::int32_t>(r.whole(1, 1000));
    std::vector<std::int32_t> counts(static_cast<std::size_t>(layers)), sizes;
    for (std::int32_t& c : counts) {
        c = static_cast<std::int32_t>(r.whole(1, INT32_MAX));
        // makeNetwork takes sizes one below the stored counts, the same reduction sizesOf makes
        // for the replay log.
        sizes.push_back(c - 1);
    }
    const std::int32_t size = r.int32();
    std::size_t entries = 0, neurons = 0;
    // Counts of 3, 4 and 2 give 9 neurons and 3 * 4 + 4 * 2 = 20 entries, so at least 3 * 20 + 3 *
    // 9 = 87 records have to follow.
    for (std::size_t i = 0; i < counts.size(); ++i) {
        neurons += static_cast<std::size_t>(counts[i]);
        if (i + 1 < counts.size())
            entries += static_cast<std::size_t>(counts[i]) * static_cast<std::size_t>(counts[i + 1]);
    }
    // Checked before the network is built, so a damaged count allocates nothing.
    r.need(3 * entries + 3 * neurons);
    // Has to stand before makeNetwork, so that it notes the position from before the reseeding.
    KeepGenerator keep;
    std::unique_ptr<CNeuronet> net = makeNetwork(sizes, mode, replacing);
    Cwmatrix& m = *net->Matrix;
    // The matrix gets its size when the network is built; a stored size that differs means that
    // the records do not fit this network.
    if (m.Size != size) Reader::fail("the matrix has another size");
    for (std::int32_t i = 0; i + 1 < layers; ++i)
        for (std::int32_t j = 0; j < counts[static_cast<std::size_t>(i)]; ++j)
            for (std::int32_t k = 0; k < counts[static_cast<std::size_t>(i) + 1]; ++k) {
                m.SetWeight(i, j, k, r.num());
                m.SetChange(i, j, k, r.num());
                m.SetLastChange(i, j, k, r.num());
            }
    for (CNeuronlayer& l : net->Layers)
        for (CNeuron& n : l.Neurons) {
            n.Output = r.num();
            n.NetInput = r.num();
            n.Delta = r.num();
        }
    net->Eta = r.num();
    net->Momentum = r.num();
    net->Error = r.num();
    net->HistoryPos = static_cast<std::int32_t>(r.whole(0, 15));
    net->HistoryMax = r.num();
    for (double& h : net->History) h = r.num();
    net->Stopped = r.flag();
    net->Patterns = readPatterns(r);
    net->LetterSet = readLetters(r);
    return net;
}

// One control's state, read whole before any control changes.
struct ControlState {
    bool enabled = true, hidden = false;
    QRect geometry;
    QString text;
    std::int32_t value = 0; // radio group: the item
    std::int32_t rows = 0, columns = 0;
    std::vector<QString> cells;
    // Picture controls
    QSize client;
    bool hasPicture = false;
    // Empty until the size is known, since a canvas is made with its width and height.
    std::optional<qm::Canvas> canvas;
};

void readPicture(Reader& r, ControlState& s) {
    const std::int32_t cw = r.int32(), ch = r.int32();
    s.client = QSize(cw, ch);
    s.hasPicture = r.flag();
    if (!s.hasPicture) return;
    // At most 16384 pixels a side, and the product is checked against the records left before the
    // canvas is made.
    const auto w = static_cast<int>(r.whole(0, 1 << 14)), h = static_cast<int>(r.whole(0, 1 << 14));
    const std::int32_t pen = r.int32(), brush = r.int32(), penWidth = r.int32(), font = r.int32();
    const std::int32_t px = r.int32(), py = r.int32();
    r.need(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    qm::Canvas c(w, h);
    c.setPenColor(pen);
    c.setBrushColor(brush);
    c.setPenWidth(penWidth);
    c.setFontHeight(font);
    c.moveTo(px, py);
    // The pixels are written through the view, so it has to share the canvas's memory for them to
    // arrive in c.
    QImage view = c.view();
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(view.scanLine(y));
        for (int x = 0; x < w; ++x) line[x] = static_cast<QRgb>(r.whole(0, 0xffffffffLL));
    }
    c.dirty = true;
    s.canvas = std::move(c);
}

// kind has to be the result of kindOf for this same widget, as the static casts rest on it. The
// state is consumed: a picture's canvas is moved out of s.
void applyControl(QWidget* w, Kind kind, ControlState& s) {
    switch (kind) {
    case Kind::Image: {
        auto* im = static_cast<QmImage*>(w);
        im->place(s.geometry);
        qm::ImageModel& m = im->model();
        if (!s.hasPicture) {
            // A control that has drawn nothing yet has no picture at all.
            auto hook = std::move(m.onRepaintNow);
            // Replacing the model would lose the repaint hook, so it is carried over to the new
            // one.
            m = qm::ImageModel(s.client.width(), s.client.height());
            m.onRepaintNow = std::move(hook);
        } else {
            m.setClientSize(s.client.width(), s.client.height());
            m.canvas() = std::move(*s.canvas);
        }
        im->update();
        break;
    }
    case Kind::Spin: {
        auto* spin = static_cast<QmSpinEdit*>(w);
        // Put back as it stood: its change hook would redraw and correct it.
        auto hook = std::move(spin->onChange);
        spin->onChange = nullptr;
        spin->setText(s.text);
        spin->onChange = std::move(hook);
        break;
    }
    case Kind::Grid: {
        auto* g = static_cast<QmStringGrid*>(w);
        // Only the rows are set; restore has already refused a state with another number of
        // columns.
        g->setRows(s.rows);
        for (int row = 0; row < s.rows; ++row)
            for (int col = 0; col < s.columns; ++col) {
                // Cells lie row by row: with 4 columns, column 1 of row 2 is at 2 * 4 + 1 = 9.
                const QString& t = s.cells[static_cast<std::size_t>(row * s.columns + col)];
                // An empty text is written only where it clears an old one.
                if (!t.isEmpty() || !g->cell(col, row).isEmpty()) g->setCell(col, row, t);
            }
        break;
    }
    case Kind::Radio:
        static_cast<QmRadioGroup*>(w)->setItemIndex(s.value);
        break;
    case Kind::Edit:
        static_cast<QLineEdit*>(w)->setText(s.text);
        break;
    case Kind::Label:
        static_cast<QLabel*>(w)->setText(s.text);
        break;
    case Kind::Button:
        static_cast<QPushButton*>(w)->setText(s.text);
        break;
    case Kind::Plain:
        break;
    }
    if (kind != Kind::Image) {
        // A control held at its size (the error label between fits) is held at the size it had.
        if (w->minimumSize() == w->maximumSize()) w->setFixedSize(s.geometry.size());
        // Comes after the size limits, because Qt holds a new geometry within the minimum and
        // maximum size.
        w->setGeometry(s.geometry);
    }
    w->setEnabled(s.enabled);
    w->setHidden(s.hidden);
}

} // namespace

// A value added here has to be read at the same place in restore, and kVersion raised, since old
// records would otherwise shift against the fields.
Records take(const TForm1& form) {
    Records out;
    Writer w(out);
    w.num(kVersion);
    w.bits(qm::randomPosition().state);
    w.whole(form.MaxLayerSize);
    w.whole(form.LastX);
    w.whole(form.LastY);
    w.flag(form.LernDrawing);
    w.flag(form.TestDrawing);
    w.text(form.netName());
    // The flag stands for a network with a matrix; one without is stored as no network.
    w.flag(form.CurrentNet && form.CurrentNet->Matrix);
    if (form.CurrentNet && form.CurrentNet->Matrix) putNet(w, *form.CurrentNet);
    const TForm1::TestSet& t = form.testSet_;
    w.text(t.name);
    putPatterns(w, t.patterns.get());
    putLetters(w, t.letters.get());
    w.whole(t.shape.mode);
    w.whole(t.shape.inputs);
    w.whole(t.shape.outputs);
    w.whole(t.right);
    w.num(t.error);
    for (const qm::ThinnedSeries* c : curves(form.Curve)) putSeries(w, *c);
    w.bits(static_cast<std::uint64_t>(form.Curve.steps));
    for (const QString* line : {&form.statusCount_, &form.statusTest_, &form.statusNote_, &form.testSetNote_,
                                &form.lastReading_, &form.statusValues_, &form.statusTip_, &form.statusHint_})
        w.text(*line);
    w.whole(form.lastCount_.right);
    w.whole(form.lastCount_.total);
    w.flag(form.noteHint_);
    w.flag(form.testStale_);
    const ReplayLog& log = form.Replay;
    w.flag(log.known);
    w.flag(log.fromFile);
    w.text(log.netFile);
    w.text(log.sizes);
    w.whole(log.mode);
    w.bits(log.seed);
    w.bits(log.skip);
    // Each run takes seven records: two for the steps, one flag and four numbers. restore
    // multiplies by the same seven.
    w.whole(static_cast<std::int64_t>(log.runs.size()));
    for (const ReplayRun& run : log.runs) {
        w.bits(static_cast<std::uint64_t>(run.steps));
        w.flag(run.toTarget);
        w.num(run.rate);
        w.num(run.momentum);
        w.num(run.noise);
        w.num(run.target);
    }
    w.text(log.broken);
    w.flag(log.hasSet);
    w.bits(log.setHash);
    w.bits(log.at);
    w.text(form.setFile_);
    w.bits(form.setFileHash_);
    const std::vector<QWidget*> all = controls(form);
    w.whole(static_cast<std::int64_t>(all.size()));
    for (QWidget* c : all) {
        const Kind kind = kindOf(c);
        w.whole(static_cast<int>(kind));
        // WA_ForceDisabled is set on a widget that was disabled itself, while isEnabled would also
        // be false under a disabled parent. isHidden makes the same distinction for visibility.
        w.flag(!c->testAttribute(Qt::WA_ForceDisabled));
        w.flag(c->isHidden());
        const QRect g = c->geometry();
        w.whole(g.x());
        w.whole(g.y());
        w.whole(g.width());
        w.whole(g.height());
        switch (kind) {
        case Kind::Image:
            putPicture(w, *static_cast<QmImage*>(c));
            break;
        case Kind::Spin:
            w.text(static_cast<QmSpinEdit*>(c)->text());
            break;
        case Kind::Grid: {
            auto* g2 = static_cast<QmStringGrid*>(c);
            w.whole(g2->rowCount());
            w.whole(g2->columnCount());
            for (int row = 0; row < g2->rowCount(); ++row)
                for (int col = 0; col < g2->columnCount(); ++col) w.text(g2->cell(col, row));
            break;
        }
        case Kind::Radio:
            w.whole(static_cast<QmRadioGroup*>(c)->itemIndex());
            break;
        case Kind::Edit:
            w.text(static_cast<QLineEdit*>(c)->text());
            break;
        case Kind::Label:
            w.text(static_cast<QLabel*>(c)->text());
            break;
        case Kind::Button:
            w.text(static_cast<QPushButton*>(c)->text());
            break;
        case Kind::Plain:
            break;
        }
    }
    // The growing vector may have reserved far more than it holds; the spare room is given back.
    out.shrink_to_fit();
    return out;
}

// Works in two halves. The first reads and checks into local variables and may raise; the second
// moves them into the form. A new check belongs in the first half, or an error would leave the
// form half restored.
void restore(TForm1& form, std::span<const double> records) {
    Reader r(records);
    if (r.num() != kVersion) Reader::fail("it was written by another version");
    const std::uint64_t random = r.bits();
    const std::int32_t maxLayer = r.int32(), lastX = r.int32(), lastY = r.int32();
    const bool lern = r.flag(), test = r.flag();
    const QString name = r.text();
    std::unique_ptr<CNeuronet> net;
    // The present network is passed along as the one being replaced and stays in the form until
    // all records are read.
    if (r.flag()) net = readNet(r, form.CurrentNet.get());
    TForm1::TestSet testSet;
    testSet.name = r.text();
    testSet.patterns = readPatterns(r);
    testSet.letters = readLetters(r);
    testSet.shape.mode = static_cast<char>(r.whole(0, 255));
    testSet.shape.inputs = r.int32();
    testSet.shape.outputs = r.int32();
    testSet.right = r.int32();
    testSet.error = r.num();
    std::vector<qm::ThinnedSeries::State> curveStates;
    // The limits come from the form's own curves, not from the records.
    for (const qm::ThinnedSeries* c : curves(form.Curve)) curveStates.push_back(readSeries(r, c->limit()));
    const auto steps = static_cast<std::int64_t>(r.bits());
    // The order is that of take's list of status texts, and the assignments by index below depend
    // on it.
    QString lines[8];
    for (QString& line : lines) line = r.text();
    RightCount count;
    count.right = r.int32();
    count.total = r.int32();
    const bool noteHint = r.flag(), testStale = r.flag();
    ReplayLog log;
    log.known = r.flag();
    log.fromFile = r.flag();
    log.netFile = r.text();
    log.sizes = r.text();
    log.mode = static_cast<char>(r.whole(0, 255));
    log.seed = r.bits();
    log.skip = r.bits();
    const auto runs = static_cast<std::size_t>(r.whole(0, 1 << 24));
    r.need(7 * runs);
    for (std::size_t i = 0; i < runs; ++i) {
        ReplayRun run;
        run.steps = static_cast<std::int64_t>(r.bits());
        run.toTarget = r.flag();
        run.rate = r.num();
        run.momentum = r.num();
        run.noise = r.num();
        run.target = r.num();
        log.runs.push_back(run);
    }
    log.broken = r.text();
    log.hasSet = r.flag();
    log.setHash = r.bits();
    log.at = r.bits();
    const QString setFile = r.text();
    const std::uint64_t setFileHash = r.bits();
    const std::vector<QWidget*> all = controls(form);
    // Controls are matched by place alone, so their number and then the kind of each must agree.
    if (r.whole(0, 100000) != static_cast<std::int64_t>(all.size())) Reader::fail("it has other controls");
    std::vector<ControlState> states(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Kind kind = kindOf(all[i]);
        if (r.whole(0, 16) != static_cast<int>(kind)) Reader::fail("it has other controls");
        ControlState& s = states[i];
        s.enabled = r.flag();
        s.hidden = r.flag();
        const std::int32_t x = r.int32(), y = r.int32(), w = r.int32(), h = r.int32();
        s.geometry = QRect(x, y, w, h);
        switch (kind) {
        case Kind::Image:
            readPicture(r, s);
            break;
        case Kind::Grid:
            s.rows = static_cast<std::int32_t>(r.whole(0, 100000));
            s.columns = static_cast<std::int32_t>(r.whole(0, 100));
            if (s.columns != static_cast<QmStringGrid*>(all[i])->columnCount()) Reader::fail("the grid differs");
            // Each cell has at least its length record, so fewer records than cells cannot be
            // right.
            r.need(static_cast<std::size_t>(s.rows) * static_cast<std::size_t>(s.columns));
            for (std::int64_t n = 0; n < static_cast<std::int64_t>(s.rows) * s.columns; ++n)
                s.cells.push_back(r.text());
            break;
        case Kind::Radio:
            s.value = r.int32();
            break;
        case Kind::Spin:
        case Kind::Edit:
        case Kind::Label:
        case Kind::Button:
            s.text = r.text();
            break;
        case Kind::Plain:
            break;
        }
    }
    // Records left over mean that reading and writing have come apart somewhere.
    if (!r.atEnd()) Reader::fail("it goes on past its end");

    // Everything is read: from here on nothing can fail.
    form.CurrentNet = std::move(net);
    form.MaxLayerSize = maxLayer;
    form.LastX = lastX;
    form.LastY = lastY;
    form.LernDrawing = lern;
    form.TestDrawing = test;
    form.setNetName(name);
    form.testSet_ = std::move(testSet);
    qm::ThinnedSeries* series[] = {&form.Curve.error, &form.Curve.right, &form.Curve.testError, &form.Curve.testRight,
                                   &form.Curve.runStarts};
    for (std::size_t i = 0; i < curveStates.size(); ++i) series[i]->setState(std::move(curveStates[i]));
    form.Curve.steps = steps;
    form.statusCount_ = lines[0];
    form.statusTest_ = lines[1];
    form.statusNote_ = lines[2];
    form.testSetNote_ = lines[3];
    form.lastReading_ = lines[4];
    form.statusValues_ = lines[5];
    form.statusTip_ = lines[6];
    form.statusHint_ = lines[7];
    form.noteHint_ = noteHint;
    form.testStale_ = testStale;
    form.tally_.forgetAll(); // its pairs belonged to the network and set replaced
    form.lastCount_ = count;
    form.Replay = std::move(log);
    form.setFile_ = setFile;
    form.setFileHash_ = setFileHash;
    // Controls come after the data, and their kinds are worked out again from the same list that
    // was checked above.
    for (std::size_t i = 0; i < all.size(); ++i) applyControl(all[i], kindOf(all[i]), states[i]);
    // Set after the network and the controls, so that the steps above cannot move the generator
    // from the stored position.
    qm::randomSeed(random);
    // An open Insight window would go on showing the replaced state until it is refreshed.
    if (form.Insight && form.Insight->isVisible()) form.Insight->refresh();
}

} // namespace snapshot
