#pragma once
// Reports databases for the settings programs' tests, made and brought to the current layout
// the way a program finds them, the connection closed again.
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/schema.h"
#include "platform/ado/tests/dbtest.h"

#include <memory>

namespace hltest {

// A new file database at `path`; false when it cannot be made.
inline bool makeUpgradedFileDatabase(const QString& path) {
    hl::gGlobal = std::make_shared<hl::cGlobalSettings>();
    if (!hl::subCreateHLDatabase(path)) return false;
    hl::subCheckUpgrade(path);
    hl::subCloseConnection();
    hl::gGlobal.reset();
    return true;
}

// A fresh database on the test server with the reports tables; its problem() says why there
// is none.
inline std::unique_ptr<adotest::TestDatabase> makeUpgradedServerDatabase() {
    auto server = std::make_unique<adotest::TestDatabase>(adotest::Db::Server);
    if (!server->problem().isEmpty()) return server;
    auto conn = server->open();
    adotest::createReportsSchema(conn);
    conn->Close();
    hl::gGlobal = std::make_shared<hl::cGlobalSettings>();
    hl::gGlobal->ReportTo = 3;
    hl::gGlobal->ReportToValue = server->connectionString();
    hl::subSetupConnection();
    hl::subCheckSQLUpgrade();
    hl::subCloseConnection();
    hl::gGlobal.reset();
    return server;
}

}  // namespace hltest
