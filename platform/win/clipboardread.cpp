#include "platform/win/clipboardread.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QLocale>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <map>
#include <set>
#include <vector>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <poll.h>
#include <optional>
#include <thread>
#include <xcb/xcb.h>
#include <algorithm>

namespace win {

namespace {

using Clock = std::chrono::steady_clock;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// A payload at hand, read whole: the field measures it and names its size when it is too long.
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

// The characters (UTF-16 code units) a text brings, counted piece by piece as its bytes come:
// UTF-8, Latin-1 (STRING), or UTF-16 when it starts with a byte order mark.
class Measure {
public:
    explicit Measure(bool latin1) : m_latin1(latin1) {}
    void add(const char* bytes, qsizetype size) {
        if (size <= 0) return;
        if (!m_started) {
            m_started = true;
            m_utf16 = !m_latin1 && size >= 2 &&
                      ((uchar(bytes[0]) == 0xff && uchar(bytes[1]) == 0xfe) || (uchar(bytes[0]) == 0xfe && uchar(bytes[1]) == 0xff));
        }
        if (m_latin1) {
            m_units += size;
        } else if (m_utf16) {
            m_units += (size + 1) / 2;
        } else {
            for (qsizetype i = 0; i < size; ++i) {
                const uchar b = uchar(bytes[i]);
                if ((b & 0xc0) != 0x80) ++m_units;  // a lead byte starts a character
                if (b >= 0xf0) ++m_units;           // one outside the basic plane takes two units
            }
        }
    }
    qsizetype units() const { return m_units; }

private:
    bool m_latin1;
    bool m_started = false, m_utf16 = false;
    qsizetype m_units = 0;
};

// The drop another program made on a window of this program, as its XDND messages said: the
// window it comes from, the time of the drop (which names the drop to that program) and the
// types it offers (read from the window's type list when it names more than three).
struct ForeignDrop {
    xcb_window_t source = XCB_NONE;
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    std::vector<xcb_atom_t> types;
    bool moreTypes = false;
};

// The text of a field, to see whether it changed while a drop's text came.
QString fieldText(const QWidget* field) {
    if (const auto* line = qobject_cast<const QLineEdit*>(field)) return line->text();
    if (const auto* edit = qobject_cast<const QTextEdit*>(field)) return edit->toHtml();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(field)) return plain->toPlainText();
    return {};
}

// The text field a drop at a point of the screen goes to: a line field or a text editor (whose
// viewport is under the pointer); none elsewhere.
QWidget* fieldAt(const QPoint& global) {
    QWidget* w = QApplication::widgetAt(global);
    if (!w) return nullptr;
    if (qobject_cast<QLineEdit*>(w)) return w;
    if (QWidget* parent = w->parentWidget(); parent && (qobject_cast<QTextEdit*>(parent) || qobject_cast<QPlainTextEdit*>(parent)))
        return parent;
    return nullptr;
}

// One read of a selection over a connection of its own, answered to a window of its own.
class SelectionRead {
public:
    SelectionRead(const QByteArray& display, int waitMs, qsizetype limit) : m_waitMs(waitMs), m_limit(limit) {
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
        if (!m_ready) return {};
        m_selection = mode == QClipboard::Selection ? xcb_atom_t(XCB_ATOM_PRIMARY) : atom("CLIPBOARD");
        if (!owned()) return {};  // nothing copied
        // Markup only when the copying program offers it: asking for it blindly would cost
        // another wait on a program that has none.
        bool html = false;
        if (rich) {
            QByteArray targets;
            xcb_atom_t type = XCB_NONE;
            const Got got = convert(atom("TARGETS"), &targets, &type);
            if (got == Got::TimedOut) return status(ClipboardText::TimedOut);
            html = got == Got::Data && offers(targets, atom("text/html"));
        }
        return readText(html, {m_utf8, xcb_atom_t(XCB_ATOM_STRING)});
    }

