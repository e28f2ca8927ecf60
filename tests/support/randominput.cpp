#include "tests/support/randominput.h"
#include "tests/support/testseed.h"

#include "tests/support/seams.h"
#include "tests/support/typing.h"
#include "tests/support/xhands.h"

#include "platform/win/printing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QDrag>
#include <QFile>
#include <QEventLoop>
#include <QPrinter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>
#include <execinfo.h>
#include <unistd.h>

namespace hltest {
namespace {

// What a crash or a hang prints: kept whole after every event.
std::string gReport;
std::mutex gReportLock;
std::atomic<qint64> gStepStarted{0};

qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void writeReport() {
    const std::string& r = gReport;
    ssize_t ignored = ::write(2, r.data(), r.size());
    (void)ignored;
}

extern "C" void onCrash(int sig) {
    static const char head[] = "\nrandom input: the program crashed; replay with HL_RANDOM_SEED as below\n";
    ssize_t ignored = ::write(2, head, sizeof head - 1);
    (void)ignored;
    writeReport();
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, n, 2);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Aborts the test program with the report when one event takes longer than the limit.
class Watchdog {
public:
    explicit Watchdog(int seconds) : m_limitMs(qint64(seconds) * 1000), m_thread([this] { watch(); }) {}
    ~Watchdog() {
        m_stop = true;
        m_thread.join();
    }

private:
    void watch() {
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const qint64 started = gStepStarted.load();
            if (started && nowMs() - started > m_limitMs) {
                std::fprintf(stderr, "\nrandom input: an event was not handled within %lld s\n",
                             (long long)(m_limitMs / 1000));
                {
                    std::lock_guard<std::mutex> lock(gReportLock);
                    writeReport();
                }
                std::abort();
            }
        }
    }
    qint64 m_limitMs;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct KeyChoice {
    Qt::Key key;
    const char* text;
    const char* name;
};

const KeyChoice kKeys[] = {
    {Qt::Key_Return, "\r", "Enter"}, {Qt::Key_Enter, "\r", "keypad Enter"}, {Qt::Key_Escape, "\x1b", "Escape"},
    {Qt::Key_Tab, "\t", "Tab"}, {Qt::Key_Backtab, "", "Backtab"}, {Qt::Key_Up, "", "Up"}, {Qt::Key_Down, "", "Down"},
    {Qt::Key_Left, "", "Left"}, {Qt::Key_Right, "", "Right"}, {Qt::Key_Home, "", "Home"}, {Qt::Key_End, "", "End"},
    {Qt::Key_PageUp, "", "PgUp"}, {Qt::Key_PageDown, "", "PgDn"}, {Qt::Key_Delete, "\x7f", "Delete"},
    {Qt::Key_Backspace, "\b", "Backspace"}, {Qt::Key_Insert, "", "Insert"}, {Qt::Key_Space, " ", "Space"},
    {Qt::Key_F1, "", "F1"}, {Qt::Key_F2, "", "F2"}, {Qt::Key_F3, "", "F3"}, {Qt::Key_F4, "", "F4"},
    {Qt::Key_F5, "", "F5"}, {Qt::Key_F9, "", "F9"}, {Qt::Key_F10, "", "F10"}, {Qt::Key_F12, "", "F12"},
    {Qt::Key_Menu, "", "Menu"}, {Qt::Key_A, "a", "a"}, {Qt::Key_Z, "z", "z"}, {Qt::Key_C, "c", "c"},
    {Qt::Key_V, "v", "v"}, {Qt::Key_X, "x", "x"}, {Qt::Key_1, "1", "1"}, {Qt::Key_Period, ".", "."},
    {Qt::Key_Comma, ",", ","}, {Qt::Key_Semicolon, ";", ";"}, {Qt::Key_Minus, "-", "-"}, {Qt::Key_Equal, "=", "="},
    {Qt::Key_Apostrophe, "'", "'"},
};

const Qt::KeyboardModifiers kMods[] = {Qt::NoModifier, Qt::NoModifier, Qt::NoModifier, Qt::ShiftModifier,
                                       Qt::ControlModifier, Qt::AltModifier, Qt::ControlModifier | Qt::ShiftModifier,
                                       Qt::ControlModifier | Qt::AltModifier, Qt::MetaModifier};

const char* const kTexts[] = {"New York", "O'Neil & Co", "Müller GmbH", "日本", "=1+2", "3.5", "-1", "1,5", "'",
                              "Berg & Sons", "äöü ß", "<b>x</b>", "%s %n", "\"quoted\"", "12:30", "2024-01-08",
                              "ÆØÅ", "Ωμέγα", "😀", "a;b,c", "    ", "9999999999"};

// The platform's own file and print dialogs browse the real file system, where a random
// Delete and Enter remove whole folders. The programs reach files through the dialog seams,
// so one of these dialogs on screen is a fault of the run: it is closed before any event.
bool isPlatformFileDialog(const QWidget* w) {
    return w && (w->inherits("QFileDialog") || w->inherits("QAbstractPrintDialog") ||
                 w->inherits("QPageSetupDialog") || w->inherits("QPrintPreviewDialog"));
}

// A platform dialog opened in the middle of an event (by a handler that does not wait for
// it, or from a timer between two keys) would get the event's remaining keys and clicks:
// while a run lasts, no input reaches such a dialog. The next step closes it and fails.
class PlatformDialogShield : public QObject {
public:
    PlatformDialogShield() { qApp->installEventFilter(this); }
    ~PlatformDialogShield() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!event->isInputEvent() && event->type() != QEvent::InputMethod && event->type() != QEvent::Shortcut &&
            event->type() != QEvent::Drop)
            return false;
        if (isPlatformFileDialog(QApplication::activeModalWidget())) return true;
        const QObject* o = watched;
        while (o && !o->isWidgetType()) o = o->parent();
        return o && isPlatformFileDialog(static_cast<const QWidget*>(o)->window());
    }
};

}  // namespace

