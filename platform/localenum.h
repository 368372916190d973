#pragma once
// Numbers as text in the user's locale (QLocale()), never with group separators.
#include <QString>

#include <cstdint>
#include <optional>

namespace qm {

// General format: up to 15 significant digits, no trailing zeros ("0,2", "225", "1e+20").
QString formatGeneral(double v);
QString formatInt(std::int64_t v);

// The error label's format: at most 7 significant digits, exactly 7 decimals
// ("0,0074176" for 0.0074175604 under a comma locale); scientific with more than
// 7 integer digits.
QString formatFixed7(double v);

// Text to number for the window's fields. Group separators are refused ("1.000" is not 1000
// under a comma locale); an integer outside 32 bits, "nan", "inf" and overflowing reals do
// not convert, so no field can feed a NaN or an infinity into a network.
std::optional<std::int32_t> parseInt(const QString& text);
std::optional<double> parseReal(const QString& text);

// parseInt, raising ConvertError with a plain message when the text is not an integer.
std::int32_t toInt(const QString& text);

} // namespace qm
