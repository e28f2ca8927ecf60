#pragma once
// The company side of the accounting program: a company file on this computer (an SQLite
// database) or the server company of the remote data sharing server (the same tables in a
// PostgreSQL database). It holds customers and their projects by full name
// ("Customer:Project"), service items, employees with their "use time data to create
// paychecks" setting (NULL: undefined), the qbXML versions the company answers to, the time
// entries and a journal of every request and answer as qbXML with the application's name.
//
// A request message set is carried out in one transaction together with its journal lines,
// so an entry is either in the company with its journal or not at all.
#include "platform/quickbooks/qbxml.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

struct TimeEntry {
    qint64 txnId = 0;
    QDate date;
    QString employee, customer, item, notes;
    int hours = 0, minutes = 0;
    std::optional<bool> billable;
    QString application;
    QString externalGUID;  // the caller's reference of the entry, when it gave one
};

struct JournalLine {
    qint64 id = 0;
    QString application;
    QString direction;  // "request" or "response"
    QString qbxml;
};

class Company {
public:
    // Opens a company file (throws vb::Error err::CompanyUnusable when it is missing or no
    // company file) or, with create, makes a new one (an existing file is refused).
    static Company file(const QString& path, bool create = false);
    // The server company on a PostgreSQL server named by libpq keywords (throws vb::Error
    // err::RemoteUnreachable when the server does not answer, err::CompanyUnusable when the
    // database holds no company; create makes the tables).
    static Company server(const QString& keywords, bool create = false, const QString& name = {});

    Company(Company&&) noexcept;
    Company& operator=(Company&&) noexcept;
    ~Company();

    bool remote() const { return m_remote; }
    QString name() const;

    void addCustomer(const QString& fullName);  // a project adds its customer too
    void addItem(const QString& fullName);
    // paycheck: nullopt leaves the setting undefined.
    void addEmployee(const QString& name, std::optional<bool> useTimeForPaychecks);
    void setVersions(const QStringList& versions);
    QStringList versions() const;

    QList<TimeEntry> entries(const QDate& from = {}, const QDate& to = {}) const;
    QList<JournalLine> journal() const;

    // Carries out a request message set for the named application and answers in qbXML.
    // Throws vb::Error err::RemoteUnreachable when the server goes away, err::CompanyFileError
    // when the company file fails, err::BadMessageSet for unreadable text.
    QString process(const QString& requestXml, const QString& application);

private:
    Company() = default;
    void createTables(const QString& name);
    void check();
    [[noreturn]] void fail(const QString& what, const QString& why) const;
    void exec(const QString& sql, const QVariantList& values = {}) const;

    QString m_connection;
    bool m_remote = false;
};

}  // namespace qb
