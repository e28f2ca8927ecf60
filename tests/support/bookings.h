#pragma once
// A reports database of bookings, as the viewer's tests and its end-to-end driver make it for
// the cube builder.
#include "common/settings/dbcode.h"
#include "common/settings/schema.h"
#include "tests/support/commonrows.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <vector>

namespace hltest {

// One reported row: the day, the customer and task, the hours.
struct Booking {
    QDate date;
    QString customer;
    QString task;
    double hours;
};

// Makes a new reports database in `path`: common settings that report to it, with the lists
// Customer and Task holding `customers` and `tasks` in that order and then any other value the
// bookings name; Ann as the one person; a report row per booking, costed at `rate` an hour.
// False when the database cannot be made.
inline bool writeBookings(const QString& path, const std::vector<Booking>& bookings, double rate,
                          QStringList customers = {}, QStringList tasks = {}) {
    if (!hl::subCreateHLDatabase(path)) return false;
    hl::subCheckUpgrade(path);
    hl::subCloseConnection();
    for (const Booking& b : bookings) {
        if (!customers.contains(b.customer)) customers << b.customer;
        if (!tasks.contains(b.task)) tasks << b.task;
    }
    CommonRows rows{1, 2, path, {{QStringLiteral("Customer")}, {QStringLiteral("Task")}}};
    for (const QString& c : customers) rows.lists[0].values.push_back({c});
    for (const QString& t : tasks) rows.lists[1].values.push_back({t});
    auto connection = ado::Connection::create();
    connection->Open(hl::fncAccessConnectionString(path));
    replaceCommonRows(connection, rows);
    execute(connection, QStringLiteral("INSERT INTO tblPersons (strPersonName, strPersonCategory) VALUES ('Ann', 'Sales')"), {});
    const QLocale english(QLocale::English);
    for (const Booking& b : bookings)
        execute(connection,
                QStringLiteral("INSERT INTO tblReports (dtmDate, intPersonID, intMeta1ID, intMeta2ID, numHours, curCost, "
                               "strSubject, strMonthName, strWeekdayName) VALUES (?, 1, ?, ?, ?, ?, 'Work', ?, ?)"),
                {QDateTime(b.date, QTime(0, 0)), int(customers.indexOf(b.customer)) + 1, int(tasks.indexOf(b.task)) + 1,
                 b.hours, b.hours * rate, english.monthName(b.date.month()), english.dayName(b.date.dayOfWeek())});
    connection->Close();
    return true;
}

}  // namespace hltest
