/*
 * Keeps a letter's 4096 pixel values behind bounds-checked access. CreateFromValues builds through
 * SetPixel, so filling a letter and changing one pixel pass the same index check.
 */
#include "letter.h"

#include "platform/errors.h"

#include <string>

namespace {
void checkPixel(std::int32_t i) {
    if (i < 0 || i >= 4096) throw qm::RangeError("Pixel " + std::to_string(i) + " is out of range (0 to 4095).");
}
} // namespace

CLetter::CLetter() : Pixels(4096, 0.0) {}

CLetter CLetter::CreateFromValues(std::span<const double> values) {
    CLetter l;
    for (std::int32_t i = 0; i < 4096; ++i) {
        // Tested per index, so 4095 values fail only at i = 4095; the throw discards the partly
        // filled local letter.
        if (static_cast<std::size_t>(i) >= values.size())
            throw qm::RangeError("A letter needs 4096 pixel values, not " + std::to_string(values.size()) + ".");
        l.SetPixel(i, values[static_cast<std::size_t>(i)]);
    }
    return l;
}

void CLetter::SetPixel(std::int32_t index, double value) {
    checkPixel(index);
    Pixels[static_cast<std::size_t>(index)] = value;
}

double CLetter::GetPixel(std::int32_t index) const {
    checkPixel(index);
    return Pixels[static_cast<std::size_t>(index)];
}
