// hl_e2e_clipboard_owner TEXT: a program that copied TEXT, as a person's other program has:
// it owns the X clipboard and the selection with TEXT, says "owned" on its standard output
// once it does, and serves them until it is ended. hl_e2e_clipboard_owner --file PATH copies
// the UTF-8 text of a file (for texts larger than a command line takes).
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    QString text;
    if (args.size() == 2) {
        text = args[1];
    } else if (args.size() == 3 && args[1] == QLatin1String("--file")) {
        QFile f(args[2]);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "hl_e2e_clipboard_owner: %s cannot be read\n", qPrintable(args[2]));
            return 66;
        }
        text = QString::fromUtf8(f.readAll());
    } else {
        std::fprintf(stderr, "usage: hl_e2e_clipboard_owner TEXT | --file PATH\n");
        return 64;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(text, QClipboard::Clipboard);
    if (clipboard->supportsSelection()) clipboard->setText(text, QClipboard::Selection);
    QTimer::singleShot(0, [clipboard] {
        std::printf(clipboard->ownsClipboard() ? "owned\n" : "not owned\n");
        std::fflush(stdout);
    });
    return app.exec();
}
