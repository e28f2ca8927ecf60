#include "reporting/partner/sendtoqd.h"

#include "common/runtime/assistant.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/outlookcode.h"
#include "platform/outlook/application.h"
#include "platform/ado/recordset.h"
#include "platform/vb/conversions.h"
#include "platform/vb/error.h"
#include "platform/vb/variant.h"
#include "platform/win/dialogs.h"
#include "reporting/partner/qbdirect.h"
#include "reporting/partner/qdclient.h"
#include "reporting/reportjournal.h"
#include "reporting/reportrows.h"

#include <QDate>
#include <QDateTime>
#include <QUuid>

#include <cmath>

namespace hl {

namespace {

// The module's client: made when a delivery starts and none exists, released at the end of
// a delivery; one stopped by a set-up check keeps it for the next.
std::unique_ptr<cOHLQDUploadUtility> g_client;

const QString CRLF = QStringLiteral("\r\n");

QString fieldText(const ado::Recordset& rs, const char* name) {
    const QVariant v = rs.Fields(QString::fromLatin1(name)).Value();
    return (v.isValid() && !vb::IsNull(v)) ? v.toString() : QString();
}

void inform(const QString& text) { win::MsgBox(text, win::vbOKOnly | win::vbInformation, program().title); }

void setResult(ado::Recordset& rs, qint64 code) {
    rs.Fields(QStringLiteral("intResult")).setValue(code);
    rs.Update();
}

// The row as the user finds it in the report window.
QString rowName(const ado::Recordset& rs) {
    const QVariant day = rs.Fields(QStringLiteral("dteStartDate")).Value();
    const QString date = day.isValid() && !vb::IsNull(day) ? vb::FormatShortDate(day.toDate()) : QString();
    return QStringLiteral("\"") + fieldText(rs, "strSubject") + QStringLiteral("\" of ") + date;
}

// The id of a value of the common list at position (1 or 2); nullopt when it is none.
std::optional<qint32> commonValueId(int position, const QString& name) {
    if (!gGlobal || gGlobal->MetaDataLists.Count() < position) return std::nullopt;
    const cMetaDictionary& list = gGlobal->MetaDataLists.ItemAt(position - 1);
    if (!list.MetaDic.Exists(name)) return std::nullopt;
    return list.MetaDic.Item(name).ID;
}

// The row's hours as whole hours and minutes: its own number (to the digits a
// single-precision number holds, no locale between), the minutes rounded to the nearest
// (ties to even) and 60 of them carried into the hours.
std::pair<qint16, qint16> hoursAndMinutes(const QVariant& value) {
    const double hours = QString::number(value.toFloat(), 'g', 7).toDouble();
    double whole = std::trunc(hours);
    double minutes = hours > whole ? std::nearbyint((hours - whole) * 60) : 0;
    if (minutes >= 60) {
        whole += 1;
        minutes -= 60;
    }
    return {static_cast<qint16>(whole), static_cast<qint16>(minutes)};
}

// The journal of the rows in flight to target 4: an entry before a row goes out, finished
// once the answer is in and, for a row that arrived, its appointment got the report date.
// A row whose answer never came keeps its entry open for the settling. Without a stamp
// (no appointments) nothing is journalled.
class RowsInFlight {
public:
    RowsInFlight(const RowStamp* stamp, const char* road) : m_stamp(stamp), m_road(QString::fromLatin1(road)) {}

    // Writes the entry of the current row before it goes out; the entry's id is also the
    // reference the row goes out with.
    void begin(const ado::Recordset& rs, const QString& person) {
        m_counter = rs.Fields(QStringLiteral("intRowCounter")).Value().toLongLong();
        m_when = QDateTime::currentDateTime();
        m_entry = JournalEntry();
        m_entry.id = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
        m_begun = false;
        if (!m_stamp || !m_stamp->appointment) return;
        m_entry.road = m_road;
        m_entry.appointment = JournalAppointment::of(m_stamp->appointment(m_counter));
        if (m_entry.appointment.file.isEmpty())
            throw vb::Error(vb::err::ObjectVariableNotSet,
                            QStringLiteral("Report row %1 has no appointment to mark as reported.").arg(m_counter));
        m_entry.day = rs.Fields(QStringLiteral("dteStartDate")).Value().toDate();
        m_entry.subject = fieldText(rs, "strSubject");
        m_entry.stamp = fncReportDateText(m_when);
        m_entry.person = person;
        if (!m_journal) m_journal = ReportJournal::create();
        m_journal->begin(m_entry);
        m_begun = true;
    }
    QString reference() const { return m_entry.id; }

