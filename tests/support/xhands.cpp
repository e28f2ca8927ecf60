/*
 * Drives the program through the X server as a person would, using XTEST key, button and motion
 * events sent on a separate Xlib connection. Characters are turned into keysyms and then keycodes,
 * and a spare keycode is remapped when no key gives a character. A second thread with its own
 * connection plays another program: it owns CLIPBOARD and PRIMARY, and it is the source of Xdnd
 * drops aimed at the program's windows. After sending input, settle sends a numbered client
 * message to a hidden window of the program and pumps Qt events until the native filter has seen
 * that message. get makes the one instance, and only when HL_RANDOM_X is set and the platform is
 * xcb.
 */
#include "tests/support/xhands.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
// Xlib last: its macros (None, KeyPress, Bool, ...) would otherwise rename Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace hltest {
namespace {

// A window that vanished between choosing it and the request (or a focus request to a
// window not viewable any more) is a normal moment of a random run, not an end of the tests.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// The keysym that gives a character: Latin-1 as itself, the rest of Unicode as the
// keysym of its code point.
KeySym keysymOf(char32_t c) {
    // Newline and tab have their own keysyms, not keysyms derived from their code points.
    if (c == U'\n') return XK_Return;
    if (c == U'\t') return XK_Tab;
    // For example, 'é' (0xe9) is keysym 0xe9, while '日' (0x65e5) becomes 0x10065e5.
    if ((c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c <= 0xff)) return KeySym(c);
    return KeySym(0x01000000 | c);
}

KeySym keysymOf(Qt::Key k) {
    static const std::map<int, KeySym> keys = {
        {Qt::Key_Return, XK_Return}, {Qt::Key_Enter, XK_KP_Enter}, {Qt::Key_Escape, XK_Escape}, {Qt::Key_Tab, XK_Tab},
        {Qt::Key_Backtab, XK_ISO_Left_Tab}, {Qt::Key_Up, XK_Up}, {Qt::Key_Down, XK_Down}, {Qt::Key_Left, XK_Left},
        {Qt::Key_Right, XK_Right}, {Qt::Key_Home, XK_Home}, {Qt::Key_End, XK_End}, {Qt::Key_PageUp, XK_Prior},
        {Qt::Key_PageDown, XK_Next}, {Qt::Key_Delete, XK_Delete}, {Qt::Key_Backspace, XK_BackSpace},
        {Qt::Key_Insert, XK_Insert}, {Qt::Key_Space, XK_space}, {Qt::Key_Menu, XK_Menu}, {Qt::Key_Shift, XK_Shift_L},
        {Qt::Key_Control, XK_Control_L}, {Qt::Key_Alt, XK_Alt_L}, {Qt::Key_Meta, XK_Super_L},
        {Qt::Key_AltGr, XK_ISO_Level3_Shift}};
    if (const auto it = keys.find(int(k)); it != keys.end()) return it->second;
    // The function keys are contiguous, so Key_F5 gives XK_F1 + 4.
    if (k >= Qt::Key_F1 && k <= Qt::Key_F35) return XK_F1 + (k - Qt::Key_F1);
    // Letters give the lowercase keysym; a capital comes from the Shift in the modifiers.
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return XK_a + (k - Qt::Key_A);
    // Other printable Qt keys equal their ASCII character: for example, Key_Comma is 0x2c.
    if (k >= 0x20 && k < 0x7f) return KeySym(k);
    return NoSymbol;
}

// The selection owner and drag source: another client of the server, on a thread of its own
// so that the program may wait for its answers.
class OtherProgram {
public:
    // m_thread is the last member, so the mutex, the condition and the flags exist before run
    // starts; the constructor waits until run has opened the display or failed, so usable() is
    // settled.
    explicit OtherProgram(const char* display) : m_thread([this, name = std::string(display ? display : "")] { run(name); }) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_ready; });
    }
    // The thread checks m_stop only between jobs and rounds of serve, which last at most 20 ms
    // each.
    ~OtherProgram() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_thread.join();
    }
    bool usable() const { return m_dpy != nullptr; }

    void offer(XHands::Offer what, const QByteArray& text) {
        std::unique_lock<std::mutex> lock(m_lock);
        // Nothing sets the owner to None, while Empty offers an empty text; jobs finish in order,
        // so m_finished reaching this job's number means it is done.
        m_jobs.push_back({Job::Offer, what == XHands::Offer::Nothing, what == XHands::Offer::Empty ? QByteArray() : text, {}, 0, 0, 0});
        const quint64 mine = ++m_queued;
        m_changed.wait(lock, [this, mine] { return m_finished >= mine; });
    }
    // Starts a drop; done() tells when the exchange is over.
    // Up to three types, all with the same data.
    quint64 drop(unsigned long window, QPoint at, const QList<QByteArray>& types, const QByteArray& data) {
        std::lock_guard<std::mutex> lock(m_lock);
        // This does not wait, because the drop target is the program's own main thread, which must
        // keep processing events; the caller polls done().
        m_jobs.push_back({Job::Drop, false, data, types, window, at.x(), at.y()});
        return ++m_queued;
    }
    bool done(quint64 job) {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_finished >= job;
    }

