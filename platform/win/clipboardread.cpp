#include "platform/win/clipboardread.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QLocale>
#include <QMimeData>
#include <QPointer>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <poll.h>
#include <thread>
#include <xcb/xcb.h>

namespace win {

namespace {

using Clock = std::chrono::steady_clock;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, FreeDeleter>;

ClipboardText fromMime(const QMimeData* source, bool rich) {
    ClipboardText out;
    if (!source) return out;
    if (rich && source->hasHtml()) {
        out.status = ClipboardText::Text;
        out.html = true;
        out.text = source->html();
    } else if (source->hasText()) {
        out.status = ClipboardText::Text;
        out.text = source->text();
    }
    return out;
}

// One read of a selection over a connection of its own, answered to a window of its own.
class SelectionRead {
public:
    SelectionRead(const QByteArray& display, int waitMs) : m_waitMs(waitMs) {
        m_c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
        if (xcb_connection_has_error(m_c)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        if (!screen) return;
        m_window = xcb_generate_id(m_c);
        // The copying program writes the text into a property of this window; its changes
        // carry the pieces of a large text.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        m_property = atom("HL_PASTE");
        m_incr = atom("INCR");
        m_utf8 = atom("UTF8_STRING");
        m_ready = m_property != XCB_NONE && !xcb_connection_has_error(m_c);
    }
    ~SelectionRead() { xcb_disconnect(m_c); }

    ClipboardText read(QClipboard::Mode mode, bool rich) {
        ClipboardText out;
        if (!m_ready) return out;
        m_selection = mode == QClipboard::Selection ? xcb_atom_t(XCB_ATOM_PRIMARY) : atom("CLIPBOARD");
        Owned<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_selection), nullptr));
        if (!owner || owner->owner == XCB_NONE) return out;  // nothing copied
        QByteArray data;
        xcb_atom_t type = XCB_NONE;
        // Markup only when the copying program offers it: asking for it blindly would cost
        // another wait on a program that has none.
        if (rich) {
            const xcb_atom_t html = atom("text/html");
            Got got = convert(atom("TARGETS"), &data, &type);
            if (got == Got::TimedOut) return timedOut();
            if (got == Got::Data && offers(data, html)) {
                got = convert(html, &data, &type);
                if (got == Got::TimedOut) return timedOut();
                if (got == Got::Data) {
                    out.status = ClipboardText::Text;
                    out.html = true;
                    out.text = decodeHtml(data);
                    return out;
                }
            }
        }
        for (const xcb_atom_t target : {m_utf8, xcb_atom_t(XCB_ATOM_STRING)}) {
            const Got got = convert(target, &data, &type);
            if (got == Got::TimedOut) return timedOut();
            if (got == Got::Failed) return out;
            if (got == Got::Refused) continue;
            while (data.endsWith('\0')) data.chop(1);
            out.status = ClipboardText::Text;
            out.text = type == XCB_ATOM_STRING ? QString::fromLatin1(data) : QString::fromUtf8(data);
            return out;
        }
        return out;
    }

private:
    enum class Got { Data, Refused, TimedOut, Failed };

    static ClipboardText timedOut() {
        ClipboardText out;
        out.status = ClipboardText::TimedOut;
        return out;
    }

    xcb_atom_t atom(const char* name) {
        Owned<xcb_intern_atom_reply_t> r(
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_NONE);
    }

    static bool offers(const QByteArray& targets, xcb_atom_t target) {
        const auto* atoms = reinterpret_cast<const xcb_atom_t*>(targets.constData());
        for (qsizetype i = 0; i < targets.size() / qsizetype(sizeof(xcb_atom_t)); ++i)
            if (atoms[i] == target) return true;
        return false;
    }

    // Markup comes as UTF-8, or as UTF-16 when it starts with a byte order mark.
    static QString decodeHtml(QByteArray data) {
        if (data.size() >= 2 && ((uchar(data[0]) == 0xff && uchar(data[1]) == 0xfe) || (uchar(data[0]) == 0xfe && uchar(data[1]) == 0xff))) {
            const bool little = uchar(data[0]) == 0xff;
            QString out;
            out.reserve(data.size() / 2);
            for (qsizetype i = 2; i + 1 < data.size(); i += 2)
                out.append(QChar(little ? char16_t(uchar(data[i]) | (uchar(data[i + 1]) << 8)) : char16_t((uchar(data[i]) << 8) | uchar(data[i + 1]))));
            while (out.endsWith(QChar(0))) out.chop(1);
            return out;
        }
        while (data.endsWith('\0')) data.chop(1);
        return QString::fromUtf8(data);
    }

