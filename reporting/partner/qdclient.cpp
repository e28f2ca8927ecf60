/*
 * Connects this client to a remote partner server and keeps its settings and schema in a local
 * .mdb database. An instance opens the database when built and reads its settings with
 * GetQZParameters. For an upload, AddToStream adds one insert statement per call to a text stream,
 * and UploadNow posts that stream through a progress window. For a download, DownloadFromQZ
 * fetches records of four lines each through another window, and applyDownload checks all of them
 * before running any inside one transaction. GetErrorMessage turns a result code and the stored
 * service error into text for the user.
 */
#include "reporting/partner/qdclient.h"

#include "common/runtime/databasefolder.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/filehandling.h"
#include "common/runtime/registryentry.h"
#include "common/settings/dbcode.h"
#include "common/settings/schema.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/ado/dao.h"
#include "platform/ado/recordset.h"
#include "platform/ado/stream.h"
#include "platform/vb/conversions.h"
#include "platform/vb/error.h"
#include "platform/vb/variant.h"
#include "reporting/partner/downloadreader.h"
#include "reporting/partner/qdwindows.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSet>
#include <map>
#include <optional>
#include <tuple>
#include <QLabel>
#include <QStringList>
#include <QTimer>

namespace hl {

// Sent as the servername value in both the upload and the download address.
const QString kQDServerName = QStringLiteral("HLREPORTING");
const QString kQDRegistrySection = QStringLiteral("Partner");
// Name of the per-user registry value that holds the password; SetQZParameters writes it and
// GetQZParameters prefers it to the database column.
const QString kQDPasswordValue = QStringLiteral("QZPassword");

namespace {

const QString CRLF = QStringLiteral("\r\n");
const QByteArray kRequestHeader = QByteArrayLiteral("Content-Type:text/plain\n\r");
const QString kDefaultSyncDate = QStringLiteral("01/01/2000");

// Percent-encodes one query value, so a password or user id holding '&', '=' or spaces cannot
// split or end the query string. The encoded text is pure ASCII, so reading it as Latin-1 loses
// nothing.
QString escaped(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

// The text of a run-time error as the operations hand it back.
QString runTimeErrorText(qint32 number, const QString& description, const QString& source) {
    // The description goes through fncRedactAddress before it is kept. errorMessage later tests
    // for the "Number : 0" prefix this layout produces.
    return QStringLiteral("Number : ") + QString::number(number) + CRLF + QStringLiteral("Description : ") +
           fncRedactAddress(description) + CRLF + QStringLiteral("ASP Source : ") + source;
}

// An invalid or Null field reads as an empty string; anything else is trimmed.
QString textOf(const QVariant& v) { return (v.isValid() && !vb::IsNull(v)) ? vb::Trim(v.toString()) : QString(); }

// Only ProcessEnding is passed on; any other failure reads as no stored password, and
// GetQZParameters then falls back to the database column.
QString storedPassword() {
    try {
        return fncReadRegistryValue(kQDRegistrySection, kQDPasswordValue, QString());
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        return {};
    }
}

// A download answer that cannot be read as records or names a statement that must not run.
struct RefusedAnswer {
    QString text;
};
// The user cancelled while the records were applied.
struct CancelledDownload {};

const QString kNothingApplied = QStringLiteral("Nothing of the download was applied.");

// The lines of a download answer: split at every CR LF, a final line end taken away. An
// answer with a line that ends otherwise (LF or CR alone) is refused, and one whose last
// record has fewer than four lines fails: either would be read as other records than were
// sent, or as none.
// The lines are views of the answer, which must outlive them.
QList<QStringView> recordLines(const QString& answer) {
    // An empty answer holds no records and is not an error.
    if (answer.isEmpty()) return {};
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < answer.size(); ++i) {
        const QChar c = answer[i];
        const bool cr = c == QLatin1Char('\r'), lf = c == QLatin1Char('\n');
        if (!cr && !lf) continue;
        // Only CR directly followed by LF counts as a line end. A CR as the last character, or an
        // LF with no CR before it, refuses the whole answer.
        const bool pair = cr && i + 1 < answer.size() && answer[i + 1] == QLatin1Char('\n');
        if (!pair)
            throw RefusedAnswer{QStringLiteral("The answer of the Quendrazone cannot be read as records: its line %1 ends in %2 alone, "
                                               "not in CR LF. ").arg(lines.size() + 1).arg(cr ? QStringLiteral("CR") : QStringLiteral("LF")) +
                                kNothingApplied};
        // Skips the LF of the pair, so the next line starts right after it.
        lines.append(QStringView(answer).mid(start, i - start));
        ++i;
        start = i + 1;
    }
    lines.append(QStringView(answer).mid(start));
    // An empty last line can be a record's empty last line as well as the final line end.
    if (lines.size() % 4 == 1 && lines.last().isEmpty()) lines.removeLast();
    if (lines.size() % 4 != 0)
        throw vb::Error(vb::err::SubscriptOutOfRange,
                        QStringLiteral("Subscript out of range: the last record of the answer (line %1 on) has fewer than four lines. ")
                                .arg(lines.size() / 4 * 4 + 1) +
                            kNothingApplied);
    return lines;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Addresses

QZSite fncQZSite(const QString& qzLocation) {
    // Splits a location string at the text "sitecode". Example: if it starts at index 40, base is
    // the first 25 characters and siteCode begins at index 49, 9 characters after the match.
    const qsizetype at = qzLocation.indexOf(QLatin1String("sitecode"));
    // A match before index 15 is refused, because left(at - 15) would then have nothing or a
    // negative count to take.
    if (at < 15)
        throw vb::Error(vb::err::InvalidProcedureCall,
                        at < 0 ? QStringLiteral("Invalid procedure call or argument: QZLocation holds no \"sitecode\"")
                               : QStringLiteral("Invalid procedure call or argument: \"sitecode\" stands too early in QZLocation"));
    return {qzLocation.left(at - 15), qzLocation.mid(at + 9)};
}

// The user id and password travel in the query string, each percent-encoded. The address ends with
// an empty qdclntver value.
QUrl fncUploadAddress(const QString& qzLocation, const QString& userId, const QString& password) {
    const QZSite site = fncQZSite(qzLocation);
    const QString text = site.base + QStringLiteral("ohlqdupload.asp?sitecode=") + escaped(site.siteCode) +
                         QStringLiteral("&servername=") + escaped(kQDServerName) + QStringLiteral("&userid=") +
                         escaped(userId) + QStringLiteral("&password=") + escaped(password) +
                         QStringLiteral("&reset=0&qdclntver=");
    // StrictMode makes QUrl refuse a malformed text rather than repair it.
    return QUrl(text, QUrl::StrictMode);
}

QUrl fncDownloadAddress(const QString& qzLocation, const QString& userId, const QString& password,
                        const QString& lastSyncDate) {
    const QZSite site = fncQZSite(qzLocation);
    const QString text = site.base + QStringLiteral("ohlqddownload.asp?sitecode=") + escaped(site.siteCode) +
                         QStringLiteral("&qddbtype=1&userid=") + escaped(userId) + QStringLiteral("&password=") +
                         escaped(password) + QStringLiteral("&lastsyncdate=") + escaped(lastSyncDate) +
                         QStringLiteral("&servername=") + escaped(kQDServerName);
    return QUrl(text, QUrl::StrictMode);
}

// ---------------------------------------------------------------------------------------
// The object, its settings and messages

cOHLQDUploadUtility::cOHLQDUploadUtility() {
    // The connection is treated as shared by all instances: it is created only when the count is
    // zero and no connection exists yet. Each instance then tries to open it, and ConnectToDB does
    // nothing if it is already open.
    if (m_instanceCount == 0 && !m_cnnDatabase) m_cnnDatabase = ado::Connection::create();
    Clear();
    SetDefaults();
    ConnectToDB();
    ++m_instanceCount;
    m_instanceNumber = m_instanceCount;
}

// The count drops first, so only the last instance to go closes the shared connection and drops
// the shared request stream. A failing Close is ignored.
cOHLQDUploadUtility::~cOHLQDUploadUtility() {
    --m_instanceCount;
    Clear();
    if (m_instanceCount == 0) {
        if (m_cnnDatabase && m_cnnDatabase->State() == ado::adStateOpen) resumeNext([&] { m_cnnDatabase->Close(); });
        m_cnnDatabase.reset();
        m_stmRequest.reset();
    }
}

void cOHLQDUploadUtility::setQZSecureServerURL(const QString& url) {
    // Ensures exactly one trailing slash is added when missing, so page names can be appended
    // directly.
    m_secureServerUrl = url.endsWith(QLatin1Char('/')) ? url : url + QLatin1Char('/');
}

void cOHLQDUploadUtility::Clear() {
    m_lngOperation = 0;
    m_lngProjectCount = 0;
    m_lngItemCount = 0;
}

// Resets the activity fields used by fncStatement, so a statement built without setting them
// carries zero hours, billing on and a fixed activity date.
void cOHLQDUploadUtility::SetDefaults() {
    Hours = 0;
    m_lngProjectCount = 0;
    m_lngItemCount = 0;
    BillCustomer = true;
    ActivityDate = QStringLiteral("01/01/2000 12:00:00 AM");
}

QString cOHLQDUploadUtility::databasePath() const {
    const QString folder = fncRemoveTrailingSlash(gDBFolder);
    // A non-empty global database folder wins. Otherwise the default folder is used, and either
    // way the file name is joined with a single slash.
    return (folder.isEmpty() ? fncRemoveTrailingSlash(fncDatabaseFolder()) : folder) + QLatin1Char('/') + kDatabaseFileName;
}

void cOHLQDUploadUtility::ConnectToDB() {
    // Does nothing without a connection object or when it is already open or in another non-closed
    // state.
    if (!m_cnnDatabase || m_cnnDatabase->State() != ado::adStateClosed) return;
    try {
        m_cnnDatabase->Open(QStringLiteral("Driver={Microsoft Access Driver (*.mdb)};Dbq=") +
                            ado::ConnectionString::quoteValue(databasePath()) + QStringLiteral(";Uid=admin;Pwd="));
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (const vb::Error& e) {
        // A missing or unreadable database leaves the connection closed; reading the
        // settings then fails and the caller says so.
        subLogStep(QStringLiteral("Could not open the partner settings database: ") + e.description());
    }
}

// True only when the shared connection exists and is open; every database method below checks this
// before touching it.
bool cOHLQDUploadUtility::Connected() const { return m_cnnDatabase && m_cnnDatabase->State() == ado::adStateOpen; }

bool cOHLQDUploadUtility::GetQZParameters() {
    // Set before any early return, so even a failed read leaves a usable default for the download
    // address.
    LastSyncDate = kDefaultSyncDate;
    if (!Connected()) return false;
    // Each probe runs a query that returns no rows but fails if a table or column is missing, so
    // success means the columns exist.
    const auto probe = [&](const QString& sql) { return resumeNext([&] { m_cnnDatabase->Execute(sql); }); };
    const auto open = [&]() -> ado::RecordsetPtr {
        auto rs = ado::Recordset::create();
        if (!resumeNext([&] { rs->Open(QStringLiteral("Select * from tblQDData"), m_cnnDatabase, ado::adOpenDynamic, ado::adLockOptimistic); }))
            return nullptr;
        return rs;
    };
    // A database that lacks any part of the partner schema gets what it lacks.
    ado::RecordsetPtr rs = open();
    // If the settings table cannot be opened or either list table lacks its partner columns, the
    // recordset is released before the schema is changed, and the table is then opened again.
    if (!rs || !probe(QStringLiteral("SELECT lngProjId, txtEditSequence, txtListId FROM tblMeta1 WHERE 1 = 0")) ||
        !probe(QStringLiteral("SELECT lngItemId, txtEditSequence, txtListId FROM tblMeta2 WHERE 1 = 0"))) {
        rs.reset();
        subAddQDFields(databasePath());
        rs = open();
    }
    // An empty settings table counts as not configured: the caller gets false and only the default
    // sync date.
    if (!rs || rs->State() != ado::adStateOpen || rs->Eof()) return false;
    resumeNext([&] { QZLocation = textOf(rs->Fields(QStringLiteral("QZLocation")).Value()); });
    resumeNext([&] { UserID = textOf(rs->Fields(QStringLiteral("UserId")).Value()); });
    resumeNext([&] { ServerName = textOf(rs->Fields(QStringLiteral("ServerName")).Value()); });
    // A password in the user's registry store takes precedence; the database column is read only
    // when that store is empty or unreadable.
    const QString kept = storedPassword();
    if (!kept.isEmpty()) PassWord = vb::Trim(kept);
    else resumeNext([&] { PassWord = textOf(rs->Fields(QStringLiteral("Password")).Value()); });
    fncKeepSecret(PassWord);
    // A stored date is turned into text with StoredDateTimeText. A value that does not convert to
    // a date keeps its raw text, and Null keeps the default.
    resumeNext([&] {
        const QVariant v = rs->Fields(QStringLiteral("LastSyncDate")).Value();
        if (!v.isValid() || vb::IsNull(v)) return;
        const QDateTime when = v.toDateTime();
        LastSyncDate = vb::Trim(when.isValid() ? vb::StoredDateTimeText(when) : v.toString());
    });
    return true;
}

bool cOHLQDUploadUtility::SetQZParameters() {
    try {
        if (!Connected()) return false;
        auto rs = ado::Recordset::create();
        // Any exception here or below reaches the catch at the end, is passed to HL_HANDLE_ERROR,
        // and yields false.
        rs->Open(QStringLiteral("Select * from tblQDData"), m_cnnDatabase, ado::adOpenDynamic, ado::adLockOptimistic);
        if (rs->State() != ado::adStateOpen) return false;
        // The password goes to the user's own store; the shared column stays empty.
        subSaveRegistryValue(kQDRegistrySection, kQDPasswordValue, PassWord);
        // The first row holds the settings: one is added when the table is empty, otherwise the
        // existing first row is overwritten.
        if (rs->Eof()) rs->AddNew();
        rs->Fields(QStringLiteral("QZLocation")).setValue(QZLocation);
        rs->Fields(QStringLiteral("UserId")).setValue(UserID);
        rs->Fields(QStringLiteral("Password")).setValue(QString());
        rs->Fields(QStringLiteral("ServerName")).setValue(ServerName);
        // A text that is no date stores none and keeps what is there.
        try {
            const QDateTime when = vb::CDate(LastSyncDate);
            if (when.isValid()) rs->Fields(QStringLiteral("LastSyncDate")).setValue(when);
        } catch (const vb::Error&) {
        }
        rs->Update();
        rs->Close();
        return true;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("SetQZParameters"));
        return false;
    }
}

QString cOHLQDUploadUtility::GetOHLQDOperation(qint32 operation) const {
    // Operations 0 and 1 both read as Upload; Clear leaves 0, so an instance that has not
    // downloaded reports Upload.
    if (operation == 0 || operation == 1) return QStringLiteral("Upload");
    if (operation == 2) return QStringLiteral("Download");
    return {};
}

QString cOHLQDUploadUtility::GetErrorMessage(qint32 code) const { return fncRedactAddress(errorMessage(code)); }

QString cOHLQDUploadUtility::errorMessage(qint32 code) const {
    const QString o = GetOHLQDOperation(m_lngOperation);
    const QString& e = m_strServiceError;
    switch (code) {
    case qd::Done: {
        QString text = o + QStringLiteral(" Completed.");
        // The added or updated counts appear only after a download, counted by applyDownload.
        if (m_lngOperation == 2)
            text += CRLF + CRLF + QString::number(m_lngProjectCount) + QStringLiteral(" Customer:Projects added/updated from QZ.") +
                    CRLF + QString::number(m_lngItemCount) + QStringLiteral(" Service Items added/updated from QZ.") + CRLF;
        return text;
    }
    case qd::ServiceError:
        if (e == QLatin1String("Invalid site code or site key. Kindly try again."))
            return QStringLiteral("Could not connect to the Quendrazone with your QZLocation information.") + CRLF +
                   QStringLiteral("Please contact your system administrator for the valid QZLocation string.");
        // The first 15 characters, the length of "Action canceled", are cut, and whatever follows
        // is added after the advice.
        if (e.startsWith(QLatin1String("Action canceled")))
            return QStringLiteral("Could not connect to the Quendrazone. ") + CRLF +
                   QStringLiteral("Please check if you have an internet connection and it is properly setup and the parameters entered are correct.") +
                   e.mid(15);
        if (vb::Trim(e) == QLatin1String("Authorisation failed")) return e;
        return QStringLiteral("The following error occured while executing ASP.") + CRLF + CRLF + e;
    case qd::NothingToUpload:
        return QStringLiteral("You have not selected any time data to be uploaded.");
    case qd::Cancelled:
        return o + QStringLiteral(" Cancelled.");
    case qd::RunTimeError:
        // A run-time error numbered 0, as runTimeErrorText formats it, is taken as a lost
        // connection.
        if (e.startsWith(QLatin1String("Number : 0")))
            return QStringLiteral("Could not connect to the Quendrazone. Please check if you are connected to internet.");
        return QStringLiteral("The following system error occured while processing.") + CRLF + CRLF + e;
    case qd::UnknownError:
        return QStringLiteral("An unknown error has occured. Kindly contact the system administrator.");
    default:
        return {};
    }
}

// ---------------------------------------------------------------------------------------
// Upload

void cOHLQDUploadUtility::SetNewStream() {
    try {
        // Any previous stream is dropped first, so a failure leaves no stream rather than a
        // half-built one. AddToStream then calls this again on its next call.
        m_stmRequest.reset();
        auto stream = std::make_unique<ado::Stream>();
        // US-ASCII text matches what ReplaceSingleQuotes produces: characters above 0x7F never
        // reach the stream as themselves.
        stream->setCharset(QStringLiteral("us-ascii"));
        stream->setType(ado::adTypeText);
        stream->Open();
        m_stmRequest = std::move(stream);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("SetNewStream"));
    }
}

// List 1 maps a local project row to its service id in tblMeta1; any other list maps an item row
// through tblMeta2. The id is passed as a parameter, not spliced into the text.
qint32 cOHLQDUploadUtility::serviceId(int list, qint32 id) const {
    auto cmd = ado::Command::create();
    cmd->setActiveConnection(m_cnnDatabase);
    cmd->setCommandText(list == 1 ? QStringLiteral("SELECT lngProjId FROM tblMeta1 WHERE intMeta1ID = ?")
                                  : QStringLiteral("SELECT lngItemId FROM tblMeta2 WHERE intMeta2ID = ?"));
    auto rs = cmd->Execute(nullptr, {id});
    if (!rs || rs->State() != ado::adStateOpen || rs->Eof()) return 0;
    // A service id that was never filled in counts as none.
    const QVariant v = rs->Fields(0).Value();
    if (!v.isValid() || vb::IsNull(v)) return 0;
    bool ok = false;
    const qint32 n = v.toInt(&ok);
    // A value that does not convert to an integer also yields 0, which AddToStream treats as
    // unmapped.
    return ok ? n : 0;
}

QString cOHLQDUploadUtility::fncHoursText(double hours) {
    // The shortest text that reads back as the same double, with '.' as the separator whatever the
    // locale. Example: 1.5 gives "1.5" and 2.0 gives "2".
    return QString::number(hours, 'g', QLocale::FloatingPointShortest);
}

QString cOHLQDUploadUtility::ReplaceSingleQuotes(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    // Closes the current quoted literal, adds CR and LF by code and opens a new literal. Example:
    // "It's\r\nok" becomes "It''s' + CHAR(13) + CHAR(10) + 'ok".
    const QString lineBreak = QStringLiteral("' + CHAR(13) + CHAR(10) + '");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        // Curly single quotes are written as a doubled plain quote as well, so they can neither
        // end the literal nor reach the ASCII stream.
        if (u == u'\'' || u == 0x2018 || u == 0x2019) {
            out += QStringLiteral("''");
        } else if (u == u'\r') {
            // CR LF, CR alone and LF alone are each one line break.
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) continue;
            out += lineBreak;
        } else if (u == u'\n') {
            out += lineBreak;
        } else if (u > 0x7F) {
            // The request travels in US-ASCII: other characters go by their number, as the
            // line breaks do.
            out += QStringLiteral("' + NCHAR(") + QString::number(u) + QStringLiteral(") + '");
        } else {
            out += c;
        }
    }
    return out;
}

