#pragma once
// The reports database of a process test of the reporting program, on the file database or
// on the test server, made with the program's own schema.
#include "common/settings/dbcode.h"
#include "common/settings/schema.h"
#include "platform/ado/tests/dbtest.h"

#include <QFile>
#include <optional>

namespace e2e {

struct ReportsDatabase {
    QString value;       // the report value the program is given (--db)
    QString connection;  // its connection string
};

// Makes the database in the test database's place, in the current layout; none when it
// cannot be made.
inline std::optional<ReportsDatabase> makeReportsDatabase(adotest::TestDatabase& db, adotest::Db kind) {
    ReportsDatabase made;
    if (kind == adotest::Db::File) {
        made.value = db.folder() + QStringLiteral("/Horalind3.mdb");
        QFile::remove(made.value);
        if (!hl::subCreateHLDatabase(made.value)) return std::nullopt;
        // brought up to the current layout, as the common settings program makes it
        hl::subCheckUpgrade(made.value);
        hl::subCloseConnection();
        made.connection = hl::fncAccessConnectionString(made.value);
    } else {
        adotest::createReportsSchema(db.open());
        made.value = made.connection = db.connectionString();
    }
    return made;
}

}  // namespace e2e
