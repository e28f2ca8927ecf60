// hl_e2e_clipboard_owner [--wait MS] [--alternate] TEXT: a program that copied TEXT, as a
// person's other program has: it owns the X clipboard and the selection with TEXT, says
// "owned" on its standard output once it does, and serves them until it is ended.
// --file PATH copies the UTF-8 text of a file (for texts larger than a command line takes).
// Owners that answer as some programs do:
//   --wait MS      each request is answered only after MS milliseconds;
//   --alternate TEXT2 / --alternate-file PATH2
//                  the requests are answered in turn with TEXT and TEXT2, the clipboard's and
//                  the selection's alike (the first with TEXT, the second with TEXT2, ...).
// Each request answered is written to standard error with its number and the length of the
// answer.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace {

struct Answers {
    QStringList texts;
    int waitMs = 0;
    int requests = 0;
};

Answers answers;

// A payload whose text is made at each request.
class Served : public QMimeData {
public:
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        if (mimeType != QLatin1String("text/plain")) return QMimeData::retrieveData(mimeType, type);
        const int n = answers.requests++;
        if (answers.waitMs > 0) QThread::msleep(answers.waitMs);
        const QString& text = answers.texts[n % answers.texts.size()];
        std::fprintf(stderr, "request %d answered with %lld characters\n", n + 1, static_cast<long long>(text.size()));
        return text;
    }
};

bool readText(const QString& path, QString* text) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "hl_e2e_clipboard_owner: %s cannot be read\n", qPrintable(path));
        return false;
    }
    *text = QString::fromUtf8(f.readAll());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments().mid(1);
    const auto usage = [] {
        std::fprintf(stderr, "usage: hl_e2e_clipboard_owner [--wait MS] [--alternate TEXT2 | --alternate-file PATH2] TEXT | --file PATH\n");
        return 64;
    };
    QString first, second;
    bool haveFirst = false, haveSecond = false;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        const bool valued = a.startsWith(QLatin1String("--"));
        if (valued && args.isEmpty()) return usage();
        if (a == QLatin1String("--wait")) {
            answers.waitMs = args.takeFirst().toInt();
        } else if (a == QLatin1String("--file")) {
            if (!readText(args.takeFirst(), &first)) return 66;
            haveFirst = true;
        } else if (a == QLatin1String("--alternate")) {
            second = args.takeFirst();
            haveSecond = true;
        } else if (a == QLatin1String("--alternate-file")) {
            if (!readText(args.takeFirst(), &second)) return 66;
            haveSecond = true;
        } else if (!valued && !haveFirst) {
            first = a;
            haveFirst = true;
        } else {
            return usage();
        }
    }
    if (!haveFirst) return usage();
    answers.texts = {first};
    if (haveSecond) answers.texts.append(second);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(new Served, QClipboard::Clipboard);
    if (clipboard->supportsSelection()) clipboard->setMimeData(new Served, QClipboard::Selection);
    QTimer::singleShot(0, [clipboard] {
        std::printf(clipboard->ownsClipboard() ? "owned\n" : "not owned\n");
        std::fflush(stdout);
    });
    return app.exec();
}
