#include "platform/filenames.h"

namespace qm {

namespace {
// The length of the well-formed UTF-8 sequence at s[i], or 0 when there is none.
int sequenceAt(const unsigned char* s, qsizetype i, qsizetype n) {
    const unsigned c = s[i];
    if (c < 0x80) return 1;
    int len = 0;
    unsigned min = 0;
    if (c >= 0xc2 && c <= 0xdf)
        len = 2, min = 0x80;
    else if (c >= 0xe0 && c <= 0xef)
        len = 3, min = 0x800;
    else if (c >= 0xf0 && c <= 0xf4)
        len = 4, min = 0x10000;
    else
        return 0;
    if (i + len > n) return 0;
    unsigned cp = c & (0x7fu >> len);
    for (int k = 1; k < len; ++k) {
        const unsigned b = s[i + k];
        if ((b & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return len;
}
} // namespace

QString decodePath(const QByteArray& bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    QString out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        if (const int len = sequenceAt(s, i, n)) {
            out += QString::fromUtf8(bytes.constData() + i, len);
            i += len;
        } else {
            out += QChar(static_cast<char16_t>(0xdc00 + s[i]));
            ++i;
        }
    }
    return out;
}

QString decodePath(const std::string& bytes) {
    return decodePath(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QByteArray encodePath(const QString& path) {
    QByteArray out;
    out.reserve(path.size());
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = path[i].unicode();
        if (u >= 0xdc80 && u <= 0xdcff) {
            out += static_cast<char>(u - 0xdc00);
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && path[i + 1].isLowSurrogate()) {
            out += QStringView(path).mid(i, 2).toUtf8();
            ++i;
        } else {
            out += QStringView(path).mid(i, 1).toUtf8();
        }
    }
    return out;
}

std::string pathText(const QString& path) { return encodePath(path).toStdString(); }

} // namespace qm
