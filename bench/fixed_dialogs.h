#pragma once
// The window's dialogs for benchmarks: every file dialog answers one path, and an error aborts
// the benchmark, since a failed command would time nothing.
#include "app/dialogs.h"

#include <QString>

#include <optional>

class FixedDialogs : public UserDialogs {
public:
    QString path;
    std::optional<QString> openFile(const FileDialog&) override { return path; }
    std::optional<QString> saveFile(const FileDialog&) override { return path; }
    bool askOkCancel(const QString&, const QString&) override { return false; }
    void showError(const QString& text) override { qFatal("command failed: %s", qPrintable(text)); }
};
