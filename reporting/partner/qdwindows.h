#pragma once
// The two small progress windows that carry the requests to the partner time-billing
// service: frmOHLQDUpload for an upload, frmOHLQDDownload for a download. Each shows a
// heading, status labels, a blinking "Please wait..." label, a progress bar and a Cancel
// button, and holds the request of its operation (WebBrowser1), which has no widget: the
// user sees only the progress. The operations load a window, set its labels, start the
// request, wait on its flags and unload it.
//
// While a window is on screen the other windows of the program take no input, so the
// report window cannot start a second delivery during a request.
#include "platform/http/http.h"
#include "reporting/progress.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWidget>

class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;

namespace hl {

// The text of an answer page as the windows read it: an answer whose status is not 2xx
// gives a refusal that names the status (a 404 one that begins "The page cannot be found")
// followed by the page's text; an HTML page gives the text of its body, lines joined by
// CR LF; any other answer its text as sent. An answer whose bytes are not valid in the character set it declares
// gives a text that says so, which no operation accepts.
QString fncAnswerPageText(const http::Response& response);
// "HTTP status 404 Not Found": an answer's status as messages name it.
QString fncStatusName(const http::Response& response);
// A text from the service or about a request as it may be shown, logged or mailed: every
// run of 6 characters (a whole form when shorter) of any form of a secret kept by
// fncKeepSecret replaced by "****", in the text as it stands and as its reader reads it (its
// escapes and references read as often as they are nested, escapereading.h); every run of
// escapes that no reading reads, as long as the shortest kept secret; then the value of every
// "password=" in it (up to the next "&" or blank); then cut to its first 2,000 characters.
// Forms that come in either letter case are compared by the simple case folding of each
// character, so a text whose letters change their number when lower-cased moves nothing. The
// forms: as it is, UTF-8 read as Latin-1, percent-encoded once and twice ("+" or "%20" for a
// blank; either letter case), as an address shows it decoded, HTML-escaped, JSON-escaped
// (with or without "\/" and \uXXXX escapes, backslashes single or doubled), in hexadecimal
// (either case, in one run or in groups), in base64 at each of the three byte offsets in
// either alphabet, its UTF-16 code units in either byte order read as 8-bit characters, and
// each with its runs of blanks collapsed to one. A piece is found wherever it stands, so an
// echo that is cut short or reshaped around the secret still loses it.
QString fncRedactAddress(QString text);
// A line of an answer as a message quotes it: its first 200 characters, control and format
// characters written as escapes ("\r", "\n", "\t", "\\", "\u0000"), and its length
// when it is longer. The message that quotes it still goes through fncRedactAddress.
QString fncQuotedLine(const QString& line);
// Keeps a secret (the partner password) for fncRedactAddress for the rest of the program;
// one shorter than 3 characters is not kept.
void fncKeepSecret(const QString& secret);
// Every form of a secret that fncRedactAddress looks for: those compared as they stand, and
// those compared without regard to letter case.
struct SecretForms {
    QStringList exact;
    QStringList anyCase;
};
SecretForms fncSecretForms(const QString& secret);

// The request of a window. Navigate sends it (a POST when there is a body, else a GET) and
// returns once it is over; meanwhile the program's windows keep working, so Cancel can end
// it through Stop.
class QDRequest : public QObject {
    Q_OBJECT
public:
    explicit QDRequest(QObject* parent = nullptr);

    // headers: "Name:value" lines separated by CR or LF. flags and targetFrame are taken for
    // the callers and mean nothing here (the answer is kept out of any history anyway).
    void Navigate(const QUrl& url, int flags, const QString& targetFrame, const QByteArray& body,
                  const QByteArray& headers);
    // Takes the answer of a request as Navigate does once it is in: its status, its framing
    // and its page text (DocumentComplete).
    void TakeAnswer(const http::Response& response);
    // Ends a request under way; nothing when none is.
    void Stop();
    bool Busy() const { return m_abort != nullptr; }