    // The next event `match` takes, waiting up to the wait for an answer; none when the wait
    // ended or the connection failed.
    template <class Match>
    Owned<xcb_generic_event_t> next(Match match) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(m_waitMs);
        for (;;) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
                if (match(e)) return Owned<xcb_generic_event_t>(e);
                std::free(e);
            }
            if (xcb_connection_has_error(m_c)) return nullptr;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return nullptr;
            pollfd fd{xcb_get_file_descriptor(m_c), POLLIN, 0};
            ::poll(&fd, 1, int(left));
        }
    }

    // The whole property, deleted once read (which asks for the next piece of a large text).
    bool takeProperty(QByteArray* data, xcb_atom_t* type) {
        data->clear();
        uint32_t offset = 0;
        for (;;) {
            Owned<xcb_get_property_reply_t> r(xcb_get_property_reply(
                m_c, xcb_get_property(m_c, 0, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, offset, 1u << 20), nullptr));
            if (!r) return false;
            *type = r->type;
            const int length = xcb_get_property_value_length(r.get());
            data->append(static_cast<const char*>(xcb_get_property_value(r.get())), length);
            offset += uint32_t(length) / 4;
            if (r->bytes_after == 0) break;
        }
        xcb_delete_property(m_c, m_window, m_property);
        xcb_flush(m_c);
        return true;
    }

    Got convert(xcb_atom_t target, QByteArray* data, xcb_atom_t* type) {
        if (target == XCB_NONE) return Got::Refused;
        xcb_convert_selection(m_c, m_window, m_selection, target, m_property, XCB_CURRENT_TIME);
        xcb_flush(m_c);
        const auto notify = next([this](xcb_generic_event_t* e) {
            if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
            const auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
            return n->requestor == m_window && n->selection == m_selection;
        });
        if (!notify) return xcb_connection_has_error(m_c) ? Got::Failed : Got::TimedOut;
        if (reinterpret_cast<xcb_selection_notify_event_t*>(notify.get())->property == XCB_NONE) return Got::Refused;
        if (!takeProperty(data, type)) return Got::Failed;
        if (*type != m_incr) return Got::Data;
        // A large text comes in pieces: each is written into the property once the last one
        // was deleted, and an empty piece ends it.
        QByteArray whole, piece;
        for (;;) {
            const auto written = next([this](xcb_generic_event_t* e) {
                if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
                const auto* n = reinterpret_cast<xcb_property_notify_event_t*>(e);
                return n->window == m_window && n->atom == m_property && n->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!written) return xcb_connection_has_error(m_c) ? Got::Failed : Got::TimedOut;
            if (!takeProperty(&piece, type)) return Got::Failed;
            if (piece.isEmpty()) break;
            whole.append(piece);
        }
        *data = std::move(whole);
        return Got::Data;
    }

    xcb_connection_t* m_c = nullptr;
    int m_waitMs;
    bool m_ready = false;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_selection = XCB_NONE, m_property = XCB_NONE, m_incr = XCB_NONE, m_utf8 = XCB_NONE;
};

}  // namespace

ClipboardText readXSelection(QClipboard::Mode mode, bool rich, int waitMs, const QByteArray& display) {
    SelectionRead read(display, waitMs);
    return read.read(mode, rich);
}

QString clipboardTimeoutText() {
    return QStringLiteral("Nothing was pasted: the program the text was copied in did not hand it over within %1 seconds.")
        .arg(QLocale().toString(kClipboardWaitMs / 1000));
}

namespace {

// Whether the application has ended: an answer that comes after it is dropped. The answers are
// handed over under the lock, which the application's end takes too.
std::mutex endLock;
bool ended = false;

void noteEnd() {
    const std::lock_guard<std::mutex> lock(endLock);
    ended = true;
}

bool ownsMode(QClipboard::Mode mode) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    return mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
}

}  // namespace

bool clipboardHolds(QClipboard::Mode mode) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (ownsMode(mode) || !x11 || !x11->connection()) {
        const QMimeData* data = clipboard->mimeData(mode);
        return data && !data->formats().isEmpty();
    }
    xcb_connection_t* c = x11->connection();
    xcb_atom_t selection = XCB_ATOM_PRIMARY;
    if (mode != QClipboard::Selection) {
        Owned<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr));
        if (!atom) return false;
        selection = atom->atom;
    }
    Owned<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return owner && owner->owner != XCB_NONE;
}

void readClipboard(QClipboard::Mode mode, bool rich, QObject* context, std::function<void(const ClipboardText&)> done) {
    // What this program copied, and a clipboard that is not X's, are read at once; Qt answers
    // them without asking another program.
    if (ownsMode(mode) || QGuiApplication::platformName() != QLatin1String("xcb")) {
        done(fromMime(QGuiApplication::clipboard()->mimeData(mode), rich));
        return;
    }
    // The answer is handed over through an object of this thread that only the answer ends:
    // `context` may be gone by then.
    static const bool endNoted = [] {
        qAddPostRoutine(noteEnd);
        return true;
    }();
    Q_UNUSED(endNoted);
    auto* relay = new QObject;
    QPointer<QObject> alive(context);
    std::thread([mode, rich, relay, alive, done = std::move(done)]() mutable {
        const ClipboardText text = readXSelection(mode, rich);
        const std::lock_guard<std::mutex> lock(endLock);
        if (ended) return;
        QMetaObject::invokeMethod(
            relay,
            [relay, alive, done = std::move(done), text] {
                relay->deleteLater();
                if (alive) done(text);
            },
            Qt::QueuedConnection);
    }).detach();
}

}  // namespace win
