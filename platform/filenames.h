#pragma once
// File names as the system gives them. Linux names are bytes; Qt reads them as UTF-8 and turns
// the bytes that are not into U+FFFD, so "caf\xe9.pat" could be neither opened nor saved
// under its own name. Here each such byte becomes a lone surrogate (U+DC80 to U+DCFF) and
// back, so every name survives the round trip; names in UTF-8 read as Qt reads them.
#include <QByteArray>
#include <QString>

#include <string>

namespace qm {

QString decodePath(const QByteArray& bytes);
QString decodePath(const std::string& bytes);
QByteArray encodePath(const QString& path);
// The name as the system spells it, for messages.
std::string pathText(const QString& path);
// The name for the user to read: each byte that is not UTF-8 shows as U+FFFD, as file
// managers show it.
QString shownPath(const QString& path);

// The name of an existing file as the system spells it, for a name that Qt handed over with
// U+FFFD in place of the bytes that are not UTF-8 (its file dialog does): each part of the
// path that does not exist as written is looked up in its folder, and the one entry that
// reads as that part is taken. A part no entry reads as stays as given (a new file); one that
// several read as raises IoError, since the user's choice cannot be told.
QString systemPath(const QString& path);

} // namespace qm
