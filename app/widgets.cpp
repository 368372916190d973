#include "widgets.h"

#include "platform/localenum.h"

#include <QAccessible>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QStyleOptionSpinBox>
#include <QToolTip>

#include <algorithm>
#include <climits>

// --- QmImage ---

QmImage::QmImage(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true); // moves arrive without a button pressed, as the pads expect
    model_.onRepaintNow = [this] {
        if (model_.hasPicture()) model_.canvas().dirty = false;
        repaint();
    };
}

void QmImage::place(const QRect& r) {
    setGeometry(r);
    model_.setClientSize(r.width(), r.height());
}

void QmImage::setClientWidth(int w) {
    w = std::max(w, 0);
    resize(w, height());
    model_.setClientSize(w, model_.clientHeight());
    if (model_.hasPicture()) model_.canvas().resize(w, model_.clientHeight(), qm::clWhite);
    update();
}

void QmImage::showChanges() { showChanges(rect()); }

void QmImage::showChanges(const QRect& area) {
    if (model_.hasPicture() && model_.picture()->dirty) {
        model_.canvas().dirty = false;
        update(area);
        if (accessibleValue && QAccessible::isActive()) {
            QAccessibleValueChangeEvent changed(this, accessibleValue());
            QAccessible::updateAccessibility(&changed);
        }
    }
}

bool QmImage::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip && toolTipAt) {
        auto* help = static_cast<QHelpEvent*>(e);
        QRect area;
        const QString text = toolTipAt(help->pos(), area);
        if (!text.isEmpty()) {
            // Held while the pointer stays in the area, so the next neuron or cell gets its own.
            QToolTip::showText(help->globalPos(), text, this, area);
            return true;
        }
    }
    return QWidget::event(e);
}

void QmImage::paintEvent(QPaintEvent*) {
    if (!model_.hasPicture()) return; // no picture yet: the parent shows through
    QPainter p(this);
    p.drawImage(0, 0, model_.picture()->view());
}

void QmImage::mousePressEvent(QMouseEvent* e) {
    if (onMouseDown) onMouseDown(e->button(), e->modifiers(), e->position().toPoint().x(), e->position().toPoint().y());
}

void QmImage::mouseMoveEvent(QMouseEvent* e) {
    if (onMouseMove)
        onMouseMove(Qt::NoButton, e->modifiers(), e->position().toPoint().x(), e->position().toPoint().y());
}

void QmImage::mouseReleaseEvent(QMouseEvent* e) {
    if (onMouseUp) onMouseUp(e->button(), e->modifiers(), e->position().toPoint().x(), e->position().toPoint().y());
}

// --- QmSpinEdit ---

QmSpinEdit::QmSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    lineEdit()->setText(QStringLiteral("0"));
    QObject::connect(lineEdit(), &QLineEdit::textChanged, this, [this] {
        if (onChange) onChange();
    });
    // Leaving the field pulls a typed value into the limits, as a limited field must.
    QObject::connect(this, &QAbstractSpinBox::editingFinished, this, [this] {
        const auto typed = qm::parseInt(text());
        if (min_ != max_ && typed && *typed != value()) setValue(value());
    });
}

void QmSpinEdit::stepBy(int steps) { setValue(clamp(static_cast<long long>(value()) + steps)); }

QAbstractSpinBox::StepEnabled QmSpinEdit::stepEnabled() const {
    if (min_ == max_) return StepUpEnabled | StepDownEnabled;
    // A text that is not its value ("abc", "1" or "15" in 2..10) steps from the value it
    // reads as, so even at that limit a step rewrites it.
    const int v = value();
    const bool asRead = text() == qm::formatInt(v);
    StepEnabled e = StepNone;
    if (v < max_ || !asRead) e |= StepUpEnabled;
    if (v > min_ || !asRead) e |= StepDownEnabled;
    return e;
}

QRect QmSpinEdit::arrowRect(QStyle::SubControl which) const {
    QStyleOptionSpinBox opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_SpinBox, &opt, which, this);
}

QRect QmSpinEdit::upButtonRect() const { return arrowRect(QStyle::SC_SpinBoxUp); }

QRect QmSpinEdit::downButtonRect() const { return arrowRect(QStyle::SC_SpinBoxDown); }

void QmSpinEdit::setRange(int minimum, int maximum) {
    min_ = minimum;
    max_ = maximum;
}

int QmSpinEdit::clamp(long long v) const {
    if (min_ == max_) return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
    return static_cast<int>(std::clamp<long long>(v, min_, max_));
}

int QmSpinEdit::value() const {
    auto v = qm::parseInt(text());
    return v ? clamp(*v) : min_;
}

void QmSpinEdit::setValue(int v) { setText(qm::formatInt(clamp(v))); }

QString QmSpinEdit::text() const { return lineEdit()->text(); }

void QmSpinEdit::setText(const QString& t) {
    lineEdit()->setText(t);
    update(); // the arrows' enabled look follows the value
}

void QmSpinEdit::setFieldFont(const QFont& f) { setFont(f); }

// --- QmStringGrid ---

QmStringGrid::QmStringGrid(QWidget* parent, int columns, int rows, int columnWidth)
    : QTableWidget(rows, columns, parent) {
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setDefaultSectionSize(columnWidth);
    verticalHeader()->setDefaultSectionSize(24);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setShowGrid(true);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    // Qt shortens texts that nearly fill a cell ("Out..."); at the window's font every layer
    // name and a size of up to five digits fits a column whole.
    setTextElideMode(Qt::ElideNone);
    setTabKeyNavigation(false); // Tab leaves the grid for the next control; arrows move in it
    styleFixed();
}

