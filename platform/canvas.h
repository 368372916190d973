#pragma once
// A canvas of RGB32 pixels that speaks colour numbers $BBGGRR (red in the low byte), with
// antialiasing off, so every colour read back is exactly the colour drawn.
//
// Thin lines, fills, ellipses and pixels are drawn here; wide pens and text take Qt's painter,
// which lives in Qt Gui, as does image(). They are in canvas_paint.cpp, which every program
// linking qm_platform gets unless it sets the target property QM_NO_PAINTER: the
// command-line tool charts its runs with thin lines only and starts faster without Qt Gui.
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qm {

using Color = std::int32_t;
constexpr Color clBlack = 0x000000;
constexpr Color clWhite = 0xFFFFFF;
constexpr Color clRed = 0x0000FF;
constexpr Color clGreen = 0x008000;
constexpr Color clBlue = 0xFF0000;

QRgb toRgb(Color c); // only the low 24 bits are a colour
Color fromRgb(QRgb c);

class Canvas {
public:
    Canvas(int width, int height, Color fill = clWhite);

    int width() const { return w_; }
    int height() const { return h_; }
    QImage image() const; // a copy of the picture, RGB32

    void setPenColor(Color c) { pen_ = c; }
    Color penColor() const { return pen_; }
    void setPenWidth(int w) { penWidth_ = w < 1 ? 1 : w; }
    int penWidth() const { return penWidth_; }
    void setBrushColor(Color c) { brush_ = c; }
    Color brushColor() const { return brush_; }
    void setFontHeight(int h) { fontHeight_ = h; }
    int fontHeight() const { return fontHeight_; }

    void moveTo(std::int32_t x, std::int32_t y);
    // Line from the pen position to (x, y), end point excluded, then the pen moves there.
    // Any 32-bit coordinates work; what falls outside the picture is clipped.
    void lineTo(std::int32_t x, std::int32_t y);
    std::int32_t penX() const { return px_; }
    std::int32_t penY() const { return py_; }

    // Brush fill of columns l..r-1 and rows t..b-1.
    void fillRect(int l, int t, int r, int b);
    // Outline with the pen and fill with the brush, inside columns l..r-1 and rows t..b-1.
    void rectangle(int l, int t, int r, int b);
    void ellipse(int l, int t, int r, int b);
    // Text with its top left at (x, y), on the brush colour as background.
    void textOut(int x, int y, const QString& text);

    // Whether this program has the painter that wide pens and text need; without it they
    // raise std::logic_error.
    static bool canPaint();

    Color pixel(int x, int y) const; // outside the picture: -1
    void setPixel(int x, int y, Color c);
    void fill(Color c);

    // Set by every drawing operation; the window clears it once it has shown the change.
    bool dirty = false;

    // Keeps the picture's content in the overlap; new parts get the fill colour.
    void resize(int width, int height, Color fill);

    // What canvas_paint.cpp installs.
    struct Painter {
        void (*wideLine)(Canvas&, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
        void (*text)(Canvas&, int x, int y, const QString& text);
    };
    static void installPainter(const Painter& p);
    // The pixels as Qt's image over them, for the painter: valid until the canvas is resized.
    QImage view();
    // The same, read-only and without a copy, for showing the picture on screen: the window
    // paints its charts every few steps of a run.
    QImage view() const;

private:
    void plot(int x, int y, QRgb c) {
        if (x >= 0 && y >= 0 && x < w_ && y < h_) bits_[static_cast<std::size_t>(y) * w_ + x] = c;
    }
    void thinLine(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, QRgb c);
    static const Painter& painter();
    std::vector<QRgb> bits_; // row by row, no padding
    int w_ = 0, h_ = 0;
    Color pen_ = clBlack, brush_ = clWhite;
    int penWidth_ = 1, fontHeight_ = 13;
    std::int32_t px_ = 0, py_ = 0;
};

// What a picture control holds: a client size, and a picture made at that size by the first
// drawing. The window's widget shows it and is told to repaint through the two hooks.
class ImageModel {
public:
    ImageModel(int clientWidth, int clientHeight) : w_(clientWidth), h_(clientHeight) {}

    int clientWidth() const { return w_; }
    int clientHeight() const { return h_; }
    void setClientSize(int w, int h) {
        w_ = w;
        h_ = h;
    }

    Canvas& canvas(); // makes the picture (white) at client size on first use
    bool hasPicture() const { return canvas_ != nullptr; }
    const Canvas* picture() const { return canvas_.get(); }

    // Immediate repaint, as a run does for its chart; a no-op without a widget.
    void repaintNow() {
        if (onRepaintNow) onRepaintNow();
    }
    std::function<void()> onRepaintNow;

private:
    int w_, h_;
    std::unique_ptr<Canvas> canvas_;
};

} // namespace qm
