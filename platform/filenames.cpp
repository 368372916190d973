/*
 * Converts file names between the system's bytes and QString so that bytes that are not UTF-8
 * survive. decodePath keeps such a byte as a lone surrogate from 0xdc80 to 0xdcff, and encodePath
 * turns that back into the byte. systemPath handles paths where the bytes are already lost to
 * U+FFFD: it looks through the folders on disk for a name that reads the same, and raises IoError
 * when several do.
 */
#include "platform/filenames.h"

#include "platform/errors.h"

#include <QFile>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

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
    // Keeps the lead byte's payload bits: the mask is 0x1f, 0x0f or 0x07 for 2, 3 or 4 bytes. For
    // c3 a9, cp starts as 3 and becomes 3 * 64 + 0x29 = 0xe9.
    unsigned cp = c & (0x7fu >> len);
    for (int k = 1; k < len; ++k) {
        const unsigned b = s[i + k];
        if ((b & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3f);
    }
    // Refuses overlong forms (e0 80 80 gives 0, below 0x800) and encoded surrogates, which would
    // otherwise mix with decodePath's own markers.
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
            // Bytes below 0x80 are sequences of their own, so only 0x80 to 0xff get here: 0xe9
            // becomes 0xdce9.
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
            // Steps over the low half, which may itself lie in the marker range: U+1F480 is d83d
            // dc80, and its dc80 must not come out as the byte 0x80.
            ++i;
        } else {
            out += QStringView(path).mid(i, 1).toUtf8();
        }
    }
    return out;
}

std::string pathText(const QString& path) { return encodePath(path).toStdString(); }

QString shownPath(const QString& path) {
    QString out = path;
    for (QChar& c : out)
        if (c.unicode() >= 0xdc80 && c.unicode() <= 0xdcff) c = QChar::ReplacementCharacter;
    return out;
}

namespace {
bool present(const QByteArray& path) {
    // lstat does not follow links, so a link whose target is gone still counts as present.
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

// "caf\xe9.pat": every byte that is not UTF-8 spelled out, so that names that read alike
// can be told apart in a message.
std::string spelledOut(const QByteArray& name) {
    std::string out;
    const QString decoded = decodePath(name);
    for (QChar c : decoded) {
        if (c.unicode() >= 0xdc80 && c.unicode() <= 0xdcff) {
            static const char hex[] = "0123456789abcdef";
            const unsigned b = c.unicode() - 0xdc00u;
            out += std::string("\\x") + hex[b >> 4] + hex[b & 15];
        } else {
            out += QString(c).toStdString();
        }
    }
    return out;
}
} // namespace

QString systemPath(const QString& path) {
    // A name that really contains U+FFFD is found as it stands and needs no search.
    if (!path.contains(QChar::ReplacementCharacter) || present(encodePath(path))) return path;
    const QStringList parts = path.split(QLatin1Char('/'));
    QByteArray done; // the parts so far, as the system spells them
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) done += '/';
        const QString& part = parts[i];
        QByteArray name = encodePath(part);
        // done already holds the real bytes of the parent folders, so a damaged name inside a
        // damaged folder can be found too.
        if (part.contains(QChar::ReplacementCharacter) && !present(done + name)) {
            const QByteArray folder = done.isEmpty() ? QByteArray(".") : done;
            std::vector<QByteArray> alike;
            if (const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.constData()), ::closedir); dir) {
                while (const dirent* e = ::readdir(dir.get()))
                    if (QFile::decodeName(e->d_name) == part) alike.emplace_back(e->d_name);
            }
            if (alike.size() > 1) {
                // readdir gives no fixed order; sorting keeps the message the same from run to
                // run.
                std::sort(alike.begin(), alike.end());
                std::string names;
                for (const QByteArray& a : alike) names += (names.empty() ? "" : ", ") + spelledOut(a);
                throw IoError(pathText(path), "reads as the name of " + std::to_string(alike.size()) + " files",
                              "Which file \"" + pathText(path) + "\" means cannot be told: " +
                                  std::to_string(alike.size()) + " files in its folder read as that name (" + names +
                                  "). Rename them so that their names differ.");
            }
            // With no match, or a folder that cannot be opened, the name stays as encoded, so a
            // file yet to be created keeps its path.
            if (alike.size() == 1) name = alike.front();
        }
        done += name;
    }
    return decodePath(done);
}

} // namespace qm
