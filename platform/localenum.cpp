#include "localenum.h"

#include "errors.h"

#include <QLocale>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <locale.h>

namespace qm {

namespace {
QLocale userLocale() {
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return l;
}

// Swaps the C decimal point of a printf result for the locale's separator.
QString localise(const char* s) {
    QString out = QString::fromLatin1(s);
    out.replace(QLatin1Char('.'), userLocale().decimalPoint());
    return out;
}
} // namespace

QString formatGeneral(double v) {
    if (v == 0) v = 0; // no "-0"
    return userLocale().toString(v, 'g', 15);
}

QString formatInt(std::int64_t v) { return userLocale().toString(static_cast<qlonglong>(v)); }

QString formatFixed7(double v) {
    if (!std::isfinite(v)) return userLocale().toString(v);
    if (v == 0) v = 0;
    char b[64];
    double a = std::fabs(v);
    int e = a > 0 ? static_cast<int>(std::floor(std::log10(a))) : 0;
    // Correct log10 near exact powers of ten.
    if (a > 0 && std::pow(10.0, e) > a) --e;
    if (a > 0 && std::pow(10.0, e + 1) <= a) ++e;
    if (e >= 7) {
        std::snprintf(b, sizeof b, "%.6E", v);
        return localise(b);
    }
    // One rounding at whichever limit comes first: 7 significant digits or 7 decimals.
    int decimals = std::min(7, 6 - e);
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    std::string s = b;
    if (decimals < 7) {
        if (decimals == 0) s += '.';
        s.append(static_cast<std::size_t>(7 - decimals), '0');
    }
    if (s.find_first_not_of("-0.") == std::string::npos && s[0] == '-') s.erase(0, 1);
    return localise(s.c_str());
}

std::optional<std::int32_t> parseInt(const QString& text) {
    bool ok = false;
    qlonglong v = userLocale().toLongLong(text.trimmed(), &ok);
    if (!ok || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

namespace {
// A sign, digits with at most one point among or around them, and an exponent: "-1.5e-400".
bool plainDecimal(const std::string& s) {
    std::size_t i = 0;
    auto sign = [&] { i += i < s.size() && (s[i] == '+' || s[i] == '-'); };
    auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i - from;
    };
    sign();
    std::size_t mantissa = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < s.size() && s[i] == 'e') {
        ++i;
        sign();
        if (digits() == 0) return false;
    }
    return i == s.size();
}

// The text in C notation when it is a plain decimal number written with the locale's own
// digits, decimal point, signs and exponent mark; else an empty text.
std::string cNotation(const QString& text, const QLocale& l) {
    const QString point = l.decimalPoint(), minus = l.negativeSign(), plus = l.positiveSign(), mark = l.exponential();
    const QString zero = l.zeroDigit();
    std::string out;
    for (qsizetype i = 0; i < text.size();) {
        const QStringView rest = QStringView(text).mid(i);
        auto take = [&](const QString& sign, char c) {
            if (sign.isEmpty() || !rest.startsWith(sign, Qt::CaseInsensitive)) return false;
            out += c;
            i += sign.size();
            return true;
        };
        const char16_t ch = rest.front().unicode();
        if (ch >= u'0' && ch <= u'9') {
            out += static_cast<char>(ch);
            ++i;
        } else if (zero.size() == 1 && ch >= zero[0].unicode() && ch <= zero[0].unicode() + 9) {
            out += static_cast<char>('0' + (ch - zero[0].unicode()));
            ++i;
        } else if (!take(point, '.') && !take(minus, '-') && !take(plus, '+') && !take(mark, 'e')) {
            return {};
        }
    }
    return plainDecimal(out) ? out : std::string();
}

// The nearest double of a C-notation decimal, whatever the process's locale.
double nearestDouble(const std::string& c) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return strtod_l(c.c_str(), nullptr, cLocale);
}
} // namespace

std::optional<double> parseReal(const QString& text) {
    const QLocale l = userLocale();
    const QString t = text.trimmed();
    bool ok = false;
    double v = l.toDouble(t, &ok);
    if (!ok) {
        // Refused also when the value is too small to represent; that reads as the nearest
        // double (0 or a subnormal), like any other rounding. Only overflow stays refused.
        const std::string c = cNotation(t, l);
        if (c.empty()) return std::nullopt;
        v = nearestDouble(c);
    }
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

std::int32_t toInt(const QString& text) {
    if (auto v = parseInt(text)) return *v;
    throw ConvertError("\"" + text.toStdString() + "\" is not a valid whole number.");
}

} // namespace qm
