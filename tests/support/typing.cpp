/*
 * Feeds key events to qt_handleKeyEvent, the window system's entry for keys, so they reach widgets
 * the way a platform plugin delivers them. Characters that no key gives are committed through
 * input-method events on the focus object. typeText turns each character into a key with keyFor,
 * and press wraps that key in its modifier presses. send hands each event to the window target()
 * picks and processes events before the next one. typedCases builds edits out of these steps.
 */
#include "tests/support/typing.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

// QTest declares qt_handleKeyEvent, the window system's entry for keys (what the platform
// plugin calls).

namespace hltest {
namespace {

// Keys go to an open modal dialog's window first, then to the focused window, then to the active
// widget's native window, which is null while that widget has none; with no window the key is
// dropped.
QWindow* target() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (QWindow* w = modal->window()->windowHandle()) return w;
    }
    if (QWindow* w = QGuiApplication::focusWindow()) return w;
    if (QWidget* active = QApplication::activeWindow()) return active->windowHandle();
    return nullptr;
}

void send(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, const QString& text = QString()) {
    QWindow* w = target();
    if (!w) return;
    qt_handleKeyEvent(w, type, key, modifiers, text);
    // Processing events after each key lets a dialog that the key opens become the target of the
    // next key.
    QApplication::processEvents();
}

const QString kShifted = QStringLiteral("~!@#$%^&*()_+{}|:\"<>?");

}  // namespace

void activate(QWidget* window) {
    window = window->window();
    window->show();
    window->raise();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QApplication::processEvents();
}

// Letters up to U+00FF give the key of their capital, shifted only when capital: 'a' and 'A' both
// give Key_A, the second with Shift. Anything else gives its code as the key, so '1' is Key_1 and
// '!' is Key_Exclam with Shift.
KeyStroke keyFor(QChar c) {
    if (c.isLetter() && c.unicode() < 0x100) {
        const QChar upper = c.toUpper();
        return {Qt::Key(upper.unicode()), c.isUpper()};
    }
    return {Qt::Key(c.unicode()), kShifted.contains(c)};
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
    Qt::KeyboardModifiers held;
    const std::pair<Qt::KeyboardModifier, Qt::Key> order[] = {{Qt::ShiftModifier, Qt::Key_Shift},
                                                              {Qt::ControlModifier, Qt::Key_Control},
                                                              {Qt::AltModifier, Qt::Key_Alt},
                                                              {Qt::MetaModifier, Qt::Key_Meta}};
    // Modifiers go down as Shift, Ctrl, Alt, Meta, each press carrying only those already held:
    // for Ctrl+Shift+X the Shift press carries none and the Ctrl press carries Shift.
    for (const auto& [m, k] : order)
        if (modifiers & m) {
            send(QEvent::KeyPress, k, held);
            held |= m;
        }
    send(QEvent::KeyPress, key, modifiers, text);
    send(QEvent::KeyRelease, key, modifiers, text);
    // Releases run in reverse, each carrying itself and those still held: Ctrl goes up with
    // Shift|Ctrl, then Shift goes up with Shift.
    for (auto it = std::rbegin(order); it != std::rend(order); ++it)
        if (modifiers & it->first) {
            held &= ~it->first;
            send(QEvent::KeyRelease, it->second, held | it->first);
        }
}

void pressAlone(Qt::Key modifierKey) {
    Qt::KeyboardModifiers m;
    switch (modifierKey) {
    case Qt::Key_Shift: m = Qt::ShiftModifier; break;
    case Qt::Key_Control: m = Qt::ControlModifier; break;
    case Qt::Key_Alt: m = Qt::AltModifier; break;
    case Qt::Key_Meta: m = Qt::MetaModifier; break;
    default: break;
    }
    // The key is pressed with no modifier and released with its own; a key that is no modifier
    // carries none either time.
    send(QEvent::KeyPress, modifierKey, Qt::NoModifier);
    send(QEvent::KeyRelease, modifierKey, m);
}

void typeText(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x100) {
            // No key of the keyboard gives it: an input method commits it.
            commitText(QString(c));
            continue;
        }
        const KeyStroke k = keyFor(c);
        press(k.key, k.shift ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
    }
}

