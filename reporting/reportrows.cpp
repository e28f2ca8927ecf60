#include "reporting/reportrows.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/settings/outlookcode.h"
#include "common/settings/personalsettings.h"
#include "common/settings/xmlcode.h"
#include "platform/ado/recordset.h"
#include "platform/vb/conversions.h"
#include "platform/vb/variant.h"
#include "reporting/globals.h"
#include "reporting/reportops.h"
#include "reporting/rowinfo.h"

#include <QRegularExpression>

#include <cmath>

namespace hl {

namespace {

// The longest text that the text fields of the record set (and the database columns they
// go to) hold.
constexpr int kTextSize = 255;

QString cellText(const owc::Range& range, int row, int column) { return range.Cells(row, column).Text(); }

}  // namespace

cReportRows::cReportRows() = default;
cReportRows::~cReportRows() = default;

std::shared_ptr<cRowInfo> cReportRows::row(qint64 rowCounter) const {
    const QString key = QString::number(rowCounter);
    return Reports.Exists(key) ? Reports.Item(key) : nullptr;
}

std::optional<double> fncHoursValue(const QVariant& cell) {
    if (!cell.isValid() || vb::IsNull(cell)) return std::nullopt;
    const int type = cell.typeId();
    if (type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::Int || type == QMetaType::LongLong ||
        type == QMetaType::UInt || type == QMetaType::ULongLong) {
        const double d = cell.toDouble();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    // A text is read as the totals and the write-back read it.
    return fncParseHours(cell.toString());
}

void cReportRows::ReadReportsFromRange() {
    try {
        subLogStep(QStringLiteral("Reading values to report from range"));
        Reports.RemoveAll();
        if (!ReportsRange) return;
        const owc::Range& range = *ReportsRange;
        const int n = range.RowsCount();
        for (int i = 1; i <= n; ++i) {
            // Only a row that shows exactly the not-posted phrase is still to be reported: an
            // empty cell, a report date or the result of an earlier report in this window
            // is not.
            const QVariant posted = range.Cells(i, 7).Value();
            if (posted.typeId() != QMetaType::QString || posted.toString() != LNGNOTPOSTED || LNGNOTPOSTED.isEmpty())
                continue;
            const outlook::ItemPtr appointment = rowItem(range.Row() + i - 1);
            // The appointment is what the report stamps; one that carries a report date
            // already was reported (the sheet cell may have been typed over).
            if (!appointment || !appointment->BillingInformation().isEmpty()) continue;

            auto info = std::make_shared<cRowInfo>();
            info->RowNumber = static_cast<qint16>(i);
            info->Subject = cellText(range, i, 1);
            for (int k = 1; k <= 3 && k <= info->Marking.colMarkings.size(); ++k)
                info->Marking.colMarkings[k - 1].MetaName = cellText(range, i, 1 + k);
            info->NotesField = fncGetPlainBody(appointment);
            info->StartTime = appointment->Start();
            info->Hours = range.Cells(i, 6).Value();
            Reports.Add(QString::number(i), info);
        }
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("ReadReportsFromRange"));
    }
}

QString cReportRows::ToTabSep() const {
    QString text;
    for (const auto& info : Reports.Items()) text += info->Subject + QStringLiteral("\r\n");
    return text;
}

QDomDocument cReportRows::ToXML() {
    auto rs = ToRecordset();
    if (!rs) return QDomDocument();
    return fncADRToXMLDom(*rs);
}

std::shared_ptr<ado::Recordset> cReportRows::ToRecordset() {
    try {
        subLogStep(QStringLiteral("Creating a recordset from current appointments"));
        auto rs = ado::Recordset::create();
        ado::Fields& f = rs->Fields();
        f.Append(QStringLiteral("intRowCounter"), ado::adBigInt, 0, ado::adFldUnspecified);
        f.Append(QStringLiteral("dteStartDate"), ado::adDBDate, 0, ado::adFldUnspecified);
        f.Append(QStringLiteral("strSubject"), ado::adVarWChar, kTextSize, ado::adFldUnspecified);
        f.Append(QStringLiteral("intHours"), ado::adSingle, 0, ado::adFldUnspecified);
        f.Append(QStringLiteral("strMeta1"), ado::adVarWChar, kTextSize, ado::adFldUnspecified);
        f.Append(QStringLiteral("strMeta2"), ado::adVarWChar, kTextSize, ado::adFldUnspecified);
        f.Append(QStringLiteral("strMeta3"), ado::adVarWChar, kTextSize, ado::adFldUnspecified);
        f.Append(QStringLiteral("curPersonalRate"), ado::adCurrency, 0, ado::adFldUnspecified);
        f.Append(QStringLiteral("intResult"), ado::adBigInt, 0, ado::adFldUnspecified);
        f.Append(QStringLiteral("strPerson"), ado::adVarWChar, kTextSize, ado::adFldUnspecified);
        f.Append(QStringLiteral("strBody"), ado::adBSTR, 0, ado::adFldUnspecified);
        rs->Open();

        for (const auto& info : Reports.Items()) {
            if (!info->Marking.IsComplete()) continue;
            const std::optional<double> hours = fncHoursValue(info->Hours);
            if (!hours) continue;  // a typed text that is no number of hours
            rs->AddNew();
            rs->Fields(QStringLiteral("intRowCounter")).setValue(qint64(info->RowNumber));
            rs->Fields(QStringLiteral("dteStartDate")).setValue(info->StartTime.date());
            rs->Fields(QStringLiteral("strSubject")).setValue(info->Subject.left(kTextSize));
            rs->Fields(QStringLiteral("intHours")).setValue(*hours);
            rs->Fields(QStringLiteral("strPerson")).setValue(gUserName.left(kTextSize));
            rs->Fields(QStringLiteral("strBody")).setValue(info->NotesField);
            const auto& markings = info->Marking.colMarkings;
            for (int k = 1; k <= 3 && k <= markings.size(); ++k)
                rs->Fields(QStringLiteral("strMeta%1").arg(k)).setValue(markings[k - 1].MetaName.left(kTextSize));
            rs->Fields(QStringLiteral("curPersonalRate")).setValue(gPersonal ? gPersonal->PersonalRate : 0.0);
            rs->Update();
        }
        return rs;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("ToRecordset"));
    }
    return nullptr;
}

QString cReportRows::fncGetPlainBody(const outlook::ItemPtr& appointment) {
    try {
        if (!appointment) return QString();
        QString body = appointment->Body();
        static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
        body.replace(lineBreak, QStringLiteral("\r\n"));
        return body;
    } catch (const vb::Error&) {
        return QString();
    }
}

std::shared_ptr<ado::Recordset> fncSetupReturRS() {
    try {
        subLogStep(QStringLiteral("Creating a new offline return recordset"));
        auto rs = ado::Recordset::create();
        rs->Fields().Append(QStringLiteral("intRowCounter"), ado::adBigInt, 0, ado::adFldUnspecified);
        rs->Fields().Append(QStringLiteral("intResult"), ado::adBigInt, 0, ado::adFldUnspecified);
        rs->Open();
        return rs;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("fncSetupReturRS"));
    }
    return nullptr;
}

}  // namespace hl