std::string RandomInput::fullReport(const RandomRun& r) const {
    return QStringLiteral("HL_RANDOM_SEED=%1, events of earlier starts of the program, then of this one:\n%2\n%3\n")
        .arg(m_seed)
        .arg(m_history.join(u'\n'), r.log.join(u'\n'))
        .toStdString();
}

QString RandomRun::report() const {
    return QStringLiteral("HL_RANDOM_SEED=%1, %2 events:\n").arg(seed).arg(log.size()) + log.join(u'\n');
}

RandomInput::RandomInput(int defaultEvents) {
    bool ok = false;
    m_seed = qEnvironmentVariable("HL_RANDOM_SEED").toULongLong(&ok);
    if (!ok) {
        // The suite's runs are the same every time (scripts/random-input.sh draws its seeds).
        m_seed = seedOfTestName();
    }
    const int events = qEnvironmentVariableIntValue("HL_RANDOM_EVENTS", &ok);
    m_budget = ok && events > 0 ? events : defaultEvents;
    m_rng.seed(m_seed);
    QStringList texts;
    for (const char* t : kTexts) texts << QString::fromUtf8(t);
    m_x = XHands::get(texts);
}

void RandomInput::answerBoxes(ScriptedDialogs& dialogs) {
    dialogs.chooser = [this](const win::MessageBoxRequest& r) {
        static const std::vector<std::vector<int>> buttons = {
            {win::vbOK}, {win::vbOK, win::vbCancel}, {win::vbAbort, win::vbRetry, win::vbIgnore},
            {win::vbYes, win::vbNo, win::vbCancel}, {win::vbYes, win::vbNo}, {win::vbRetry, win::vbCancel}};
        const auto& choice = buttons[std::min<std::size_t>(std::size_t(r.style & 0x7), buttons.size() - 1)];
        return choice[std::size_t(below(int(choice.size())))];
    };
}

bool RandomInput::avoided(const QWidget* w) const {
    for (const auto& a : m_avoid)
        if (a && (a == w || a->isAncestorOf(w))) return true;
    return false;
}

QWidget* RandomInput::pick(QWidget* top) {
    std::vector<QWidget*> candidates{top};
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisible() || !w->isEnabled() || w->width() <= 0 || w->height() <= 0 || avoided(w)) continue;
        if (w->window() != top) continue;
        bool commit = false;
        for (const auto& c : m_commit)
            if (c && (c == w || c->isAncestorOf(w))) commit = true;
        if (commit && below(10) != 0) continue;  // OK and Save only now and then
        candidates.push_back(w);
    }
    return candidates[std::size_t(below(int(candidates.size())))];
}

