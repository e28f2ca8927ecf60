// Makes the file database Horalind3.mdb in a folder with two common lists, Customer (Acme,
// Beta) and Task (Design, Build), costs counted per person - the database the settings
// programs' end-to-end scripts start on.
//
//   hl_e2e_settings_database FOLDER
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/schema.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

namespace {
void execute(const ado::ConnectionPtr& c, const QString& sql, const QVariantList& values) {
    auto cmd = ado::Command::create();
    cmd->setActiveConnection(c);
    cmd->setCommandText(sql);
    cmd->Execute(nullptr, values);
}
}  // namespace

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
    const QList<QPair<QString, QStringList>> lists = {{QStringLiteral("Customer"), {QStringLiteral("Acme"), QStringLiteral("Beta")}},
                                                      {QStringLiteral("Task"), {QStringLiteral("Design"), QStringLiteral("Build")}}};
    conn->atomically([&] {
        execute(conn, QStringLiteral("insert into tblSettings (intCostCarrier, intReportTo, strReportToValue) values (?, ?, ?)"),
                {QVariant(1), QVariant(2), QVariant(folder + QLatin1Char('/'))});
        for (int n = 1; n <= 3; ++n) {
            const auto list = n <= lists.size() ? lists.at(n - 1) : QPair<QString, QStringList>();
            execute(conn,
                    QStringLiteral("insert into tblMetaLists (strMetaListCaption, strMetaListCategoryCaption, "
                                   "strMetaListSuperCategoryCaption) values (?, ?, ?)"),
                    {QVariant(list.first), QVariant(QString()), QVariant(QString())});
            for (const QString& v : list.second)
                execute(conn,
                        QStringLiteral("insert into tblMeta%1 (strName, strCategory, strSuperCategory, curRate, blnEnabled) "
                                       "values (?, ?, ?, ?, ?)")
                            .arg(n),
                        {QVariant(v), QVariant(QString()), QVariant(QString()), QVariant(0.0), QVariant(true)});
        }
    });
    conn->Close();
    hl::gGlobal.reset();
    return 0;
}
