// hl-partner-setup: sets up report target 4, the partner time-billing service, for the user
// of this machine - runs the first download of the customer:projects and service items that
// the upload needs, in its progress window, and only once it worked writes the service's
// settings row into the file database of the report folder (the password goes to the user's
// own store) and makes the report folder and report choice 4 the user's personal report
// target. A download that fails leaves every setting as it was. The password never shows in
// the output, whatever the service answers.
//
//   hl-partner-setup --folder <report folder> --location <QZLocation> --user <user id>
//
// The password is asked for on the terminal without echo (or read as one line from a
// pipe); it is never taken from the command line. The personal settings must exist already
// (the personal settings program HLPersonalSettings writes them).
//
// QuickBooks in place of the service (no password, no download):
//
//   hl-partner-setup --folder <report folder> --kind 1 --company <company file> --user <name>
//   hl-partner-setup --folder <report folder> --kind 2 --user <name>
//
// Kind 1 posts into the company file on this computer, kind 2 into the server company of the
// remote data sharing server; the user is the person's name in the company.
#include "common/runtime/errorhandling.h"
#include "common/runtime/filehandling.h"
#include "common/runtime/program.h"
#include "common/runtime/registryentry.h"
#include "common/settings/dbcode.h"
#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"
#include "platform/quickbooks/company.h"
#include "platform/quickbooks/settings.h"
#include "platform/vb/error.h"
#include "platform/win/dialogs.h"
#include "platform/win/process.h"
#include "reporting/partner/qdclient.h"
#include "reporting/partner/qdwindows.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

