#include "reporting/partner/qdwindows.h"

#include "reporting/partner/escapereading.h"

#include "common/runtime/phrasevariables.h"
#include "platform/vb/conversions.h"
#include "platform/vb/error.h"
#include "platform/win/windows.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QUrl>

#include <QSet>

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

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

namespace {

// The page's text, or what stands for it when its bytes cannot be read.
QString pageText(const http::Response& response) {
    // An answer whose bytes the character set it names cannot read is no answer to take:
    // read with replacement characters, names would be stored as they never were.
    QByteArray charset;
    const std::optional<QString> decoded = response.declaredText(&charset);
    if (!decoded)
        return QStringLiteral("The answer of the Quendrazone is not valid %1 text; nothing of it was taken.")
            .arg(QString::fromLatin1(charset));
    const QString text = *decoded;
    const QByteArray type = response.header("Content-Type").toLower();
    if (!type.contains("text/html")) return text;
    QString plain = QTextDocumentFragment::fromHtml(text).toPlainText();
    plain.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    plain.replace(QChar::LineSeparator, QLatin1Char('\n'));
    plain.replace(QChar::Nbsp, QLatin1Char(' '));
    plain.replace(QLatin1Char('\n'), CRLF);
    return plain;
}

}  // namespace

QString fncStatusName(const http::Response& response) {
    return QStringLiteral("HTTP status %1 %2").arg(response.status).arg(response.statusText).trimmed();
}

QString fncAnswerPageText(const http::Response& response) {
    if (QDRequest::StatusSaysYes(response.status)) return pageText(response);
    // Any other status is no answer of the page, whatever its text reads like: the service
    // failed, asks for what is not given, or sends the request elsewhere.
    const QString status = fncStatusName(response);
    if (response.status == 404) return QStringLiteral("The page cannot be found (%1); nothing of the answer was taken.").arg(status);
    const QString page = vb::Trim(pageText(response));
    return QStringLiteral("The Quendrazone answered with %1; nothing of the answer was taken.").arg(status) +
           (page.isEmpty() ? QString() : CRLF + page);
}

namespace {

// What of a text from the service or about a request is shown at most.
constexpr qsizetype kShownChars = 2000;
// A run of this many characters of any form of a kept secret is taken out of a shown text;
// a form shorter than that is taken out whole.
constexpr qsizetype kPieceChars = 6;

// The pieces of the kept secrets: those compared as they stand, and those compared without
// regard to letter case (stored in lower case: percent-escapes, hexadecimal digits and the
// escapes of JSON come in either case).
struct SecretPieces {
    QSet<QString> exact;
    QSet<QString> anyCase;
    std::set<qsizetype> lengths;
    // The characters of the shortest secret kept.
    qsizetype shortest = std::numeric_limits<qsizetype>::max();
};

SecretPieces& keptPieces() {
    static SecretPieces pieces;
    return pieces;
}

QString latin1Of(const QByteArray& bytes) { return QString::fromLatin1(bytes); }

QString percentEncoded(const QString& s) { return latin1Of(QUrl::toPercentEncoding(s)); }

// Runs of blanks (any white space) made one blank, as a page's text shows them.
QString blanksCollapsed(const QString& s) {
    static const QRegularExpression blanks(QStringLiteral("\\s{2,}"));
    return QString(s).replace(blanks, QStringLiteral(" "));
}

// The text as a JSON string holds it. slash: "/" as "\/"; ascii: every character past
// ASCII (and <, >, &, ') as \uXXXX, as encoders that keep their output HTML-safe write it.
QString jsonEscaped(const QString& s, bool slash, bool ascii) {
    QString out;
    for (const QChar c : s) {
        const ushort u = c.unicode();
        if (c == QLatin1Char('"')) out += QStringLiteral("\\\"");
        else if (c == QLatin1Char('\\')) out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('/') && slash) out += QStringLiteral("\\/");
        else if (c == QLatin1Char('\n')) out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r')) out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t')) out += QStringLiteral("\\t");
        else if (u < 0x20 || (ascii && (u > 0x7e || QStringLiteral("<>&'").contains(c))))
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else out += c;
    }
    return out;
}

