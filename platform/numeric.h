#pragma once
// Rounding and floating-point status checks shared by every layer.
#include <cstdint>

namespace qm {

// Rounds to the nearest integer, halves to even (2.5 -> 2, 3.5 -> 4, -17.5 -> -18).
// Raises RangeError for NaN, infinity or a result outside the 32-bit signed range;
// it never casts such a value (that would be undefined behaviour).
std::int32_t nearest(double x);

// The same rounding without the 32-bit test, reduced to its lowest 8 bits
// (321 -> 65, -1 -> 255). Raises RangeError for NaN or infinity only.
std::uint8_t nearestLowByte(double x);

// The rounded value clamped to the 32-bit signed range; NaN gives 0.
std::int32_t nearestClamped(double x);

// Clears the IEEE status flags on construction; check() raises FloatError if a division by
// zero, an invalid operation or an overflow happened since. Use it around a block of
// arithmetic, never across a message pump (whose own code may set flags).
class FpCheck {
public:
    FpCheck();
    void check() const;
};

// Raises FloatError when one of the three flags is set now, then clears them.
void raiseFloatFlags();
void clearFloatFlags();

} // namespace qm