RandomRun RandomInput::run(QWidget* window, int events) {
    RandomRun r;
    r.seed = m_seed;
    m_window = window;
    m_left = events;
    m_done = false;
    std::vector<QMetaObject::Connection> watched;
    for (const auto& c : m_commit)
        if (auto* b = qobject_cast<QAbstractButton*>(c.data()))
            // Counted as OK goes down: its click may end the program before any other slot
            // of the click is called. What the window shows then is what the click saves (an
            // edit left open is in the sheet by now, as focus went to the button). Keys typed
            // on after OK closed the window still reach its button on X (the server sends them
            // to the window until it is gone): what that press finds is not what was shown.
            watched.push_back(QObject::connect(b, &QAbstractButton::pressed, [this, &r, b] {
                r.committed = true;
                if (m_shown && b->isVisible()) r.shown = m_shown();
            }));
    {
        std::lock_guard<std::mutex> lock(gReportLock);
        gReport = fullReport(r);
    }
    {
        PlatformDialogShield shield;
        Watchdog watchdog(qEnvironmentVariableIsSet("HL_RANDOM_WATCHDOG") ? qEnvironmentVariableIntValue("HL_RANDOM_WATCHDOG")
                                                                          : 30);
        QEventLoop loop;
        m_quit = [&loop] { loop.quit(); };
        QTimer::singleShot(0, [this, &r] { step(r); });
        loop.exec();
        gStepStarted = 0;
    }
    for (const auto& c : watched) QObject::disconnect(c);
    m_history << r.log << QStringLiteral("      (the program started again)");
    return r;
}

void RandomInput::step(RandomRun& r) {
    if (m_done) return;
    QWidget* popup = QApplication::activePopupWidget();
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* opened = popup ? popup : (modal && modal != m_window ? modal : nullptr);
    if (isPlatformFileDialog(opened)) {
        const QString name = QString::fromLatin1(opened->metaObject()->className());
        r.log << QStringLiteral("      %1 opened outside the dialog seams: closed unanswered").arg(name);
        ADD_FAILURE() << name.toStdString() << " opened outside the dialog seams; HL_RANDOM_SEED=" << m_seed << "\n"
                      << r.log.join(u'\n').toStdString();
        opened->close();
        QTimer::singleShot(5, [this, &r] { step(r); });
        return;
    }
    QWidget* top = opened ? opened : m_window.data();
    if (std::find(m_sending.begin(), m_sending.end(), top) != m_sending.end()) {
        // An event to this window is still being handled (it processes events): the next one
        // waits for it, unless it opened a dialog or a menu, which then gets the next events.
        // A dialog that closed while its own loop has not returned yet leaves the events
        // waiting too: no hand reaches the window below before that loop is left.
        if (m_x) endDragOnItsOwn(r);
        QTimer::singleShot(1, [this, &r] { step(r); });
        return;
    }
    m_waitingSince = 0;
    if (r.ended) {
        // The program ended: nothing of it is touched any more.
        m_done = true;
        m_quit();
        return;
    }
    if (m_left <= 0 || !m_window || !m_window->isVisible()) {
        // Done: what the run opened is closed first, so that its loops return.
        if (opened) {
            opened->close();
            QTimer::singleShot(5, [this, &r] { step(r); });
            return;
        }
        m_done = true;
        m_quit();
        return;
    }
    --m_left;
    // Scheduled before the event: a dialog or menu the event opens gets the next ones.
    QTimer::singleShot(0, [this, &r] { step(r); });
    gStepStarted = nowMs();
    m_sending.push_back(top);
    try {
        sendOne(top, r);
    } catch (const ProgramEnded&) {
        r.ended = true;
        r.log << QStringLiteral("      (the program ended)");
    }
    // Through X, the rest of the event's input may still be on its way (the second click of
    // a double click on Close): it reaches nothing, as a program that ended gets no more.
    if (m_x && r.ended) {
        for (int tries = 0; tries < 10; ++tries) {
            try {
                m_x->discardInput();
                break;
            } catch (const ProgramEnded&) {
                // a timer of the ended program ended it once more
            }
        }
    }
    m_sending.pop_back();
    if (m_shown && !r.ended && m_window && m_window->isVisible()) r.shown = m_shown();
    gStepStarted = nowMs();
    ++r.events;
    std::lock_guard<std::mutex> lock(gReportLock);
    gReport = fullReport(r);
}

// A text editor whose autoscroll outlives the button that was let go (its release went to a
// menu) starts a drag on its own, whose loop waits for a button to go up: the events wait
// for it, as a person would notice it and click. Looked at once the wait took a second.
void RandomInput::endDragOnItsOwn(RandomRun& r) {
    const qint64 now = nowMs();
    if (!m_waitingSince) m_waitingSince = now;
    if (now - m_waitingSince < 1000) return;
    m_waitingSince = now;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (!t->findChildren<QDrag*>().isEmpty()) {
            r.log << QStringLiteral("      X click where the pointer is, to end a drag %1 started on its own")
                         .arg(QString::fromLatin1(t->metaObject()->className()));
            m_x->letGo();
            return;
        }
}