// The bytes in hexadecimal digits: one run, a blank between bytes, and a blank between
// pairs of bytes counted from the first or from the second byte (as dumps group them).
QStringList hexForms(const QByteArray& bytes) {
    const QString run = latin1Of(bytes.toHex());
    QString spaced = latin1Of(bytes.toHex(' ')), pairs, pairsShifted;
    for (qsizetype i = 0; i < run.size(); i += 2) {
        const QString byte = run.mid(i, 2);
        if (i > 0 && i % 4 == 0) pairs += QLatin1Char(' ');
        if (i % 4 == 2) pairsShifted += QLatin1Char(' ');
        pairs += byte;
        pairsShifted += byte;
    }
    return {run, spaced, pairs, pairsShifted.trimmed()};
}

// The text's UTF-16 code units in either byte order, each byte read as one character.
QStringList utf16AsBytes(const QString& s) {
    QByteArray little, big;
    for (const QChar c : s) {
        const ushort u = c.unicode();
        little += char(u & 0xff);
        little += char(u >> 8);
        big += char(u >> 8);
        big += char(u & 0xff);
    }
    return {latin1Of(little), latin1Of(big)};
}

// The runs of base64 characters made of the secret's bits alone, whatever stands before it
// (a user name and ":" for a basic authorisation, say): one per byte offset modulo 3, in
// the standard and in the URL alphabet.
QStringList base64Cores(const QByteArray& bytes) {
    QStringList cores;
    for (int k = 0; k < 3; ++k) {
        const QByteArray encoded = QByteArray(QByteArray(k, '\0') + bytes).toBase64(QByteArray::OmitTrailingEquals);
        // Character j holds bits 6j to 6j+5; the secret's bits run from 8k to 8(k+n).
        const qsizetype first = (8 * k + 5) / 6;
        const qsizetype end = (8 * (k + bytes.size())) / 6;
        if (end <= first) continue;
        const QString core = latin1Of(encoded.mid(first, end - first));
        cores << core << QString(core).replace(QLatin1Char('+'), QLatin1Char('-')).replace(QLatin1Char('/'), QLatin1Char('_'));
    }
    return cores;
}

// Every form in which a text of the service or of a request may show the secret.
SecretForms formsOf(const QString& secret) {
    SecretForms forms;
    const QByteArray utf8 = secret.toUtf8();
    QStringList plain = {secret, latin1Of(utf8), secret.toHtmlEscaped(),
                         QString(secret.toHtmlEscaped()).replace(QLatin1Char('\''), QLatin1String("&#39;")),
                         QString(secret.toHtmlEscaped()).replace(QLatin1Char('\''), QLatin1String("&#x27;"))};
    plain += utf16AsBytes(secret);
    // An address with the secret in its query, as it shows itself (partly or fully decoded).
    const QString once = percentEncoded(secret);
    const QUrl url(QStringLiteral("http://h/?p=") + once, QUrl::StrictMode);
    for (const auto option : {QUrl::PrettyDecoded, QUrl::FullyDecoded, QUrl::DecodeReserved})
        plain << url.query(option).mid(2) << url.toDisplayString().section(QStringLiteral("?p="), 1);
    for (const QString& f : QStringList(plain)) plain << blanksCollapsed(f);
    forms.exact = plain;
    forms.exact += base64Cores(utf8);

    const QString plus = QString(once).replace(QLatin1String("%20"), QLatin1String("+"));
    forms.anyCase = {once, plus, percentEncoded(once), percentEncoded(plus)};
    forms.anyCase += hexForms(utf8);
    for (const bool slash : {false, true})
        for (const bool ascii : {false, true}) {
            const QString json = jsonEscaped(secret, slash, ascii);
            forms.anyCase << json << QString(json).replace(QLatin1Char('\\'), QLatin1String("\\\\")) << blanksCollapsed(json);
        }
    return forms;
}

// The text with every letter in its simple case folding: one UTF-16 unit for one, so that a
// run of the folded text stands at the same place as in the text (lower-casing "İ" gives two
// characters and would move every position after it).
QString folded(QStringView s) {
    QString out(s.size(), Qt::Uninitialized);
    QChar* o = out.data();
    for (const QChar c : s) *o++ = c.isSurrogate() ? c : QChar(char16_t(QChar::toCaseFolded(c.unicode())));
    return out;
}

void addPieces(const QString& form, QSet<QString>& into, std::set<qsizetype>& lengths, bool anyCase) {
    if (form.isEmpty()) return;
    const QString f = anyCase ? folded(form) : form;
    if (f.size() < kPieceChars) {
        into.insert(f);
        lengths.insert(f.size());
        return;
    }
    lengths.insert(kPieceChars);
    for (qsizetype i = 0; i + kPieceChars <= f.size(); ++i) into.insert(f.mid(i, kPieceChars));
}

