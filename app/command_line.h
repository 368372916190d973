#pragma once
// The window's command line: --help and --version, answered before any display is needed,
// and the files the window starts with.
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <variant>

// The help text, which the man page is also made from.
extern const char* const kWindowUsage;

// Prints the help or the version when asked for (before "--") and returns the exit status;
// nothing otherwise.
std::optional<int> answerHelpOrVersion(int argc, char** argv, std::FILE* out);

struct StartFiles {
    QString net; // a net file, loaded as "Load Net" loads it
    QString set; // a pattern (.pat) or letter (.ocr) file, opened as "Open" opens it
};

// The arguments after the program's name as the system gave them, once Qt has taken its own
// out of argv: names that are not UTF-8 keep their bytes (qm::decodePath), where
// QCoreApplication::arguments() would put U+FFFD in their place.
QStringList startArguments(int argc, char** argv);

// The arguments left after Qt took its own (the program's name not among them): the files,
// or what is wrong with them.
std::variant<StartFiles, QString> parseStartFiles(const QStringList& args);