    // The text of a drop, asked of the program it comes from by the time of the drop, in the
    // first of the text types it offers.
    ClipboardText readDropped(const ForeignDrop& drop, bool rich) {
        if (!m_ready) return {};
        m_selection = atom("XdndSelection");
        m_time = drop.time;
        if (!owned()) return {};
        std::vector<xcb_atom_t> types = drop.types;
        if (drop.moreTypes) {
            // The whole list is a property of the dragging program's window, which the X
            // server hands out without asking that program.
            Owned<xcb_get_property_reply_t> r(xcb_get_property_reply(
                m_c, xcb_get_property(m_c, 0, drop.source, atom("XdndTypeList"), XCB_ATOM_ATOM, 0, 4096), nullptr));
            if (r && r->format == 32) {
                const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
                types.assign(atoms, atoms + xcb_get_property_value_length(r.get()) / 4);
            }
        }
        // Types not known are all tried.
        const auto offered = [&types](xcb_atom_t a) {
            return a != XCB_NONE && (types.empty() || std::find(types.begin(), types.end(), a) != types.end());
        };
        std::vector<xcb_atom_t> targets;
        for (const xcb_atom_t a : {m_utf8, atom("text/plain;charset=utf-8"), xcb_atom_t(XCB_ATOM_STRING), atom("text/plain")})
            if (offered(a)) targets.push_back(a);
        return readText(rich && offered(atom("text/html")), targets);
    }

private:
    enum class Got { Data, Refused, TimedOut, Failed, TooLong };

    static ClipboardText status(ClipboardText::Status status) {
        ClipboardText out;
        out.status = status;
        return out;
    }

    bool owned() {
        Owned<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_selection), nullptr));
        return owner && owner->owner != XCB_NONE;
    }

    // The markup when `html`, else the text in the first of `targets` the program hands over.
    ClipboardText readText(bool html, const std::vector<xcb_atom_t>& targets) {
        QByteArray data;
        xcb_atom_t type = XCB_NONE;
        const auto failed = [](Got got) {
            return got == Got::TimedOut ? status(ClipboardText::TimedOut) : got == Got::TooLong ? status(ClipboardText::TooLong) : ClipboardText{};
        };
        if (html) {
            const Got got = convert(atom("text/html"), &data, &type);
            if (got == Got::Data) {
                ClipboardText out = status(ClipboardText::Text);
                out.html = true;
                out.text = decodeHtml(data);
                return out;
            }
            if (got != Got::Refused) return failed(got);
        }
        for (const xcb_atom_t target : targets) {
            const Got got = convert(target, &data, &type);
            if (got == Got::Refused) continue;
            if (got != Got::Data) return failed(got);
            while (data.endsWith('\0')) data.chop(1);
            ClipboardText out = status(ClipboardText::Text);
            out.text = type == XCB_ATOM_STRING ? QString::fromLatin1(data) : QString::fromUtf8(data);
            return out;
        }
        return {};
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

    // The property, deleted once read (which asks for the next piece of a large text), read in
    // parts of 256 KB: once what came of the text passes the limit the rest is left unread.
    Got takeProperty(QByteArray* data, xcb_atom_t* type, std::optional<Measure>* measure) {
        data->clear();
        uint32_t offset = 0;
        Got got = Got::Data;
        for (;;) {
            Owned<xcb_get_property_reply_t> r(xcb_get_property_reply(
                m_c, xcb_get_property(m_c, 0, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, offset, 1u << 16), nullptr));
            if (!r) return Got::Failed;
            *type = r->type;
            const int length = xcb_get_property_value_length(r.get());
            const char* bytes = static_cast<const char*>(xcb_get_property_value(r.get()));
            data->append(bytes, length);
            offset += uint32_t(length) / 4;
            if (*type != m_incr) {
                if (!*measure) measure->emplace(*type == XCB_ATOM_STRING);
                (*measure)->add(bytes, length);
                if ((*measure)->units() > m_limit) {
                    data->clear();
                    got = Got::TooLong;
                    break;
                }
            }
            if (r->bytes_after == 0) break;
        }
        xcb_delete_property(m_c, m_window, m_property);
        xcb_flush(m_c);
        return got;
    }

    Got convert(xcb_atom_t target, QByteArray* data, xcb_atom_t* type) {
        if (target == XCB_NONE) return Got::Refused;
        xcb_convert_selection(m_c, m_window, m_selection, target, m_property, m_time);
        xcb_flush(m_c);
        const auto notify = next([this](xcb_generic_event_t* e) {
            if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
            const auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
            return n->requestor == m_window && n->selection == m_selection;
        });
        if (!notify) return xcb_connection_has_error(m_c) ? Got::Failed : Got::TimedOut;
        if (reinterpret_cast<xcb_selection_notify_event_t*>(notify.get())->property == XCB_NONE) return Got::Refused;
        std::optional<Measure> measure;
        if (const Got got = takeProperty(data, type, &measure); got != Got::Data) return got;
        if (*type != m_incr) return Got::Data;
        // A large text comes in pieces: each is written into the property once the last one
        // was deleted, and an empty piece ends it. Once the pieces pass the limit no more are
        // asked for.
        QByteArray whole, piece;
        for (;;) {
            const auto written = next([this](xcb_generic_event_t* e) {
                if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
                const auto* n = reinterpret_cast<xcb_property_notify_event_t*>(e);
                return n->window == m_window && n->atom == m_property && n->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!written) return xcb_connection_has_error(m_c) ? Got::Failed : Got::TimedOut;
            if (const Got got = takeProperty(&piece, type, &measure); got != Got::Data) return got;
            if (piece.isEmpty()) break;
            whole.append(piece);
        }
        *data = std::move(whole);
        return Got::Data;
    }

    xcb_connection_t* m_c = nullptr;
    int m_waitMs;
    qsizetype m_limit;
    xcb_timestamp_t m_time = XCB_CURRENT_TIME;
    bool m_ready = false;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_selection = XCB_NONE, m_property = XCB_NONE, m_incr = XCB_NONE, m_utf8 = XCB_NONE;
};

}  // namespace

