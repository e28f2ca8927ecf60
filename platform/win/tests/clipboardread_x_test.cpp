// The read of another program's clipboard at a real X server (run under Xvfb on xcb): a text of
// megabytes comes whole in pieces, a program that never answers ends the read at its wait, and
// the window goes on while a slow program answers, the answer reaching only a field still there;
// the fields say when the copying program did not answer.
#include "platform/win/clipboardread.h"
#include "platform/win/dialogs.h"
#include "platform/win/textedit.h"
#include "tests/support/seams.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>
#include <xcb/xcb.h>

namespace {

// A program that copied `text` into the clipboard, as a few lines of raw X do it: it answers
// each request after `answerAfterMs` milliseconds (never when negative), a text longer than
// `piece` bytes in pieces of that size (as the INCR protocol has it), until it is ended.
class RawOwner {
public:
    RawOwner(QByteArray text, int answerAfterMs, int piece = 1 << 20) : m_text(std::move(text)), m_after(answerAfterMs), m_piece(piece) {
        m_c = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        m_clipboard = atom("CLIPBOARD");
        m_utf8 = atom("UTF8_STRING");
        m_incr = atom("INCR");
        xcb_set_selection_owner(m_c, m_window, m_clipboard, XCB_CURRENT_TIME);
        xcb_flush(m_c);
        m_thread = std::thread([this] { serve(); });
    }
    ~RawOwner() {
        m_stop = true;
        m_thread.join();
        xcb_disconnect(m_c);
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r->atom;
        std::free(r);
        return a;
    }
    void serve() {
        while (!m_stop) {
            pollfd fd{xcb_get_file_descriptor(m_c), POLLIN, 0};
            ::poll(&fd, 1, 50);
            while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
                if ((e->response_type & 0x7f) == XCB_SELECTION_REQUEST && m_after >= 0) {
                    const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(e);
                    for (int waited = 0; waited < m_after && !m_stop; waited += 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    xcb_selection_notify_event_t notify{};
                    notify.response_type = XCB_SELECTION_NOTIFY;
                    notify.time = request.time;
                    notify.requestor = request.requestor;
                    notify.selection = request.selection;
                    notify.target = request.target;
                    notify.property = XCB_NONE;
                    if (request.target == m_utf8 && m_text.size() <= m_piece) {
                        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, m_utf8, 8,
                                            uint32_t(m_text.size()), m_text.constData());
                        notify.property = request.property;
                    } else if (request.target == m_utf8) {
                        // The pieces follow each deletion of the property by the requestor.
                        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                        xcb_change_window_attributes(m_c, request.requestor, XCB_CW_EVENT_MASK, &mask);
                        const uint32_t size = uint32_t(m_text.size());
                        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, m_incr, 32, 1, &size);
                        notify.property = request.property;
                        m_incrWindow = request.requestor;
                        m_incrProperty = request.property;
                        m_sent = -1;
                    }
                    xcb_send_event(m_c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
                    xcb_flush(m_c);
                }
                if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                    const auto* n = reinterpret_cast<xcb_property_notify_event_t*>(e);
                    if (n->window == m_incrWindow && n->atom == m_incrProperty && n->state == XCB_PROPERTY_DELETE && m_sent <= m_text.size()) {
                        const qsizetype from = std::max<qsizetype>(m_sent, 0);
                        const qsizetype length = std::min<qsizetype>(m_piece, m_text.size() - from);
                        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_incrWindow, m_incrProperty, m_utf8, 8, uint32_t(length),
                                            m_text.constData() + from);
                        m_sent = length == 0 ? m_text.size() + 1 : from + length;
                        ++pieces;
                        xcb_flush(m_c);
                    }
                }
                std::free(e);
            }
        }
    }

public:
    std::atomic<int> pieces{0};  // the pieces of a large text sent, the empty last one too

private:

    QByteArray m_text;
    int m_after;
    qsizetype m_piece;
    xcb_window_t m_incrWindow = XCB_NONE;
    xcb_atom_t m_incrProperty = XCB_NONE, m_incr;
    qsizetype m_sent = 0;
    xcb_connection_t* m_c;
    xcb_window_t m_window;
    xcb_atom_t m_clipboard, m_utf8;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The read on a thread of its own while this thread serves this program's clipboard.
win::ClipboardText readWhileServing(QClipboard::Mode mode, bool rich, int waitMs = win::kClipboardWaitMs, qsizetype limit = 8'000'000) {
    auto read = std::async(std::launch::async, [=] { return win::readXSelection(mode, rich, waitMs, {}, limit); });
    while (read.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) QCoreApplication::processEvents();
    return read.get();
}

