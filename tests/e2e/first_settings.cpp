// hl_e2e_first_settings: puts first settings in place for the end-to-end tests, so the reporting
// program can start - the user's personal settings (report choice 2: the file database in
// the folder "My Horalinds" of the documents folder, two meta lists) and, in that folder,
// the file database Horalind3.mdb with the same common meta lists. Settings that exist are
// left as they are. It uses the same registry store, documents folder and database code
// as the programs, so the HORALIND_* variables of the environment apply.
//
//   hl_e2e_first_settings     writes what is missing and says what it did
//   hl_e2e_first_settings --server CONNECTION SCRIPT NAME
//                             the reports database is a server database instead: made by the
//                             creation script SCRIPT as database NAME on the server that
//                             CONNECTION (an OLE DB string without database) names, and named
//                             in HoralindConnection.txt in the folder
#include "common/runtime/languages.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "common/runtime/registryentry.h"
#include "common/settings/dbcode.h"
#include "common/settings/globals.h"
#include "common/settings/globalsettings.h"
#include "common/settings/personalsettings.h"
#include "common/settings/schema.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/win/dialogs.h"
#include "platform/win/folders.h"
#include "platform/win/process.h"
#include "tests/support/commonrows.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

struct List {
    QString caption;
    QStringList values;
};

// Messages of the shared code go to the console; questions are answered No.
class ConsoleDialogs : public win::DialogProvider {
public:
    int messageBox(const win::MessageBoxRequest& r) override {
        std::fprintf(stderr, "hl_e2e_first_settings: %s\n", qPrintable(QString(r.prompt).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))));
        switch (r.style & 0x7) {
        case win::vbYesNo:
        case win::vbYesNoCancel: return win::vbNo;
        case win::vbOKCancel:
        case win::vbRetryCancel: return win::vbCancel;
        default: return win::vbOK;
        }
    }
    QString inputBox(const win::InputBoxRequest&) override { return {}; }
};

struct Failed {
    QString why;
};

// The common settings rows of the lists, written through the open database connection,
// which is closed then; reportTo and reportToValue say where the reports go.
void insertSettings(int reportTo, const QString& reportToValue, const QList<List>& lists) {
    const auto conn = hl::gConnection;
    hltest::CommonRows rows{1, reportTo, reportToValue, {}};
    for (const List& l : lists) {
        hltest::CommonRowList list{l.caption};
        for (const QString& v : l.values) list.values << hltest::CommonRowValue{v};
        rows.lists << list;
    }
    conn->atomically([&] { hltest::insertCommonRows(conn, rows); });
    hl::subCloseConnection();
}

void createDatabase(const QString& folder, const QList<List>& lists) {
    const QString path = folder + QLatin1Char('/') + hl::kDatabaseFileName;
    hl::gGlobal = std::make_shared<hl::cGlobalSettings>();
    hl::gDBFolder = folder;
    if (!hl::subCreateHLDatabase(path)) throw Failed{QStringLiteral("the database %1 could not be created").arg(path)};
    hl::subCheckUpgrade(path);
    if (!hl::gConnection) throw Failed{QStringLiteral("the database %1 could not be opened").arg(path)};
    insertSettings(2, folder + QLatin1Char('/'), lists);
}

// The server database made as the common settings program makes it: the creation script's
// batches, the database's name put in place of the script's, then its upgrade check.
void createServerDatabase(const QString& folder, const QList<List>& lists, const QString& server, const QString& scriptPath,
                          const QString& name) {
    QFile file(scriptPath);
    if (!file.open(QIODevice::ReadOnly)) throw Failed{QStringLiteral("the script %1 cannot be read").arg(scriptPath)};
    const QString script = QString::fromUtf8(file.readAll()).replace(hl::kScriptDatabaseName, name);
    {
        auto c = ado::Connection::create();
        c->Open(server);
        for (const QString& batch : hl::fncSplitSqlBatches(script)) c->Execute(batch);
        c->Close();
    }
    const QString connection = server + QStringLiteral(";Initial Catalog=") + name;
    QFile out(folder + QLatin1Char('/') + hl::kConnectionFileName);
    if (!out.open(QIODevice::WriteOnly) || out.write(connection.toUtf8()) != connection.toUtf8().size() || !out.flush())
        throw Failed{QStringLiteral("the connection file cannot be written in %1").arg(folder)};
    out.close();
    hl::gGlobal = std::make_shared<hl::cGlobalSettings>();
    hl::gGlobal->ReportTo = 3;
    hl::gGlobal->ReportToValue = connection;
    hl::subSetupConnection();
    hl::subCheckSQLUpgrade();
    if (!hl::gConnection) throw Failed{QStringLiteral("the server database %1 could not be opened").arg(name)};
    insertSettings(3, connection, lists);
}

