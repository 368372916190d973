#pragma once
// The window's own controls: a picture control over qm::ImageModel, an integer field with
// up/down buttons, the layer grid and the mode selector. None needs moc: events go to
// std::function hooks, which the window connects through its exception guard.
#include "platform/canvas.h"
#include "platform/ports.h"

#include <QAbstractSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QTableWidget>
#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;
class QRadioButton;

// Shows a picture model; X and Y of mouse events are client coordinates.
class QmImage : public QWidget {
public:
    using MouseHook = std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, int, int)>;
    explicit QmImage(QWidget* parent);

    qm::ImageModel& model() { return model_; }
    const qm::ImageModel& model() const { return model_; }
    qm::Canvas& canvas() { return model_.canvas(); }
    int clientWidth() const { return model_.clientWidth(); }
    int clientHeight() const { return model_.clientHeight(); }
    // Geometry and client size together (hidden widgets get their resize events late).
    void place(const QRect& r);
    // The control and its picture follow the new width; new picture columns start white.
    void setClientWidth(int w);
    // Repaints when a drawing operation changed the picture since the last look; with an area,
    // only that part, where the caller knows every change lies.
    void showChanges();
    void showChanges(const QRect& area);

    MouseHook onMouseDown, onMouseMove, onMouseUp;
    // A tooltip for what lies at a client point, and the area it holds for; an empty text
    // leaves the control's own tooltip.
    std::function<QString(QPoint, QRect&)> toolTipAt;
    // What the picture shows, in words, for a screen reader.
    std::function<QString()> accessibleValue;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    qm::ImageModel model_{0, 0};
};

// Integer field with up/down buttons, keys (Up, Down, Page Up, Page Down by ten), the mouse
// wheel and repeating arrows as any spin box has. Equal minimum and maximum mean no limits; a
// text that is not an integer reads as the minimum and stays in the field as typed. Every
// step goes through the text, so the change hook sees steps and typing alike.
class QmSpinEdit : public QAbstractSpinBox {
public:
    explicit QmSpinEdit(QWidget* parent);
    void setRange(int minimum, int maximum);
    int minimum() const { return min_; }
    int maximum() const { return max_; }
    int value() const;
    void setValue(int v);
    QString text() const;
    void setText(const QString& t); // a change hook only when the text differs
    using QAbstractSpinBox::lineEdit;
    // Where the arrow buttons are drawn, in the control's coordinates.
    QRect upButtonRect() const;
    QRect downButtonRect() const;
    void setFieldFont(const QFont& f);

    void stepBy(int steps) override;
    // Any text may stand in the field: the value reads it as the rules say.
    QValidator::State validate(QString&, int&) const override { return QValidator::Acceptable; }

    std::function<void()> onChange; // every change of the text

protected:
    StepEnabled stepEnabled() const override;

private:
    int clamp(long long v) const;
    QRect arrowRect(QStyle::SubControl which) const;
    int min_ = 0, max_ = 0;
};

// The layer grid: fixed first row and column, editable cells addressed (column, row).
// A cell never written, or outside the grid, reads as an empty text.
class QmStringGrid : public QTableWidget {
public:
    QmStringGrid(QWidget* parent, int columns, int rows, int columnWidth);
    QString cell(int col, int row) const;
    void setCell(int col, int row, const QString& text);
    void setRows(int rows);

private:
    void styleFixed();
};

// A group box that draws its frame and title once and then shows the stored picture until
// anything the drawing depends on changes. A run repaints its progress label many times a
// second, and every repaint of the label repaints the group behind it.
class QmGroupBox : public QGroupBox {
public:
    QmGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    struct FrameKey {
        QSize size;
        unsigned state = 0;
        QString text;
        qint64 palette = 0, parentPalette = 0;
        QFont font;
        unsigned subControls = 0, activeSubControls = 0, features = 0, alignment = 0;
        QRgb textColor = 0;
        int lineWidth = 0;
        const void* style = nullptr;
        QPoint pos;
        qreal dpr = 0;
        bool operator==(const FrameKey&) const = default;
    };
    QPixmap frame_;
    FrameKey key_;
};

// A titled group of radio buttons, one selected; onClick after a click has selected an item.
class QmRadioGroup : public QmGroupBox {
public:
    QmRadioGroup(QWidget* parent, const QString& title, const QStringList& items, int selected);
    int itemIndex() const;
    void setItemIndex(int i);
    QRadioButton* item(int i) const { return items_.at(static_cast<std::size_t>(i)); }
    std::function<void()> onClick;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    std::vector<QRadioButton*> items_;
};

// A label that sizes itself to its text within fixed bounds and can repaint at once: the
// progress label of a run. A run sets its text thousands of times a second, and measuring a
// text costs more than setting it, so the size follows the text only when it is shown (fit).
class QmLabelPort : public qm::CaptionPort {
public:
    QmLabelPort(QLabel* label, QSize minimum, QSize maximum);
    void setCaption(const QString& text) override;
    QString caption() const override;
    void repaintNow() override;
    // Sizes the label to its text, if the text changed since.
    void fit();

private:
    QLabel* label_;
    QSize min_, max_;
    bool fitted_ = true;
};
