#pragma once
// Damaged and crafted cube files made from a good one, for the tests of everything that opens
// cube files: views where tables belong (an endless one too), a column of the wrong type, a
// member key twice, a header without a cube name, text in a measure, a file cut short, an empty file and a text file.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <sqlite3.h>
#include <vector>

namespace olaptest {

struct DamagedCube {
    QString name;
    QString path;
    QString why;  // what the refusal says besides the file's name
};

// Writes one file of each kind into the folder, each named by its kind; empty when the good
// file cannot be read or a statement fails.
inline std::vector<DamagedCube> makeDamagedCubes(const QString& good, const QString& folder) {
    QFile goodFile(good);
    if (!goodFile.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = goodFile.readAll();
    // members_0_1 again, as the statement makes it from the old one (named old)
    auto remade = [](const char* columns, const char* after = "") {
        return QStringLiteral("ALTER TABLE members_0_1 RENAME TO old; CREATE TABLE members_0_1 (%1); "
                              "INSERT INTO members_0_1 SELECT * FROM old; DROP TABLE old; %2")
            .arg(QLatin1String(columns), QLatin1String(after));
    };
    struct Kind {
        const char* name;
        QString sql;          // run on a copy of the good file
        qsizetype keep = -1;  // or: the file's first bytes
        const char* why;
    };
    const Kind kinds[] = {
        {"a view", QStringLiteral("ALTER TABLE members_0_1 RENAME TO old; CREATE VIEW members_0_1 AS SELECT * FROM old"), -1, "no plain table"},
        {"an endless view",
         QStringLiteral("DROP TABLE cube_facts; CREATE VIEW cube_facts AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
                        "SELECT 1 AS d0, 1 AS d1, 1 AS d2, 1 AS d3, 1 AS d4, 1 AS d5, n AS m0, n AS m1, n AS m2 FROM r"),
         -1, "no plain table"},
        {"wrong column types", remade("member_id INTEGER, member_key TEXT, caption TEXT, parent_id TEXT, sort_order INTEGER"), -1, "type TEXT"},
        {"duplicate keys",
         remade("member_id INTEGER PRIMARY KEY, member_key TEXT, caption TEXT, parent_id INTEGER, sort_order INTEGER",
                "UPDATE members_0_1 SET member_key = (SELECT member_key FROM members_0_1 WHERE member_id = 1) WHERE member_id = 2"),
         -1, "twice"},
        {"an empty cube name", QStringLiteral("UPDATE cube_header SET cube_name = ''"), -1, "names no cube"},
        {"a blank cube name", QStringLiteral("UPDATE cube_header SET cube_name = '  '"), -1, "names no cube"},
        {"text in a measure", QStringLiteral("UPDATE cube_facts SET m1 = 'lots' WHERE rowid = 2"), -1, "text where a number belongs"},
        {"a truncated file", QString(), bytes.size() / 2, "cut short"},
        {"an empty file", QString(), 0, "no table cube_header"},
        {"a text file", QStringLiteral("-"), -1, "not a database"},
    };
    std::vector<DamagedCube> out;
    for (const Kind& k : kinds) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(k.name) + QStringLiteral(" O'Neil.cub");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return {};
        if (k.sql == QLatin1String("-")) f.write("Hours of O'Neil & Co, not a cube.\n");
        else f.write(k.keep >= 0 ? bytes.left(k.keep) : bytes);
        f.close();
        if (k.keep < 0 && k.sql != QLatin1String("-")) {
            sqlite3* s = nullptr;
            const bool ok = sqlite3_open(QFile::encodeName(path).constData(), &s) == SQLITE_OK &&
                            sqlite3_exec(s, k.sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
            sqlite3_close(s);
            if (!ok) return {};
        }
        out.push_back({QLatin1String(k.name), path, QLatin1String(k.why)});
    }
    return out;
}

}  // namespace olaptest
