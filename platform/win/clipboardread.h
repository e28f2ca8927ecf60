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

class QDropEvent;
class QMimeData;

namespace win {

// How long a read waits for the copying program's next answer.
constexpr int kClipboardWaitMs = 5000;

// What a read of the clipboard or the X selection brought.
struct ClipboardText {
    enum Status {
        Text,      // text: the text (markup when html)
        Nothing,   // nothing copied, or nothing a text field could take
        TimedOut,  // the copying program did not answer in time
        TooLong,   // the text passed the limit of the read; nothing of it is kept
        Changed,   // a drop's text came after the field under it was changed
    };
    Status status = Nothing;
    QString text;
    bool html = false;
};

// The most characters (UTF-16 code units) a read takes when it is given no limit of its own.
constexpr qsizetype kReadLimit = 1048576;

// Reads the text of the clipboard or the selection once, its markup when `rich` and the copying
// program offers one; `done` gets it on the calling thread, right away when it is at hand,
// else from the event loop once it came, and never once `context` is gone. A text of more than
// `limit` characters is TooLong: the read stops as soon as it passes the limit, so a huge text
// is never held whole.
void readClipboard(QClipboard::Mode mode, bool rich, QObject* context, std::function<void(const ClipboardText&)> done,
                   qsizetype limit = kReadLimit);

// Holds back the drops of other programs on this program's windows until their text was read
// off this thread, which dropText hands to the field. Each program starts it once at its start
// (guardLinePastes does); dragOffersText starts it too, at the latest when a drag enters.
void watchDrops();

// Whether a drag offers a text (or markup, when `rich`), by the types it names: the dragged
// data itself is not read, which would wait on the program it comes from at every move.
bool dragOffersText(const QMimeData* data, bool rich);

// The text a drop brings, read once; called while the drop event is handled. Another program's
// drop reaches the window only once its text was read (see watchDrops): the read asked that
// program only at the drop, on a thread of its own, took at most what the field under the
// pointer holds (TooLong past it) and is Changed when the field changed while the text came.
// This program's own drag is read at once.
ClipboardText dropText(const QDropEvent* event, bool rich);

// Whether the clipboard or the selection holds something copied, by this program or another
// one: asks the X server, never the program that copied it (which may be slow to answer).
bool clipboardHolds(QClipboard::Mode mode);

// The read itself on the X server of `display` (the DISPLAY variable when empty), waiting up
// to waitMs for each answer of the copying program: it blocks, so it runs on a thread of its
// own.
ClipboardText readXSelection(QClipboard::Mode mode, bool rich, int waitMs = kClipboardWaitMs, const QByteArray& display = {},
                             qsizetype limit = kReadLimit);

// The message of a read that timed out.
QString clipboardTimeoutText();
// The message of a read that passed its limit of `limit` characters.
QString clipboardOverlongText(qsizetype limit);

}  // namespace win
