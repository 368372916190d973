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

} // namespace qm
