#include "reporting/partner/qdwindows.h"

#include "platform/vb/conversions.h"
#include "platform/vb/error.h"
#include "platform/win/windows.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QTimer>

namespace hl {

namespace {

const QString CRLF = QStringLiteral("\r\n");

int px(double twips) { return win::twipsToPixelsX(twips); }
int py(double twips) { return win::twipsToPixelsY(twips); }

QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top, int width, int height) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(px(left), py(top), px(width), py(height));
    return l;
}

// Failures of a request that happen before anything of it has left this machine.
bool failedBeforeSending(qint32 number) {
    return number == http::err::ResourceNotFound || number == http::err::InvalidUrl ||
           number == http::err::SecureChannel;
}

// The request's headers from "Name:value" lines.
http::Headers parseHeaders(const QByteArray& text) {
    http::Headers headers;
    QByteArray normalised = text;
    normalised.replace('\r', '\n');
    for (const QByteArray& line : normalised.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return headers;
}

void prepareWindow(QWidget* w, const QString& caption, int widthTwips, int heightTwips) {
    w->setWindowTitle(caption);
    w->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    // The program's other windows take no input while a request runs.
    w->setWindowModality(Qt::ApplicationModal);
    w->setFixedSize(px(widthTwips), py(heightTwips));
}

}  // namespace

QString fncAnswerPageText(const http::Response& response) {
    if (response.status == 404) return QStringLiteral("The page cannot be found");
    const QString text = response.text();
    const QByteArray type = response.header("Content-Type").toLower();
    if (!type.contains("text/html")) return text;
    QString plain = QTextDocumentFragment::fromHtml(text).toPlainText();
    plain.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    plain.replace(QChar::LineSeparator, QLatin1Char('\n'));
    plain.replace(QChar::Nbsp, QLatin1Char(' '));
    plain.replace(QLatin1Char('\n'), CRLF);
    return plain;
}

QString fncRedactAddress(QString text) {
    static const QRegularExpression password(QStringLiteral("(password=)[^&\\s\"'<>]*"),
                                             QRegularExpression::CaseInsensitiveOption);
    return text.replace(password, QStringLiteral("\\1****"));
}

QDRequest::QDRequest(QObject* parent) : QObject(parent) {}

void QDRequest::Navigate(const QUrl& url, int, const QString&, const QByteArray& body, const QByteArray& headers) {
    if (m_abort) return;  // one request at a time
    m_sent = false;
    m_failureNumber = 0;
    m_failureText.clear();
    http::Abort abort;
    m_abort = &abort;
    // Whatever way the request ends, Stop no longer reaches it.
    struct Forget {
        http::Abort*& abort;
        ~Forget() { abort = nullptr; }
    } forget{m_abort};
    http::Options options;
    options.headers = parseHeaders(headers);
    options.abort = &abort;
    try {
        const http::Response response =
            body.isEmpty() ? http::request("GET", url, {}, options) : http::request("POST", url, body, options);
        m_abort = nullptr;
        m_sent = true;
        Q_EMIT NavigateComplete2();
        Q_EMIT DocumentComplete(fncAnswerPageText(response));
    } catch (const vb::Error& e) {
        m_abort = nullptr;
        if (e.number() == http::err::Aborted) {
            m_sent = true;  // it may have gone out before the user stopped it
            return;
        }
        const QString reason = fncRedactAddress(e.description());
        if (failedBeforeSending(e.number())) {
            // As the old browser did, the service that cannot be reached gives a page of its own.
            Q_EMIT DocumentComplete(QStringLiteral("Action canceled") + CRLF + reason);
            return;
        }
        m_sent = true;
        m_failureNumber = e.number();
        m_failureText = reason;
        Q_EMIT NavigateError();
    }
}

void QDRequest::Stop() {
    if (m_abort) m_abort->abort();
}

void subWaitWhile(const bool& flag) {
    while (flag) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

// ---------------------------------------------------------------------------------------

frmOHLQDUpload::frmOHLQDUpload(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmOHLQDUpload"));
    prepareWindow(this, QStringLiteral("Upload To Quendrazone"), 5265, 2895);

    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(px(120), py(60), px(5025), py(2160));
    Label1 = label(Frame1, "Label1", QStringLiteral("Upload Status"), 120, 240, 4695, 255);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    lblGather = label(Frame1, "lblGather", QStringLiteral("Collecting information"), 120, 600, 4695, 255);
    GatherProgBar = new uscProgress(Frame1);
    GatherProgBar->setObjectName(QStringLiteral("GatherProgBar"));
    GatherProgBar->setGeometry(px(120), py(900), px(4695), py(255));
    lblTransfer1 = label(Frame1, "lblTransfer1", QStringLiteral("Transfering Time to Quendrazone server."), 120, 1320, 4695, 255);
    lblTransfer2 = label(Frame1, "lblTransfer2", QStringLiteral("Please wait..."), 120, 1680, 4695, 255);
    cmdClose = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setGeometry(px(3840), py(2340), px(1305), py(375));
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    WebBrowser1 = new QDRequest(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));

    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
    connect(WebBrowser1, &QDRequest::NavigateComplete2, this, [this] { WebBrowser1_NavigateComplete2(); });
    connect(WebBrowser1, &QDRequest::DocumentComplete, this, [this](const QString& t) { WebBrowser1_DocumentComplete(t); });
    connect(WebBrowser1, &QDRequest::NavigateError, this, [this] { WebBrowser1_NavigateError(); });

    // Form_Load
    strAnswer.clear();
    blnSuccess = false;
    blnWaiting = false;
    blnLoaded = true;
    lblTransfer1->clear();
    lblTransfer2->clear();
}

