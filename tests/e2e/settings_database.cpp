// Makes the file database Horalind3.mdb in a folder with two common lists, Customer (Acme,
// Beta) and Task (Design, Build), costs counted per person - the database the settings
// programs' end-to-end scripts start on.
//
//   hl_e2e_settings_database FOLDER
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/schema.h"
#include "platform/ado/connection.h"
#include "tests/support/commonrows.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: hl_e2e_settings_database FOLDER\n");
        return 2;
    }
    const QString folder = QDir::cleanPath(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/Horalind3.mdb");
    hl::gGlobal = std::make_shared<hl::cGlobalSettings>();
    hl::gDBFolder = folder;
    if (!hl::subCreateHLDatabase(path)) return 1;
    hl::subCheckUpgrade(path);
    hl::subCloseConnection();
    auto conn = ado::Connection::create();
    conn->Open(hl::fncAccessConnectionString(path));
    hltest::CommonRows rows{1, 2, folder + QLatin1Char('/'), {}};
    for (const auto& [caption, values] : {qMakePair(QStringLiteral("Customer"), QStringList{QStringLiteral("Acme"), QStringLiteral("Beta")}),
                                          qMakePair(QStringLiteral("Task"), QStringList{QStringLiteral("Design"), QStringLiteral("Build")})}) {
        hltest::CommonRowList list{caption};
        for (const QString& v : values) list.values << hltest::CommonRowValue{v};
        rows.lists << list;
    }
    conn->atomically([&] { hltest::insertCommonRows(conn, rows); });
    conn->Close();
    hl::gGlobal.reset();
    return 0;
}