void writePersonalSettings(const QString& folder, const QList<List>& lists) {
    hl::cPersonalSettings s;
    s.ReportChoice = 2;
    s.ReportValue = folder + QLatin1Char('/');
    s.FilterEvents = false;
    s.FilterPrivate = false;
    s.FilterRecurring = false;
    s.MetaDataLists.clear();
    for (const List& l : lists) {
        hl::cMetaDictionary d;
        d.Caption = l.caption;
        for (const QString& v : l.values) d.AddMeta(v, QString(), 0.0, 0, QString(), false);
        s.MetaDataLists << d;
    }
    s.SaveSettings();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool server = argc == 5 && QLatin1String(argv[1]) == QLatin1String("--server");
    if (argc > 1 && !server) {
        std::fprintf(stderr, "usage: hl_e2e_first_settings [--server CONNECTION SCRIPT NAME]\n");
        return 2;
    }
    hl::setProgram(hl::profileFor(hl::Deliverable::PersonalSettings));
    win::setDialogProvider(std::make_shared<ConsoleDialogs>());
    win::setEndProcessHandler([](int code) {
        std::fprintf(stderr, "hl_e2e_first_settings: stopped\n");
        std::fflush(nullptr);
        std::_Exit(code == 0 ? 1 : code);
    });
    hl::LoadLanguages(hl::fncGetlocalLanguage());

    const QList<List> lists = {
        {hl::LNGCUSTOMER, {QStringLiteral("Internal")}},
        {hl::LNGTASK, {QStringLiteral("Administration"), QStringLiteral("Development"), QStringLiteral("Meeting")}},
    };
    try {
        QString folder;
        const QString choice = hl::fncReadRegistryValue(QStringLiteral("Settings"), QStringLiteral("ReportChoice"), QStringLiteral("NULL"));
        if (choice == QLatin1String("NULL")) {
            folder = QDir::cleanPath(win::specialFolderPath(win::CSIDL_PERSONAL).value_or(QDir::homePath()) + QStringLiteral("/My Horalinds"));
            if (!QDir().mkpath(folder)) throw Failed{QStringLiteral("the folder %1 cannot be made").arg(folder)};
            writePersonalSettings(folder, lists);
            std::printf("hl_e2e_first_settings: personal settings written (reports go to %s)\n", qPrintable(folder));
        } else {
            if (choice.trimmed() != QLatin1String("2")) {
                std::printf("hl_e2e_first_settings: personal settings present (report choice %s); nothing to do\n", qPrintable(choice));
                return 0;
            }
            folder = QDir::cleanPath(hl::fncReadRegistryValue(QStringLiteral("Settings"), QStringLiteral("ReportValue"), QString()));
            std::printf("hl_e2e_first_settings: personal settings present (reports go to %s)\n", qPrintable(folder));
        }
        const QString database = folder + QLatin1Char('/') + hl::kDatabaseFileName;
        if (server) {
            createServerDatabase(folder, lists, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                 QString::fromLocal8Bit(argv[4]));
            std::printf("hl_e2e_first_settings: server database %s created\n", argv[4]);
        } else if (QFileInfo::exists(database)) {
            std::printf("hl_e2e_first_settings: reports database present: %s\n", qPrintable(database));
        } else {
            if (!QDir().mkpath(folder)) throw Failed{QStringLiteral("the folder %1 cannot be made").arg(folder)};
            createDatabase(folder, lists);
            std::printf("hl_e2e_first_settings: reports database created: %s\n", qPrintable(database));
        }
    } catch (const Failed& f) {
        std::fprintf(stderr, "hl_e2e_first_settings: %s\n", qPrintable(f.why));
        return 1;
    } catch (const vb::Error& e) {
        std::fprintf(stderr, "hl_e2e_first_settings: %s\n", qPrintable(e.description()));
        return 1;
    }
    return 0;
}