QString cOHLQDUploadUtility::fncStatement(qint32 projectId, qint32 itemId) const {
    const QString q = QStringLiteral("'");
    // The hours value fills both BillableHours and ActualHours, and BillCustomer is written as -1
    // for true and 0 for false. Only Subject and OutlookUser go through ReplaceSingleQuotes.
    return QStringLiteral("INSERT INTO TimeActivity (") +
           QStringLiteral("[TimeActivityID],[EmployeeID],[ProjectID],[CustomerID],[SourceRef],[StartTime],[EndTime],[ProjAssignID],[TaskID],[ActivityDate],[BillableHours],") +
           QStringLiteral("[ActualHours],[BillCustomer],[ActivityGroup],[Description],[IsActive],") +
           QStringLiteral("[CreateDate],[CreatedBy]") + QStringLiteral(") VALUES (") + QStringLiteral("0,0,0,0,4,") + q +
           StartTime + q + QLatin1Char(',') + q + EndTime + q + QLatin1Char(',') + QString::number(projectId) +
           QLatin1Char(',') + QString::number(itemId) + QLatin1Char(',') + q + ActivityDate + q + QLatin1Char(',') +
           fncHoursText(Hours) + QLatin1Char(',') + fncHoursText(Hours) + QLatin1Char(',') +
           (BillCustomer ? QStringLiteral("-1") : QStringLiteral("0")) + QStringLiteral(",0,") + q +
           ReplaceSingleQuotes(Subject) + q + QStringLiteral(",0,") + q + vb::StoredDateTimeText(QDateTime::currentDateTime()) +
           q + QLatin1Char(',') + q + ReplaceSingleQuotes(OutlookUser) + q + QLatin1Char(')');
}

