// What a canvas needs Qt Gui for: its picture as a QImage, wide pens and text.
#include "canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace qm {

QImage Canvas::image() const { return view().copy(); }

QImage Canvas::view() {
    if (bits_.empty()) return QImage(w_, h_, QImage::Format_RGB32);
    return QImage(reinterpret_cast<uchar*>(bits_.data()), w_, h_, static_cast<qsizetype>(w_) * 4, QImage::Format_RGB32);
}

QImage Canvas::view() const {
    if (bits_.empty()) return QImage(w_, h_, QImage::Format_RGB32);
    return QImage(reinterpret_cast<const uchar*>(bits_.data()), w_, h_, static_cast<qsizetype>(w_) * 4,
                  QImage::Format_RGB32);
}

namespace {

// Wide pens (the drawing pads): Qt's aliased raster with round caps; the pad only needs every
// pixel of a stroke to be exactly the pen colour.
void wideLine(Canvas& c, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    auto clampc = [](std::int32_t v) { return std::clamp<std::int32_t>(v, -100000, 100000); };
    QImage img = c.view();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(toRgb(c.penColor())), c.penWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPoint(clampc(x0), clampc(y0)), QPoint(clampc(x1), clampc(y1)));
}

void text(Canvas& c, int x, int y, const QString& t) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(std::max(1, std::abs(c.fontHeight())));
    f.setStyleStrategy(QFont::NoAntialias);
    QFontMetrics fm(f);
    QRect box(x, y, fm.horizontalAdvance(t), fm.height());
    c.fillRect(box.left(), box.top(), box.left() + box.width(), box.top() + box.height());
    QImage img = c.view();
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.setFont(f);
    p.setPen(QColor(toRgb(clBlack)));
    p.drawText(QPoint(x, y + fm.ascent()), t);
}

[[maybe_unused]] const bool installed = (Canvas::installPainter({&wideLine, &text}), true);

} // namespace

} // namespace qm
