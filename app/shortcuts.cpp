// Keyboard shortcuts of the file commands and Quit, and F1 for the user guide in a window of
// its own.
#include "axolon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

QString keyText(const QKeySequence& key) { return key.toString(QKeySequence::NativeText); }

} // namespace

std::vector<TForm1::CommandKey> TForm1::commandKeys() const {
    // Open and Save act on the set of the mode shown: only one of each pair is visible.
    return {
        {QKeySequence(Qt::CTRL | Qt::Key_O), {ButOpen, ButOpeLet}},
        {QKeySequence(Qt::CTRL | Qt::Key_S), {ButSavPat, ButSavLet}},
        {QKeySequence(Qt::CTRL | Qt::Key_L), {Button10}},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), {ButSavNet}},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), {Button17}},
    };
}

QPushButton* TForm1::pressableOf(const CommandKey& key) const {
    for (QPushButton* b : key.buttons)
        if (b->isVisible() && b->isEnabled()) return b;
    return nullptr;
}

void TForm1::setShortcuts() {
    for (const CommandKey& key : commandKeys()) {
        auto* s = new QShortcut(key.key, this);
        s->setAutoRepeat(false); // a held key is one command, not one per repeat
        // The button's own click, so a key does exactly what the button does, and nothing
        // where the button is hidden or disabled (during a run, for example).
        connect(s, &QShortcut::activated, this, [this, key] {
            if (QPushButton* b = pressableOf(key)) b->click();
        });
        for (QPushButton* b : key.buttons)
            b->setToolTip(b->toolTip() + QStringLiteral(" (") + keyText(key.key) + QLatin1Char(')'));
    }
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setAutoRepeat(false);
    connect(help, &QShortcut::activated, this, [this] { showGuide(); });
}

// The installed copy beside the program's share folder first, then the source tree's, which a
// program run from its build folder reads.
QString TForm1::guidePath() {
    const QStringList candidates = {
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(QM_GUIDE_FROM_BINDIR "/README.md")),
        QStringLiteral(QM_SOURCE_DIR "/README.md"),
    };
    for (const QString& c : candidates)
        if (QFileInfo(c).isFile()) return QFileInfo(c).canonicalFilePath();
    return {};
}

void TForm1::showGuide() {
    if (!guide_) {
        guide_ = new QWidget(this, Qt::Window);
        guide_->setObjectName(QStringLiteral("Guide"));
        guide_->setWindowTitle(QStringLiteral("Quillmark user guide"));
        guide_->resize(920, 720); // wide enough for the pictures of the window
        auto* browser = new QTextBrowser(guide_);
        browser->setObjectName(QStringLiteral("GuideText"));
        browser->setOpenExternalLinks(true);
        auto* layout = new QVBoxLayout(guide_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(browser);
        auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), guide_);
        connect(close, &QShortcut::activated, guide_, &QWidget::close);
        const QString path = guidePath();
        if (path.isEmpty())
            browser->setPlainText(
                QStringLiteral("The user guide README.md is not installed beside the program (") +
                QDir::cleanPath(
                    QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(QM_GUIDE_FROM_BINDIR))) +
                QStringLiteral(")."));
        else
            // A .md source is read as Markdown; its pictures are found relative to it.
            browser->setSource(QUrl::fromLocalFile(path), QTextDocument::MarkdownResource);
    }
    guide_->show();
    guide_->raise();
    guide_->activateWindow();
}
