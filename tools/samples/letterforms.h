#pragma once
// Letters A to Z drawn as a hand would draw them on the letter pad: pen strokes through
// whole pixel positions, with the pad's 6-pixel red pen, then prepared as "Prepare+Add >>"
// prepares a drawing. Every drawing is a function of a seed alone, so the sample files can
// be rebuilt bit for bit.
#include "ocr/letter.h"
#include "platform/canvas.h"

#include <cstdint>
#include <vector>

namespace samples {

struct Point {
    int x = 0, y = 0;
};
using Stroke = std::vector<Point>; // mouse positions from press to release

// Our own generator, so the drawings do not depend on the program's random generator.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : s_(seed) {}
    std::uint64_t next();               // SplitMix64
    double uniform(double a, double b); // in [a, b)

private:
    std::uint64_t s_;
};

// The geometry of one drawing; every field is chosen from the drawing's seed.
struct Style {
    double height = 46;     // pixels from the top of the letter to its foot
    double widthFactor = 1; // times the letter's own width-to-height ratio
    double slant = 0;       // horizontal shift of the top against the foot, per unit of height
    double rotation = 0;    // radians
    double jitter = 1;      // largest shift of a stroke's corner, in pixels
    double wobble = 0.5;    // largest bend of a stroke between its corners, in pixels
};
Style styleFor(Rng& rng);

// The strokes of character c ('A' to 'Z') in this style, inside the 64 x 64 pad.
std::vector<Stroke> strokesFor(char c, const Style& style, Rng& rng);

// A black pad with the strokes drawn as the pad draws them: each stroke a press and moves,
// each move a line from the last position with the red 6-pixel pen.
qm::Canvas drawPad(const std::vector<Stroke>& strokes);

// "Prepare+Add >>" on a pad: box, square, zoom, and the prepared picture kept as the letter
// (1.0 for ink, 0.0 for anything else) with its character.
CLetter prepareLetter(const qm::Canvas& pad, char c);

// Drawing `index` of the set with this seed: the letter is A to Z in turn, and its geometry
// comes from the seed and index alone.
char characterOf(int index);
std::vector<Stroke> drawing(std::uint64_t setSeed, int index);
CLetter letterOf(std::uint64_t setSeed, int index);

} // namespace samples
