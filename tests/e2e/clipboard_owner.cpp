// hl_e2e_clipboard_owner TEXT: a program that copied TEXT, as a person's other program has:
// it owns the X clipboard and the selection with TEXT, says "owned" on its standard output
// once it does, and serves them until it is ended.
#include <QApplication>
#include <QClipboard>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: hl_e2e_clipboard_owner TEXT\n");
        return 64;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(args[1], QClipboard::Clipboard);
    if (clipboard->supportsSelection()) clipboard->setText(args[1], QClipboard::Selection);
    QTimer::singleShot(0, [clipboard] {
        std::printf(clipboard->ownsClipboard() ? "owned\n" : "not owned\n");
        std::fflush(stdout);
    });
    return app.exec();
}
