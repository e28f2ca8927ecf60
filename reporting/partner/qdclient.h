#pragma once
// cOHLQDUploadUtility: the reporting program's client of the partner time-billing service
// and the keeper of its settings (the first row of tblQDData in Horalind3.mdb of the
// database folder). One object holds the service settings, the fields of the one time row
// to upload next, the request text of an upload and its own connection to the database.
//
// The service speaks plain HTTP (https through TLS): an upload POSTs one INSERT statement
// for its table TimeActivity, in US-ASCII, to ohlqdupload.asp; a download GETs
// ohlqddownload.asp, whose answer is a list of records of four lines (kind, a query, the
// statement to run when the query's first value is 0, the statement otherwise). Both
// addresses are made from QZLocation, the address of a page of the service whose query ends
// with "sitecode=" and the site code; the query values are URL-escaped. The password rides
// in the address, so only https keeps it from the network; every message and log text of
// the client, answer pages included, has it replaced by "****" (fncRedactAddress).
//
// The password is kept in the user's own registry store, not in the shared database: the
// Password column is written empty and read only when the store holds none.
//
// Result codes of the operations (GetErrorMessage turns them into text): 0 done, 1 the
// service answered with an error, 2 nothing to upload, 3 cancelled by the user, 4 a
// run-time error, 5 unknown error.
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace ado {
class Connection;
class Stream;
}

namespace hl {

namespace qd {
inline constexpr qint32 Done = 0;
inline constexpr qint32 ServiceError = 1;
inline constexpr qint32 NothingToUpload = 2;
inline constexpr qint32 Cancelled = 3;
inline constexpr qint32 RunTimeError = 4;
inline constexpr qint32 UnknownError = 5;
}  // namespace qd

// The name this installation sends as "servername".
extern const QString kQDServerName;
// Registry section and value that hold the partner password.
extern const QString kQDRegistrySection;
extern const QString kQDPasswordValue;

// The base address and site code of a QZLocation: the base is what stands before the 15
// characters in front of the first "sitecode" (exact letter case), the site code what
// follows "sitecode=". Throws vb::Error 5 when there is no "sitecode" or it stands among
// the first 15 characters.
struct QZSite {
    QString base;
    QString siteCode;
};
QZSite fncQZSite(const QString& qzLocation);
// The upload and download addresses (query values URL-escaped).
QUrl fncUploadAddress(const QString& qzLocation, const QString& userId, const QString& password);
QUrl fncDownloadAddress(const QString& qzLocation, const QString& userId, const QString& password,
                        const QString& lastSyncDate);


class cOHLQDUploadUtility {
public:
    cOHLQDUploadUtility();
    ~cOHLQDUploadUtility();
    cOHLQDUploadUtility(const cOHLQDUploadUtility&) = delete;
    cOHLQDUploadUtility& operator=(const cOHLQDUploadUtility&) = delete;

    QString QZErrorMessage;
    qint16 InstanceNumber() const { return m_instanceNumber; }
    qint16 InstanceCount() const { return m_instanceCount; }
    QString QZSecureServerURL() const { return m_secureServerUrl; }
    void setQZSecureServerURL(const QString& url);
    QString EndTime;
    QString StartTime;
    QString PassWord;
    QString UserID;
    QString LastSyncDate;
    QString ActivityDate = QStringLiteral("01/01/2000 12:00:00 AM");
    QString Subject;
    bool BillCustomer = true;
    double Hours = 0;
    qint32 Meta2ID = 0;
    qint32 Meta1ID = 0;
    QString OutlookUser;
    QString ServerName;
    QString QZLocation;
    QString QDClientVersion;

    void Clear();
    void SetDefaults();
    void ConnectToDB();
    // Whether the database could be opened (a missing or unreadable Horalind3.mdb leaves it
    // closed, and GetQZParameters then answers false).
    bool Connected() const;
    bool GetQZParameters();
    bool SetQZParameters();
    QString GetErrorMessage(qint32 code) const;

    // Upload.
    void SetNewStream();
    bool AddToStream();
    static QString ReplaceSingleQuotes(const QString& text);
    qint32 UploadNow();
    // After UploadNow: whether its request may have reached the service.
    bool RequestSent() const { return m_requestSent; }
    // The statement for the current row fields, with the given service ids.
    QString fncStatement(qint32 projectId, qint32 itemId) const;
    // The hours as the statement writes them: the shortest decimal form, "." as separator.
    static QString fncHoursText(double hours);

    // Download.
    qint32 DownloadFromQZ();

    // The connection (tests).
    std::shared_ptr<ado::Connection> connection() const { return m_cnnDatabase; }

private:
    QString errorMessage(qint32 code) const;
    QString GetOHLQDOperation(qint32 operation) const;
    QString databasePath() const;
    qint32 serviceId(int list, qint32 id) const;
    // Runs the records of a download answer (its lines, four to a record), all of them or
    // none; advance is called per record and answers false when the user cancelled.
    // The lines are views of the answer.
    void applyDownload(const QList<QStringView>& lines, const std::function<bool()>& advance);

    std::shared_ptr<ado::Connection> m_cnnDatabase;
    std::unique_ptr<ado::Stream> m_stmRequest;
    qint32 m_lngOperation = 0;
    QString m_strServiceError;
    qint32 m_lngProjectCount = 0;
    qint32 m_lngItemCount = 0;
    qint16 m_instanceCount = 0;
    qint16 m_instanceNumber = 0;
    QString m_secureServerUrl;
    bool m_requestSent = false;
    // The last download was applied without storing its time (its end was not certain).
    bool m_dateKept = false;
};

// Adds to the file database at path what it lacks of the partner service's schema: the
// columns lngProjId, txtEditSequence, txtListId of tblMeta1, lngItemId, txtEditSequence,
// txtListId of tblMeta2, and the settings table tblQDData. Errors are reported centrally.
void subAddQDFields(const QString& path);

}  // namespace hl
