// qb-company: makes and looks after the accounting program's company files and its server
// company, and opens or closes the company file the program has open.
//
//   qb-company create FILE [NAME]                 a new company file
//   qb-company create-server [NAME]               the company tables on the set-up server
//   qb-company server KEYWORDS                    set up the remote data sharing server
//                                                 (libpq keywords; "" removes it)
//   qb-company open FILE | close                  the company file the program has open
//   qb-company status                             the open file and the server
//   qb-company add-customer COMPANY NAME...       customers or "Customer:Project"
//   qb-company add-item COMPANY NAME...           service items
//   qb-company add-employee COMPANY NAME [yes|no] with the "use time data to create
//                                                 paychecks" setting (left out: undefined)
//   qb-company versions COMPANY [VERSION...]      prints or sets the qbXML versions
//   qb-company entries COMPANY [FROM TO]          the time entries (dates YYYY-MM-DD)
//   qb-company journal COMPANY                    every request and answer
//
// COMPANY is a company file, or "@server" for the server company.
#include "platform/quickbooks/company.h"
#include "platform/quickbooks/settings.h"
#include "platform/vb/error.h"

#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>

namespace {

void out(const QString& s) { std::fputs(qPrintable(s + QLatin1Char('\n')), stdout); }
void err(const QString& s) { std::fprintf(stderr, "qb-company: %s\n", qPrintable(s)); }

QString oneLine(QString s) {
    for (QChar& c : s)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) c = QLatin1Char(' ');
    return s;
}

int usage() {
    err(QStringLiteral("usage: qb-company create FILE [NAME] | create-server [NAME] | server KEYWORDS | open FILE | close | status\n"
                       "       | add-customer COMPANY NAME... | add-item COMPANY NAME... | add-employee COMPANY NAME [yes|no]\n"
                       "       | versions COMPANY [VERSION...] | entries COMPANY [FROM TO] | journal COMPANY\n"
                       "  COMPANY is a company file or @server"));
    return 2;
}

qb::Company company(const QString& name) {
    return name == QLatin1String("@server") ? qb::Company::server(qb::remoteServer()) : qb::Company::file(name);
}

// The server's keywords with the password left out.
QString shown(const QString& keywords) {
    QString s = keywords;
    s.replace(QRegularExpression(QStringLiteral("password\\s*=\\s*('[^']*'|\\S+)")), QStringLiteral("password=****"));
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments().mid(1);
    if (a.isEmpty()) return usage();
    const QString cmd = a[0];
    try {
        if (cmd == QLatin1String("create") && (a.size() == 2 || a.size() == 3)) {
            auto c = qb::Company::file(a[1], true);
            Q_UNUSED(c);
            out(QStringLiteral("company file %1 made").arg(QFileInfo(a[1]).absoluteFilePath()));
        } else if (cmd == QLatin1String("create-server") && a.size() <= 2) {
            auto c = qb::Company::server(qb::remoteServer(), true, a.value(1));
            out(QStringLiteral("server company \"%1\" made").arg(c.name()));
        } else if (cmd == QLatin1String("server") && a.size() == 2) {
            qb::setRemoteServer(a[1]);
            out(a[1].trimmed().isEmpty() ? QStringLiteral("no remote data sharing server")
                                         : QStringLiteral("remote data sharing server: %1").arg(shown(a[1])));
        } else if (cmd == QLatin1String("open") && a.size() == 2) {
            auto c = qb::Company::file(a[1]);  // only a company file can be opened
            Q_UNUSED(c);
            qb::setOpenCompanyFile(a[1]);
            out(QStringLiteral("open: %1").arg(qb::openCompanyFile()));
        } else if (cmd == QLatin1String("close") && a.size() == 1) {
            qb::setOpenCompanyFile(QString());
            out(QStringLiteral("no company file open"));
        } else if (cmd == QLatin1String("status") && a.size() == 1) {
            const QString open = qb::openCompanyFile();
            out(QStringLiteral("open: %1").arg(open.isEmpty() ? QStringLiteral("(none)") : open));
            const QString server = qb::remoteServer();
            out(QStringLiteral("server: %1").arg(server.isEmpty() ? QStringLiteral("(none)") : shown(server)));
        } else if (cmd == QLatin1String("add-customer") && a.size() >= 3) {
            auto c = company(a[1]);
            for (const QString& n : a.mid(2)) c.addCustomer(n);
        } else if (cmd == QLatin1String("add-item") && a.size() >= 3) {
            auto c = company(a[1]);
            for (const QString& n : a.mid(2)) c.addItem(n);
        } else if (cmd == QLatin1String("add-employee") && (a.size() == 3 || a.size() == 4)) {
            std::optional<bool> paycheck;
            if (a.size() == 4) {
                if (a[3] != QLatin1String("yes") && a[3] != QLatin1String("no")) return usage();
                paycheck = a[3] == QLatin1String("yes");
            }
            company(a[1]).addEmployee(a[2], paycheck);
        } else if (cmd == QLatin1String("versions") && a.size() >= 2) {
            auto c = company(a[1]);
            if (a.size() > 2) c.setVersions(a.mid(2));
            out(c.versions().join(QLatin1Char(' ')));
        } else if (cmd == QLatin1String("entries") && (a.size() == 2 || a.size() == 4)) {
            QDate from, to;
            if (a.size() == 4) {
                from = QDate::fromString(a[2], Qt::ISODate);
                to = QDate::fromString(a[3], Qt::ISODate);
                if (!from.isValid() || !to.isValid()) return usage();
            }
            for (const qb::TimeEntry& e : company(a[1]).entries(from, to))
                out(QStringList{QString::number(e.txnId), e.date.toString(Qt::ISODate), e.employee, e.customer, e.item,
                                QStringLiteral("%1:%2").arg(e.hours).arg(e.minutes, 2, 10, QLatin1Char('0')),
                                e.billable ? (*e.billable ? QStringLiteral("billable") : QStringLiteral("not billable")) : QString(),
                                oneLine(e.notes)}
                        .join(QLatin1Char('\t')));
        } else if (cmd == QLatin1String("journal") && a.size() == 2) {
            for (const qb::JournalLine& j : company(a[1]).journal())
                out(QStringLiteral("-- %1 %2 (%3)\n%4").arg(j.id).arg(j.direction, j.application, j.qbxml.trimmed()));
        } else {
            return usage();
        }
        return 0;
    } catch (const vb::Error& e) {
        err(e.description());
        return 1;
    }
}
