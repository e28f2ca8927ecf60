#include "reporting/reportrows.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/settings/outlookcode.h"
#include "common/settings/personalsettings.h"
#include "common/settings/xmlcode.h"
#include "platform/ado/recordset.h"
#include "platform/vb/conversions.h"
#include "platform/vb/localtime.h"
#include "platform/vb/variant.h"
#include "reporting/globals.h"
#include "reporting/reportops.h"
#include "reporting/rowinfo.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdlib>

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

namespace {

// The appointment of row i of the range when that row is still to be reported, else null.
// Only a row that shows exactly the not-posted phrase is: an empty cell, a report date or
// the result of an earlier report in this window is not. And the appointment is what the
// report stamps: one that carries a report date already was reported (the sheet cell may
// have been typed over).
outlook::ItemPtr waitingAppointment(const owc::Range& range, int i) {
    const QVariant posted = range.Cells(i, 7).Value();
    if (posted.typeId() != QMetaType::QString || posted.toString() != LNGNOTPOSTED || LNGNOTPOSTED.isEmpty()) return nullptr;
    outlook::ItemPtr appointment = rowItem(range.Row() + i - 1);
    if (!appointment || !appointment->BillingInformation().isEmpty()) return nullptr;
    return appointment;
}

}  // namespace

bool fncAnyRowWaiting(const owc::Range& range) {
    for (int i = 1; i <= range.RowsCount(); ++i)
        if (waitingAppointment(range, i)) return true;
    return false;
}

void cReportRows::ReadReportsFromRange() {
    try {
        subLogStep(QStringLiteral("Reading values to report from range"));
        Reports.RemoveAll();
        if (!ReportsRange) return;
        const owc::Range& range = *ReportsRange;
        const int n = range.RowsCount();
        for (int i = 1; i <= n; ++i) {
            const outlook::ItemPtr appointment = waitingAppointment(range, i);
            if (!appointment) continue;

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

QString fncReportDateText(const QDateTime& when) {
    const QDateTime local = when.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char(offset < 0 ? '-' : '+') +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

namespace {

// ISO 8601: a date, optionally a time ("T" or a blank before it) and an offset (Z or +hh:mm).
std::optional<QDateTime> readIsoDate(const QString& text) {
    static const QRegularExpression iso(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)?\s*(?:(Z)|([+-])(\d{2}):?(\d{2}))?$)"));
    const auto m = iso.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    QTime time(0, 0);
    if (m.capturedLength(4) > 0) {
        const int ms = m.capturedLength(7) > 0 ? m.captured(7).leftJustified(3, QLatin1Char('0')).left(3).toInt() : 0;
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    }
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    if (m.capturedLength(8) > 0) return QDateTime(date, time, Qt::UTC).toLocalTime();
    if (m.capturedLength(9) > 0) {
        const int offset = (m.captured(10).toInt() * 60 + m.captured(11).toInt()) * 60;
        return QDateTime(date, time, Qt::OffsetFromUTC, m.captured(9) == QLatin1String("-") ? -offset : offset).toLocalTime();
    }
    return vb::LocalDateTime(date, time);
}

// The general date forms of the locales that earlier versions wrote report dates in, most
// telling first: a time with AM/PM is the American form, dots are the German (and central
// European) form, a slash with a 24-hour time is the British and French form, then the
// Dutch and the East Asian forms; a date alone with slashes is read month first.
const char* const kOldDateForms[] = {
    "M/d/yyyy h:mm:ss AP", "M/d/yyyy h:mm AP",
    "d.M.yyyy H:mm:ss", "d.M.yyyy H:mm", "d.M.yyyy", "d.M.yy H:mm:ss", "d.M.yy",
    "d/M/yyyy H:mm:ss", "d/M/yyyy H:mm",
    "d-M-yyyy H:mm:ss", "d-M-yyyy H:mm", "d-M-yyyy",
    "yyyy/M/d H:mm:ss", "yyyy/M/d H:mm", "yyyy/M/d",
    "yyyy.M.d. H:mm:ss", "yyyy.M.d.",
    "M/d/yyyy", "d/M/yyyy",
};

}  // namespace

std::optional<QDateTime> fncReadReportDate(const QString& input) {
    // Newer locale data puts a narrow or a no-break space before AM/PM.
    QString text = input;
    text.replace(QChar(0x202F), QLatin1Char(' ')).replace(QChar(0x00A0), QLatin1Char(' '));
    text = text.simplified();
    if (text.isEmpty()) return std::nullopt;
    if (auto iso = readIsoDate(text)) return iso;
    // The form of the reader's own locale: most report dates were written on this machine.
    try {
        const QDateTime own = vb::CDate(text, vb::timeLocale());
        if (own.isValid() && own.date().year() > 1900) return own;
    } catch (const vb::Error&) {
    }
    const QLocale c = QLocale::c();
    for (const char* form : kOldDateForms) {
        QDateTime dt = c.toDateTime(text, QLatin1String(form));
        if (!dt.isValid()) continue;
        // Two-digit years: 00 to 29 are this century's, as the old date window reads them.
        if (!QLatin1String(form).contains(QLatin1String("yyyy")) && dt.date().year() < 1930) dt = dt.addYears(100);
        return vb::LocalDateTime(dt);
    }
    return std::nullopt;
}

QString fncPostedText(const QString& billing) {
    if (billing.isEmpty()) return LNGNOTPOSTED;
    const std::optional<QDateTime> when = fncReadReportDate(billing);
    if (!when) return billing;  // not a date: shown as it stands
    return vb::FormatShortDate(when->date());
}

QDateTime fncNextReportTime() {
    static QDateTime last;
    QDateTime now = QDateTime::currentDateTime();
    if (last.isValid() && now < last.addMSecs(10)) now = last.addMSecs(10);
    last = now;
    return now;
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