void typeAltGr(Qt::Key key, const QString& text) {
    // The X server reports AltGr as a key of its own and no modifier on the key it shifts.
    send(QEvent::KeyPress, Qt::Key_AltGr, Qt::NoModifier);
    send(QEvent::KeyPress, key, Qt::NoModifier, text);
    send(QEvent::KeyRelease, key, Qt::NoModifier, text);
    send(QEvent::KeyRelease, Qt::Key_AltGr, Qt::NoModifier);
}

void typeDeadKey(Qt::Key deadKey, const QString& composed) {
    // Neither the press nor the release of the dead key carries text, so nothing appears until the
    // commit.
    send(QEvent::KeyPress, deadKey, Qt::NoModifier);
    send(QEvent::KeyRelease, deadKey, Qt::NoModifier);
    commitText(composed);
}

void commitText(const QString& text) {
    QObject* focus = QGuiApplication::focusObject();
    // Without a focus object the text is lost.
    if (!focus) return;
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(focus, &event);
    QApplication::processEvents();
}

void pasteText(const QString& text) {
    // Replaces the application's clipboard text, which Ctrl+V then pastes into the focused widget.
    QGuiApplication::clipboard()->setText(text);
    press(Qt::Key_V, Qt::ControlModifier);
}

void typeWhole(QWidget* field, const QString& text) {
    activate(field);
    // The click 8 pixels in from the left gives the field focus; Ctrl+A then selects its content
    // so the typed text replaces it, and Tab moves the focus on.
    QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(8, field->height() / 2));
    press(Qt::Key_A, Qt::ControlModifier);
    typeText(text);
    press(Qt::Key_Tab);
}

const std::vector<TypedCase>& typedCases() {
    static const std::vector<TypedCase> cases = {
        {"capitals and a blank", [](const Reselect&) { typeText(QStringLiteral("New York")); }, QStringLiteral("New York")},
        {"apostrophe and ampersand", [](const Reselect&) { typeText(QStringLiteral("O'Neil & Co")); }, QStringLiteral("O'Neil & Co")},
        {"umlaut", [](const Reselect&) { typeText(QStringLiteral("Müller GmbH")); }, QStringLiteral("Müller GmbH")},
        {"input method", [](const Reselect&) { typeText(QStringLiteral("日本")); }, QStringLiteral("日本")},
        {"a formula as text", [](const Reselect&) { typeText(QStringLiteral("=1+2")); }, QStringLiteral("=1+2"), {},
         QStringLiteral("3")},
        {"Shift+Home then typing",
         [](const Reselect&) {
             typeText(QStringLiteral("Old"));
             // Shift+Home selects the "Old" just typed, so "Newer" replaces it.
             press(Qt::Key_Home, Qt::ShiftModifier);
             typeText(QStringLiteral("Newer"));
         },
         QStringLiteral("Newer")},
        {"Ctrl alone mid-edit",
         [](const Reselect&) {
             typeText(QStringLiteral("Acme"));
             pressAlone(Qt::Key_Control);
             typeText(QStringLiteral(" Corp"));
         },
         QStringLiteral("Acme Corp")},
        {"AltGr+Q of a German layout",
         [](const Reselect&) {
             typeText(QStringLiteral("info"));
             typeAltGr(Qt::Key_At, QStringLiteral("@"));
             typeText(QStringLiteral("acme"));
         },
         QStringLiteral("info@acme")},
        {"a dead ^ then e",
         [](const Reselect&) {
             typeText(QStringLiteral("Cr"));
             typeDeadKey(Qt::Key_Dead_Circumflex, QStringLiteral("ê"));
             typeText(QStringLiteral("pe"));
         },
         QStringLiteral("Crêpe")},
        {"F2 edits what the cell holds",
         [](const Reselect& reselect) {
             typeText(QStringLiteral("Pre"));
             press(Qt::Key_Return);
             // Return ends the edit; the test's reselect selects the cell again and F2 reopens it
             // keeping "Pre", so "fix" lands after it.
             reselect();
             press(Qt::Key_F2);
             typeText(QStringLiteral("fix"));
         },
         QStringLiteral("Prefix")},
        {"Escape mid-edit",
         [](const Reselect&) {
             typeText(QStringLiteral("Wrong"));
             press(Qt::Key_Escape);
         },
         std::nullopt},
        {"a pasted two-line text", [](const Reselect&) { pasteText(QStringLiteral("Line one\nLine two\n")); }, QStringLiteral("Line one"),
         QStringLiteral("Line two")},
    };
    return cases;
}

}  // namespace hltest