// Texts of megabytes arrive whole, as text and as markup, from the clipboard and from the
// selection, also from a program that sends them in pieces.
TEST(ClipboardReadX, ALargeTextComesWholeInPieces) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QString text;
    for (int i = 0; text.size() < 3'000'000; ++i) text += QStringLiteral("Åsa O'Neil & Co – 12€ line %1\n").arg(i);
    const QString html = QStringLiteral("<p>") + text.left(600'000).toHtmlEscaped() + QStringLiteral("</p>");
    for (const QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection}) {
        auto* payload = new QMimeData;
        payload->setText(text);
        payload->setHtml(html);
        QGuiApplication::clipboard()->setMimeData(payload, mode);
        const win::ClipboardText plain = readWhileServing(mode, false);
        EXPECT_EQ(plain.status, win::ClipboardText::Text) << mode;
        EXPECT_FALSE(plain.html);
        EXPECT_EQ(plain.text.size(), text.size()) << mode;
        EXPECT_TRUE(plain.text == text) << mode;
        const win::ClipboardText rich = readWhileServing(mode, true);
        EXPECT_TRUE(rich.html);
        EXPECT_TRUE(rich.text == html) << mode;
        // Without markup a rich read takes the text.
        QGuiApplication::clipboard()->setText(QStringLiteral("O'Neil & Co"), mode);
        EXPECT_EQ(readWhileServing(mode, true).text, QStringLiteral("O'Neil & Co"));
    }
    // A program that sends it in pieces of 64 KB.
    RawOwner pieces(text.toUtf8(), 0, 65536);
    QTest::qWait(100);
    const win::ClipboardText read = win::readXSelection(QClipboard::Clipboard, false, win::kClipboardWaitMs, {}, text.size());
    EXPECT_EQ(read.status, win::ClipboardText::Text);
    EXPECT_TRUE(read.text == text);
    EXPECT_EQ(pieces.pieces, (text.toUtf8().size() + 65535) / 65536 + 1);
}

// A read takes at most its limit of characters (UTF-16 code units, whatever the bytes): a text
// over it is refused, and one sent in pieces is not read on once the pieces passed the limit.
TEST(ClipboardReadX, AReadStopsAtItsLimit) {
    const qsizetype limit = 100'000;
    const QString wide = QStringLiteral("\U0001F600");  // two code units, four bytes of UTF-8
    struct Case {
        const char* name;
        QString text;
        bool taken;
    };
    const Case cases[] = {
        {"ASCII at the limit", QString(limit, QLatin1Char('x')), true},
        {"ASCII one over", QString(limit + 1, QLatin1Char('x')), false},
        {"two-byte letters at the limit", QString(limit, QChar(u'é')), true},
        {"two-byte letters one over", QString(limit + 1, QChar(u'é')), false},
        {"three-byte letters at the limit", QString(limit, QChar(u'€')), true},
        {"four-byte letters at the limit", wide.repeated(limit / 2), true},
        {"four-byte letters one over", wide.repeated(limit / 2) + QLatin1Char('x'), false},
        {"megabytes", QString(6'000'000, QLatin1Char('x')), false},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = c.text.toUtf8();
        for (const int piece : {int(bytes.size()) + 1, 16384}) {
            SCOPED_TRACE(std::string(c.name) + (piece == 16384 ? " in pieces" : " at once"));
            RawOwner owner(bytes, 0, piece);
            QTest::qWait(50);
            const win::ClipboardText read = win::readXSelection(QClipboard::Clipboard, false, win::kClipboardWaitMs, {}, limit);
            if (c.taken) {
                EXPECT_EQ(read.status, win::ClipboardText::Text);
                EXPECT_TRUE(read.text == c.text);
                continue;
            }
            EXPECT_EQ(read.status, win::ClipboardText::TooLong);
            EXPECT_TRUE(read.text.isEmpty());
            // At most the pieces up to the limit and one more were asked for.
            if (piece == 16384) {
                EXPECT_LE(owner.pieces, 4 * limit / piece + 2) << "of " << bytes.size() / piece;
            }
        }
    }
}

// A program that holds the clipboard but never answers ends the read at its wait, said as a
// wait that ended; nothing copied is nothing at once.
TEST(ClipboardReadX, AProgramThatNeverAnswersEndsTheReadAtItsWait) {
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    QTest::qWait(100);
    {
        RawOwner silent("never", -1);
        QElapsedTimer clock;
        clock.start();
        const win::ClipboardText read = win::readXSelection(QClipboard::Clipboard, false, 400);
        EXPECT_EQ(read.status, win::ClipboardText::TimedOut);
        EXPECT_GE(clock.elapsed(), 390);
        EXPECT_LT(clock.elapsed(), 3000);
    }
    QTest::qWait(100);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(win::readXSelection(QClipboard::Clipboard, false, 5000).status, win::ClipboardText::Nothing);
    EXPECT_LT(clock.elapsed(), 1000);
}