private:
    struct Job {
        enum Kind { Idle, Offer, Drop } kind = Idle;
        bool disown;
        QByteArray data;
        QList<QByteArray> types;
        unsigned long target;
        int x, y;
    };

    Atom atom(const char* name) { return XInternAtom(m_dpy, name, False); }

    void run(const std::string& name) {
        // m_ready is set even when the display cannot be opened, so the constructor never waits
        // forever.
        Display* dpy = XOpenDisplay(name.empty() ? nullptr : name.c_str());
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_dpy = dpy;
            m_ready = true;
        }
        m_changed.notify_all();
        if (!dpy) return;
        // A 1×1 window that is never mapped, used as selection owner and drag source.
        m_window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(dpy, m_window, PropertyChangeMask);
        m_clipboard = atom("CLIPBOARD");
        m_xdndSelection = atom("XdndSelection");
        XSync(dpy, False);
        for (;;) {
            Job job;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if (m_stop) break;
                if (!m_jobs.empty()) {
                    job = m_jobs.front();
                    m_jobs.pop_front();
                }
            }
            if (job.kind == Job::Offer) doOffer(job);
            else if (job.kind == Job::Drop) doDrop(job);
            if (job.kind == Job::Offer || job.kind == Job::Drop) {
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    ++m_finished;
                }
                m_changed.notify_all();
                continue;
            }
            // With no job, events are answered for 20 ms; client messages returned here are
            // discarded.
            serve(20);
        }
        XDestroyWindow(dpy, m_window);
        XCloseDisplay(dpy);
    }

    // Answers what the server sends for up to `ms` milliseconds; a client message (the drop
    // target's status or finish) ends the wait and is returned.
    XEvent serve(int ms) {
        XEvent none{};
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // Events already buffered by Xlib would not wake poll, so they are drained first.
            while (XPending(m_dpy)) {
                XEvent e;
                XNextEvent(m_dpy, &e);
                if (e.type == SelectionRequest) answer(e.xselectionrequest);
                else if (e.type == ClientMessage) return e;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0) return none;
            pollfd p{ConnectionNumber(m_dpy), POLLIN, 0};
            ::poll(&p, 1, int(std::min<long long>(left, 20)));
        }
    }

    void answer(const XSelectionRequestEvent& r) {
        const bool drag = r.selection == m_xdndSelection;
        const QByteArray& data = drag ? m_dragData : m_text;
        const Atom targets = atom("TARGETS");
        std::vector<Atom> offered;
        if (drag)
            for (const QByteArray& t : m_dragTypes) offered.push_back(atom(t.constData()));
        else offered = {atom("UTF8_STRING"), XA_STRING, atom("TEXT"), atom("text/plain;charset=utf-8"), atom("text/plain")};
        // A request without a property names the target as the property to write.
        Atom property = r.property == 0 ? r.target : r.property;
        // TARGETS is answered with the offered list plus TARGETS itself, as 32-bit atoms.
        if (r.target == targets) {
            std::vector<Atom> list = offered;
            list.push_back(targets);
            XChangeProperty(m_dpy, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
        } else if (std::find(offered.begin(), offered.end(), r.target) != offered.end()) {
            // STRING and text/plain get Latin-1: "é", two bytes in UTF-8, becomes the single byte
            // 0xe9.
            const QByteArray bytes = r.target == XA_STRING || r.target == atom("text/plain")
                                         ? QString::fromUtf8(data).toLatin1()
                                         : data;
            XChangeProperty(m_dpy, r.requestor, property, r.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()));
        } else {
            // A property of 0 in the notify tells the requestor that the target was refused.
            property = 0;
        }
        XEvent n{};
        n.xselection.type = SelectionNotify;
        n.xselection.requestor = r.requestor;
        n.xselection.selection = r.selection;
        n.xselection.target = r.target;
        n.xselection.property = property;
        n.xselection.time = r.time;
        // With an event mask of 0, the notify goes to the client that created the requestor
        // window.
        XSendEvent(m_dpy, r.requestor, False, 0, &n);
        XFlush(m_dpy);
    }

    void doOffer(const Job& job) {
        m_text = job.data;
        // Nothing sets the owner to 0 (None), so the program finds an empty clipboard.
        const Window owner = job.disown ? 0 : m_window;
        XSetSelectionOwner(m_dpy, m_clipboard, owner, CurrentTime);
        XSetSelectionOwner(m_dpy, XA_PRIMARY, owner, CurrentTime);
        // XSync makes sure the ownership is in place before offer() returns and the test pastes.
        XSync(m_dpy, False);
    }

    void message(Window to, const char* type, long l0, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = to;
        e.xclient.message_type = atom(type);
        e.xclient.format = 32;
        e.xclient.data.l[0] = l0;
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(m_dpy, to, False, 0, &e);
        XFlush(m_dpy);
    }

    // The source's side of a drop: enter, a position, the target's status, then the drop and
    // its data (or leave when the target refused), and the target's finish.
    void doDrop(const Job& job) {
        m_dragTypes = job.types;
        m_dragData = job.data;
        // XdndSelection is owned before the enter message, so the target's request for the data
        // reaches answer().
        XSetSelectionOwner(m_dpy, m_xdndSelection, m_window, CurrentTime);
        const Window target = job.target, source = m_window;
        long types[3] = {0, 0, 0};
        // Only three types fit into the enter message; any more are not announced.
        for (int i = 0; i < std::min<int>(3, int(job.types.size())); ++i) types[i] = long(atom(job.types[i].constData()));
        // The protocol version goes in the top byte of the second field; its bit 0 stays clear,
        // because all types fit into the message.
        message(target, "XdndEnter", long(source), 5L << 24, types[0], types[1], types[2]);
        // The position packs x into the high 16 bits and y into the low 16 bits: (300, 40) becomes
        // 300<<16 | 40 = 19660840.
        message(target, "XdndPosition", long(source), 0, (long(job.x) << 16) | (job.y & 0xffff), CurrentTime,
                long(atom("XdndActionCopy")));
        XEvent status = awaitMessage("XdndStatus", 3000);
        // Bit 0 of the status means the target accepts; a refusal or a 3-second silence ends with
        // leave.
        if (status.type != ClientMessage || !(status.xclient.data.l[1] & 1)) {
            message(target, "XdndLeave", long(source), 0, 0, 0, 0);
            return;
        }
        message(target, "XdndDrop", long(source), 0, CurrentTime, 0, 0);
        // While waiting, serve answers the target's request for the dropped data.
        awaitMessage("XdndFinished", 5000);
    }

    XEvent awaitMessage(const char* type, int ms) {
        const Atom wanted = atom(type);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            // On timeout this returns a zeroed event whose type is not ClientMessage.
            if (left <= 0) return XEvent{};
            // serve returns on any client message, so messages of other types are skipped until
            // the wanted one arrives or time runs out.
            XEvent e = serve(int(left));
            if (e.type == ClientMessage && e.xclient.message_type == wanted) return e;
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    Display* m_dpy = nullptr;
    bool m_ready = false, m_stop = false;
    std::deque<Job> m_jobs;
    quint64 m_queued = 0, m_finished = 0;
    Window m_window = 0;
    Atom m_clipboard = 0, m_xdndSelection = 0;
    QByteArray m_text, m_dragData;
    QList<QByteArray> m_dragTypes;
    std::thread m_thread;
};

}  // namespace

