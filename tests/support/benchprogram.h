#pragma once
// What the benchmarks that start a whole program share: the message boxes answered No and
// logged, the program's folders in a temporary root, a generated calendar of .ics files, and
// the file database with the common settings the program reads at its start.
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/schema.h"
#include "platform/win/dialogs.h"
#include "platform/win/process.h"
#include "tests/support/commonrows.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QRandomGenerator>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace hltest {

// Every message box is logged under the program's name, counted and answered No.
class SilentDialogs : public win::DialogProvider {
public:
    explicit SilentDialogs(std::string program) : program_(std::move(program)) {}
    int shown = 0;
    int messageBox(const win::MessageBoxRequest& r) override {
        ++shown;
        std::fprintf(stderr, "%s: message: %s\n", program_.c_str(), qPrintable(r.prompt));
        return win::vbNo;
    }
    QString inputBox(const win::InputBoxRequest&) override { return {}; }

private:
    std::string program_;
};

// Each folder made under `base` and named in its environment variable.
inline void pointFoldersAt(const QString& base, std::initializer_list<std::pair<const char*, const char*>> dirs) {
    for (const auto& [name, sub] : dirs) {
        QDir().mkpath(base + QLatin1String(sub));
        qputenv(name, (base + QLatin1String(sub)).toUtf8());
    }
}

// `count` appointments as .ics files in `folder`, spread over 2010 to 2029 from the random
// generator seeded with `seed`, one in fifty a weekly series of ten; `categories` gives each
// its CATEGORIES line (or nothing).
inline void generateCalendar(const QString& folder, int count, quint32 seed,
                             const std::function<QByteArray(QRandomGenerator&)>& categories) {
    QDir().mkpath(folder);
    QRandomGenerator rng(seed);
    const QDate first(2010, 1, 1);
    const int days = int(first.daysTo(QDate(2029, 12, 31)));
    for (int i = 0; i < count; ++i) {
        const QDate day = first.addDays(rng.bounded(days));
        const QDateTime start(day, QTime(7 + rng.bounded(10), 15 * rng.bounded(4)));
        const int minutes = 15 * (1 + rng.bounded(16));
        QByteArray ev = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Horalind//Benchmark//EN\r\nBEGIN:VEVENT\r\nUID:bench-" +
                        QByteArray::number(i) + "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:" +
                        start.toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toLatin1() + "\r\nDTEND:" +
                        start.addSecs(minutes * 60).toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toLatin1() +
                        "\r\nSUMMARY:Work item " + QByteArray::number(i) + "\r\n";
        ev += categories(rng);
        if (i % 50 == 0) ev += "RRULE:FREQ=WEEKLY;COUNT=10\r\n";
        ev += "END:VEVENT\r\nEND:VCALENDAR\r\n";
        QFile f(folder + QStringLiteral("/bench-%1.ics").arg(i));
        if (f.open(QIODevice::WriteOnly)) f.write(ev);
    }
}

using MetaLists = QList<QPair<QString, QStringList>>;

// The common meta lists of the benchmarks: Customer (Acme, Beta, Gamma) and Task (Design, Build).
inline MetaLists benchMetaLists() {
    return {{QStringLiteral("Customer"), {"Acme", "Beta", "Gamma"}}, {QStringLiteral("Task"), {"Design", "Build"}}};
}

// A new file database in `folder` whose common settings report to that folder, with the
// captions of `lists` and their values enabled; the connection is closed again.
inline bool writeCommonDatabase(const QString& folder, const MetaLists& lists) {
    const QString path = folder + QStringLiteral("/Horalind3.mdb");
    hl::gGlobal = std::make_shared<hl::cGlobalSettings>();
    hl::gDBFolder = folder;
    if (!hl::subCreateHLDatabase(path)) return false;
    hl::subCheckUpgrade(path);
    if (!hl::gConnection) return false;
    execute(hl::gConnection, QStringLiteral("insert into tblSettings (intCostCarrier, intReportTo, strReportToValue) values (?, ?, ?)"),
            {QVariant(1), QVariant(2), QVariant(folder + QLatin1Char('/'))});
    for (int n = 1; n <= 3; ++n) {
        const QString caption = n <= lists.size() ? lists.at(n - 1).first : QString();
        execute(hl::gConnection, QStringLiteral("insert into tblMetaLists (strMetaListCaption) values (?)"), {QVariant(caption)});
        if (n <= lists.size())
            for (const QString& v : lists.at(n - 1).second)
                execute(hl::gConnection, QStringLiteral("insert into tblMeta%1 (strName, curRate, blnEnabled) values (?, ?, ?)").arg(n),
                        {QVariant(v), QVariant(0.0), QVariant(true)});
    }
    hl::subCloseConnection();
    hl::gGlobal.reset();
    hl::gDBFolder.clear();
    return true;
}

}  // namespace hltest
