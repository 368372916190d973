/*
 * Rounds doubles to integers through one shared half-to-even step and turns the floating-point
 * status flags into exceptions. The three roundings part ways on values that do not fit: refuse,
 * keep the low byte, or clamp. The flags are sticky, so a check reports whatever was raised since
 * the last clear.
 */
#include "numeric.h"

#include "errors.h"

#include <cfenv>
#include <cmath>
#include <limits>
#include <string>

namespace qm {

namespace {
// Halves to even regardless of the current rounding mode.
double roundHalfEven(double x) {
    double r = std::round(x); // halves away from zero
    // Only a tie differs by exactly 0.5: 2.5 gives r = 3, then 2 * round(1.25) = 2.
    if (std::fabs(r - x) == 0.5) r = 2.0 * std::round(x / 2.0);
    return r;
}
} // namespace

std::int32_t nearest(double x) {
    if (!std::isfinite(x)) throw RangeError("A value that is not a finite number cannot be rounded to an integer.");
    double r = roundHalfEven(x);
    // Tested after rounding: 2147483647.4 still fits, 2147483647.5 becomes 2147483648 and raises.
    if (r < -2147483648.0 || r > 2147483647.0)
        throw RangeError("The value " + std::to_string(x) + " does not fit a 32-bit integer.");
    return static_cast<std::int32_t>(r);
}

std::uint8_t nearestLowByte(double x) {
    if (!std::isfinite(x)) throw RangeError("A value that is not a finite number cannot be rounded to an integer.");
    double r = roundHalfEven(x);
    double m = std::fmod(r, 256.0); // exact for every finite double
    // fmod keeps the sign of r: -257 leaves -1, which becomes 255.
    if (m < 0) m += 256.0;
    return static_cast<std::uint8_t>(m);
}

std::int32_t nearestClamped(double x) {
    if (std::isnan(x)) return 0;
    if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(roundHalfEven(x));
}

static constexpr int kWatched = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;

void clearFloatFlags() { std::feclearexcept(FE_ALL_EXCEPT); }

void raiseFloatFlags() {
    int f = std::fetestexcept(kWatched);
    if (!f) return;
    // Cleared before the throw, so the next check does not report the same event again.
    std::feclearexcept(FE_ALL_EXCEPT);
    if (f & FE_INVALID) throw FloatError(FloatError::InvalidOperation, "Invalid floating-point operation.");
    if (f & FE_DIVBYZERO) throw FloatError(FloatError::DivisionByZero, "Floating-point division by zero.");
    throw FloatError(FloatError::Overflow, "Floating-point overflow.");
}

FpCheck::FpCheck() { clearFloatFlags(); }
void FpCheck::check() const { raiseFloatFlags(); }

} // namespace qm