QString QmStringGrid::cell(int col, int row) const {
    if (col < 0 || row < 0 || col >= columnCount() || row >= rowCount()) return {};
    const QTableWidgetItem* it = item(row, col);
    return it ? it->text() : QString();
}

void QmStringGrid::setCell(int col, int row, const QString& text) {
    if (col < 0 || row < 0 || col >= columnCount() || row >= rowCount()) return;
    QTableWidgetItem* it = item(row, col);
    if (!it) {
        it = new QTableWidgetItem;
        setItem(row, col, it);
        styleFixed();
    }
    it->setText(text);
}

void QmStringGrid::setRows(int rows) {
    setRowCount(std::max(rows, 0));
    styleFixed();
}

// Row 0 and column 0 are labels: grey and not editable.
void QmStringGrid::styleFixed() {
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c) {
            if (r != 0 && c != 0) continue;
            QTableWidgetItem* it = item(r, c);
            if (!it) {
                it = new QTableWidgetItem;
                setItem(r, c, it);
            }
            it->setFlags(Qt::ItemIsEnabled);
            it->setBackground(palette().button());
        }
}

// --- QmGroupBox ---

void QmGroupBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionGroupBox opt;
    initStyleOption(&opt);
    const qreal dpr = devicePixelRatioF();
    // Everything the style reads from the option and the widget, so a stale picture is never shown.
    const FrameKey key{opt.rect.size(),
                       static_cast<unsigned>(opt.state),
                       opt.text,
                       opt.palette.cacheKey(),
                       parentWidget() ? parentWidget()->palette().cacheKey() : 0,
                       font(),
                       static_cast<unsigned>(opt.subControls),
                       static_cast<unsigned>(opt.activeSubControls),
                       static_cast<unsigned>(opt.features),
                       static_cast<unsigned>(opt.textAlignment),
                       opt.textColor.rgba(),
                       opt.lineWidth,
                       style(),
                       pos(),
                       dpr};
    if (key != key_ || frame_.isNull()) {
        frame_ = QPixmap(opt.rect.size() * dpr);
        frame_.setDevicePixelRatio(dpr);
        // What lies behind first, into an opaque picture like the window's own, so the
        // frame's soft edges blend exactly as drawn in place.
        frame_.fill(palette().color(QPalette::Window));
        if (QWidget* pw = parentWidget())
            pw->render(&frame_, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
        QPainter f(&frame_);
        // What the painter on the widget itself starts with.
        f.setRenderHints(p.renderHints() | QPainter::SmoothPixmapTransform);
        f.setPen(p.pen());
        f.setBrush(p.brush());
        f.setBackground(p.background());
        f.setFont(p.font());
        f.setLayoutDirection(p.layoutDirection());
        style()->drawComplexControl(QStyle::CC_GroupBox, &opt, &f, this);
        key_ = key;
    }
    p.drawPixmap(0, 0, frame_);
}

// --- QmRadioGroup ---

QmRadioGroup::QmRadioGroup(QWidget* parent, const QString& title, const QStringList& items, int selected)
    : QmGroupBox(title, parent) {
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        b->setChecked(i == selected);
        QObject::connect(b, &QRadioButton::clicked, this, [this] {
            if (onClick) onClick();
        });
        items_.push_back(b);
    }
}

int QmRadioGroup::itemIndex() const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->isChecked()) return static_cast<int>(i);
    return -1;
}

void QmRadioGroup::setItemIndex(int i) {
    if (i >= 0 && i < static_cast<int>(items_.size())) items_[static_cast<std::size_t>(i)]->setChecked(true);
}

void QmRadioGroup::resizeEvent(QResizeEvent*) {
    // Items share the client area below the title evenly, as a radio group lays them out.
    int n = static_cast<int>(items_.size());
    if (n == 0) return;
    int top = 16, h = (height() - top - 4) / n;
    for (int i = 0; i < n; ++i) items_[static_cast<std::size_t>(i)]->setGeometry(8, top + i * h, width() - 12, h);
}

// --- QmLabelPort ---

// The label's size is fixed between fits: a label whose size may change asks its parent to lay
// out again at every new text, an event of its own each time a run sets the text.
QmLabelPort::QmLabelPort(QLabel* label, QSize minimum, QSize maximum) : label_(label), min_(minimum), max_(maximum) {
    label_->setFixedSize(label_->size());
}

void QmLabelPort::setCaption(const QString& text) {
    if (text == label_->text()) return;
    label_->setText(text);
    fitted_ = false;
}

void QmLabelPort::fit() {
    if (fitted_) return;
    fitted_ = true;
    // A label's hint is never below its minimum size: free the size, and drop the hint that
    // may have been measured while it was fixed.
    label_->setMinimumSize(0, 0);
    label_->setIndent(label_->indent());
    label_->setFixedSize(label_->sizeHint().expandedTo(min_).boundedTo(max_));
}

QString QmLabelPort::caption() const { return label_->text(); }

// Soon rather than at once: a run repaints the label just before it redraws its chart over a
// stray target line, and a frame painted then would show that line. The chart's own repaint
// paints both, and a command that must show the label first asks the window for a frame.
void QmLabelPort::repaintNow() { label_->update(); }