struct XHands::Private : QAbstractNativeEventFilter {
    Display* dpy = nullptr;
    Atom settled = 0;
    QWindow* marker = nullptr;  // the program's own window the settle messages go to
    quint64 sent = 0;
    // Written by the native filter and read by settle's loop.
    std::atomic<quint64> seen{0};
    std::map<KeySym, std::pair<KeyCode, bool>> keys;  // keysym: its key and whether Shift gives it
    std::unique_ptr<OtherProgram> other;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        // The mask clears the high bit that marks events sent with XSendEvent, which is how every
        // settle message arrives.
        if ((e->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        const auto* m = static_cast<const xcb_client_message_event_t*>(message);
        if (m->type != settled) return false;
        // The maximum keeps an older number from ever lowering seen.
        seen = std::max<quint64>(seen, m->data.data32[0]);
        return true;
    }

    // The key of a keysym, found in the keyboard map or given one of its empty keys.
    std::pair<KeyCode, bool> keyOf(KeySym sym) {
        // Cached answers keep a remapped spare key bound to its keysym for the whole run.
        if (const auto it = keys.find(sym); it != keys.end()) return it->second;
        std::pair<KeyCode, bool> k{XKeysymToKeycode(dpy, sym), false};
        if (k.first) {
            // Shift is needed when level 0 of group 0 is not the keysym but level 1 is: on a US
            // layout, '!' is level 1 of the key '1'.
            k.second = XkbKeycodeToKeysym(dpy, k.first, 0, 0) != sym && XkbKeycodeToKeysym(dpy, k.first, 0, 1) == sym;
        } else {
            k = {spareKey(), false};
            if (k.first) {
                KeySym both[2] = {sym, sym};
                // The same keysym goes on both levels, so the Shift state cannot change what the
                // key gives.
                XChangeKeyboardMapping(dpy, k.first, 2, both, 1);
                // XSync puts the new mapping in place before the key is pressed; if no spare key
                // exists, the code stays 0 and strokes of this keysym do nothing.
                XSync(dpy, False);
            }
        }
        keys[sym] = k;
        return k;
    }
    KeyCode spareKey() {
        int lo = 0, hi = 0, per = 0;
        XDisplayKeycodes(dpy, &lo, &hi);
        KeySym* map = XGetKeyboardMapping(dpy, KeyCode(lo), hi - lo + 1, &per);
        KeyCode found = 0;
        // Searches from the highest keycode down, for the first key whose entries are all
        // NoSymbol.
        for (int code = hi; code >= lo && !found; --code) {
            bool empty = true;
            for (int i = 0; i < per; ++i)
                if (map[(code - lo) * per + i] != NoSymbol) empty = false;
            if (empty) found = KeyCode(code);
        }
        XFree(map);
        return found;
    }

    void keyEvent(KeyCode code, bool down) {
        if (code) XTestFakeKeyEvent(dpy, code, down, CurrentTime);
    }
    std::vector<KeyCode> hold(Qt::KeyboardModifiers m) {
        std::vector<KeyCode> held;
        // Modifiers are pressed in a fixed order, and release lets them go in the reverse order.
        const std::pair<Qt::KeyboardModifier, KeySym> order[] = {
            {Qt::ShiftModifier, XK_Shift_L}, {Qt::ControlModifier, XK_Control_L}, {Qt::AltModifier, XK_Alt_L}, {Qt::MetaModifier, XK_Super_L}};
        for (const auto& [mod, sym] : order)
            if (m & mod) {
                held.push_back(keyOf(sym).first);
                keyEvent(held.back(), true);
            }
        return held;
    }
    void release(const std::vector<KeyCode>& held) {
        for (auto it = held.rbegin(); it != held.rend(); ++it) keyEvent(*it, false);
    }
    void stroke(KeySym sym, Qt::KeyboardModifiers m = Qt::NoModifier) {
        const auto [code, shift] = keyOf(sym);
        if (!code) return;
        const auto held = hold(m | (shift ? Qt::ShiftModifier : Qt::NoModifier));
        keyEvent(code, true);
        keyEvent(code, false);
        release(held);
        // XSync sends the events to the server before returning; only settle confirms that the
        // program has read them.
        XSync(dpy, False);
    }
    void moveTo(QPoint at) {
        const int w = DisplayWidth(dpy, DefaultScreen(dpy)), h = DisplayHeight(dpy, DefaultScreen(dpy));
        // The position is clamped to the screen, so (-5, 20) moves to (0, 20).
        XTestFakeMotionEvent(dpy, DefaultScreen(dpy), std::clamp(at.x(), 0, w - 1), std::clamp(at.y(), 0, h - 1), CurrentTime);
    }
};

XHands* XHands::get(const QStringList& texts) {
    static std::unique_ptr<XHands> hands;
    static bool tried = false;
    // The decision is made once; later calls return the same instance or null, whatever texts they
    // pass.
    if (tried) return hands.get();
    tried = true;
    // Without HL_RANDOM_X, or on another platform, there are no hands; with HL_RANDOM_X set, a
    // missing display or missing XTEST aborts the program.
    if (!qEnvironmentVariableIsSet("HL_RANDOM_X") || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    std::unique_ptr<XHands> h(new XHands);
    if (!h->d->dpy) {
        std::fprintf(stderr, "random input: HL_RANDOM_X is set, but the X display cannot be opened\n");
        std::abort();
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(h->d->dpy, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "random input: the X server has no XTEST extension\n");
        std::abort();
    }
    for (const QString& t : texts)
        for (const char32_t c : t.toUcs4()) h->d->keyOf(keysymOf(c));
    // Needed by deadCircumflexThenE.
    h->d->keyOf(XK_dead_circumflex);
    hands = std::move(h);
    // Gone before the application: the marker window and the filter belong to it.
    qAddPostRoutine([] { hands.reset(); });
    return hands.get();
}

XHands::XHands() : d(std::make_unique<Private>()) {
    // The handler applies to every Xlib connection of the process, including the other program's
    // connection.
    XSetErrorHandler(ignoreErrors);
    d->dpy = XOpenDisplay(nullptr);
    if (!d->dpy) return;
    d->settled = XInternAtom(d->dpy, "_HL_RANDOM_SETTLED", False);
    // Created but never shown; it only receives the settle messages.
    d->marker = new QWindow;
    d->marker->create();
    QCoreApplication::instance()->installNativeEventFilter(d.get());
    // Connects to the same display that this connection opened.
    d->other = std::make_unique<OtherProgram>(DisplayString(d->dpy));
}

XHands::~XHands() {
    // The application may already be gone when this destructor runs.
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(d.get());
    d->other.reset();
    delete d->marker;
    if (d->dpy) XCloseDisplay(d->dpy);
}

void XHands::focus(QWidget* w) {
    QWidget* top = w->window();
    // A menu or a list that pops up grabs the keyboard itself; others get the focus as a
    // window manager gives it to the window a person clicked on.
    if (!top->windowHandle() || (top->windowFlags() & Qt::Popup) == Qt::Popup) return;
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(d->dpy, &focused, &revert);
    // If the window already has the focus, no request is sent.
    if (focused == Window(top->winId())) return;
    XSetInputFocus(d->dpy, Window(top->winId()), RevertToParent, CurrentTime);
    XSync(d->dpy, False);
}

void XHands::key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    const KeySym sym = keysymOf(key);
    if (sym != NoSymbol) d->stroke(sym, modifiers);
}

void XHands::modifierAlone(Qt::Key key) {
    const KeySym sym = keysymOf(key);
    if (sym != NoSymbol) d->stroke(sym);
}

void XHands::type(const QString& text) {
    for (const char32_t c : text.toUcs4()) d->stroke(keysymOf(c));
}

void XHands::deadCircumflexThenE() {
    d->stroke(XK_dead_circumflex);
    d->stroke(XK_e);
}

void XHands::altGrQ() {
    // AltGr is held by hand around the stroke, because hold() presses only Shift, Control, Alt and
    // Meta; what the key then gives depends on the layout.
    const KeyCode level3 = d->keyOf(XK_ISO_Level3_Shift).first;
    d->keyEvent(level3, true);
    d->stroke(XK_q);
    d->keyEvent(level3, false);
    XSync(d->dpy, False);
}

void XHands::click(QPoint global, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int count) {
    // Left is button 1, middle is button 2 and right is button 3.
    const unsigned b = button == Qt::RightButton ? 3 : button == Qt::MiddleButton ? 2 : 1;
    const auto held = d->hold(modifiers);
    d->moveTo(global);
    // The count presses follow each other with no pause, so 2 gives a double click.
    for (int i = 0; i < count; ++i) {
        XTestFakeButtonEvent(d->dpy, b, True, CurrentTime);
        XTestFakeButtonEvent(d->dpy, b, False, CurrentTime);
    }
    d->release(held);
    XSync(d->dpy, False);
}

void XHands::drag(QPoint from, QPoint to) {
    // In steps with a moment between them, as a hand moves: the program sees a press, a
    // move past its drag distance, more moves and the release. Nothing waits for the program
    // meanwhile, since a drag it starts runs a loop of its own until the release.
    d->moveTo(from);
    XTestFakeButtonEvent(d->dpy, 1, True, CurrentTime);
    XSync(d->dpy, False);
    // Each step i moves to from + (to − from)·i/6: from (0,0) to (60,30), the first step is
    // (10,5).
    for (int i = 1; i <= 6; ++i) {
        ::usleep(5000);
        d->moveTo(from + (to - from) * i / 6);
        XSync(d->dpy, False);
    }
    ::usleep(5000);
    XTestFakeButtonEvent(d->dpy, 1, False, CurrentTime);
    XSync(d->dpy, False);
}

// A click wherever the pointer is now, without moving it.
void XHands::letGo() {
    XTestFakeButtonEvent(d->dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(d->dpy, 1, False, CurrentTime);
    XSync(d->dpy, False);
}

void XHands::wheel(QPoint global, int delta) {
    d->moveTo(global);
    const unsigned b = delta > 0 ? 4 : 5;
    // Button 4 scrolls up and button 5 scrolls down, one click per 120 with at least one: 240
    // gives two clicks, 60 gives one, and −360 gives three clicks of button 5.
    for (int i = 0; i < std::max(1, std::abs(delta) / 120); ++i) {
        XTestFakeButtonEvent(d->dpy, b, True, CurrentTime);
        XTestFakeButtonEvent(d->dpy, b, False, CurrentTime);
    }
    XSync(d->dpy, False);
}

void XHands::offer(Offer what, const QString& text) {
    if (d->other && d->other->usable()) d->other->offer(what, text.toUtf8());
}

void XHands::drop(QWidget* w, QPoint global, Payload what, const QString& text) {
    if (!d->other || !d->other->usable() || !w->window()->windowHandle()) return;
    // The types a text editor of another program offers.
    QList<QByteArray> types = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"};
    QByteArray data = text.toUtf8();
    if (what == Payload::Empty) data.clear();
    // A type the program does not read, so the drop offers it nothing usable.
    if (what == Payload::Unknown) types = {"application/x-horalind-nothing"};
    if (what == Payload::UriList) {
        // A file of another program, in the run's own working folder.
        const QString path = QDir::current().filePath(QStringLiteral("dropped.txt"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(data);
        types = {"text/uri-list"};
        // text/uri-list ends each URI with CRLF.
        data = QUrl::fromLocalFile(path).toEncoded() + "\r\n";
    }
    settle();  // the pointer and the window where they are now
    const quint64 job = d->other->drop(Window(w->window()->winId()), global, types, data);
    // The program answers the drop's messages from its loop, and reads the data meanwhile.
    const QDeadlineTimer deadline(15000);
    // Events are processed during the wait, so the program answers the source's messages; after 15
    // s the wait stops regardless.
    while (!d->other->done(job) && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        ::usleep(2000);
    }
}

void XHands::discardInput() {
    struct Drop : QObject {
        // Every input event and input-method event that settle delivers is swallowed, so input
        // still queued is discarded instead of reaching the widgets.
        bool eventFilter(QObject*, QEvent* e) override { return e->isInputEvent() || e->type() == QEvent::InputMethod; }
    } drop;
    QCoreApplication::instance()->installEventFilter(&drop);
    settle();
    QCoreApplication::instance()->removeEventFilter(&drop);
}

void XHands::settle() {
    // Each settle waits for its own number, so a late message from an earlier settle cannot end
    // this one.
    const quint64 mine = ++d->sent;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = Window(d->marker->winId());
    e.xclient.message_type = d->settled;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(mine);
    XSendEvent(d->dpy, e.xclient.window, False, 0, &e);
    XFlush(d->dpy);
    // The message follows the input events on the program's connection: once it is seen,
    // they were all read; one more round sends what they became to the widgets.
    const QDeadlineTimer deadline(20000);
    // After 20 s the wait gives up and returns as if the program had settled.
    while (d->seen < mine && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
}

}  // namespace hltest
