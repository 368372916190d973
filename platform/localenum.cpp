#include "localenum.h"

#include "errors.h"

#include <QLocale>

#include <cmath>
#include <cstdio>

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

std::optional<double> parseReal(const QString& text) {
    bool ok = false;
    double v = userLocale().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::int32_t toInt(const QString& text) {
    if (auto v = parseInt(text)) return *v;
    throw ConvertError("\"" + text.toStdString() + "\" is not a valid whole number.");
}

} // namespace qm
