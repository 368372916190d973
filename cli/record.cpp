/*
 * Writes a training run as a flat JSON line, reads such lines back, and turns the same fields into
 * CSV. recordFields() gives pairs of name and value whose values are already JSON text;
 * toJsonLine() joins them, and parseJsonLine() returns pairs of the same kind with the values
 * still encoded. Decoding waits for plainValue() or csvLine(), which take off quotes and escapes
 * through readString().
 */
#include "record.h"

#include <charconv>
#include <stdexcept>

namespace cli {

std::string realText(double v) {
    char buf[64];
    // The shortest form of a double needs far fewer than 64 characters, so the error code can be
    // dropped. to_chars pays no heed to the locale, so the decimal point stays a point.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    return std::string(buf, end);
}

namespace {

std::string quoted(const std::string& s) {
    std::string q = "\"";
    // As unsigned char, the bytes above 127 of UTF-8 text do not turn negative and pass for
    // control characters below 0x20.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            q += '\\';
            q += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            q += buf;
        } else {
            q += static_cast<char>(c);
        }
    }
    return q + "\"";
}

// T is deduced from both arguments, so the function has to take exactly the type the optional
// holds.
template <class T> std::string orNull(const std::optional<T>& v, std::string (*text)(T)) {
    return v ? text(*v) : "null";
}

std::string intText(std::int32_t v) { return std::to_string(v); }
std::string boolText(bool v) { return v ? "true" : "false"; }

} // namespace

std::vector<std::pair<std::string, std::string>> recordFields(const RunRecord& r) {
    // The time is rounded to whole milliseconds: 1.23456 s becomes 1234.56 + 0.5, is cut to 1235
    // and written as 1.235.
    std::vector<std::pair<std::string, std::string>> fields{
        {"net", r.net.empty() ? "null" : quoted(r.net)},
        {"sizes", quoted(r.sizes)},
        {"mode", quoted(r.mode)},
        {"rate", realText(r.rate)},
        {"momentum", realText(r.momentum)},
        {"noise", realText(r.noise)},
        {"seed", std::to_string(r.seed)},
        {"max_steps", std::to_string(r.maxSteps)},
        {"target", orNull(r.target, realText)},
        {"steps", std::to_string(r.steps)},
        {"error", orNull(r.error, realText)},
        {"reached", orNull(r.reached, boolText)},
        {"right", orNull(r.right, intText)},
        {"of", orNull(r.of, intText)},
        {"test_right", orNull(r.testRight, intText)},
        {"test_of", orNull(r.testOf, intText)},
        {"time", realText(static_cast<double>(static_cast<std::int64_t>(r.time * 1000 + 0.5)) / 1000)},
        {"failed", r.failed.empty() ? "null" : quoted(r.failed)},
    };
    if (!r.testCurve.empty()) fields.emplace_back("test_curve", quoted(r.testCurve));
    return fields;
}

std::string toJsonLine(const RunRecord& r) {
    std::string s = "{";
    bool first = true;
    for (const auto& [k, v] : recordFields(r)) {
        s += (first ? "" : ",") + quoted(k) + ":" + v;
        first = false;
    }
    return s + "}";
}

namespace {

// Reads a JSON string at line[i] == '"' and returns it unquoted; i moves past it.
std::string readString(const std::string& line, std::size_t& i) {
    std::string s;
    for (++i; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            ++i;
            return s;
        }
        if (c == '\\' && i + 1 < line.size()) {
            char e = line[++i];
            // i stands on the u here, so i + 4 is the last of the four digits and must lie inside
            // the line. quoted() writes this form only for bytes below 0x20, so one char holds the
            // result: the digits 001f give the byte 31.
            if (e == 'u' && i + 4 < line.size()) {
                s += static_cast<char>(std::stoi(line.substr(i + 1, 4), nullptr, 16));
                i += 4;
            } else {
                s += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            }
        } else {
            s += c;
        }
    }
    throw std::runtime_error("unterminated string");
}

} // namespace

std::vector<std::pair<std::string, std::string>> parseJsonLine(const std::string& line) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t i = 0;
    auto skip = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n')) ++i;
    };
    auto expect = [&](char c) {
        skip();
        if (i >= line.size() || line[i] != c) throw std::runtime_error(std::string("expected ") + c);
        ++i;
    };
    expect('{');
    skip();
    if (i < line.size() && line[i] == '}') return fields;
    for (;;) {
        skip();
        if (i >= line.size() || line[i] != '"') throw std::runtime_error("expected a name");
        std::string key = readString(line, i);
        expect(':');
        skip();
        std::size_t start = i;
        // A string is read here only to find its end. The value kept is the raw text with its
        // quotes, so the string "null" stays apart from a bare null.
        if (i < line.size() && line[i] == '"') {
            readString(line, i);
        } else {
            while (i < line.size() && line[i] != ',' && line[i] != '}') ++i;
        }
        std::string value = line.substr(start, i - start);
        while (!value.empty() && value.back() == ' ') value.pop_back();
        if (value.empty()) throw std::runtime_error("expected a value");
        fields.emplace_back(key, value);
        skip();
        if (i < line.size() && line[i] == ',') {
            ++i;
            continue;
        }
        expect('}');
        return fields;
    }
}

std::string plainValue(const std::string& v) {
    if (v == "null") return {};
    if (v.empty() || v[0] != '"') return v;
    std::size_t at = 0;
    return readString(v, at);
}

std::string csvHeader(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string s;
    for (std::size_t i = 0; i < fields.size(); ++i) s += (i ? "," : "") + fields[i].first;
    return s;
}

std::string csvLine(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string s;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) s += ',';
        const std::string& v = fields[i].second;
        // The comma before this cell is already written, so a null still takes up its column.
        if (v == "null") continue;
        if (v.empty() || v[0] != '"') {
            s += v;
            continue;
        }
        std::size_t at = 0;
        std::string text = readString(v, at);
        // Most cells need no quotes, such as 2-3-1. A text like 5" wide is written as "5"" wide",
        // with the inner quote doubled.
        if (text.find_first_of(",\"\n") == std::string::npos) {
            s += text;
            continue;
        }
        s += '"';
        for (char c : text) s += c == '"' ? std::string("\"\"") : std::string(1, c);
        s += '"';
    }
    return s;
}

} // namespace cli