bool cOHLQDUploadUtility::AddToStream() {
    try {
        const qint32 projectId = serviceId(1, Meta1ID);
        const qint32 itemId = serviceId(2, Meta2ID);
        // A row with no service id in either list is not added, and the caller gets false; nothing
        // is written to the stream.
        if (itemId == 0 || projectId == 0) return false;
        // The stream is created on first use and keeps growing across calls until UploadNow sends
        // it.
        if (!m_stmRequest) SetNewStream();
        m_stmRequest->WriteText(fncStatement(projectId, itemId));
        return true;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("AddToStream"));
        return false;
    }
}

qint32 cOHLQDUploadUtility::UploadNow() {
    m_requestSent = false;
    // An empty or absent stream returns before any window is shown or address built.
    if (!m_stmRequest || m_stmRequest->Size() == 0) return qd::NothingToUpload;
    std::unique_ptr<frmOHLQDUpload> form;
    qint32 result = qd::UnknownError;
    try {
        subLogStep(QStringLiteral("Uploading time to the Quendrazone"));
        fncKeepSecret(PassWord);
        const QUrl address = fncUploadAddress(QZLocation, UserID, PassWord);
        // The stream must be at position 0 before its type can change. Switching to binary then
        // reads the ASCII bytes as the request body.
        m_stmRequest->setPosition(0);
        m_stmRequest->setType(ado::adTypeBinary);
        const QByteArray body = m_stmRequest->Read();

        form = std::make_unique<frmOHLQDUpload>();
        form->blnSuccess = false;
        form->blnCancelled = false;
        form->GatherProgBar->Max = 18;
        form->lblGather->clear();
        form->GatherProgBar->setValue(0);
        form->show();
        form->repaint();
        form->lblTransfer1->setText(QStringLiteral("Transfering Data to Quendrazone server."));
        form->lblTransfer2->setText(QStringLiteral("Please wait..."));
        form->lblTransfer1->setVisible(true);
        form->lblTransfer2->setVisible(true);
        form->lblTransfer1->repaint();
        form->lblTransfer2->repaint();
        form->Timer1->start(500);
        form->blnWaiting = true;
        form->WebBrowser1->Navigate(address, 2, QString(), body, kRequestHeader);
        // Blocks until the window clears blnWaiting, when its request finishes, fails or is
        // cancelled.
        subWaitWhile(form->blnWaiting);

        // Recorded before the outcome is sorted out, so a caller can learn whether the request
        // left even when the result is an error.
        m_requestSent = form->WebBrowser1->RequestSent();
        if (form->blnSuccess) {
            result = qd::Done;
        } else if (form->blnCancelled) {
            result = qd::Cancelled;
        } else if (form->WebBrowser1->FailureNumber() != 0) {
            QZErrorMessage = runTimeErrorText(form->WebBrowser1->FailureNumber(), form->WebBrowser1->FailureText(), QStringLiteral("http"));
            result = qd::RunTimeError;
        } else {
            // An answer page may echo the request, password and all.
            QZErrorMessage = fncRedactAddress(form->strAnswer);
            // This exact answer text from the server counts as nothing to upload, not as a
            // failure.
            if (QZErrorMessage == QLatin1String("No data to upload. ")) {
                result = qd::NothingToUpload;
            } else {
                result = qd::ServiceError;
                if (QZErrorMessage.left(24) == QLatin1String("The page cannot be found"))
                    QZErrorMessage = QStringLiteral("Invalid QZLocation. Check Personal Settings for Quendra.");
            }
        }
        // Cleared so that a window still alive afterwards does not carry this run's success into
        // another.
        form->blnSuccess = false;
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (const vb::Error& e) {
        QZErrorMessage = runTimeErrorText(e.number(), e.description(), e.source());
        result = qd::RunTimeError;
    } catch (const std::exception& e) {
        QZErrorMessage = runTimeErrorText(vb::err::InvalidProcedureCall, QString::fromLocal8Bit(e.what()), QString());
        result = qd::RunTimeError;
    }
    // GetErrorMessage speaks of the last failure of either operation.
    if (result == qd::ServiceError || result == qd::RunTimeError) m_strServiceError = QZErrorMessage;
    if (form && form->blnLoaded) form.reset();
    return result;
}

// ---------------------------------------------------------------------------------------
// Download

qint32 cOHLQDUploadUtility::DownloadFromQZ() {
    // Marks the operation as a download, so errorMessage words its texts for it, and clears the
    // previous error and counts.
    m_lngOperation = 2;
    m_strServiceError.clear();
    m_lngProjectCount = 0;
    m_lngItemCount = 0;
    qint32 result = qd::UnknownError;
    std::unique_ptr<frmOHLQDDownload> form;
    try {
        subLogStep(QStringLiteral("Downloading from the Quendrazone"));
        fncKeepSecret(PassWord);
        form = std::make_unique<frmOHLQDDownload>();
        form->blnSuccess = false;
        form->blnCancelled = false;
        form->pbarDownload->setValue(0);
        form->show();
        const QUrl address = fncDownloadAddress(QZLocation, UserID, PassWord, LastSyncDate);
        form->strPageName = QStringLiteral("ohlqddownload.asp");
        form->lblStatMsg2->setText(QStringLiteral("Receiving information from Quendrazone server."));
        form->lblWait->setText(QStringLiteral("Please wait..."));
        form->lblStatMsg2->setVisible(true);
        form->lblWait->setVisible(true);
        form->lblStatMsg2->repaint();
        form->lblWait->repaint();
        form->Timer1->start(500);
        form->blnWaiting = true;
        form->WebBrowser1->Navigate(address, 2, QString(), {}, kRequestHeader);
        subWaitWhile(form->blnWaiting);

        // The order decides the result: cancel first, then a transport failure, then an answer the
        // window did not accept, and only then the records.
        if (form->blnCancelled) {
            result = qd::Cancelled;
        } else if (form->WebBrowser1->FailureNumber() != 0) {
            m_strServiceError = runTimeErrorText(form->WebBrowser1->FailureNumber(), form->WebBrowser1->FailureText(), QStringLiteral("http"));
            result = qd::RunTimeError;
        } else if (!form->blnSuccess) {
            const QString answer = form->strAnswer;
            // An answer starting with "ERROR" is reported without those five characters and the
            // one after them.
            const bool error = vb::Trim(answer.left(5)).toUpper() == QLatin1String("ERROR");
            // A cut answer is reported as broken off only when the browser status also gives a
            // yes; otherwise the answer text itself is shown.
            if (!error && form->blnAnswerCut && form->WebBrowser1->StatusSaysYes())
                m_strServiceError = QStringLiteral("The answer of the Quendrazone broke off: it came without its length, and the connection "
                                                   "ended before the end of a line. ") +
                                    kNothingApplied;
            else if (!error && form->blnAnswerIsPage && frmOHLQDDownload::fncLooksLikeRecords(answer))
                m_strServiceError = QStringLiteral("The answer of the Quendrazone came as a web page (text/html), not as a list of records. ") +
                                    kNothingApplied;
            else
                m_strServiceError = fncRedactAddress(error ? answer.mid(6) : answer);
            result = qd::ServiceError;
        } else {
            form->lblStatMsg2->setText(QStringLiteral("Received information from Quendrazone server."));
            form->lblWait->clear();
            form->lblStatMsg2->setVisible(true);
            form->lblWait->setVisible(true);
            form->lblStatMsg2->repaint();
            form->lblWait->repaint();
            form->Timer1->stop();

            form->lblStatMsg1->setText(QStringLiteral("Updating Data in Outlook QD database."));
            form->lblStatMsg1->setVisible(true);
            form->lblStatMsg1->repaint();

            // Cancel is taken between records: the window's events run now and then.
            qint32 done = 0;
            QElapsedTimer sinceEvents;
            sinceEvents.start();
            const auto advance = [&] {
                form->pbarDownload->setValue(++done);
                if (sinceEvents.elapsed() >= 50) {
                    QCoreApplication::processEvents();
                    sinceEvents.restart();
                }
                return !form->blnCancelled;
            };
            form->blnApplying = true;
            try {
                // the lines are views of this answer, kept whatever the window does meanwhile
                const QString answer = form->strAnswer;
                const QList<QStringView> lines = recordLines(answer);
                const qsizetype upper = lines.size() - 1;
                // Example: 12 lines give upper 11, and 11 / 4 + 1 = 3.75 rounds to 4 as the bar
                // maximum, while advance is called once per record, three times. Answers of at
                // most five lines keep the current maximum.
                if (upper > 4) form->pbarDownload->Max = qint32(vb::RoundHalfEven(double(upper) / 4 + 1));
                applyDownload(lines, advance);
            } catch (const RefusedAnswer& refused) {
                m_strServiceError = fncRedactAddress(refused.text);
                result = qd::ServiceError;
            } catch (const CancelledDownload&) {
                result = qd::Cancelled;
            } catch (...) {
                // The window learns that applying has stopped before the error goes on to the
                // outer handlers.
                form->blnApplying = false;
                throw;
            }
            form->blnApplying = false;
            // The sync date moves forward and is saved only when the whole answer was applied. A
            // refused or cancelled answer keeps the old date, so the next download asks for the
            // same period.
            if (result != qd::ServiceError && result != qd::Cancelled) {
                form->Timer1->stop();
                form->lblStatMsg2->setText(QStringLiteral("Download completed."));
                form->lblStatMsg1->clear();
                form->lblWait->clear();
                form->lblStatMsg2->setVisible(true);
                form->lblStatMsg1->setVisible(true);
                form->lblWait->setVisible(true);
                form->repaint();
                LastSyncDate = vb::StoredDateTimeText(QDateTime::currentDateTime());
                SetQZParameters();
                result = qd::Done;
            }
        }
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (const vb::Error& e) {
        m_strServiceError = runTimeErrorText(e.number(), e.description(), e.source());
        result = qd::RunTimeError;
    } catch (const std::exception& e) {
        m_strServiceError = runTimeErrorText(vb::err::InvalidProcedureCall, QString::fromLocal8Bit(e.what()), QString());
        result = qd::RunTimeError;
    }
    if (form && form->blnLoaded) form.reset();
    return result;
}

// Works in two passes. The first reads every record and refuses the whole answer if any kind or
// statement is not accepted. The second runs the accepted statements inside one transaction, so a
// refusal, cancel or error leaves the database as it was.
void cOHLQDUploadUtility::applyDownload(const QList<QStringView>& lines, const std::function<bool()>& advance) {
    struct Record {
        QStringView kind;
        std::optional<DownloadStatement> query, ifZero, otherwise;
    };
    // A line without its leading and trailing blanks (as Trim takes them).
    const auto trim = [](QStringView s) {
        while (!s.isEmpty() && s.front() == QLatin1Char(' ')) s = s.mid(1);
        while (!s.isEmpty() && s.back() == QLatin1Char(' ')) s.chop(1);
        return s;
    };
    // The records of an answer repeat a few statement texts: each text is kept once.
    QSet<QString> texts;
    // The columns of the two lists, as the database spells them.
    DownloadListColumns columns;
    // The real columns of both lists are read by a query that returns no rows.
    // fncReadDownloadStatement checks each statement against them.
    for (const int n : {1, 2}) {
        auto rs = m_cnnDatabase->Execute(QStringLiteral("SELECT * FROM tblMeta%1 WHERE 1 = 0").arg(n));
        for (int i = 0; rs && i < rs->Fields().Count(); ++i) {
            const ado::Field f = rs->Fields(i);
            columns[n].append(DownloadColumn(f.Name(), f.Type(), f.DefinedSize()));
        }
        if (rs && rs->State() == ado::adStateOpen) rs->Close();
    }
    // The whole answer is read before anything of it runs; nothing of its text runs.
    std::vector<Record> records;
    records.reserve(size_t(lines.size() / 4));
    // Only whole groups of four lines are read; recordLines has already refused answers of any
    // other length.
    for (qsizetype i = 0; i + 3 < lines.size(); i += 4) {
        Record r{lines[i], {}, {}, {}};
        // A record of a kind this client does not know is not taken for one it knows.
        const QString kind = r.kind.left(2).toString().toUpper();
        if (kind != QLatin1String("CP") && kind != QLatin1String("SI") && kind != QLatin1String("BC"))
            throw RefusedAnswer{QStringLiteral("The record %1 of the answer (line %2 on) is of the unknown kind \"%3\". ")
                                    .arg(i / 4 + 1)
                                    .arg(i + 1)
                                    .arg(fncQuotedLine(r.kind.toString())) +
                                kNothingApplied};
        if (kind == QLatin1String("BC")) {
            // A BC record whose rest is not a Boolean fails here, in the first pass, before any
            // statement has run.
            try {
                vb::CBool(r.kind.mid(2).toString());
            } catch (const vb::Error& e) {
                throw vb::Error(e.number(), QStringLiteral("Type mismatch: the record of line %1 is of the kind \"%2\", whose rest is not a Boolean")
                                                .arg(i + 1)
                                                .arg(fncQuotedLine(r.kind.toString())));
            }
        }
        const QStringView query = trim(lines[i + 1]), ifZero = trim(lines[i + 2]), otherwise = trim(lines[i + 3]);
        // A record without a query, or with a query but no statement for either outcome, keeps no
        // statements and is only counted and advanced in the second pass.
        if (!query.isEmpty() && (!ifZero.isEmpty() || !otherwise.isEmpty())) {
            const std::tuple<QStringView, bool, std::optional<DownloadStatement>*> parts[] = {
                {query, true, &r.query}, {ifZero, false, &r.ifZero}, {otherwise, false, &r.otherwise}};
            for (const auto& [sql, isQuery, into] : parts) {
                if (sql.isEmpty()) continue;
                QString why;
                *into = fncReadDownloadStatement(sql, isQuery, columns, &why);
                if (!*into)
                    throw RefusedAnswer{QStringLiteral("The record %1 of the answer (line %2 on) holds a statement that is not run (")
                                                .arg(i / 4 + 1)
                                                .arg(i + 1) +
                                        fncQuotedLine(why) + QStringLiteral("): ") + fncQuotedLine(sql.toString()) + CRLF + kNothingApplied};
                // Equal statement texts share one stored string, and the same text later picks the
                // same prepared command.
                if (!(*into)->sql.isEmpty()) (*into)->sql = *texts.insert((*into)->sql);
            }
        }
        records.push_back(std::move(r));
    }

    // One prepared command per statement text: the records of an answer repeat a few shapes.
    std::map<QString, ado::CommandPtr> commands;
    const auto run = [&](const DownloadStatement& s) {
        // The command is created and prepared the first time a text is run and reused for every
        // later record with that text; only the values change.
        ado::CommandPtr& cmd = commands[s.sql];
        if (!cmd) {
            cmd = ado::Command::create();
            cmd->setActiveConnection(m_cnnDatabase);
            cmd->setCommandText(s.sql);
        }
        return cmd->Execute(nullptr, s.values);
    };
    m_cnnDatabase->BeginTrans();
    try {
        bool billable = false;
        for (const Record& r : records) {
            const QString kind = r.kind.left(2).toString().toUpper();
            if (kind == QLatin1String("CP")) ++m_lngProjectCount;
            else if (kind == QLatin1String("SI")) ++m_lngItemCount;
            else if (kind == QLatin1String("BC")) billable = vb::CBool(r.kind.mid(2).toString());
            // The progress step comes before the statements, so a cancel takes effect between
            // records and rolls back everything run so far.
            if (!advance()) throw CancelledDownload{};
            if (!r.query || (!r.ifZero && !r.otherwise)) continue;
            QVariant first;
            // A query without text carries only a literal, which stands in for the query result
            // without touching the database.
            if (r.query->sql.isEmpty()) {
                first = *r.query->literal;
            } else {
                auto rs = run(*r.query);
                if (!rs || rs->State() != ado::adStateOpen || rs->Eof())
                    throw vb::Error(3021, QStringLiteral("Either BOF or EOF is True: the query gave no row: ") + fncQuotedLine(r.query->sql));
                // A query with both text and a literal must still return a row, but the literal
                // decides the branch.
                first = r.query->literal ? *r.query->literal : rs->Fields(0).Value();
                rs->Close();
            }
            bool ok = false;
            // Only a value that converts to the number 0 picks the ifZero statement. Example: "0"
            // and 0.0 do; Null, an empty text, "abc" and 5 all pick otherwise.
            const bool zero = first.isValid() && !vb::IsNull(first) && first.toDouble(&ok) == 0 && ok;
            const std::optional<DownloadStatement>& statement = zero ? r.ifZero : r.otherwise;
            if (statement) run(*statement);
        }
        // Runs only when the last BC record said true and the list is still empty, so a second
        // download adds no duplicates.
        if (billable) {
            auto rs = m_cnnDatabase->Execute(QStringLiteral("Select Count(*) from [tblMeta3]"));
            if (rs && rs->State() == ado::adStateOpen && !rs->Eof() && rs->Fields(0).Value().toLongLong() == 0) {
                m_cnnDatabase->Execute(QStringLiteral("INSERT INTO tblMeta3 ([strName]) VALUES ('Billable')"));
                m_cnnDatabase->Execute(QStringLiteral("INSERT INTO tblMeta3 ([strName]) VALUES ('Non-Billable')"));
                m_cnnDatabase->Execute(QStringLiteral("Update tblMetaLists Set [strMetaListCaption]='Billable' Where [strMetaListCaption]=''"));
            }
        }
        m_cnnDatabase->CommitTrans();
    } catch (...) {
        // A failed rollback is ignored so that the original error is the one passed on.
        resumeNext([&] { m_cnnDatabase->RollbackTrans(); });
        throw;
    }
}

// ---------------------------------------------------------------------------------------
// Schema

void subAddQDFields(const QString& path) {
    try {
        subLogStep(QStringLiteral("Opening Access database in path ") + path);
        auto db = ado::dao::OpenDatabase(path);
        // Column names are compared in lower case, so a column that exists in any letter case is
        // not added again.
        const auto addMissing = [&](const QString& tableName, const QString& idField) {
            auto table = db->TableDef(tableName);
            QStringList have;
            for (const auto& f : table->Fields()) have << f->Name().toLower();
            if (!have.contains(idField.toLower())) subDAOAddField(table, idField, QString(), ado::dao::dbLong, 0);
            if (!have.contains(QStringLiteral("txteditsequence")))
                subDAOAddField(table, QStringLiteral("txtEditSequence"), QString(), ado::dao::dbText, 50);
            if (!have.contains(QStringLiteral("txtlistid")))
                subDAOAddField(table, QStringLiteral("txtListId"), QString(), ado::dao::dbText, 50);
        };
        addMissing(QStringLiteral("tblMeta1"), QStringLiteral("lngProjId"));
        addMissing(QStringLiteral("tblMeta2"), QStringLiteral("lngItemId"));
        subAddPartnerIndexes(db->connection());

        ado::dao::TableDefPtr settings;
        // The settings table is looked up without regard to letter case; if it is missing it is
        // created and every column is added.
        for (const auto& t : db->TableDefs())
            if (t->Name().compare(QLatin1String("tblQDData"), Qt::CaseInsensitive) == 0) settings = t;
        struct Column {
            const char* name;
            int type;
            qint32 size;
        };
        const Column columns[] = {{"Location", ado::dao::dbText, 100}, {"QZLocation", ado::dao::dbText, 100},
                                  {"ServerName", ado::dao::dbText, 20}, {"DatabaseName", ado::dao::dbText, 20},
                                  {"UserId", ado::dao::dbText, 20},     {"Password", ado::dao::dbText, 20},
                                  {"LastSyncDate", ado::dao::dbDate, 0}, {"Custom1", ado::dao::dbText, 50},
                                  {"Custom2", ado::dao::dbText, 50},    {"PaymentLink", ado::dao::dbText, 255}};
        QStringList have;
        if (settings) {
            for (const auto& f : settings->Fields()) have << f->Name().toLower();
        } else {
            settings = subDAOCreateTable(db, QStringLiteral("tblQDdata"), QStringLiteral("ReportTo"), QString());
        }
        // Only the columns this table lacks are added, each with its type and size; errors
        // anywhere go to HL_HANDLE_ERROR rather than to the caller.
        for (const Column& c : columns)
            if (!have.contains(QString::fromLatin1(c.name).toLower()))
                subDAOAddField(settings, QString::fromLatin1(c.name), QString(), c.type, c.size);
        db->Close();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subAddQDFields"));
    }
}

}  // namespace hl
