#include "axolon.h"
#include "command_line.h"

#include "platform/filenames.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    // A file size limit makes a save fail with its message instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // Answered before the application exists, which needs a display.
    if (auto status = answerHelpOrVersion(argc, argv, stdout)) return *status;
    QApplication app(argc, argv);
    // Qt has taken its own options out of argv by now.
    const auto parsed = parseStartFiles(startArguments(argc, argv));
    if (const QString* error = std::get_if<QString>(&parsed)) {
        // The names in it as they were given.
        std::fprintf(stderr, "quillmark: %s\nTry quillmark --help.\n", qm::encodePath(*error).constData());
        return 2;
    }
    // Ties the window to the installed desktop entry and gives it the entry's icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("quillmark"));
    QIcon icon;
    for (int size : {16, 32, 48, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/apps/quillmark.png").arg(size), QSize(size, size));
    app.setWindowIcon(icon);
    TForm1 form;
    form.show();
    // Once the window is up, so a message about a file has the window to stand over.
    const StartFiles files = std::get<StartFiles>(parsed);
    QTimer::singleShot(0, &form, [&form, files] {
        form.restoreInterruptedSaves();
        form.openStartFiles(files);
    });
    return app.exec();
}