frmOHLQDUpload::~frmOHLQDUpload() { Form_Unload(); }

void frmOHLQDUpload::Form_Unload() {
    WebBrowser1->Stop();
    Timer1->stop();
    blnWaiting = false;
    blnSuccess = false;
    blnLoaded = false;
}

void frmOHLQDUpload::Timer1_Timer() {
    lblTransfer2->setVisible(!lblTransfer2->isVisible());
    lblTransfer2->repaint();
}

void frmOHLQDUpload::cmdClose_Click() {
    WebBrowser1->Stop();
    blnCancelled = true;
    blnWaiting = false;
    hide();
}

void frmOHLQDUpload::WebBrowser1_NavigateComplete2() {
    lblTransfer1->setText(QStringLiteral("Updating Data on Quendrazone server."));
    lblTransfer2->setText(QStringLiteral("Please wait..."));
    lblTransfer1->setVisible(true);
    lblTransfer2->setVisible(true);
    lblTransfer1->repaint();
    lblTransfer2->repaint();
    Timer1->start(500);
}

void frmOHLQDUpload::WebBrowser1_DocumentComplete(const QString& bodyText) {
    strAnswer = bodyText;
    if (bodyText.trimmed().toUpper() == QLatin1String("SUCCESS")) blnSuccess = true;
    blnWaiting = false;
}

void frmOHLQDUpload::WebBrowser1_NavigateError() {
    strAnswer.clear();
    blnWaiting = false;
}

void frmOHLQDUpload::closeEvent(QCloseEvent* event) {
    // The title bar's close button counts as Cancel.
    event->ignore();
    cmdClose_Click();
}

// ---------------------------------------------------------------------------------------

frmOHLQDDownload::frmOHLQDDownload(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmOHLQDDownload"));
    prepareWindow(this, QStringLiteral("Download From Quendrazone"), 5025, 2895);

    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(px(120), py(60), px(4785), py(2160));
    Label1 = label(Frame1, "Label1", QStringLiteral("Download Status"), 120, 240, 4455, 255);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    lblStatMsg1 = label(Frame1, "lblStatMsg1", QStringLiteral("Status Message 1"), 120, 600, 4455, 255);
    lblStatMsg2 = label(Frame1, "lblStatMsg2", QStringLiteral("Status Message 2"), 120, 900, 4455, 255);
    lblWait = label(Frame1, "lblWait", QStringLiteral("Please wait..."), 120, 1200, 4455, 255);
    pbarDownload = new uscProgress(Frame1);
    pbarDownload->setObjectName(QStringLiteral("pbarDownload"));
    pbarDownload->setGeometry(px(120), py(1620), px(4455), py(255));
    cmdClose = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setGeometry(px(3600), py(2340), px(1305), py(375));
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    WebBrowser1 = new QDRequest(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));

    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
    connect(WebBrowser1, &QDRequest::DocumentComplete, this, [this](const QString& t) { WebBrowser1_DocumentComplete(t); });
    connect(WebBrowser1, &QDRequest::NavigateError, this, [this] { WebBrowser1_NavigateError(); });

    // Form_Load
    strAnswer.clear();
    blnSuccess = false;
    blnWaiting = false;
    blnLoaded = true;
    lblStatMsg1->clear();
    lblStatMsg2->clear();
    lblWait->clear();
}

frmOHLQDDownload::~frmOHLQDDownload() { Form_Unload(); }

void frmOHLQDDownload::Form_Unload() {
    WebBrowser1->Stop();
    Timer1->stop();
    blnWaiting = false;
    blnSuccess = false;
    blnLoaded = false;
}

void frmOHLQDDownload::Timer1_Timer() {
    lblWait->setVisible(!lblWait->isVisible());
    lblWait->repaint();
}

void frmOHLQDDownload::cmdClose_Click() {
    if (blnWaiting) {
        WebBrowser1->Stop();
        blnCancelled = true;
        blnWaiting = false;
    }
    hide();
}

void frmOHLQDDownload::WebBrowser1_DocumentComplete(const QString& bodyText) {
    strAnswer = vb::Trim(bodyText);
    if (strPageName == QLatin1String("ohlqddownload.asp")) {
        const QString head = strAnswer.left(2).toUpper();
        blnSuccess = strAnswer.left(5).toUpper() != QLatin1String("ERROR") &&
                     (head == QLatin1String("CP") || head == QLatin1String("SI") || head == QLatin1String("BC") || head.isEmpty());
    }
    blnWaiting = false;
}

void frmOHLQDDownload::WebBrowser1_NavigateError() {
    strAnswer.clear();
    blnWaiting = false;
}

void frmOHLQDDownload::closeEvent(QCloseEvent* event) {
    event->ignore();
    cmdClose_Click();
}

}  // namespace hl
