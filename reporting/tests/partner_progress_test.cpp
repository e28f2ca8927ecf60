// The upload and download windows: their controls, how they read an answer page, Cancel,
// the blinking label, and both windows at work against a peer that holds its answer.
#include "platform/win/windows.h"
#include "reporting/partner/qdclient.h"
#include "reporting/partner/qdwindows.h"
#include "reporting/tests/delivery_fixture.h"
#include "tests/support/partnerpeer.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

using namespace hl;

namespace {

// Controls are found by object name, so these names must stay as they are for anything that looks
// them up, such as the watcher in the last test of this file.
TEST(PartnerWindows, ControlsCarryTheirNamesTextsAndSizes) {
    frmOHLQDUpload up;
    EXPECT_EQ(up.windowTitle(), "Upload To Quendrazone");
    for (const char* name : {"Frame1", "Label1", "lblGather", "GatherProgBar", "lblTransfer1", "lblTransfer2", "cmdClose", "Timer1", "WebBrowser1"})
        EXPECT_TRUE(up.findChild<QObject*>(QString::fromLatin1(name))) << name;
    EXPECT_EQ(up.Label1->text(), "Upload Status");
    EXPECT_EQ(up.lblGather->text(), "Collecting information");
    EXPECT_EQ(up.cmdClose->text(), "&Cancel");
    EXPECT_TRUE(up.lblTransfer1->text().isEmpty());  // emptied when loaded
    // blnLoaded is already true right after construction, before any show().
    EXPECT_TRUE(up.blnLoaded);
    // Sizes are given in twips and converted through win::twipsToPixelsX/Y, so the expected pixels
    // follow the screen's conversion rather than fixed counts.
    EXPECT_EQ(up.GatherProgBar->width(), win::twipsToPixelsX(4695));
    EXPECT_EQ(up.GatherProgBar->height(), win::twipsToPixelsY(255));

    frmOHLQDDownload down;
    EXPECT_EQ(down.windowTitle(), "Download From Quendrazone");
    for (const char* name : {"Frame1", "Label1", "lblStatMsg1", "lblStatMsg2", "lblWait", "pbarDownload", "cmdClose", "Timer1", "WebBrowser1"})
        EXPECT_TRUE(down.findChild<QObject*>(QString::fromLatin1(name))) << name;
    EXPECT_EQ(down.Label1->text(), "Download Status");
    EXPECT_EQ(down.pbarDownload->width(), win::twipsToPixelsX(4455));
    EXPECT_TRUE(down.lblWait->text().isEmpty());
}

// fncAnswerPageText keeps a plain-text body exactly, leading blanks and CR LF included. An HTML
// body is rendered as text: the title is dropped, paragraphs are joined by CR LF and entities are
// read. A 404 gets a message of its own and another non-200 status a general one. That message is
// followed on a new line by the page's text when it has any (the 500 case) and by nothing when the
// body is empty (the 302 case).
TEST(PartnerWindows, AnAnswerReadsAsItsPageText) {
    struct Case {
        int status;
        QByteArray type;
        QByteArray body;
        QString text;
    };
    const std::vector<Case> cases = {
        {200, "text/plain", "SUCCESS", QStringLiteral("SUCCESS")},
        {200, "text/plain; charset=utf-8", " line 1\r\nMüller ", QStringLiteral(" line 1\r\nMüller ")},
        {200, "text/html", "<html><head><title>t</title></head><body><p>One</p><p>Two &amp; three</p></body></html>",
         QStringLiteral("One\r\nTwo & three")},
        {200, "text/html; charset=utf-8", "<html><body> success </body></html>", QStringLiteral("success ")},  // as HTML lays blanks out
        {404, "text/html", "<html><body>Not here</body></html>",
         QStringLiteral("The page cannot be found (HTTP status 404 Not Found); nothing of the answer was taken.")},
        {500, "text/html", "<html><body>Runtime error</body></html>",
         QStringLiteral("The Quendrazone answered with HTTP status 500 Internal Server Error; nothing of the answer was taken.\r\n"
                        "Runtime error")},
        {302, "text/plain", "", QStringLiteral("The Quendrazone answered with HTTP status 302 Found; nothing of the answer was taken.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        http::Response r;
        r.status = c.status;
        // The reason phrase is set to fit each status the cases use, since the expected messages
        // quote it.
        r.statusText = QString::fromLatin1(c.status == 200 ? "OK" : c.status == 404 ? "Not Found" : c.status == 302 ? "Found" : "Internal Server Error");
        r.headers = {{"Content-Type", c.type}};
        r.body = c.body;
        EXPECT_EQ(fncAnswerPageText(r), c.text);
    }
}

// Every page is tried against eleven statuses and both ways of ending, 242 answers in all. Each
// answer goes to fresh windows, so no flag from an earlier answer carries over.
TEST(PartnerWindows, AnswerPagesAreAcceptedAsTheOperationsExpect) {
    struct Case {
        const char* page;
        bool upload, download;
    };
    const Case cases[] = {
        {" success ", true, false}, {"SUCCESS", true, false}, {"SUCCESS.", false, false}, {"No data to upload. ", false, false},
        {"cp\r\nSELECT 0", false, true}, {"  SI", false, true}, {"BC True", false, true}, {"", false, true},
        {"Error: no", false, false}, {"ERRORCP", false, false}, {"<html>", false, false},
    };
    // Only an answer with a 2xx status says yes, whatever its page reads; a download answer
    // without length that the connection's end cut inside a line is no list either.
    for (const Case& c : cases)
        for (const int status : {200, 201, 204, 206, 301, 302, 401, 403, 404, 500, 503})
            for (const bool endedAtClose : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.page << " " << status << (endedAtClose ? " ended at close" : ""));
                http::Response r;
                r.status = status;
                r.headers = {{"Content-Type", "text/plain"}};
                r.body = c.page;
                r.endedAtClose = endedAtClose;
                const bool yes = status >= 200 && status < 300 && status != 206;  // a part of an answer is none
                frmOHLQDUpload up;
                // Set beforehand so that the check below shows TakeAnswer clearing it, whatever
                // the answer was.
                up.blnWaiting = true;
                up.WebBrowser1->TakeAnswer(r);
                EXPECT_EQ(up.blnSuccess, c.upload && yes);
                EXPECT_FALSE(up.blnWaiting);
                if (yes) {
                    EXPECT_EQ(up.strAnswer, QString::fromLatin1(c.page));  // unchanged
                } else {
                    // On a refused status, strAnswer no longer holds the page but a message naming
                    // the status.
                    EXPECT_TRUE(up.strAnswer.contains(QStringLiteral("HTTP status %1").arg(status))) << up.strAnswer.toStdString();
                }

                frmOHLQDDownload down;
                down.blnWaiting = true;
                // With this page name the window reads the answer as a download list. Without it,
                // as the next window shows, no answer is accepted.
                down.strPageName = QStringLiteral("ohlqddownload.asp");
                down.WebBrowser1->TakeAnswer(r);
                // endedAtClose alone is enough to refuse here, for every page and every status.
                EXPECT_EQ(down.blnSuccess, c.download && yes && !endedAtClose);
                EXPECT_EQ(down.blnAnswerCut, endedAtClose);  // none of the pages ends with CR LF
                EXPECT_FALSE(down.blnWaiting);
                frmOHLQDDownload other;  // another page is never accepted as a list
                other.WebBrowser1->TakeAnswer(r);
                EXPECT_FALSE(other.blnSuccess);
            }
    // Ended at the close right after a line's end, the download's list counts as whole.
    http::Response r;
    r.status = 200;
    // The body ends with CR LF, so a close right after it cuts no line. No Content-Type is set, so
    // acceptance here does not rest on the type.
    r.body = "CP\r\nSELECT 0\r\n\r\n\r\n";
    r.endedAtClose = true;
    frmOHLQDDownload down;
    down.strPageName = QStringLiteral("ohlqddownload.asp");
    down.WebBrowser1->TakeAnswer(r);
    EXPECT_TRUE(down.blnSuccess);
}

TEST(PartnerWindows, CancelAndTheBlinkingLabel) {
    frmOHLQDUpload up;
    up.show();
    up.cmdClose->click();
    EXPECT_TRUE(up.blnCancelled);  // also with no request under way
    EXPECT_FALSE(up.isVisible());

    frmOHLQDDownload down;
    down.show();
    down.cmdClose->click();
    EXPECT_FALSE(down.blnCancelled);  // nothing under way: only hidden
    EXPECT_FALSE(down.isVisible());
    // While a request is waiting, Cancel both records the cancel and ends the wait.
    down.blnWaiting = true;
    down.cmdClose->click();
    EXPECT_TRUE(down.blnCancelled);
    EXPECT_FALSE(down.blnWaiting);

    up.show();
    // NavigateComplete2 sets the status text and starts the blink at 500 ms.
    up.WebBrowser1_NavigateComplete2();
    EXPECT_EQ(up.lblTransfer1->text(), "Updating Data on Quendrazone server.");
    EXPECT_EQ(up.Timer1->interval(), 500);
    // Read only after show(), since a child of a hidden window never reports itself visible.
    const bool shown = up.lblTransfer2->isVisible();
    up.Timer1_Timer();
    EXPECT_NE(up.lblTransfer2->isVisible(), shown);
    // Each Timer1_Timer tick flips lblTransfer2's visibility, so two ticks bring it back to where
    // it started.
    up.Timer1_Timer();
    EXPECT_EQ(up.lblTransfer2->isVisible(), shown);

    up.Form_Unload();
    EXPECT_FALSE(up.blnLoaded);
    EXPECT_FALSE(up.blnWaiting);
}

// Both windows while the peer holds its answer, as the user sees them; saved as pictures
// when HL_SHOTS_DIR names a folder.
class PartnerWindowsAtWork : public dtest::DeliveryTest {};

// Each operation runs while the peer holds its answer. A poll timer finds the window, records its
// labels and presses Cancel, so the operation returns qd::Cancelled rather than a result.
TEST_F(PartnerWindowsAtWork, BothWindowsShowTheirProgressWhileTheServiceWorks) {
    ASSERT_TRUE(openDatabase(dtest::Db::File));
    hltest::PartnerPeer peer;
    cOHLQDUploadUtility client;
    // The peer's location is set after GetQZParameters, so whatever the parameters put there is
    // replaced.
    client.GetQZParameters();
    client.QZLocation = peer.location();
    client.UserID = QStringLiteral("anna");
    client.PassWord = QStringLiteral("secret");
    // An empty HL_SHOTS_DIR means no folder is made and no pictures are saved.
    const QString shots = qEnvironmentVariable("HL_SHOTS_DIR");
    if (!shots.isEmpty()) QDir().mkpath(shots);

    struct Seen {
        QStringList texts;
        bool visible = false;
    };
    // watch starts a 300 ms poll, owned by qApp, before the operation is called. The operation's
    // call returns only after Cancel, so the poll can fire only while that call is still running
    // and processing events. The request count taken at start makes the poll act only once the
    // peer holds a new request.
    const auto watch = [&](const char* windowName, const char* shot, Seen* seen) {
        auto* poll = new QTimer(qApp);
        const qsizetype start = peer.requests().size();
        // The lambda copies what it needs, except peer, which outlives every poll. seen points at
        // a Seen on the test's stack that lasts to the test's end.
        QObject::connect(poll, &QTimer::timeout, poll, [&peer, shots, poll, windowName, shot, seen, start] {
            if (peer.requests().size() <= start) return;  // the request is held at the service
            for (QWidget* w : QApplication::topLevelWidgets()) {
                // Only a visible window with the operation's window name counts; a hidden instance
                // would not show what the user sees.
                if (w->objectName() != QLatin1String(windowName) || !w->isVisible()) continue;
                seen->visible = true;
                // Only labels named lbl… that carry text are recorded, as "name=text", so the
                // checks below match a label's exact text.
                for (QLabel* l : w->findChildren<QLabel*>())
                    if (!l->text().isEmpty() && l->parent() != nullptr && l->objectName().startsWith(QLatin1String("lbl")))
                        seen->texts << l->objectName() + QLatin1Char('=') + l->text();
                if (!shots.isEmpty()) w->grab().save(shots + QLatin1Char('/') + QLatin1String(shot));
                // Pressing Cancel ends the held wait, which is what makes the operation return
                // qd::Cancelled.
                w->findChild<QPushButton*>(QStringLiteral("cmdClose"))->click();
                // deleteLater ends the polling once the window has been handled, so Cancel is
                // pressed once per operation.
                poll->deleteLater();
                return;
            }
        });
        poll->start(300);
    };

    Seen upload;
    // Every request is held, whatever its number or fields.
    peer.setAnswerRule([](int, const QVariantMap&) { return hltest::PartnerPeer::Answer::Hold; });
    execute(QStringLiteral("UPDATE tblMeta1 SET lngProjId = 5"));
    execute(QStringLiteral("UPDATE tblMeta2 SET lngItemId = 6"));
    client.Meta1ID = 1;
    client.Meta2ID = 1;
    client.Subject = QStringLiteral("Row");
    // The stream is started and a row added before UploadNow, so the upload has something to send.
    client.SetNewStream();
    ASSERT_TRUE(client.AddToStream());
    watch("frmOHLQDUpload", "upload.png", &upload);
    EXPECT_EQ(client.UploadNow(), qd::Cancelled);
    EXPECT_TRUE(upload.visible);
    EXPECT_TRUE(upload.texts.contains(QStringLiteral("lblTransfer1=Transfering Data to Quendrazone server."))) << upload.texts.join(QLatin1Char('|')).toStdString();

    Seen download;
    // The download answer is held the same way, so its window stays up while it waits.
    peer.setDownloadHeld(true);
    watch("frmOHLQDDownload", "download.png", &download);
    EXPECT_EQ(client.DownloadFromQZ(), qd::Cancelled);
    EXPECT_TRUE(download.visible);
    EXPECT_TRUE(download.texts.contains(QStringLiteral("lblStatMsg2=Receiving information from Quendrazone server.")))
        << download.texts.join(QLatin1Char('|')).toStdString();
    // Unloaded after the request.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->objectName().startsWith(QLatin1String("frmOHLQD")) && w->isVisible());
}

}  // namespace
