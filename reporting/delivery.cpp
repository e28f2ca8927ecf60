// The delivery of a report to its target and what follows it: the outcome of each row in
// the sheet, the report date in each accepted appointment, the file database's compaction,
// the cube builder, and the question for another period. Rows whose appointment was deleted
// in the calendar, or moved there out of the period listed, are left out and named to the
// user, and the period is read again.
#include "common/runtime/errorhandling.h"
#include "common/runtime/languages.h"
#include "common/runtime/filehandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/outlookcode.h"
#include "common/settings/personalsettings.h"
#include "platform/ado/recordset.h"
#include "platform/vb/variant.h"
#include "platform/win/dialogs.h"
#include "platform/win/folders.h"
#include "platform/win/process.h"
#include "reporting/globals.h"
#include "reporting/heldrows.h"
#include "reporting/partner/sendtoqd.h"
#include "reporting/reportform.h"
#include "reporting/reportjournal.h"
#include "reporting/reportops.h"
#include "reporting/reportrows.h"
#include "reporting/rowinfo.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <set>

namespace hl {

namespace {

const QString kCubeBuilder = QStringLiteral("HLCube");

// Clears blnLoading on every way out.
struct LoadingGuard {
    LoadingGuard() { blnLoading = true; }
    ~LoadingGuard() { blnLoading = false; }
};

// A row of the report whose appointment is no longer the one listed.
struct LeftOutRow {
    int sheetRow = 0;
    QString subject;
    AppointmentFate fate;  // what became of the appointment
    bool during = false;   // found while the report ran, when its appointment was stamped
    bool reached = false;  // the target has the row (it could not be taken back)
};

// Tells the user which rows were left out of the report and why, and how many of the others
// were reported (`reported`); the period is read again afterwards.
void tellLeftOutRows(const QList<LeftOutRow>& rows, int reported) {
    const QString CRLF = QStringLiteral("\r\n");
    QString text;
    for (const LeftOutRow& r : rows) {
        if (!text.isEmpty()) text += CRLF;
        text += fncRowGoneSentence(r.fate, r.sheetRow, r.subject);
        if (r.during) text += QLatin1Char(' ') + LNGROWGONEDURING;
        text += QLatin1Char(' ') + (r.reached ? LNGROWREPORTEDNODATE : LNGROWNOTREPORTED);
    }
    text += CRLF + CRLF;
    if (reported == 0) text += LNGNOOTHERROWREPORTED;
    else if (reported == 1) text += LNGONEOTHERROWREPORTED;
    else text += QString(LNGOTHERROWSREPORTED).arg(reported);
    text += QLatin1Char(' ') + (rows.size() == 1 ? LNGREREADROW : LNGREREADROWS);
    subLogStep(text);
    win::MsgBox(text, win::vbOKOnly | win::vbExclamation, program().title);
}

}  // namespace

bool fncCubeBuilderPresent(const QString& folder) {
    if (!folder.isEmpty() && QFileInfo(fncRemoveTrailingSlash(folder) + QLatin1Char('/') + kCubeBuilder).isFile()) return true;
    return QFileInfo(fncRemoveTrailingSlash(win::programFolder()) + QLatin1Char('/') + kCubeBuilder).isFile();
}

namespace {
// Starts the cube builder after a report; where there is none, the user learns that the
// report is stored but its cube was not made again (Statistics would show the old one).
void startCubeBuilder(const QString& arguments, const QString& folder) {
    if (fncCubeBuilderPresent(folder)) {
        subExecute(kCubeBuilder, arguments, folder);
        return;
    }
    const QString path = QDir::toNativeSeparators(fncRemoveTrailingSlash(win::programFolder()) + QLatin1Char('/') + kCubeBuilder);
    const QString text = phrase("LNGCUBEBUILDERMISSING").arg(path);
    subLogStep(text);
    win::MsgBox(text, win::vbOKOnly | win::vbExclamation, program().title);
}
}  // namespace

void cReportRows::Report(qint32 ReportTo) {
    m_okCount = 0;
    ReadAgain = false;
    try {
        subLogStep(QStringLiteral("Reporting values to ") + QString::number(ReportTo));
        const auto sheetRowOf = [&](const cRowInfo& info) {
            return ReportsRange ? ReportsRange->Row() + info.RowNumber - 1 : info.RowNumber + 1;
        };
        // A row whose appointment was deleted in the calendar, or moved there out of the
        // period listed, goes to no target: its report date could not be stamped, or the
        // row would stand for a day it no longer has.
        QList<LeftOutRow> leftOut;
        for (const QString& key : QStringList(Reports.Keys())) {
            const auto info = Reports.Item(key);
            const AppointmentFate fate = fncRowAppointmentFate(rowItem(info->RowNumber + 1));
            if (!fate.gone()) continue;
            leftOut.append({sheetRowOf(*info), info->Subject, fate});
            Reports.Remove(key);
        }
        if (Reports.Count() < 1) {
            if (!leftOut.isEmpty()) {
                tellLeftOutRows(leftOut, 0);
                ReadAgain = true;
            }
            return;
        }
        std::shared_ptr<ado::Recordset> rs = ToRecordset();
        if (!rs) return;

        // Rows whose appointment the target stamped while it accepted them, and rows whose
        // appointment went from the calendar before it was stamped (with what became of it).
        std::set<qint64> stamped;
        std::map<qint64, AppointmentFate> goneWhileReporting;
        RowStamp stamp;
        stamp.appointment = [&](qint64 n) -> outlook::ItemPtr {
            auto info = row(n);
            return info ? rowItem(info->RowNumber + 1) : nullptr;
        };
        stamp.accept = [&](qint64 n, const QDateTime& when) {
            auto info = row(n);
            if (!info)
                throw vb::Error(vb::err::SubscriptOutOfRange, QStringLiteral("The report has no row %1.").arg(n));
            try {
                info->SavePostedInfo(when);
            } catch (const vb::Error&) {
                // Deleted in the calendar since the report began: said as such, else the
                // error it is.
                const AppointmentFate fate = fncRowAppointmentFate(rowItem(info->RowNumber + 1));
                if (!fate.gone()) throw;
                goneWhileReporting[n] = fate;
                throw RowAppointmentGone{fncGoneClause(fate)};
            }
            stamped.insert(n);
        };

        switch (ReportTo) {
        case 1:
            subSendXMLReport(*rs);
            break;
        case 2:
        case 3:
            rs = fncReportToAccess(rs, true, &stamp);
            if (!rs) return;
            break;
        case 4:
            subSendToQD(rs, &stamp);
            break;
        default:
            break;  // no target: nothing is delivered
        }

        std::set<qint64> seen;
        std::set<qint64> reached;
        if (rs->RecordCount() > 0) rs->MoveFirst();
        while (!rs->Eof()) {
            const qint64 n = rs->Fields(QStringLiteral("intRowCounter")).Value().toLongLong();
            const QVariant code = rs->Fields(QStringLiteral("intResult")).Value();
            if (!ReportsRange || !row(n) || !seen.insert(n).second) {
                rs->MoveNext();
                continue;
            }
            owc::Range cell = ReportsRange->Cells(int(n), 7);
            const qint64 c = (code.isValid() && !vb::IsNull(code)) ? code.toLongLong() : 0;
            switch (c) {
            case result::Reported:
                // Targets without a transaction of their own accepted the row with their
                // answer; it is stamped now, one appointment at a time. An appointment gone
                // meanwhile has nothing to stamp; the target keeps the row.
                if (!stamped.count(n) && !goneWhileReporting.count(n)) {
                    try {
                        stamp.accept(n, QDateTime::currentDateTime());
                    } catch (const RowAppointmentGone&) {
                    }
                }
                reached.insert(n);
                cell.setValue(LNGOK);
                ++m_okCount;
                break;
            case result::MissingValue:
                cell.setValue(LNGMISSINGVALUE);
                break;
            case result::Failed:
                cell.setValue(QStringLiteral("Error!"));
                break;
            case result::PersonFailed:
                cell.setValue(QStringLiteral("Failed add person!"));
                break;
            default:
                break;  // not handled: the row stays as it is and is offered again
            }
            rs->MoveNext();
        }

        if (ReportTo == 2) {
            subCompactDatabase(true);
            subUpdateCommonCube();
        } else if (ReportTo == 3 && gPersonal && gPersonal->CreateLocalCube) {
            startCubeBuilder(gUserName, QString());
        }

        // Rows left out: the user is told, and the window reads the period again.
        int reachedGone = 0;
        for (const auto& [n, fate] : goneWhileReporting) {
            const auto info = row(n);
            if (!info) continue;
            const bool took = reached.count(n) > 0;
            reachedGone += took ? 1 : 0;
            leftOut.append({sheetRowOf(*info), info->Subject, fate, true, took});
        }
        if (!leftOut.isEmpty()) {
            tellLeftOutRows(leftOut, m_okCount - reachedGone);
            ReadAgain = true;
        }

        // Every row that was taken for the report must have been reported; a report in which
        // no row reached the target is no finished report.
        if (m_okCount > 0 && m_okCount == Reports.Count() && HeldBack == 0 && leftOut.isEmpty()) {
            const int answer = win::MsgBox(LNGREPORTINGDONE + QStringLiteral("\r\n") + LNGANOTHERWEEK,
                                           win::vbYesNo | win::vbQuestion, program().title);
            if (answer == win::vbNo) {
                if (gPersonal) {
                    const bool grid = (gReportForm && gReportForm->chkGrid) ? gReportForm->chkGrid->isChecked() : blnGridMode;
                    gPersonal->StartGrid = grid;
                    gPersonal->SaveSettings();
                }
                subEndProgram();
            }
        }
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("Report"));
    }
}

