// The delivery of a report to its target and what follows it: the outcome of each row in
// the sheet, the report date in each accepted appointment, the file database's compaction,
// the cube builder, and the question for another period.
#include "common/runtime/errorhandling.h"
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
#include <QFile>
#include <QFileInfo>

#include <set>

namespace hl {

namespace {

const QString kCubeBuilder = QStringLiteral("HLCube");

// Clears blnLoading on every way out.
struct LoadingGuard {
    LoadingGuard() { blnLoading = true; }
    ~LoadingGuard() { blnLoading = false; }
};

}  // namespace

bool fncCubeBuilderPresent(const QString& folder) {
    if (!folder.isEmpty() && QFileInfo(fncRemoveTrailingSlash(folder) + QLatin1Char('/') + kCubeBuilder).isFile()) return true;
    return QFileInfo(fncRemoveTrailingSlash(win::programFolder()) + QLatin1Char('/') + kCubeBuilder).isFile();
}

void cReportRows::Report(qint32 ReportTo) {
    m_okCount = 0;
    try {
        subLogStep(QStringLiteral("Reporting values to ") + QString::number(ReportTo));
        std::shared_ptr<ado::Recordset> rs = ToRecordset();
        if (!rs) return;

        // Rows whose appointment the target stamped while it accepted them.
        std::set<qint64> stamped;
        RowStamp stamp;
        stamp.appointment = [&](qint64 n) -> outlook::ItemPtr {
            auto info = row(n);
            return info ? rowItem(info->RowNumber + 1) : nullptr;
        };
        stamp.accept = [&](qint64 n, const QDateTime& when) {
            auto info = row(n);
            if (!info)
                throw vb::Error(vb::err::SubscriptOutOfRange, QStringLiteral("The report has no row %1.").arg(n));
            info->SavePostedInfo(when);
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
                // answer; it is stamped now, one appointment at a time.
                if (!stamped.count(n)) stamp.accept(n, QDateTime::currentDateTime());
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
            if (fncCubeBuilderPresent(QString())) subExecute(kCubeBuilder, gUserName, QString());
        }

        // Every row that was taken for the report must have been reported; a report in which
        // no row reached the target is no finished report.
        if (m_okCount > 0 && m_okCount == Reports.Count() && HeldBack == 0) {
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
        if (fncCubeBuilderPresent(folder)) subExecute(kCubeBuilder, QString(), folder);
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
        LoadingGuard loading;
        gReportRows->Report(choice);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cmdOK_Click"));
    }
}

}  // namespace hl