    // After Navigate: whether the request may have reached the service (it went out, or
    // it is not known that it did not).
    bool RequestSent() const { return m_sent; }
    // After DocumentComplete: whether the answer came as a web page (text/html).
    bool AnswerIsPage() const { return m_answerIsPage; }
    // After DocumentComplete: the answer's HTTP status; only a 2xx answer says yes (the page
    // of any other status stands for a refusal that names it), but for 206: a part of an
    // answer (this client never asks for one) is no answer.
    int Status() const { return m_status; }
    static bool StatusSaysYes(int status) { return status >= 200 && status < 300 && status != 206; }
    bool StatusSaysYes() const { return StatusSaysYes(m_status); }
    // After DocumentComplete: "HTTP status 200 OK", as messages name it.
    QString StatusName() const { return m_statusName; }
    // After DocumentComplete: the answer came without its length and without chunks, and the
    // connection ended before the end of a line: the server may not have sent all of it.
    bool AnswerCut() const { return m_answerCut; }
    // After DocumentComplete: the answer came without its length and without chunks and ended
    // with the connection after the end of a line: whole as far as its lines go, but whether
    // the server sent all it meant to is not known.
    bool AnswerEndUncertain() const { return m_endUncertain; }
    // After Navigate: a request that got no answer page because it failed after it may
    // have gone out (time-out, connection lost): the error's number and text (address
    // redacted); 0 and "" otherwise.
    qint32 FailureNumber() const { return m_failureNumber; }
    QString FailureText() const { return m_failureText; }

Q_SIGNALS:
    // The service answered; the page is being read.
    void NavigateComplete2();
    // The answer page, or the page that stands for a service that cannot be reached
    // ("Action canceled", a line break and the reason), is complete.
    void DocumentComplete(const QString& bodyText);
    // The request failed after it may have gone out (FailureNumber, FailureText); no page.
    void NavigateError();
    // The answer's body is coming in: its bytes so far, and those its length announced (-1
    // when it came without one).
    void Progress(qint64 received, qint64 expected);

private:
    http::Abort* m_abort = nullptr;
    bool m_sent = false;
    bool m_answerIsPage = false;
    int m_status = 0;
    QString m_statusName;
    bool m_answerCut = false;
    bool m_endUncertain = false;
    qint32 m_failureNumber = 0;
    QString m_failureText;
};

// What both windows share, built alike: the caption, a frame with a bold heading, a Cancel
// button below it, a timer that makes the wait label blink, and the request. The window
// takes no other input while it is on screen; its close button counts as Cancel.
class QDProgressWindow : public QWidget {
    Q_OBJECT
public:
    ~QDProgressWindow() override;

    bool blnSuccess = false;
    QString strAnswer;
    bool blnWaiting = false;
    bool blnCancelled = false;
    bool blnLoaded = false;

    QGroupBox* Frame1 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* cmdClose = nullptr;
    QTimer* Timer1 = nullptr;
    QDRequest* WebBrowser1 = nullptr;

    virtual void cmdClose_Click() = 0;
    // Shows or hides the wait label in turn.
    void Timer1_Timer();
    void WebBrowser1_NavigateError();
    void Form_Unload();

protected:
    // name: the object name; width and height of the window in twips; heading: the frame's
    // bold first line.
    QDProgressWindow(const char* name, const QString& caption, int widthTwips, int heightTwips, const QString& heading,
                     QWidget* parent);
    // A label of the frame at top (twips), as wide as the frame allows.
    QLabel* frameLabel(const char* name, const QString& text, int top);
    uscProgress* frameBar(const char* name, int top);
    // Ends the building: the labels named are emptied, blink is the wait label.
    void loaded(QLabel* blink, std::initializer_list<QLabel*> emptied);
    void closeEvent(QCloseEvent* event) override;

private:
    int m_innerWidth = 0;
    QLabel* m_blink = nullptr;
};

// The upload window, caption "Upload To Quendrazone".
class frmOHLQDUpload : public QDProgressWindow {
    Q_OBJECT
public:
    explicit frmOHLQDUpload(QWidget* parent = nullptr);

    QLabel* lblGather = nullptr;
    uscProgress* GatherProgBar = nullptr;
    QLabel* lblTransfer1 = nullptr;
    QLabel* lblTransfer2 = nullptr;

    void cmdClose_Click() override;
    void WebBrowser1_NavigateComplete2();
    void WebBrowser1_DocumentComplete(const QString& bodyText);
};

// The download window, caption "Download From Quendrazone".
class frmOHLQDDownload : public QDProgressWindow {
    Q_OBJECT
public:
    explicit frmOHLQDDownload(QWidget* parent = nullptr);

    QString strPageName;
    // The answer came as a web page (text/html); such an answer is no list of records.
    bool blnAnswerIsPage = false;
    // The answer broke off where the connection ended (see QDRequest::AnswerCut).
    bool blnAnswerCut = false;
    // The answer ended with the connection after a line's end (QDRequest::AnswerEndUncertain).
    bool blnAnswerEndUncertain = false;
    // The records of the answer are being applied; Cancel stops them between two records.
    bool blnApplying = false;

    // Whether a text begins as a list of records does: "CP", "SI" or "BC" in any letter
    // case, or nothing at all.
    static bool fncLooksLikeRecords(const QString& text);

    QLabel* lblStatMsg1 = nullptr;
    QLabel* lblStatMsg2 = nullptr;
    QLabel* lblWait = nullptr;
    uscProgress* pbarDownload = nullptr;

    void cmdClose_Click() override;
    void WebBrowser1_DocumentComplete(const QString& bodyText);
    // Shows how much of the answer has come: the kilobytes in lblStatMsg1 and, when the
    // answer announced its length, the share of it on the bar.
    void WebBrowser1_Progress(qint64 received, qint64 expected);

private:
    qint64 m_shownKilobytes = -1;
};

// Lets pending events run until flag turns false (the operations' wait on blnWaiting).
void subWaitWhile(const bool& flag);

}  // namespace hl
