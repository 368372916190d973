#pragma once
// Glyph preparation: ink box, squaring, zoom to 64 x 64, reduction to the 15 x 15 grid, and
// the grid picture. Works on pictures, so both drawing pads and the tests share it.
#include "letter.h"

#include "patterns/muster.h"
#include "platform/canvas.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace glyph {

using Grid = std::array<double, 225>; // cell (gx, gy) at gy * 15 + gx

struct InkBox {
    std::int32_t MinX = 1000, MaxX = 0, MinY = 1000, MaxY = 0;
};

InkBox inkBox(const qm::Canvas& pad); // step 1: pixels of exactly $0000FF
void squareBox(InkBox& box);          // step 2
// Steps 1 to 3: the prepared picture is redrawn only when the squared box has extent in both
// directions; otherwise it keeps what it shows.
void boxAndZoom(const qm::Canvas& pad, qm::Canvas& prepared);
Grid reduce(const qm::Canvas& prepared);                   // step 4: share of exact-ink pixels per 6 x 6 window
Grid prepare(const qm::Canvas& pad, qm::Canvas& prepared); // steps 1 to 4
// Step 5 for one cell: a 4 x 4 square at (5 gx, 5 gy) of colour nearest(255 v).
void drawCell(qm::Canvas& gridPicture, int gx, int gy, double value);
void drawGrid(qm::Canvas& gridPicture, const Grid& grid);

// The stored letter of a prepared picture: 1.0 for each pixel of exact ink, 0.0 for any other.
// The character is left as it is.
void storePixels(const qm::Canvas& prepared, CLetter& letter);
// The letter file's rule: the same windows, pixel values summed and divided by 36.
Grid reduceLetter(const CLetter& letter);
// Target t := 1.0 when code - 65 == t, else 0.0, for t from 0 to outputs - 1.
void setTargets(CMusterPaar& pair, std::uint8_t code, std::int32_t outputs);

// The code stored for the first character of a field: its Latin-1 code with a to z upper-
// cased. Empty text or a character outside Latin-1 (U+0001 to U+00FF) gives nothing.
std::optional<std::uint8_t> characterCode(const QString& text);
// The field text that shows a stored code (a to z upper-cased); code 0 shows as "".
QString characterText(std::uint8_t code);

} // namespace glyph