void cReportRows::subUpdateCommonCube() {
    try {
        subSetupFS();
        QString folder = gGlobal ? gGlobal->ReportToValue : QString();
        folder.remove(kDatabaseFileName);
        // The old cube stays until the cube builder has a complete new one to put in its place.
        startCubeBuilder(QString(), folder);
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
    }
}

void subReportListedRows(const owc::Range& range, int choice) {
    try {
        // A delivery that ended half-way is settled first, so that its stored rows are not
        // sent again; rows whose journal entry cannot be settled now are held back.
        const SettleOutcome settled = subSettleReportJournal();
        gReportRows = std::make_shared<cReportRows>();
        gReportRows->ReportsRange = range;
        gReportRows->ReadReportsFromRange();
        QList<HeldRow> held;
        if (!settled.pending.isEmpty()) {
            for (const QString& key : QStringList(gReportRows->Reports.Keys())) {
                const auto info = gReportRows->Reports.Item(key);
                const QString why = fncPendingReason(settled, rowItem(range.Row() + info->RowNumber - 1));
                if (why.isEmpty()) continue;
                held.append({info->Subject, info->StartTime.date(), why});
                gReportRows->Reports.Remove(key);
            }
        }
        gReportRows->HeldBack = int(held.size());
        subTellHeldRows(held);
        if (gReportRows->Reports.Count() < 1) return;
        const std::shared_ptr<cReportRows> report = gReportRows;
        {
            LoadingGuard loading;
            report->Report(choice);
        }
        // Rows left out because their appointment is gone: reading the period again takes
        // them out of the list.
        if (report->ReadAgain && gReportForm) subGetData();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cmdOK_Click"));
    }
}

}  // namespace hl
