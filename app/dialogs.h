#pragma once
// File dialogs and message boxes behind one small interface, so tests can answer them.
#include <QString>

#include <optional>

class QWidget;

// A file dialog as the window describes it: one filter in Qt's form and a start folder.
// A name is used as chosen or typed: no suffix is added.
struct FileDialog {
    QString filter;
    QString initialDir = QStringLiteral("ocr-files");
    bool save = false;
};

class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    // The chosen name, or nothing when cancelled. Open accepts the name of a missing file
    // (the read reports it); save replaces an existing file without asking.
    virtual std::optional<QString> openFile(const FileDialog& dialog) = 0;
    virtual std::optional<QString> saveFile(const FileDialog& dialog) = 0;
    // The same, under the name the system gives the file: a dialog reads names that are not
    // UTF-8 with U+FFFD in place of their bytes, which would open or save another file
    // (qm::systemPath). Raises qm::IoError when the name fits several files.
    std::optional<QString> chooseOpen(const FileDialog& dialog);
    std::optional<QString> chooseSave(const FileDialog& dialog);
    // A system box with OK and Cancel, no icon and no owner window; true for OK.
    virtual bool askOkCancel(const QString& text, const QString& title) = 0;
    // The message of a command that ended with an error.
    virtual void showError(const QString& text) = 0;
};

// QFileDialog and QMessageBox.
class QtUserDialogs : public UserDialogs {
public:
    explicit QtUserDialogs(QWidget* owner) : owner_(owner) {}
    std::optional<QString> openFile(const FileDialog& dialog) override;
    std::optional<QString> saveFile(const FileDialog& dialog) override;
    bool askOkCancel(const QString& text, const QString& title) override;
    void showError(const QString& text) override;

private:
    QWidget* owner_;
};
