/*
 * Turns the program's arguments into actions: a request for help or the version is answered on a
 * stream, and the remaining arguments are sorted into one net file and one pattern or letter file.
 * startArguments decodes argv, parseStartFiles returns either a StartFiles or an error text, and
 * openStartFiles opens the files by running the window's own button commands. For each command
 * runWithFile swaps the window's dialogs for one that answers with the given name. The net goes
 * first, because the set opens into whatever network is then loaded.
 */
#include "command_line.h"

#include "axolon.h"
#include "undo.h"

#include "platform/filenames.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

const char* const kWindowUsage =
    "Usage: quillmark [OPTION]... [FILE.net] [FILE.pat | FILE.ocr]\n"
    "Opens the Quillmark window, where layered neural networks are built, trained by\n"
    "back-propagation with momentum, and tried out on patterns of 0 and 1 or on letters\n"
    "drawn with the mouse.\n"
    "\n"
    "Given a net file, the window starts with that network loaded, as \"Load Net\" loads it;\n"
    "given a pattern file (.pat) or a letter file (.ocr) as well, that set is opened into the\n"
    "network, as \"Open\" opens it. A file that cannot be used is reported as those commands\n"
    "report it.\n"
    "\n"
    "Options:\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "  --             end of options: every argument after it is a file\n"
    "\n"
    "Qt's own options, for example -platform, -display or -style, are taken as well.\n"
    "\n"
    "F1 in the window opens the user guide. quillmark-cli trains and tests networks\n"
    "without the window.\n";

namespace {
// 0 when the text reached the stream; else 1, and the reason on stderr.
int printed(const char* text, std::FILE* out) {
    // The text may still sit in the stream's buffer after fputs, so the flush is what brings out a
    // failed write; ferror also catches one that happened before it.
    std::fputs(text, out);
    if (std::fflush(out) == 0 && !std::ferror(out)) return 0;
    std::fprintf(stderr, "quillmark: standard output could not be written (%s).\n", std::strerror(errno));
    return 1;
}
} // namespace

std::optional<int> answerHelpOrVersion(int argc, char** argv, std::FILE* out) {
    // The first match wins: "--version --help" prints the version alone.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0) break;
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            return printed(kWindowUsage, out);
        }
        if (std::strcmp(a, "--version") == 0) {
            return printed("quillmark " QM_VERSION "\n", out);
        }
    }
    return std::nullopt;
}

QStringList startArguments(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << qm::decodePath(QByteArray(argv[i]));
    return args;
}

std::variant<StartFiles, QString> parseStartFiles(const QStringList& args) {
    StartFiles files;
    bool options = true;
    // After the first "--" every argument is a name, so "-- -x.net" gives the net file "-x.net".
    for (const QString& a : args) {
        if (options && a == QStringLiteral("--")) {
            options = false;
            continue;
        }
        // A lone "-" passes this test but has no suffix, so it is refused further down as no known
        // kind of file.
        if (options && a.startsWith(QLatin1Char('-')) && a != QStringLiteral("-"))
            return QStringLiteral("unknown option ") + a;
        // The suffix is what follows the last dot, in any case: "a.b.PAT" counts as pat.
        const QString suffix = QFileInfo(a).suffix().toLower();
        QString* slot = nullptr;
        if (suffix == QStringLiteral("net"))
            slot = &files.net;
        else if (suffix == QStringLiteral("pat") || suffix == QStringLiteral("ocr"))
            slot = &files.set;
        else
            return a + QStringLiteral(" is not a net file (.net), a pattern file (.pat) or a letter file (.ocr)");
        // A filled slot means a second file of that kind. Since .pat and .ocr share a slot, one of
        // each is refused as well.
        if (!slot->isEmpty())
            return slot == &files.net
                       ? QStringLiteral("more than one net file: ") + files.net + QStringLiteral(", ") + a
                       : QStringLiteral("more than one pattern or letter file: ") + files.set + QStringLiteral(", ") +
                             a;
        *slot = a;
    }
    return files;
}

namespace {

// Answers the command's file dialog with the given name once; everything else goes to the
// window's own dialogs.
class GivenFile : public UserDialogs {
public:
    GivenFile(UserDialogs& inner, QString name) : inner_(inner), name_(std::move(name)) {}
    std::optional<QString> openFile(const FileDialog& d) override {
        if (used_) return inner_.openFile(d);
        used_ = true;
        return name_;
    }
    std::optional<QString> saveFile(const FileDialog& d) override { return inner_.saveFile(d); }
    bool askOkCancel(const QString& text, const QString& title) override { return inner_.askOkCancel(text, title); }
    void showError(const QString& text) override { inner_.showError(text); }

private:
    // Must outlive this object; runWithFile sees to that by holding the owner in a local.
    UserDialogs& inner_;
    QString name_;
    bool used_ = false;
};

} // namespace

// The window's dialogs are put back only after guard returns, so this relies on guard letting no
// exception out: otherwise dialogs_ would be left referring to an object already destroyed.
void TForm1::runWithFile(const QString& path, void (TForm1::*command)()) {
    std::unique_ptr<UserDialogs> own = std::move(dialogs_);
    dialogs_ = std::make_unique<GivenFile>(*own, path);
    // As the command's button runs it: an undo step, and Replay knows the weights loaded.
    guard([this, command] { (this->*command)(); }, undoableName(command)); // never raises: it shows the message
    dialogs_ = std::move(own);
}

void TForm1::openStartFiles(const StartFiles& files) {
    if (!files.net.isEmpty()) {
        // The command returns nothing, so a successful load is told by CurrentNet holding another
        // object afterwards. The old pointer is only compared, never followed.
        const CNeuronet* before = CurrentNet.get();
        runWithFile(files.net, &TForm1::Button10Click);
        if (CurrentNet.get() == before) return; // its message is shown; the set has no network to go to
    }
    if (files.set.isEmpty()) return;
    const bool letters = QFileInfo(files.set).suffix().toLower() == QStringLiteral("ocr");
    QPushButton* open = letters ? ButOpeLet : ButOpen;
    // isVisibleTo asks whether the button would show if the window did, so the test also works
    // before the window is on screen.
    if (open->isVisibleTo(this) && open->isEnabled()) {
        runWithFile(files.set, letters ? &TForm1::ButOpeLetClick : &TForm1::ButOpenClick);
        return;
    }
    // Reached when the button for this kind of file is not on offer: the set stays unopened and a
    // message tells which mode it needs.
    const QString mode = letters ? QStringLiteral("OCR") : QStringLiteral("Simple");
    const QString kind = letters ? QStringLiteral("letter file") : QStringLiteral("pattern file");
    const QString set = qm::shownPath(files.set);
    if (!CurrentNet)
        dialogs_->showError(set + QStringLiteral(" is a ") + kind + QStringLiteral(": it opens into a network of ") +
                            mode + QStringLiteral(" mode. Give the network's net file before it."));
    else
        dialogs_->showError(set + QStringLiteral(" is a ") + kind + QStringLiteral(": it opens into a network of ") +
                            mode + QStringLiteral(" mode, and the network loaded is of ") +
                            (letters ? QStringLiteral("Simple") : QStringLiteral("OCR")) + QStringLiteral(" mode."));
}
