#pragma once
// A person's keyboard and mouse at a real X server: keys, clicks, drags and wheel turns go
// to the server through its test extension (XTEST) and come back to the program as any
// keyboard's and mouse's events do, through the server's focus, grabs and pointer position.
// Another client of the server (a thread of its own) owns the clipboard and the primary
// selection when the hands copy something elsewhere, and drops payloads onto the windows as
// another program's drag would (the XDND protocol).
//
// Used by the random input when HL_RANDOM_X is set and the program runs on the xcb platform.
#include <QPoint>
#include <QString>
#include <QStringList>
#include <Qt>

#include <memory>

class QWidget;

namespace hltest {

class XHands {
public:
    // The hands when HL_RANDOM_X is set and the platform is xcb, else nullptr. The first call
    // opens the connection and gives every character of the texts a key of the keyboard map
    // (a key the layout leaves empty), as a layout with those characters would.
    static XHands* get(const QStringList& texts = {});
    ~XHands();

    // The server's keyboard focus to the top-level window of `w` (the program made it active).
    void focus(QWidget* w);
    // One key pressed and released, with the modifier keys held around it.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers);
    void modifierAlone(Qt::Key key);
    void type(const QString& text);
    void deadCircumflexThenE();
    void altGrQ();
    // Mouse at a global position: clicks (count 2 for a double click), a drag with the left
    // button held, wheel turns (delta in eighths of a degree, 120 a notch).
    void click(QPoint global, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int count = 1);
    void drag(QPoint from, QPoint to);
    void wheel(QPoint global, int delta);
    // A click where the pointer is, as a hand ends a drag that a program started on its own.
    void letGo();

    // What another program leaves on the clipboard and the primary selection.
    enum class Offer { Text, Empty, Nothing };
    void offer(Offer what, const QString& text = QString());
    // Another program's drag dropped at a global position on the top-level window of `w`.
    enum class Payload { Text, Empty, UriList, Unknown };
    void drop(QWidget* w, QPoint global, Payload what, const QString& text);

    // Returns once every event sent so far has reached the program and was handled (the
    // program's loops run meanwhile).
    void settle();
    // The same, with the input events still on their way dropped: after the program ended
    // in the middle of a double click, its second click reaches no window of the next start.
    void discardInput();

    struct Private;

private:
    XHands();
    std::unique_ptr<Private> d;
};

}  // namespace hltest