void RandomInput::sendOne(QWidget* top, RandomRun& r) {
    if (QApplication::activeWindow() != top->window()) activate(top);
    QWidget* w = pick(top);
    const QString where = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                    : w->objectName();
    const QPoint p(below(std::max(1, w->width())), below(std::max(1, w->height())));
    const QString in = top == m_window ? QString() : QStringLiteral(" [in %1]").arg(QString::fromLatin1(top->metaObject()->className()));
    auto line = [&](const QString& what) {
        r.log << QStringLiteral("%1. %2%3").arg(r.events + 1, 5).arg(what, in);
        // A hang or a crash in this event names it.
        std::lock_guard<std::mutex> lock(gReportLock);
        gReport = fullReport(r);
    };
    const int kind = below(100);
    if (m_x && kind < 88) {
        sendThroughX(top, w, where, p, kind, line);
    } else if (kind < 30) {
        const KeyChoice& k = kKeys[below(int(std::size(kKeys)))];
        Qt::KeyboardModifiers m = kMods[below(int(std::size(kMods)))];
        QString text = QString::fromUtf8(k.text);
        if (m & Qt::ShiftModifier) text = text.toUpper();
        if (m & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) text.clear();
        line(QStringLiteral("key %1 modifiers %2").arg(QLatin1String(k.name)).arg(int(m), 0, 16));
        press(k.key, m, text);
    } else if (kind < 42) {
        const QString text = QString::fromUtf8(kTexts[below(int(std::size(kTexts)))]);
        line(QStringLiteral("type \"%1\"").arg(text));
        typeText(text);
    } else if (kind < 45) {
        line(QStringLiteral("dead ^ then e"));
        typeDeadKey(Qt::Key_Dead_Circumflex, QStringLiteral("ê"));
    } else if (kind < 47) {
        line(QStringLiteral("AltGr+Q"));
        typeAltGr(Qt::Key_At, QStringLiteral("@"));
    } else if (kind < 52) {
        static const Qt::Key alone[] = {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta, Qt::Key_AltGr};
        const Qt::Key k = alone[below(int(std::size(alone)))];
        line(QStringLiteral("modifier alone %1").arg(int(k), 0, 16));
        pressAlone(k);
    } else if (kind < 68) {
        const Qt::MouseButton b = below(10) < 8 ? Qt::LeftButton : (below(2) ? Qt::RightButton : Qt::MiddleButton);
        const Qt::KeyboardModifiers m = below(5) == 0 ? Qt::ShiftModifier : Qt::NoModifier;
        line(QStringLiteral("click %1 on %2 at %3,%4 modifiers %5").arg(int(b)).arg(where).arg(p.x()).arg(p.y()).arg(int(m), 0, 16));
        QTest::mouseClick(w, b, m, p);
    } else if (kind < 74) {
        line(QStringLiteral("double click on %1 at %2,%3").arg(where).arg(p.x()).arg(p.y()));
        QTest::mouseDClick(w, Qt::LeftButton, {}, p);
    } else if (kind < 79) {
        const QPoint to(below(std::max(1, w->width())), below(std::max(1, w->height())));
        line(QStringLiteral("drag on %1 from %2,%3 to %4,%5").arg(where).arg(p.x()).arg(p.y()).arg(to.x()).arg(to.y()));
        QPointer<QWidget> guard(w);
        QTest::mousePress(w, Qt::LeftButton, {}, p);
        if (guard) QTest::mouseMove(w, (p + to) / 2);
        if (guard) QTest::mouseMove(w, to);
        if (guard) QTest::mouseRelease(w, Qt::LeftButton, {}, to);
    } else if (kind < 85) {
        const int delta = (below(2) ? 120 : -120) * (1 + below(3));
        line(QStringLiteral("wheel %1 on %2").arg(delta).arg(where));
        QWheelEvent wheel(QPointF(p), QPointF(w->mapToGlobal(p)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &wheel);
    } else if (kind < 88) {
        const QSize size(200 + below(1200), 150 + below(900));
        line(QStringLiteral("resize %1x%2").arg(size.width()).arg(size.height()));
        top->resize(size);
    } else if (kind < 96) {
        line(QStringLiteral("focus to %1").arg(where));
        w->setFocus(Qt::MouseFocusReason);
    } else if (!m_x) {
        const QString text = QString::fromUtf8(kTexts[below(int(std::size(kTexts)))]);
        line(QStringLiteral("paste \"%1\\n%1\"").arg(text));
        pasteText(text + u'\n' + text + u'\t' + text);
    } else {
        sendThroughX(top, w, where, p, kind, line);
    }
    QApplication::processEvents();
}

// The same choices as above, made with the keyboard and mouse of the X server. The text to
// paste or drop belongs to another program: it owns the clipboard, or nobody does.
void RandomInput::sendThroughX(QWidget* top, QWidget* w, const QString& where, const QPoint& p, int kind,
                               const std::function<void(const QString&)>& line) {
    m_x->focus(top);
    const QPoint at = w->mapToGlobal(p);
    if (kind < 30) {
        const KeyChoice& k = kKeys[below(int(std::size(kKeys)))];
        const Qt::KeyboardModifiers m = kMods[below(int(std::size(kMods)))];
        line(QStringLiteral("X key %1 modifiers %2").arg(QLatin1String(k.name)).arg(int(m), 0, 16));
        m_x->key(k.key, m);
    } else if (kind < 42) {
        const QString text = QString::fromUtf8(kTexts[below(int(std::size(kTexts)))]);
        line(QStringLiteral("X type \"%1\"").arg(text));
        m_x->type(text);
    } else if (kind < 45) {
        line(QStringLiteral("X dead ^ then e"));
        m_x->deadCircumflexThenE();
    } else if (kind < 47) {
        line(QStringLiteral("X AltGr+Q"));
        m_x->altGrQ();
    } else if (kind < 52) {
        static const Qt::Key alone[] = {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta, Qt::Key_AltGr};
        const Qt::Key k = alone[below(int(std::size(alone)))];
        line(QStringLiteral("X modifier alone %1").arg(int(k), 0, 16));
        m_x->modifierAlone(k);
    } else if (kind < 68) {
        const Qt::MouseButton b = below(10) < 8 ? Qt::LeftButton : (below(2) ? Qt::RightButton : Qt::MiddleButton);
        const Qt::KeyboardModifiers m = below(5) == 0 ? Qt::ShiftModifier : Qt::NoModifier;
        line(QStringLiteral("X click %1 on %2 at %3,%4 modifiers %5").arg(int(b)).arg(where).arg(p.x()).arg(p.y()).arg(int(m), 0, 16));
        m_x->click(at, b, m);
    } else if (kind < 74) {
        line(QStringLiteral("X double click on %1 at %2,%3").arg(where).arg(p.x()).arg(p.y()));
        m_x->click(at, Qt::LeftButton, Qt::NoModifier, 2);
    } else if (kind < 79) {
        const QPoint to(below(std::max(1, w->width())), below(std::max(1, w->height())));
        line(QStringLiteral("X drag on %1 from %2,%3 to %4,%5").arg(where).arg(p.x()).arg(p.y()).arg(to.x()).arg(to.y()));
        m_x->drag(at, w->mapToGlobal(to));
    } else if (kind < 85) {
        const int delta = (below(2) ? 120 : -120) * (1 + below(3));
        line(QStringLiteral("X wheel %1 on %2").arg(delta).arg(where));
        m_x->wheel(at, delta);
    } else if (kind < 88) {
        const QSize size(200 + below(1200), 150 + below(900));
        line(QStringLiteral("resize %1x%2").arg(size.width()).arg(size.height()));
        top->resize(size);
    } else if (kind < 98) {
        const QString text = QString::fromUtf8(kTexts[below(int(std::size(kTexts)))]);
        const int owner = below(8);
        const XHands::Offer offer = owner < 5 ? XHands::Offer::Text : owner < 6 ? XHands::Offer::Empty : XHands::Offer::Nothing;
        const char* const owners[] = {"another program's text", "another program's empty text", "no owner"};
        const int how = below(4);
        line(QStringLiteral("X paste \"%1\\n%1\" (clipboard: %2) with %3 on %4 at %5,%6")
                 .arg(text, QLatin1String(owners[int(offer)]),
                      QLatin1String(how < 2 ? "Ctrl+V" : how == 2 ? "Shift+Insert" : "middle click"), where)
                 .arg(p.x())
                 .arg(p.y()));
        m_x->offer(offer, text + u'\n' + text + u'\t' + text);
        if (how < 2) m_x->key(Qt::Key_V, Qt::ControlModifier);
        else if (how == 2) m_x->key(Qt::Key_Insert, Qt::ShiftModifier);
        else m_x->click(at, Qt::MiddleButton, Qt::NoModifier);
    } else {
        const QString text = QString::fromUtf8(kTexts[below(int(std::size(kTexts)))]);
        const int payload = below(4);
        const char* const payloads[] = {"text", "empty text", "a file's address", "data of an unknown type"};
        line(QStringLiteral("X drop of %1 \"%2\" from another program on %3 at %4,%5")
                 .arg(QLatin1String(payloads[payload]), text, where)
                 .arg(p.x())
                 .arg(p.y()));
        m_x->drop(w, at, XHands::Payload(payload), text);
    }
    m_x->settle();
}

QString storedState(const QStringList& folders) {
    QStringList out;
    for (const QString& folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            QByteArray content;
            if (f.open(QIODevice::ReadOnly)) content = f.readAll();
            // Small text files whole, so that a failure shows what changed; others by hash.
            const bool text = content.size() < 4096 && !content.contains('\0');
            out << path + u' ' +
                       (text ? QString::fromUtf8(content)
                             : QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex()));
        }
    }
    out.sort();
    return out.join(u'\n');
}

