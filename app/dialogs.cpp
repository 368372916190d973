#include "dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace {
std::optional<QString> runFileDialog(QWidget* owner, const FileDialog& d) {
    // A start folder that does not exist would end up as the typed file name; start in the
    // working folder instead.
    QString dir = QDir(d.initialDir).exists() ? d.initialDir : QDir::currentPath();
    QFileDialog dlg(owner, QString(), dir, d.filter);
    // Qt's own dialog everywhere: desktop dialogs may refuse a typed name of a missing file
    // or ask before replacing one, and both must pass.
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setDefaultSuffix(QString());
    if (d.save) {
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    } else {
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::AnyFile);
    }
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    return dlg.selectedFiles().first();
}
} // namespace

std::optional<QString> QtUserDialogs::openFile(const FileDialog& dialog) { return runFileDialog(owner_, dialog); }

std::optional<QString> QtUserDialogs::saveFile(const FileDialog& dialog) { return runFileDialog(owner_, dialog); }

bool QtUserDialogs::askOkCancel(const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok | QMessageBox::Cancel, nullptr);
    return box.exec() == QMessageBox::Ok;
}

void QtUserDialogs::showError(const QString& text) { QMessageBox::critical(owner_, QStringLiteral("Quillmark"), text); }
