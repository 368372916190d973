#include "dialogs.h"

#include "platform/filenames.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace {

// The names of the folder's files that are not UTF-8 and fit the filter, as they read.
QStringList namesNotInUtf8(const QString& folder, const QString& filter) {
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\(([^)]*)\\)")).match(filter);
    const QStringList patterns = (m.hasMatch() ? m.captured(1) : filter).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList names;
    const QByteArray dir = qm::encodePath(folder);
    const std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.constData()), ::closedir);
    if (!d) return names;
    while (const dirent* e = ::readdir(d.get())) {
        const QString name = qm::decodePath(QByteArray(e->d_name));
        const QString shown = qm::shownPath(name);
        struct stat st {};
        if (shown == name || ::fstatat(::dirfd(d.get()), e->d_name, &st, 0) != 0 || S_ISDIR(st.st_mode)) continue;
        if (patterns.isEmpty() || QDir::match(patterns, shown)) names << shown;
    }
    names.sort();
    return names;
}

// Qt's dialog leaves out the files whose names are not UTF-8. A line below its list names
// them, each a link that puts the name, as it reads, into the name field; chooseOpen and
// chooseSave then find the file under its own bytes.
void showNamesNotInUtf8(QFileDialog& dlg) {
    auto* grid = qobject_cast<QGridLayout*>(dlg.layout());
    if (!grid) return;
    auto* line = new QLabel(&dlg);
    line->setObjectName(QStringLiteral("namesNotInUtf8"));
    line->setWordWrap(true);
    line->setTextFormat(Qt::RichText);
    grid->addWidget(line, grid->rowCount(), 0, 1, grid->columnCount());
    auto names = std::make_shared<QStringList>();
    auto refresh = [&dlg, line, names] {
        *names = namesNotInUtf8(dlg.directory().absolutePath(), dlg.selectedNameFilter());
        QStringList links;
        for (qsizetype i = 0; i < names->size() && i < 20; ++i)
            links << QStringLiteral("<a href=\"%1\">%2</a>").arg(i).arg((*names)[i].toHtmlEscaped());
        if (names->size() > 20) links << QStringLiteral("and %1 more").arg(names->size() - 20);
        line->setText(QStringLiteral("Not listed above, as their names are not UTF-8: ") +
                      links.join(QStringLiteral(", ")));
        line->setVisible(!names->isEmpty());
    };
    QObject::connect(&dlg, &QFileDialog::directoryEntered, line, refresh);
    QObject::connect(&dlg, &QFileDialog::filterSelected, line, refresh);
    QObject::connect(line, &QLabel::linkActivated, &dlg, [&dlg, names](const QString& link) {
        const qsizetype i = link.toLongLong();
        if (i < 0 || i >= names->size()) return;
        if (auto* edit = dlg.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            edit->setText((*names)[i]);
            edit->setFocus();
        } else {
            dlg.selectFile((*names)[i]);
        }
    });
    refresh();
}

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
    showNamesNotInUtf8(dlg);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    return dlg.selectedFiles().first();
}
} // namespace

std::optional<QString> UserDialogs::chooseOpen(const FileDialog& dialog) {
    std::optional<QString> name = openFile(dialog);
    if (name) *name = qm::systemPath(*name);
    return name;
}

std::optional<QString> UserDialogs::chooseSave(const FileDialog& dialog) {
    std::optional<QString> name = saveFile(dialog);
    if (name) *name = qm::systemPath(*name);
    return name;
}

std::optional<QString> QtUserDialogs::openFile(const FileDialog& dialog) { return runFileDialog(owner_, dialog); }

std::optional<QString> QtUserDialogs::saveFile(const FileDialog& dialog) { return runFileDialog(owner_, dialog); }

bool QtUserDialogs::askOkCancel(const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok | QMessageBox::Cancel, nullptr);
    return box.exec() == QMessageBox::Ok;
}

void QtUserDialogs::showError(const QString& text) { QMessageBox::critical(owner_, QStringLiteral("Quillmark"), text); }