void driveRandomly(RandomInput& input, const RandomProgram& program) {
    // A crash from here on prints the events sent so far (also one between two runs).
    struct CrashReport {
        void (*segv)(int) = std::signal(SIGSEGV, onCrash);
        void (*abrt)(int) = std::signal(SIGABRT, onCrash);
        void (*bus)(int) = std::signal(SIGBUS, onCrash);
        ~CrashReport() {
            std::signal(SIGSEGV, segv);
            std::signal(SIGABRT, abrt);
            std::signal(SIGBUS, bus);
        }
    } crashReport;
    // Files the run saves under a typed relative name (a print to a file) land in a folder
    // of their own, not where the tests were started.
    QTemporaryDir workFolder;
    const QString startFolder = QDir::currentPath();
    QDir::setCurrent(workFolder.path());
    struct Back {
        QString folder;
        ~Back() { QDir::setCurrent(folder); }
    } back{startFolder};
    // The print dialog is answered at random too: cancelled, or a PDF file in that folder.
    win::setPrintTargetChooser([&input](QPrinter& printer, QWidget*) {
        if (input.coin()) return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QDir::current().filePath(QStringLiteral("printed.pdf")));
        return true;
    });
    struct NoChooser {
        ~NoChooser() { win::setPrintTargetChooser(nullptr); }
    } noChooser;
    int left = input.budget();
    int starts = 0;
    int compared = 0;  // commits whose stored state was compared with the window's
    QStringList report;
    while (left > 0 && starts < 200) {
        QWidget* window = program.start();
        ++starts;
        if (!window) {
            ADD_FAILURE() << "the program did not start (start " << starts << "); HL_RANDOM_SEED=" << input.seed() << "\n"
                          << report.join(u'\n').toStdString();
            return;
        }
        if (program.mark) program.mark(input, window);
        input.watch(program.shown);
        const QString before = program.stored();
        const RandomRun run = input.run(window, left);
        left -= std::max(1, run.events);
        report << run.log;
        const QString after = program.stored();
        if (!run.committed && !run.ended) {
            EXPECT_EQ(after.toStdString(), before.toStdString())
                << "written without OK or Save; HL_RANDOM_SEED=" << input.seed() << "\n"
                << report.join(u'\n').toStdString();
        } else if (run.committed && program.saved && after != before) {
            ++compared;
            EXPECT_EQ(program.saved().toStdString(), run.shown.toStdString())
                << "OK or Save stored other than the window showed; HL_RANDOM_SEED=" << input.seed() << "\n"
                << report.join(u'\n').toStdString();
        }
        program.stop();
        if (::testing::Test::HasFailure()) {
            std::fprintf(stderr, "random input failed: HL_RANDOM_SEED=%llu\n%s\n", (unsigned long long)input.seed(),
                         qPrintable(report.join(u'\n')));
            return;
        }
    }
    // HL_RANDOM_LOG: the events of a run that passed too, to see what the run reached.
    if (qEnvironmentVariableIsSet("HL_RANDOM_LOG")) std::fprintf(stderr, "%s\n", qPrintable(report.join(u'\n')));
    std::fprintf(stderr, "random input: HL_RANDOM_SEED=%llu, %d events in %d starts, %d saves compared with the window\n",
                 (unsigned long long)input.seed(), input.budget() - std::max(0, left), starts, compared);
}

}  // namespace hltest
