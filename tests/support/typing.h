#pragma once
// Keys as a person's keyboard gives them: each press and release goes through the window
// system to the focus widget of the active window (shortcuts first), with Shift held for
// capitals and shifted signs, AltGr for the third level of a layout, a dead key followed by
// what the compose step commits, and text no key gives (日本) committed by an input method.
#include <QString>
#include <Qt>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace hltest {

// Shows the window and makes it the active one, so that keys reach its focus widget.
void activate(QWidget* window);

// One key pressed and released (modifier keys pressed before it and released after it).
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString());
// A key pressed and released alone: Shift, Control, Alt, AltGr, Meta.
void pressAlone(Qt::Key modifierKey);
// Text typed key by key.
void typeText(const QString& text);
// AltGr held while a key of the layout's third level is pressed (AltGr+Q gives "@" in a
// German layout).
void typeAltGr(Qt::Key key, const QString& text);
// A dead key, then the key it combines with: the compose step commits the composed text.
void typeDeadKey(Qt::Key deadKey, const QString& composed);
// An input method's commit to the focus widget.
void commitText(const QString& text);
// The text put on the clipboard and pasted with Ctrl+V.
void pasteText(const QString& text);
// A field as a person fills it: a click into it, Ctrl+A, the whole text typed, Tab away.
void typeWhole(QWidget* field, const QString& text);

// The key that gives a character on a US keyboard, and whether Shift is held for it.
struct KeyStroke {
    Qt::Key key;
    bool shift;
};
KeyStroke keyFor(QChar c);

// The inputs every sheet of the suite is tried with, each typed into a selected cell that
// is not being edited. What the keys leave open is ended with Enter by the caller.
// The keys get a step that selects the case's cell again (with the mouse, as a person would).
using Reselect = std::function<void()>;
struct TypedCase {
    const char* name;
    std::function<void(const Reselect&)> keys;
    std::optional<QString> expected;  // what the cell holds; nullopt: the edit was cancelled
    QString below{};                  // what the cell below holds, for a pasted second line
    QString calculated{};             // what a cell of the number format General shows instead
};
const std::vector<TypedCase>& typedCases();

}  // namespace hltest
