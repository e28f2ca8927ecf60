// Report target 1: the report record set goes as XML in the body of a GET to the report page
// "HLReport.asp" of the web server in the personal report value; the page answers with a
// record set in the same format that holds a result code (intResult) for every sent row.
#include "common/runtime/errorhandling.h"
#include "common/runtime/languages.h"
#include "common/runtime/filehandling.h"
#include "common/runtime/program.h"
#include "common/settings/personalsettings.h"
#include "common/settings/xmlcode.h"
#include "platform/ado/recordset.h"
#include "platform/http/http.h"
#include "platform/vb/variant.h"
#include "platform/win/dialogs.h"
#include "reporting/globals.h"
#include "reporting/reportrows.h"

#include <QHash>
#include <QUrl>

namespace hl {

namespace {

const QString kReportPage = QStringLiteral("/HLReport.asp");

QVariant fieldValue(ado::Recordset& rs, const QString& name) {
    return rs.Fields().contains(name) ? rs.Fields(name).Value() : QVariant();
}

bool hasValue(const QVariant& v) { return v.isValid() && !vb::IsNull(v); }

// Sets intResult of every record of rs; results holds a code per intRowCounter, a record
// that has none gets code 4.
void setResults(ado::Recordset& rs, const QHash<qint64, QVariant>& results, bool noneFailed) {
    if (rs.RecordCount() < 1) return;
    rs.MoveFirst();
    while (!rs.Eof()) {
        const qint64 n = rs.Fields(QStringLiteral("intRowCounter")).Value().toLongLong();
        const auto it = results.constFind(n);
        if (it != results.constEnd()) {
            if (hasValue(*it)) rs.Fields(QStringLiteral("intResult")).setValue(it->toLongLong());
        } else if (!noneFailed) {
            rs.Fields(QStringLiteral("intResult")).setValue(result::Failed);
        }
        rs.Update();
        rs.MoveNext();
    }
}

}  // namespace

void subSendXMLReport(ado::Recordset& rs) {
    try {
        subLogStep(QStringLiteral("Sending the report to the web server"));
        const QDomDocument doc = fncADRToXMLDom(rs);
        const QString address = fncRemoveTrailingSlash(gPersonal ? gPersonal->ReportValue : QString()) + kReportPage;
        http::Options options;
        options.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/xml; charset=UTF-8")});
        // A server that cannot be reached raises an error: nothing has been delivered.
        const http::Response answer = http::get(QUrl(address), doc.toByteArray(-1), options);

        QString problem;
        std::shared_ptr<ado::Recordset> answerRs;
        if (answer.status < 200 || answer.status >= 300) {
            problem = phrase("LNGREPORTPAGEERROR").arg(address).arg(answer.status).arg(answer.statusText);
        } else {
            const QString text = answer.header("Content-Type").toLower().contains("charset=") ? answer.text()
                                                                                                : fncXMLBytesToText(answer.body);
            answerRs = fncXMLToRecordset(text);
            if (!answerRs)
                problem = phrase("LNGREPORTPAGENORECORDSET").arg(address);
            else if (answerRs->State() != ado::adStateOpen)
                problem = phrase("LNGREPORTPAGEEMPTY").arg(address);
            else if (!answerRs->Fields().contains(QStringLiteral("intResult")))
                problem = phrase("LNGREPORTPAGENORESULTS").arg(address);
        }

        QHash<qint64, QVariant> results;
        if (problem.isEmpty()) {
            // The answer's records belong to the sent rows by their intRowCounter when they
            // carry one each, else in the order in which the rows were sent.
            QList<QVariant> counters, codes;
            bool byCounter = answerRs->Fields().contains(QStringLiteral("intRowCounter"));
            if (answerRs->RecordCount() > 0) answerRs->MoveFirst();
            while (!answerRs->Eof()) {
                const QVariant counter = fieldValue(*answerRs, QStringLiteral("intRowCounter"));
                if (!hasValue(counter)) byCounter = false;
                counters << counter;
                codes << fieldValue(*answerRs, QStringLiteral("intResult"));
                answerRs->MoveNext();
            }
            if (byCounter) {
                for (qsizetype i = 0; i < counters.size(); ++i)
                    if (!results.contains(counters[i].toLongLong())) results.insert(counters[i].toLongLong(), codes[i]);
            } else {
                qsizetype i = 0;
                if (rs.RecordCount() > 0) rs.MoveFirst();
                while (!rs.Eof() && i < codes.size()) {
                    results.insert(rs.Fields(QStringLiteral("intRowCounter")).Value().toLongLong(), codes[i++]);
                    rs.MoveNext();
                }
            }
            if (results.size() < rs.RecordCount())
                problem = phrase("LNGREPORTPAGESOMEROWS")
                              .arg(address)
                              .arg(results.size())
                              .arg(rs.RecordCount());
        }

        setResults(rs, results, false);
        if (!problem.isEmpty()) {
            subLogStep(problem);
            win::MsgBox(problem + QStringLiteral("\r\n") + phrase("LNGERRORROWSNOTREPORTED"),
                        win::vbOKOnly | win::vbExclamation, program().title);
        }
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subSendXMLReport"));
    }
}

}  // namespace hl
