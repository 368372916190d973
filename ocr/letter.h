#pragma once
// One hand-drawn character: a 64 x 64 picture of reals (row by row) and its character code.
#include <cstdint>
#include <span>
#include <vector>

class CLetter {
public:
    static constexpr std::int32_t Side = 64;

    CLetter(); // 4096 pixels of 0.0, Character 0
    virtual ~CLetter() = default;
    // Pixels from values[0..4095]; extra values are ignored, fewer raise RangeError.
    static CLetter CreateFromValues(std::span<const double> values);

    void SetPixel(std::int32_t index, double value);
    double GetPixel(std::int32_t index) const;

    std::vector<double> Pixels; // entry y * 64 + x
    std::int32_t PixelCount = 4096;
    std::uint8_t Character = 0;
};