ClipboardText readXSelection(QClipboard::Mode mode, bool rich, int waitMs, const QByteArray& display, qsizetype limit) {
    SelectionRead read(display, waitMs, limit);
    return read.read(mode, rich);
}

QString clipboardTimeoutText() {
    return QStringLiteral("Nothing was pasted: the program the text was copied in did not hand it over within %1 seconds.")
        .arg(QLocale().toString(kClipboardWaitMs / 1000));
}

QString clipboardOverlongText(qsizetype limit) {
    return QStringLiteral("Nothing was pasted: the text has more than %1 characters, the most this field holds.").arg(QLocale().toString(limit));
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

namespace {

// Runs `read` on a thread of its own and hands what it brought to `done` on this thread, from
// the event loop, never once `context` is gone or the application ended.
void readOnThread(std::function<ClipboardText()> read, QObject* context, std::function<void(const ClipboardText&)> done) {
    // The answer is handed over through an object of this thread that only the answer ends:
    // `context` may be gone by then.
    static const bool endNoted = [] {
        qAddPostRoutine(noteEnd);
        return true;
    }();
    Q_UNUSED(endNoted);
    auto* relay = new QObject;
    QPointer<QObject> alive(context);
    std::thread([read = std::move(read), relay, alive, done = std::move(done)]() mutable {
        const ClipboardText text = read();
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

xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Reads the drops of other programs before Qt hands them to a window. The dragging program may
// let go of its data as soon as the window says it took the drop, which Qt says right after
// handing the drop to the field: the text must be read before that, and reading it there
// would wait on the user's thread. So the drop message is held back here, the text read on a
// thread of its own by the drop's time, and the same message then sent to the window again;
// this time Qt hands the drop on, and the field finds its text read (dropText).
class DropWatch : public QAbstractNativeEventFilter {
public:
    explicit DropWatch(xcb_connection_t* c)
        : m_enter(intern(c, "XdndEnter")), m_position(intern(c, "XdndPosition")), m_drop(intern(c, "XdndDrop")) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        if ((e->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
        if (m->format != 32 || m->type == XCB_NONE) return false;
        const uint32_t* l = m->data.data32;
        if (m->type == m_enter) {
            m_entered = ForeignDrop{};
            m_entered.source = l[0];
            m_entered.moreTypes = l[1] & 1;
            for (int i = 2; i < 5; ++i)
                if (l[i] != XCB_NONE) m_entered.types.push_back(l[i]);
        } else if (m->type == m_position) {
            m_at = QPoint(int(l[2] >> 16), int(l[2] & 0xffff));
        } else if (m->type == m_drop) {
            const Key key{l[0], l[2]};
            if (auto read = m_read.find(key); read != m_read.end()) {
                // The drop again, its text read: Qt hands it on now.
                m_dropped = read->second;
                m_read.erase(read);
                QTimer::singleShot(0, qApp, [this] { m_dropped.reset(); });
                return false;
            }
            // Held back; a drop message repeated while its text is read starts no second read.
            if (m_reading.insert(key).second) startRead(*m, key);
            return true;
        }
        return false;
    }

    // The text of the drop of another program that is being handed on, once.
    std::optional<ClipboardText> take() { return std::exchange(m_dropped, std::nullopt); }

private:
    using Key = std::pair<uint32_t, uint32_t>;  // the dragging window and the drop's time

    void startRead(const xcb_client_message_event_t& message, const Key& key) {
        // A drag that entered before the watch began has its types unknown here.
        ForeignDrop drop = key.first == m_entered.source ? m_entered : ForeignDrop{};
        drop.source = key.first;
        drop.time = key.second;
        // The field under the pointer: how much it may take, whether it takes markup, and its
        // text now, to see whether it changes while the text comes.
        const qreal ratio = qApp->devicePixelRatio();
        const QPoint at(qRound(m_at.x() / ratio), qRound(m_at.y() / ratio));
        QPointer<QWidget> field = fieldAt(at);
        const auto* rich = field ? qobject_cast<QTextEdit*>(field.data()) : nullptr;
        const bool html = rich && rich->acceptRichText();
        const QString before = field ? fieldText(field) : QString();
        const auto* line = field ? qobject_cast<QLineEdit*>(field.data()) : nullptr;
        const qsizetype limit = line ? qsizetype(line->maxLength()) : kReadLimit;
        const bool hadField = field;
        readOnThread(
            [drop, html, limit] {
                SelectionRead read({}, kClipboardWaitMs, limit);
                return read.readDropped(drop, html);
            },
            qApp,
            [this, key, message, field, hadField, before](const ClipboardText& read) {
                ClipboardText text = read;
                if (text.status == ClipboardText::Text && hadField && (!field || fieldText(field) != before)) {
                    text = ClipboardText{};
                    text.status = ClipboardText::Changed;
                }
                m_reading.erase(key);
                m_read[key] = text;
                // The drop again, to the window it was made on, now that its text is here.
                if (xcb_connection_t* c = qtConnection()) {
                    xcb_send_event(c, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
                    xcb_flush(c);
                }
            });
    }

    static xcb_atom_t intern(xcb_connection_t* c, const char* name) {
        Owned<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_NONE);
    }

    xcb_atom_t m_enter, m_position, m_drop;
    ForeignDrop m_entered;
    QPoint m_at;
    std::set<Key> m_reading;
    std::map<Key, ClipboardText> m_read;
    std::optional<ClipboardText> m_dropped;
};

// The watch of this program's connection, made at the first drag a field looks at (a drag
// enters before it drops).
DropWatch* dropWatch() {
    static DropWatch* watch = [] {
        xcb_connection_t* c = QGuiApplication::platformName() == QLatin1String("xcb") ? qtConnection() : nullptr;
        if (!c) return static_cast<DropWatch*>(nullptr);
        auto* w = new DropWatch(c);
        qApp->installNativeEventFilter(w);
        return w;
    }();
    return watch;
}

}  // namespace

void readClipboard(QClipboard::Mode mode, bool rich, QObject* context, std::function<void(const ClipboardText&)> done, qsizetype limit) {
    // What this program copied, and a clipboard that is not X's, are read at once; Qt answers
    // them without asking another program.
    if (ownsMode(mode) || QGuiApplication::platformName() != QLatin1String("xcb")) {
        done(fromMime(QGuiApplication::clipboard()->mimeData(mode), rich));
        return;
    }
    readOnThread([mode, rich, limit] { return readXSelection(mode, rich, kClipboardWaitMs, {}, limit); }, context, std::move(done));
}

void watchDrops() { dropWatch(); }

bool dragOffersText(const QMimeData* data, bool rich) {
    dropWatch();
    // The types alone: Qt answers them from the drag's messages.
    return data && (data->hasFormat(QStringLiteral("text/plain")) || (rich && data->hasFormat(QStringLiteral("text/html"))));
}

ClipboardText dropText(const QDropEvent* event, bool rich) {
    DropWatch* watch = dropWatch();
    if (std::optional<ClipboardText> foreign = watch && !event->source() ? watch->take() : std::nullopt) return *foreign;
    // A drag of this program: its data is at hand.
    return fromMime(event->mimeData(), rich);
}

}  // namespace win