    // The target has the row: its appointment gets the report date. An appointment gone
    // from the calendar meanwhile has nothing to stamp (the delivery tells the user).
    void arrived() {
        journalStep("stored");
        try {
            if (m_stamp && m_stamp->accept) m_stamp->accept(m_counter, m_when);
        } catch (const RowAppointmentGone&) {
        }
        journalStep("accepted");
        if (m_begun) m_journal->finish(m_entry.id);
        m_begun = false;
    }
    // The target does not have the row.
    void notArrived() {
        if (m_begun) m_journal->finish(m_entry.id);
        m_begun = false;
    }
    // Whether the target has the row is not known: the entry stays open.
    void unknown() { m_begun = false; }

private:
    const RowStamp* m_stamp;
    QString m_road;
    std::unique_ptr<ReportJournal> m_journal;
    JournalEntry m_entry;
    qint64 m_counter = 0;
    QDateTime m_when;
    bool m_begun = false;
};

// Every row as one time entry; a row the accounting program accepted is stamped before the
// next request. A server that went away stops the delivery: the rows after it wait.
void postQuickBooks(const std::shared_ptr<ado::Recordset>& rs, const RowStamp* stamp) {
    RowsInFlight inFlight(stamp, "qb");
    qint32 posted = 0;
    bool lost = false;
    if (rs && rs->RecordCount() > 0) {
        rs->MoveFirst();
        while (!rs->Eof()) {
            const QString meta1 = fieldText(*rs, "strMeta1");
            const QString meta2 = fieldText(*rs, "strMeta2");
            const QString meta3 = fieldText(*rs, "strMeta3");
            const auto [hours, minutes] = hoursAndMinutes(rs->Fields(QStringLiteral("intHours")).Value());
            const QString body = fieldText(*rs, "strBody");
            const QDate day = rs->Fields(QStringLiteral("dteStartDate")).Value().toDate();
            inFlight.begin(*rs, g_client->UserID);
            const bool ok = fncPostTime(meta1, meta2, g_client->UserID, body.isEmpty() ? fieldText(*rs, "strSubject") : body,
                                        meta3 == QLatin1String("Billable") || meta3.isEmpty(), day, hours, minutes,
                                        inFlight.reference());
            if (ok) {
                ++posted;
                setResult(*rs, result::Reported);
                inFlight.arrived();
            } else {
                subShowAssistantMessage(gOutlookApp.get(), fncQBStatus());
                if (fncQBConnectionLost()) {
                    // Whether the company took the entry before the server went away is
                    // asked at the next reading or report.
                    inFlight.unknown();
                    lost = true;
                    break;
                }
                inFlight.notArrived();
            }
            rs->Update();
            rs->MoveNext();
        }
    }
    if (posted > 0) {
        inform(QString::number(posted) + QStringLiteral(" Appointment(s) sent to quickbooks as timesheet entries"));
        subCloseQBSession();
    } else if (lost) {
        // A session whose server went away serves no later delivery.
        subCloseQBSession();
    }
}

}  // namespace

void subReleaseQDClient() { g_client.reset(); }

void subSendToQD(const std::shared_ptr<ado::Recordset>& rs, const RowStamp* stamp) {
    try {
        subLogStep(QStringLiteral("Reporting to the partner service"));
        if (!g_client) g_client = std::make_unique<cOHLQDUploadUtility>();
        cOHLQDUploadUtility& client = *g_client;

        // Set-up checks: each stops the delivery with no row touched.
        if (!client.GetQZParameters()) {
            inform(QStringLiteral("Could not connect or read Horalind3 database."));
            g_client.reset();
            return;
        }
        const QString server = client.ServerName;
        if (server.isEmpty() || server == QLatin1String("0")) {
            if (vb::Trim(client.UserID).isEmpty() || vb::Trim(client.PassWord).isEmpty() || vb::Trim(client.QZLocation).isEmpty()) {
                inform(QStringLiteral("Your Quendrazone has not been set up properly. Please download the Customer:Project, Service Items first."));
                return;
            }
        } else if (server == QLatin1String("1") || server == QLatin1String("2")) {
            if (server == QLatin1String("1") && vb::Trim(client.QZLocation).isEmpty()) {
                inform(QStringLiteral("Please select your Quickbooks file to sync Customer:Project and Service Item data"));
                return;
            }
            // A session left open by a delivery that posted nothing serves this one; otherwise
            // the opening's own outcome decides.
            if (!fncQBSessionOpen()) {
                subOpenQBSession(server.toInt(), vb::Trim(client.QZLocation));
                const QString status = fncQBStatus();
                if (status == QLatin1String("QBClosed")) {
                    inform(QStringLiteral("Your Quickbooks file is not open, please open your Quickbooks file and try again."));
                    return;
                }
                if (status == QLatin1String("QBRClosed")) {
                    inform(QStringLiteral("Your Remote Quickbooks file is not open, please ask your administrator to open the "
                                          "Quickbooks file on server and try again."));
                    return;
                }
                if (!status.isEmpty()) {
                    inform(status);
                    return;
                }
            }
            postQuickBooks(rs, stamp);
            g_client.reset();
            return;
        } else {
            inform(QStringLiteral("The partner settings name the connection \"") + server +
                   QStringLiteral("\", which this program does not know. Nothing was reported; please set the partner settings "
                                  "up again (0: the Quendrazone, 1: the QuickBooks company file on this computer, 2: QuickBooks "
                                  "through its remote data sharing server)."));
            return;
        }

        if (!rs || rs->RecordCount() <= 0) {
            g_client.reset();
            return;
        }
        RowsInFlight inFlight(stamp, "qd");
        rs->MoveFirst();
        while (!rs->Eof()) {
            const QString meta1 = fieldText(*rs, "strMeta1");
            const QString meta2 = fieldText(*rs, "strMeta2");
            const QString meta3 = fieldText(*rs, "strMeta3");
            client.SetNewStream();

            const auto id1 = commonValueId(1, meta1);
            const auto id2 = id1 ? commonValueId(2, meta2) : std::nullopt;
            if (!id1 || !id2) {
                setResult(*rs, result::MissingValue);
                rs->MoveNext();
                continue;
            }
            client.Meta1ID = *id1;
            client.Meta2ID = *id2;
            client.ActivityDate = rs->Fields(QStringLiteral("dteStartDate")).Value().toDate().toString(QStringLiteral("MM-dd-yyyy"));
            client.StartTime = QStringLiteral("01:12:33 AM");
            client.EndTime = QStringLiteral("03:12:33 AM");
            // The row's own number of hours, to the digits a single-precision number holds;
            // no locale between.
            const float hours = rs->Fields(QStringLiteral("intHours")).Value().toFloat();
            client.Hours = QString::number(hours, 'g', 7).toDouble();
            client.OutlookUser = fieldText(*rs, "strPerson");
            const QString body = fieldText(*rs, "strBody");
            client.Subject = body.isEmpty() ? fieldText(*rs, "strSubject") : body;
            client.BillCustomer = meta3 == QLatin1String("Billable") || meta3.isEmpty();

            const bool filled = client.AddToStream();
            if (!filled) inform(QStringLiteral("You have not selected any time to be uploaded"));

            if (filled) inFlight.begin(*rs, QString());
            const qint32 outcome = client.UploadNow();
            // Only a row that went out without an answer has an unknown fate.
            if ((outcome == qd::Cancelled || outcome == qd::RunTimeError) && client.RequestSent()) inFlight.unknown();
            else if (outcome != qd::Done) inFlight.notArrived();
            if (outcome == qd::Done) {
                setResult(*rs, result::Reported);
                inFlight.arrived();
            } else if (outcome == qd::ServiceError && vb::Trim(client.QZErrorMessage) == QLatin1String("Authorisation failed")) {
                win::MsgBox(QStringLiteral("You are not authorized to work on ") + CRLF + QStringLiteral("Task: '") + meta2 +
                                QStringLiteral("'") + CRLF + QStringLiteral("Project: '") + meta1 + QStringLiteral("'") + CRLF +
                                QStringLiteral("Contact your manager for authorization."),
                            win::vbOKOnly | win::vbInformation, QStringLiteral("Horalind for Outlook Reporting"));
                setResult(*rs, result::Failed);
            } else if ((outcome == qd::ServiceError || outcome == qd::RunTimeError) && !client.RequestSent()) {
                // Nothing of this row left the machine: the service cannot be reached, or
                // its address cannot be made. The rows from here on wait for the next report.
                inform(client.GetErrorMessage(outcome));
                break;
            } else if (outcome == qd::ServiceError) {
                subShowAssistantMessage(gOutlookApp.get(), client.QZErrorMessage);
                g_client.reset();
                subEndProgram();
                return;
            } else if (outcome == qd::Cancelled || outcome == qd::RunTimeError) {
                const QString why = outcome == qd::Cancelled
                                        ? QStringLiteral("you cancelled it before the Quendrazone answered")
                                        : QStringLiteral("no answer came back:") + CRLF + client.QZErrorMessage.section(CRLF, 1, 1).mid(14);
                inform(QStringLiteral("The row ") + rowName(*rs) + QStringLiteral(" was sent to the Quendrazone, but ") + why + CRLF + CRLF +
                       QStringLiteral("It may have reached the Quendrazone: please check there. It stays marked as not "
                                      "reported, and the rows after it were not sent. At the next report you choose whether "
                                      "to send it again or to take it as sent."));
                break;
            }
            rs->MoveNext();
        }
        g_client.reset();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subSendToQD"));
    }
}

}  // namespace hl
