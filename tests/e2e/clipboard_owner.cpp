// hl_e2e_clipboard_owner [--wait MS] [--alternate] TEXT: a program that copied TEXT, as a
// person's other program has: it owns the X clipboard and the selection with TEXT, says
// "owned" on its standard output once it does, and serves them until it is ended.
// --file PATH copies the UTF-8 text of a file (for texts larger than a command line takes).
// Owners that answer as some programs do:
//   --wait MS      each request is answered only after MS milliseconds (never when negative);
//   --alternate TEXT2 / --alternate-file PATH2
//                  the requests are answered in turn with TEXT and TEXT2, the clipboard's and
//                  the selection's alike (the first with TEXT, the second with TEXT2, ...).
// Each request answered is written to standard error with its number and the length of the
// answer.
// Other roles:
//   --drag         instead of copying, shows a small window "hl drag source" in the lower
//                  right corner of the screen (says "shown" once it is) from which a pointer
//                  drag (pressed on it and moved) drags the text to other programs, answered
//                  as above at the drop's request;
//   --incr-bytes N owns the clipboard over a plain X connection and hands out a text of N
//                  bytes ("x") in pieces of 256 KB, as the INCR protocol has it, made piece by
//                  piece; writes "pieces K (B bytes)" to standard error after each piece;
//   --idle         shows the window "hl idle" and does nothing else (a program beside the
//                  one under test whose answers show how loaded the machine is).
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QDrag>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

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
        std::fprintf(stderr, "asked for the %d. time\n", n + 1);
        if (answers.waitMs < 0)
            for (;;) QThread::sleep(3600);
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

// The window a drag starts from.
class DragSource : public QWidget {
public:
    DragSource() {
        setWindowTitle(QStringLiteral("hl drag source"));
        setFixedSize(120, 80);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { m_pressed = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton) || (event->position().toPoint() - m_pressed).manhattanLength() < 8) return;
        auto* drag = new QDrag(this);
        drag->setMimeData(new Served);
        std::fprintf(stderr, "drag started\n");
        const Qt::DropAction done = drag->exec(Qt::CopyAction);
        std::fprintf(stderr, "drag ended with %d\n", int(done));
    }

private:
    QPoint m_pressed;
};

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_NONE);
    std::free(r);
    return a;
}

// Owns the clipboard over a plain X connection and hands out `total` bytes in pieces, each made
// when the requestor took the last one; never returns.
int serveInPieces(long long total) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 69;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = internAtom(c, "CLIPBOARD"), utf8 = internAtom(c, "UTF8_STRING"), incr = internAtom(c, "INCR");
    const xcb_atom_t targets = internAtom(c, "TARGETS");
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    xcb_flush(c);
    std::printf("owned\n");
    std::fflush(stdout);
    const QByteArray piece(256 * 1024, 'x');
    xcb_window_t to = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    long long sent = 0;
    int pieces = 0;
    while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
        const int type = e->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST) {
            const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(e);
            xcb_selection_notify_event_t notify{};
            notify.response_type = XCB_SELECTION_NOTIFY;
            notify.time = request.time;
            notify.requestor = request.requestor;
            notify.selection = request.selection;
            notify.target = request.target;
            notify.property = XCB_NONE;
            if (request.target == targets) {
                const xcb_atom_t offered[] = {targets, utf8};
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM, 32, 2, offered);
                notify.property = request.property;
            } else if (request.target == utf8) {
                const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &mask);
                const uint32_t size = uint32_t(std::min<long long>(total, 0xffffffffLL));
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, incr, 32, 1, &size);
                notify.property = request.property;
                to = request.requestor;
                property = request.property;
                sent = 0;
                std::fprintf(stderr, "request answered with INCR of %lld bytes\n", total);
            }
            xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
            xcb_flush(c);
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto* n = reinterpret_cast<xcb_property_notify_event_t*>(e);
            if (n->window == to && n->atom == property && n->state == XCB_PROPERTY_DELETE && sent <= total) {
                const long long length = std::min<long long>(piece.size(), total - sent);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, to, property, utf8, 8, uint32_t(length), piece.constData());
                sent = length == 0 ? total + 1 : sent + length;
                std::fprintf(stderr, "pieces %d (%lld bytes)\n", ++pieces, std::min(sent, total));
                xcb_flush(c);
            }
        }
        std::free(e);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--incr-bytes") == 0) return serveInPieces(std::atoll(argv[i + 1]));
    QApplication app(argc, argv);
    QStringList args = QApplication::arguments().mid(1);
    const auto show = [](QWidget* w, QPoint at) {
        w->move(at);
        w->show();
        QTimer::singleShot(0, [] {
            std::printf("shown\n");
            std::fflush(stdout);
        });
    };
    if (args == QStringList{QStringLiteral("--idle")}) {
        QWidget idle;
        idle.setWindowTitle(QStringLiteral("hl idle"));
        idle.setFixedSize(60, 40);
        show(&idle, QPoint(0, 840));
        return app.exec();
    }
    bool drag = false;
    if (const qsizetype i = args.indexOf(QStringLiteral("--drag")); i >= 0) {
        drag = true;
        args.removeAt(i);
    }
    const auto usage = [] {
        std::fprintf(stderr, "usage: hl_e2e_clipboard_owner [--drag] [--wait MS] [--alternate TEXT2 | --alternate-file PATH2] TEXT | --file PATH\n"
                             "       hl_e2e_clipboard_owner --incr-bytes N | --idle\n");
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
    if (drag) {
        DragSource source;
        show(&source, QPoint(1140, 800));
        return app.exec();
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(new Served, QClipboard::Clipboard);
    if (clipboard->supportsSelection()) clipboard->setMimeData(new Served, QClipboard::Selection);
    QTimer::singleShot(0, [clipboard] {
        std::printf(clipboard->ownsClipboard() ? "owned\n" : "not owned\n");
        std::fflush(stdout);
    });
    return app.exec();
}