// While a slow program answers, the thread that asked goes on (a timer of this thread fires);
// the answer reaches the field that asked once it came, and not a field that is gone by then.
TEST(ClipboardReadX, TheAnswerOfASlowProgramComesLaterAndOnlyToAFieldStillThere) {
    RawOwner slow("Åsa O'Neil & Co", 1500);
    QTest::qWait(100);
    QObject field;
    auto* gone = new QObject;
    QStringList got;
    int goneCalls = 0;
    QElapsedTimer clock;
    clock.start();
    win::readClipboard(QClipboard::Clipboard, false, &field, [&](const win::ClipboardText& read) {
        got << read.text << QString::number(clock.elapsed());
    });
    win::readClipboard(QClipboard::Clipboard, false, gone, [&](const win::ClipboardText&) { ++goneCalls; });
    EXPECT_LT(clock.elapsed(), 200) << "the read waited on the thread that asked";
    bool ticked = false;
    QTimer::singleShot(200, [&] { ticked = true; });
    QTest::qWait(300);
    EXPECT_TRUE(ticked);
    EXPECT_TRUE(got.isEmpty());
    delete gone;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !got.isEmpty(); }, 10000));
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0], QStringLiteral("Åsa O'Neil & Co"));
    EXPECT_GE(got[1].toInt(), 1400);
    QTest::qWait(2000);  // the second request is answered 1.5 s after the first
    EXPECT_EQ(goneCalls, 0);
}

// A paste from a program that never answers: the fields take keys meanwhile, keep their text,
// and each says once that nothing came.
TEST(ClipboardReadX, APasteThatNeverComesIsSaid) {
    auto recorder = std::make_shared<hltest::ScriptedDialogs>();
    win::setDialogProvider(recorder);
    RawOwner silent("never", -1);
    QTest::qWait(100);
    win::LineEdit line;
    win::PlainTextEdit notes;
    line.show();
    notes.show();
    QTest::keyClick(&line, Qt::Key_V, Qt::ControlModifier);
    notes.paste();
    QTest::keyClicks(&line, QStringLiteral("O'Neil"));
    EXPECT_EQ(line.text(), QStringLiteral("O'Neil"));
    EXPECT_TRUE(recorder->shown.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder->shown.size() == 2; }, win::kClipboardWaitMs + 5000));
    EXPECT_EQ(line.text(), QStringLiteral("O'Neil"));
    EXPECT_TRUE(notes.toPlainText().isEmpty());
    for (const win::MessageBoxRequest& shown : recorder->shown) EXPECT_EQ(shown.prompt, win::clipboardTimeoutText());
    win::setDialogProvider(nullptr);
}

// One paste on its way per field: Ctrl+V held against a program that never answers asks once
// and says once that nothing came, in each kind of field.
TEST(ClipboardReadX, HeldPasteKeysWaitForOnePaste) {
    auto recorder = std::make_shared<hltest::ScriptedDialogs>();
    win::setDialogProvider(recorder);
    win::guardLinePastes();
    RawOwner silent("never", -1);
    QTest::qWait(100);
    win::LineEdit line;
    QLineEdit plain;
    win::PlainTextEdit notes;
    win::TextEdit rich;
    const std::vector<QWidget*> fields = {&line, &plain, &notes, &rich};
    for (QWidget* field : fields) {
        field->show();
        for (int i = 0; i < 25; ++i) QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder->shown.size() >= fields.size(); }, win::kClipboardWaitMs + 10000));
    QTest::qWait(500);
    EXPECT_EQ(recorder->shown.size(), fields.size());
    for (const win::MessageBoxRequest& shown : recorder->shown) EXPECT_EQ(shown.prompt, win::clipboardTimeoutText());
    win::setDialogProvider(nullptr);
}

// A paste that comes after its field was changed does not go into what was typed meanwhile: it
// is dropped with a message; into a field left alone it goes in.
TEST(ClipboardReadX, APasteIntoAFieldChangedMeanwhileIsDropped) {
    auto recorder = std::make_shared<hltest::ScriptedDialogs>();
    win::setDialogProvider(recorder);
    win::guardLinePastes();
    RawOwner slow("Åsa O'Neil & Co", 600);
    QTest::qWait(100);
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed meanwhile" : "left alone");
        recorder->shown.clear();
        win::LineEdit line;
        QLineEdit plain;
        win::PlainTextEdit notes;
        const std::vector<QWidget*> fields = {&line, &plain, &notes};
        for (QWidget* field : fields) {
            field->show();
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
            if (typed) QTest::keyClicks(field, QStringLiteral("O'Neil"));
        }
        const auto text = [](QWidget* w) {
            if (auto* l = qobject_cast<QLineEdit*>(w)) return l->text();
            return static_cast<QPlainTextEdit*>(w)->toPlainText();
        };
        const QString expected = typed ? QStringLiteral("O'Neil") : QStringLiteral("Åsa O'Neil & Co");
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return typed ? recorder->shown.size() == fields.size() : std::all_of(fields.begin(), fields.end(), [&](QWidget* f) { return text(f) == expected; }); },
            win::kClipboardWaitMs + 10000));
        QTest::qWait(300);
        for (QWidget* field : fields) EXPECT_EQ(text(field), expected);
        EXPECT_EQ(recorder->shown.size(), typed ? fields.size() : 0u);
        for (const win::MessageBoxRequest& shown : recorder->shown) EXPECT_EQ(shown.prompt, win::fieldChangedText());
    }
    win::setDialogProvider(nullptr);
}

}  // namespace
