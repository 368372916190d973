#include "axolon.h"

#include <QApplication>
#include <QIcon>

#include <csignal>

int main(int argc, char** argv) {
    // A file size limit makes a save fail with its message instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    // Ties the window to the installed desktop entry and gives it the entry's icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("quillmark"));
    QIcon icon;
    for (int size : {16, 32, 48, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/apps/quillmark.png").arg(size), QSize(size, size));
    app.setWindowIcon(icon);
    TForm1 form;
    form.show();
    return app.exec();
}