// How many readings a text gets: a form written within another reads whole after as many
// readings as it has layers (an HTML reference percent-escaped within a JSON text is three).
constexpr int kReadings = 4;

// Marks every character of the text that a piece of a kept secret covers, looked for in the
// text as it stands and in each reading of its escapes and references (Latin-1 and UTF-8
// readings of escaped bytes alike); and every run of escapes no reading reads that is as
// long as the shortest kept secret, which may be one written in a form not read here.
void markPieces(QStringView text, std::vector<bool>& marked) {
    const SecretPieces& pieces = keptPieces();
    if (pieces.lengths.empty()) return;
    const auto search = [&](QStringView view, const EscapeReading* read) {
        const QString fold = folded(view);
        for (const qsizetype length : pieces.lengths)
            for (qsizetype i = 0; i + length <= view.size(); ++i) {
                if (!pieces.exact.contains(view.mid(i, length).toString()) && !pieces.anyCase.contains(QStringView(fold).mid(i, length).toString()))
                    continue;
                const qsizetype from = read ? read->from[size_t(i)] : i;
                const qsizetype to = read ? read->to[size_t(i + length - 1)] : i + length;
                std::fill(marked.begin() + from, marked.begin() + to, true);
            }
    };
    const auto markRuns = [&](QStringView view, const EscapeReading* read) {
        for (const auto& [from, to] : fncUnreadEscapeRuns(view, pieces.shortest))
            std::fill(marked.begin() + (read ? read->from[size_t(from)] : from), marked.begin() + (read ? read->to[size_t(to - 1)] : to), true);
    };
    search(text, nullptr);
    bool anyRead = false;
    for (const bool bytesAsUtf8 : {true, false}) {
        EscapeReading current;
        bool layered = false;
        for (int n = 0; n < kReadings; ++n) {
            EscapeReading next;
            if (!fncReadEscapes(layered ? QStringView(current.text) : text, bytesAsUtf8, next)) break;
            if (layered) {
                // Back to the spans of the text itself.
                for (size_t i = 0; i < next.from.size(); ++i) {
                    next.from[i] = current.from[size_t(next.from[i])];
                    next.to[i] = current.to[size_t(next.to[i] - 1)];
                }
            }
            current = std::move(next);
            layered = true;
            search(current.text, &current);
        }
        if (layered) markRuns(current.text, &current);
        anyRead |= layered;
    }
    if (!anyRead) markRuns(text, nullptr);
}

}  // namespace

SecretForms fncSecretForms(const QString& secret) { return formsOf(secret); }

void fncKeepSecret(const QString& secret) {
    // A secret of one or two characters would blot out those letters in every text; the
    // value after "password=" is hidden all the same.
    if (secret.size() < 3) return;
    static QSet<QString> kept;
    if (kept.contains(secret)) return;
    kept.insert(secret);
    SecretPieces& pieces = keptPieces();
    pieces.shortest = std::min(pieces.shortest, secret.size());
    const SecretForms forms = formsOf(secret);
    for (const QString& f : forms.exact) addPieces(f, pieces.exact, pieces.lengths, false);
    for (const QString& f : forms.anyCase) addPieces(f, pieces.anyCase, pieces.lengths, true);
}

QString fncRedactAddress(QString text) {
    static const QString hidden = QStringLiteral("****");
    // The search runs before the cut: a piece that begins in what is shown is found whole.
    // What lies further than any piece can reach from there is never shown, so the search
    // stops after a margin; and a text that goes on beyond it shows nothing of its last
    // part within the margin, where a piece may run on beyond what was searched.
    constexpr qsizetype kMargin = 2048, kLongestPiece = 256;
    const bool longer = text.size() > kShownChars + kMargin;
    if (longer) text.truncate(kShownChars + kMargin);
    std::vector<bool> marked(size_t(text.size()), false);
    markPieces(text, marked);
    const qsizetype end = longer ? text.size() - kLongestPiece : text.size();
    // Every run of marked characters becomes "****".
    QString out;
    out.reserve(end);
    for (qsizetype i = 0; i < end; ++i) {
        if (!marked[size_t(i)]) out += text[i];
        else if (i == 0 || !marked[size_t(i - 1)]) out += hidden;
    }
    static const QRegularExpression password(QStringLiteral("(password\\s*+=\\s*+)(?!\\*\\*\\*\\*)[^&\\s]*"),
                                             QRegularExpression::CaseInsensitiveOption);
    out.replace(password, QStringLiteral("\\1****"));
    out.truncate(kShownChars);
    return out;
}

