#pragma once
// Reading what another program copied without waiting for it on the user's thread. On X the
// program that copied a text hands it over only when asked, and Qt's clipboard asks and waits
// for the answer on the thread that asks, painting nothing and taking no key meanwhile: a slow
// or hung program would freeze the window for seconds at each paste and each context menu.
// Here the text is asked for on a thread of its own over a connection of its own to the X
// server, and handed to the window once it came; what this program copied itself, and the
// clipboard of a platform other than X, are read at once.
#include <QClipboard>
#include <QObject>
#include <QString>
#include <functional>

namespace win {

// How long a read waits for the copying program's next answer.
constexpr int kClipboardWaitMs = 5000;

// What a read of the clipboard or the X selection brought.
struct ClipboardText {
    enum Status {
        Text,      // text: the text (markup when html)
        Nothing,   // nothing copied, or nothing a text field could take
        TimedOut,  // the copying program did not answer in time
    };
    Status status = Nothing;
    QString text;
    bool html = false;
};

// Reads the text of the clipboard or the selection once, its markup when `rich` and the copying
// program offers one; `done` gets it on the calling thread, right away when it is at hand,
// else from the event loop once it came, and never once `context` is gone.
void readClipboard(QClipboard::Mode mode, bool rich, QObject* context, std::function<void(const ClipboardText&)> done);

// Whether the clipboard or the selection holds something copied, by this program or another
// one: asks the X server, never the program that copied it (which may be slow to answer).
bool clipboardHolds(QClipboard::Mode mode);

// The read itself on the X server of `display` (the DISPLAY variable when empty), waiting up
// to waitMs for each answer of the copying program: it blocks, so it runs on a thread of its
// own.
ClipboardText readXSelection(QClipboard::Mode mode, bool rich, int waitMs = kClipboardWaitMs, const QByteArray& display = {});

// The message of a read that timed out.
QString clipboardTimeoutText();

}  // namespace win
