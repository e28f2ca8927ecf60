// hl_e2e_clipboard TEXT: puts TEXT on the X clipboard and keeps it there, as a program the
// user copied from does, until another program takes the clipboard or this one is ended.
// Prints "ready" once it owns the clipboard.
#include <QClipboard>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: hl_e2e_clipboard TEXT\n");
        return 2;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QString::fromUtf8(argv[1]));
    if (!clipboard->ownsClipboard()) {
        std::fprintf(stderr, "the clipboard was not taken\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    QObject::connect(clipboard, &QClipboard::dataChanged, &app, [&] {
        if (!clipboard->ownsClipboard()) app.quit();
    });
    return app.exec();
}
