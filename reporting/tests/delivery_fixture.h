#pragma once
// The fixture of the delivery tests that work below the report window: a sandbox, a
// calendar folder of their own, a report sheet filled in the layout of the reading
// (A subject, B and C meta values, E day, F hours, G report date, H the column after the
// meta columns) with the listed appointments, the user's two personal meta lists
// (Customer: Acme, Beta, Gamma, Zeta; Task: Design, Build) and, when asked for, a fresh
// reports database (the file database, or one on the test PostgreSQL server) holding the
// common lists (Customer: Acme 80, Beta 60, Gamma; Task: Design, Build) - so the personal
// value "Zeta" is no value of the common list.
#include "tests/support/seams.h"

#include "platform/outlook/outlookobject.h"
#include "platform/ado/tests/dbtest.h"
#include "platform/owc/spreadsheet.h"

#include <QDate>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace outlook {
class Folder;
}

namespace dtest {

struct Row {
    QString subject{};
    QString meta1 = QStringLiteral("Acme");
    QString meta2 = QStringLiteral("Design");
    double hours = 1;
    QDate day = QDate(2024, 1, 8);
    QString body{};
    // The report-date cell as listed; the default is the not-posted phrase.
    QString posted = QStringLiteral("Not Posted");
    // The report date already in the appointment.
    QString billing{};
};

enum class Db { File, Server };
inline std::string dbName(const testing::TestParamInfo<Db>& info) { return info.param == Db::File ? "File" : "Server"; }

// The rows a query gives on a connection of its own, column names in lower case.
QList<QVariantMap> selectRows(const QString& connection, const QString& sql);

class DeliveryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    hltest::Sandbox box;

    // Lists the rows from sheet row 2 on, each with a new appointment of the calendar.
    void listRows(const std::vector<Row>& rows);
    // Reads the period again as the window would: a new sheet listing every appointment of
    // the calendar (read afresh, by subject), with the not-posted phrase or its report date.
    void relistFromCalendar();
    // The listed range as the window hands it over: A2 to H of the last listed row.
    owc::Range listedRange();
    QString cell(const QString& address) const;
    // Column G of the listed rows.
    QStringList resultTexts() const;

    // The report date of the appointment of a subject, read afresh from the calendar files.
    QString billingOf(const QString& subject) const;
    // Subjects of the appointments that carry a report date.
    QStringList stampedSubjects() const;
    // Makes an appointment's file impossible to replace (its folder read-only is not
    // enough for root, so the file is turned into a folder's twin: see the .cpp).
    void breakSaving(const QString& subject);

    // A fresh reports database with the common lists; false when the server is not
    // configured (the test then skips). Sets gGlobal (target 2 or 3), gDBFolder and opens
    // gConnection.
    bool openDatabase(Db kind);
    int reportTarget() const { return m_db == Db::File ? 2 : 3; }
    QString connectionString() const;
    // Runs a statement on a connection of its own (not the program's).
    void execute(const QString& sql) const;
    // The same, past the data layer, for what it does not take (a server function's body).
    void executeRaw(const QStringList& statements) const;
    // The rows of tblReports in the order stored, with strPersonName, strPersonCategory and
    // the names of their meta values (strMeta1Name, strMeta2Name).
    QList<QVariantMap> storedReports() const;
    QList<QVariantMap> storedPersons() const;
    // Makes the database fail while it stores the row of this subject: the file database
    // refuses the row, the server ends the program's connection.
    void failDatabaseAt(const QString& subject);
    void repairDatabase();
    // The file of the file database (empty for the server).
    QString databaseFile() const { return m_filePath; }
    // The folder the file database is made in; a test may mount a file system there first.
    QString databaseFolder() const { return box.root() + QStringLiteral("/reports"); }

    std::shared_ptr<outlook::Folder> calendar;
    std::unique_ptr<owc::SheetModel> sheet;
    // The calendar folder of the appointments; a test may mount a file system there before it
    // lists rows (and open the calendar again).
    QString calendarPath() const { return m_calendarDir->path(); }

private:
    std::unique_ptr<QTemporaryDir> m_calendarDir;
    Db m_db = Db::File;
    std::unique_ptr<adotest::TestDatabase> m_server;
    QString m_filePath;
    int m_nextRow = 2;
};

}  // namespace dtest