QString shown(const QString& text) { return hl::fncRedactAddress(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

void say(const QString& text) {
    std::printf("hl-partner-setup: %s\n", qPrintable(shown(text)));
    std::fflush(stdout);
}

void complain(const QString& text) { std::fprintf(stderr, "hl-partner-setup: %s\n", qPrintable(shown(text))); }

// Messages of the shared code go to the console; questions are answered No.
class ConsoleDialogs : public win::DialogProvider {
public:
    int messageBox(const win::MessageBoxRequest& r) override {
        complain(r.prompt);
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

// One line from the terminal without echo, or from the pipe that stands for standard input.
QString readPassword() {
    std::string line;
    if (isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "Password at the Quendrazone: ");
        std::fflush(stderr);
        termios saved{};
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        std::getline(std::cin, line);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    } else {
        std::getline(std::cin, line);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return QString::fromStdString(line);
}

// The report folder holds the reports database and the personal settings exist; else says
// which is missing.
bool settingsReady(const QString& folder) {
    const QString database = folder + QLatin1Char('/') + hl::kDatabaseFileName;
    if (!QFileInfo(database).isFile()) {
        complain(QStringLiteral("there is no reports database %1").arg(database));
        return false;
    }
    const QString choice = hl::fncReadRegistryValue(QStringLiteral("Settings"), QStringLiteral("ReportChoice"), QString());
    if (choice.isEmpty()) {
        complain(QStringLiteral("there are no personal settings yet; set them up first with the personal settings program (HLPersonalSettings)"));
        return false;
    }
    return true;
}

// The pieces of the partner-service schema that the reports database lacks, by name
// ("tblMeta1.lngProjId", "tblQDdata"). The settings reading adds them before the first
// download, and the database keeps them whatever the download does.
QStringList missingPartnerSchema(const std::shared_ptr<ado::Connection>& connection) {
    QStringList missing;
    const auto columnsOf = [&](const QString& table) -> std::optional<QStringList> {
        try {
            auto rs = connection->Execute(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table));
            QStringList names;
            for (int i = 0; rs && i < rs->Fields().Count(); ++i) names << rs->Fields(i).Name().toLower();
            return names;
        } catch (const vb::Error&) {
            return std::nullopt;
        }
    };
    const std::pair<const char*, QStringList> meta[] = {
        {"tblMeta1", {QStringLiteral("lngProjId"), QStringLiteral("txtEditSequence"), QStringLiteral("txtListId")}},
        {"tblMeta2", {QStringLiteral("lngItemId"), QStringLiteral("txtEditSequence"), QStringLiteral("txtListId")}}};
    for (const auto& [table, columns] : meta) {
        const std::optional<QStringList> have = columnsOf(QString::fromLatin1(table));
        for (const QString& c : columns)
            if (!have || !have->contains(c.toLower())) missing << QString::fromLatin1(table) + QLatin1Char('.') + c;
    }
    if (!columnsOf(QStringLiteral("tblQDData"))) missing << QStringLiteral("tblQDdata");
    return missing;
}

int usage() {
    std::fprintf(stderr, "usage: hl-partner-setup --folder <report folder> --location <QZLocation> --user <user id>\n"
                         "       the password is asked for (or read from standard input)\n"
                         "       hl-partner-setup --folder <report folder> --kind 1 --company <company file> --user <name>\n"
                         "       hl-partner-setup --folder <report folder> --kind 2 --user <name>\n");
    return 2;
}

// Kind 1 or 2: the settings row names QuickBooks and the person; report choice 4.
int setUpQuickBooks(const QString& folder, const QString& kind, const QString& companyFile, const QString& user) {
    try {
        if (!settingsReady(folder)) return 1;
        const QString database = folder + QLatin1Char('/') + hl::kDatabaseFileName;
        QString location;
        if (kind == QLatin1String("1")) {
            location = QFileInfo(companyFile).absoluteFilePath();
            try {
                qb::Company::file(location);
            } catch (const vb::Error& e) {
                complain(QStringLiteral("%1 cannot be used: %2").arg(location, e.description()));
                return 1;
            }
            if (QFileInfo(qb::openCompanyFile()).absoluteFilePath() != location)
                complain(QStringLiteral("note: the accounting program has another company file open (qb-company open %1 opens this one)").arg(location));
        } else if (qb::remoteServer().isEmpty()) {
            complain(QStringLiteral("note: no remote data sharing server is set up yet (qb-company server KEYWORDS)"));
        }

        hl::gDBFolder = folder;
        hl::cOHLQDUploadUtility client;
        if (!client.Connected()) {
            complain(QStringLiteral("Could not connect or read Horalind3 database."));
            return 1;
        }
        client.GetQZParameters();
        client.ServerName = kind;
        client.QZLocation = location;
        client.UserID = user;
        if (!client.SetQZParameters()) {
            complain(QStringLiteral("the settings could not be written into %1").arg(database));
            return 1;
        }
        hl::subSaveRegistryValue(QStringLiteral("Settings"), QStringLiteral("ReportChoice"), QStringLiteral("4"));
        hl::subSaveRegistryValue(QStringLiteral("Settings"), QStringLiteral("ReportValue"), folder + QLatin1Char('/'));
        say(kind == QLatin1String("1")
                ? QStringLiteral("settings written; reports go to the QuickBooks company file %1 as %2").arg(location, user)
                : QStringLiteral("settings written; reports go to QuickBooks through the remote data sharing server as %1").arg(user));
        return 0;
    } catch (const win::ProcessEnding&) {
        return 1;
    } catch (const vb::Error& e) {
        complain(e.description());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
    win::setDialogProvider(std::make_shared<ConsoleDialogs>());
    win::setEndProcessHandler([](int code) {
        complain(QStringLiteral("stopped"));
        std::fflush(nullptr);
        std::_Exit(code == 0 ? 1 : code);
    });

    QString folder, location, user, kind = QStringLiteral("0"), companyFile;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (i + 1 >= args.size()) return usage();
        if (a == QLatin1String("--folder")) folder = args[++i];
        else if (a == QLatin1String("--location")) location = args[++i];
        else if (a == QLatin1String("--user")) user = args[++i];
        else if (a == QLatin1String("--kind")) kind = args[++i];
        else if (a == QLatin1String("--company")) companyFile = args[++i];
        else return usage();
    }
    if (kind != QLatin1String("0") && kind != QLatin1String("1") && kind != QLatin1String("2")) {
        complain(QStringLiteral("there is no kind \"%1\": 0 is the Quendrazone, 1 a QuickBooks company file on this computer, "
                                "2 QuickBooks through its remote data sharing server").arg(kind));
        return 2;
    }
    if (folder.isEmpty() || user.trimmed().isEmpty()) return usage();
    if (kind == QLatin1String("0") && location.trimmed().isEmpty()) return usage();
    if (kind == QLatin1String("1") && companyFile.trimmed().isEmpty()) return usage();
    folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (kind != QLatin1String("0")) return setUpQuickBooks(folder, kind, companyFile, user.trimmed());

    try {
        // The address must make the service's pages before anything is written.
        hl::fncQZSite(location);
        const QUrl url(location);
        if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
            complain(QStringLiteral("warning: the address is not https - the password travels in it, readable by anyone on the way"));

        if (!settingsReady(folder)) return 1;
        const QString database = folder + QLatin1Char('/') + hl::kDatabaseFileName;

        const QString password = readPassword();
        if (password.isEmpty()) {
            complain(QStringLiteral("no password given; nothing was changed"));
            return 1;
        }
        hl::fncKeepSecret(password);

        hl::gDBFolder = folder;
        hl::cOHLQDUploadUtility client;
        if (!client.Connected()) {
            complain(QStringLiteral("Could not connect or read Horalind3 database."));
            return 1;
        }
        const QStringList missing = missingPartnerSchema(client.connection());
        client.GetQZParameters();
        client.QZLocation = location.trimmed();
        client.UserID = user.trimmed();
        client.PassWord = password;
        client.ServerName = QStringLiteral("0");

        // The download goes first: settings that cannot download are not written.
        const qint32 result = client.DownloadFromQZ();
        const QString text = client.GetErrorMessage(result);
        if (result != hl::qd::Done) {
            complain(text);
            QStringList added;
            const QStringList stillMissing = missingPartnerSchema(client.connection());
            for (const QString& piece : missing)
                if (!stillMissing.contains(piece)) added << piece;
            if (added.isEmpty()) complain(QStringLiteral("nothing was changed"));
            else
                complain(QStringLiteral("no setting was changed; the reports database got the empty partner-service columns and "
                                        "table it lacked, which stay for the next set-up: %1").arg(added.join(QStringLiteral(", "))));
            return 1;
        }
        say(text.trimmed());
        if (!client.SetQZParameters()) {
            complain(QStringLiteral("the settings could not be written into %1").arg(database));
            return 1;
        }
        hl::subSaveRegistryValue(QStringLiteral("Settings"), QStringLiteral("ReportChoice"), QStringLiteral("4"));
        hl::subSaveRegistryValue(QStringLiteral("Settings"), QStringLiteral("ReportValue"), folder + QLatin1Char('/'));
        say(QStringLiteral("settings written; reports go to the Quendrazone (settings in %1)").arg(database));
        return 0;
    } catch (const win::ProcessEnding&) {
        return 1;
    } catch (const vb::Error& e) {
        complain(e.description());
        return 1;
    }
}