QString fncQuotedLine(const QString& line) {
    constexpr qsizetype kQuotedChars = 200;
    QString out;
    for (const QChar c : line.left(kQuotedChars)) {
        const ushort u = c.unicode();
        if (c == QLatin1Char('\r')) out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\n')) out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t')) out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\\')) out += QStringLiteral("\\\\");
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || c.category() == QChar::Other_Format ||
                 c.isSurrogate() || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else out += c;
    }
    if (line.size() > kQuotedChars) out += QStringLiteral("... (%1 characters)").arg(line.size());
    return out;
}

QDRequest::QDRequest(QObject* parent) : QObject(parent) {}

void QDRequest::Navigate(const QUrl& url, int, const QString&, const QByteArray& body, const QByteArray& headers) {
    if (m_abort) return;  // one request at a time
    m_sent = false;
    m_answerIsPage = false;
    m_status = 0;
    m_statusName.clear();
    m_answerCut = false;
    m_endUncertain = false;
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
    options.progress = [this](qint64 received, qint64 expected) { Q_EMIT Progress(received, expected); };
    try {
        const http::Response response =
            body.isEmpty() ? http::request("GET", url, {}, options) : http::request("POST", url, body, options);
        m_abort = nullptr;
        m_sent = true;
        TakeAnswer(response);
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

void QDRequest::TakeAnswer(const http::Response& response) {
    m_status = response.status;
    m_statusName = fncStatusName(response);
    m_answerIsPage = response.header("Content-Type").toLower().contains("text/html");
    // Without a length or chunks only the end of a line shows that the server got to the
    // end of what it meant to send; an empty body is no such end either.
    m_answerCut = response.endedAtClose && !response.body.endsWith("\r\n");
    m_endUncertain = response.endedAtClose && !m_answerCut;
    Q_EMIT NavigateComplete2();
    Q_EMIT DocumentComplete(fncAnswerPageText(response));
}

void QDRequest::Stop() {
    if (m_abort) m_abort->abort();
}

void subWaitWhile(const bool& flag) {
    while (flag) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

// ---------------------------------------------------------------------------------------

QDProgressWindow::QDProgressWindow(const char* name, const QString& caption, int widthTwips, int heightTwips,
                                   const QString& heading, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QString::fromLatin1(name));
    prepareWindow(this, caption, widthTwips, heightTwips);
    const int frameWidth = widthTwips - 240;
    m_innerWidth = frameWidth - 330;
    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(px(120), py(60), px(frameWidth), py(2160));
    Label1 = frameLabel("Label1", heading, 240);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    cmdClose = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setGeometry(px(widthTwips - 1425), py(2340), px(1305), py(375));
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    WebBrowser1 = new QDRequest(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));

    connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
    connect(WebBrowser1, &QDRequest::NavigateError, this, [this] { WebBrowser1_NavigateError(); });
}

QDProgressWindow::~QDProgressWindow() { Form_Unload(); }

QLabel* QDProgressWindow::frameLabel(const char* name, const QString& text, int top) {
    return label(Frame1, name, text, 120, top, m_innerWidth, 255);
}

uscProgress* QDProgressWindow::frameBar(const char* name, int top) {
    auto* bar = new uscProgress(Frame1);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setGeometry(px(120), py(top), px(m_innerWidth), py(255));
    return bar;
}

void QDProgressWindow::loaded(QLabel* blink, std::initializer_list<QLabel*> emptied) {
    // Form_Load
    m_blink = blink;
    strAnswer.clear();
    blnSuccess = false;
    blnWaiting = false;
    blnLoaded = true;
    for (QLabel* l : emptied) l->clear();
}

void QDProgressWindow::Form_Unload() {
    WebBrowser1->Stop();
    Timer1->stop();
    blnWaiting = false;
    blnSuccess = false;
    blnLoaded = false;
}

void QDProgressWindow::Timer1_Timer() {
    m_blink->setVisible(!m_blink->isVisible());
    m_blink->repaint();
}

void QDProgressWindow::WebBrowser1_NavigateError() {
    strAnswer.clear();
    blnWaiting = false;
}

void QDProgressWindow::closeEvent(QCloseEvent* event) {
    // The title bar's close button counts as Cancel.
    event->ignore();
    cmdClose_Click();
}

// ---------------------------------------------------------------------------------------

frmOHLQDUpload::frmOHLQDUpload(QWidget* parent)
    : QDProgressWindow("frmOHLQDUpload", QStringLiteral("Upload To Quendrazone"), 5265, 2895, QStringLiteral("Upload Status"), parent) {
    lblGather = frameLabel("lblGather", QStringLiteral("Collecting information"), 600);
    GatherProgBar = frameBar("GatherProgBar", 900);
    lblTransfer1 = frameLabel("lblTransfer1", QStringLiteral("Transfering Time to Quendrazone server."), 1320);
    lblTransfer2 = frameLabel("lblTransfer2", QStringLiteral("Please wait..."), 1680);
    connect(WebBrowser1, &QDRequest::NavigateComplete2, this, [this] { WebBrowser1_NavigateComplete2(); });
    connect(WebBrowser1, &QDRequest::DocumentComplete, this, [this](const QString& t) { WebBrowser1_DocumentComplete(t); });
    loaded(lblTransfer2, {lblTransfer1, lblTransfer2});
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
    if (WebBrowser1->StatusSaysYes() && bodyText.trimmed().toUpper() == QLatin1String("SUCCESS")) blnSuccess = true;
    blnWaiting = false;
}

// ---------------------------------------------------------------------------------------

frmOHLQDDownload::frmOHLQDDownload(QWidget* parent)
    : QDProgressWindow("frmOHLQDDownload", QStringLiteral("Download From Quendrazone"), 5025, 2895, QStringLiteral("Download Status"),
                       parent) {
    lblStatMsg1 = frameLabel("lblStatMsg1", QStringLiteral("Status Message 1"), 600);
    lblStatMsg2 = frameLabel("lblStatMsg2", QStringLiteral("Status Message 2"), 900);
    lblWait = frameLabel("lblWait", QStringLiteral("Please wait..."), 1200);
    pbarDownload = frameBar("pbarDownload", 1620);
    connect(WebBrowser1, &QDRequest::DocumentComplete, this, [this](const QString& t) { WebBrowser1_DocumentComplete(t); });
    connect(WebBrowser1, &QDRequest::Progress, this, [this](qint64 received, qint64 expected) { WebBrowser1_Progress(received, expected); });
    loaded(lblWait, {lblStatMsg1, lblStatMsg2, lblWait});
}

void frmOHLQDDownload::cmdClose_Click() {
    if (blnWaiting || blnApplying) {
        WebBrowser1->Stop();
        blnCancelled = true;
        blnWaiting = false;
    }
    hide();
}

void frmOHLQDDownload::WebBrowser1_DocumentComplete(const QString& bodyText) {
    strAnswer = vb::Trim(bodyText);
    blnAnswerIsPage = WebBrowser1->AnswerIsPage();
    blnAnswerCut = WebBrowser1->AnswerCut();
    blnAnswerEndUncertain = WebBrowser1->AnswerEndUncertain();
    // A web page is no list of records, whatever its text begins with: the records of an
    // answer are its lines, which a page's text does not keep. Only an answer the service
    // gave with a 2xx status, and gave whole, is taken.
    if (strPageName == QLatin1String("ohlqddownload.asp"))
        blnSuccess = WebBrowser1->StatusSaysYes() && !blnAnswerCut && strAnswer.left(5).toUpper() != QLatin1String("ERROR") &&
                     fncLooksLikeRecords(strAnswer) && !blnAnswerIsPage;
    blnWaiting = false;
}

void frmOHLQDDownload::WebBrowser1_Progress(qint64 received, qint64 expected) {
    const qint64 kilobytes = received / 1024;
    if (kilobytes == m_shownKilobytes) return;
    m_shownKilobytes = kilobytes;
    const QString text = LNGQDRECEIVED.isEmpty() ? QStringLiteral("%1 kB received") : LNGQDRECEIVED;
    lblStatMsg1->setText(text.arg(QLocale().toString(kilobytes)));
    lblStatMsg1->setVisible(true);
    if (expected > 0) pbarDownload->setPercentDone(float(double(std::min(received, expected)) * 100 / double(expected)));
}

bool frmOHLQDDownload::fncLooksLikeRecords(const QString& text) {
    const QString head = text.left(2).toUpper();
    return head == QLatin1String("CP") || head == QLatin1String("SI") || head == QLatin1String("BC") || head.isEmpty();
}

}  // namespace hl
