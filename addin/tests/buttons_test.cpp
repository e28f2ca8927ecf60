// The command lines of the bar's buttons for each report choice, with and without the
// programs beside the add-in, and the database folder a program is taken from only when no
// one else can change it.
#include "addin/tests/addinfixture.h"

#include "platform/outlook/commandbars.h"
#include "platform/outlook/explorers.h"

#include <QDir>
#include <QFile>

using namespace atest;

namespace {

class Buttons : public AddinTest {
protected:
    // The command line of the last program started, or an empty string when nothing ran, so a case
    // with no start compares as empty.
    QString run() { return box.shell().runs.empty() ? QString() : box.shell().runs.back().commandLine; }
    // The shell's runs and the shown dialogs are cleared first, so run() and prompts() see only
    // what this click caused and nothing left from start-up.
    void click(int faceId) {
        box.shell().runs.clear();
        box.dialogs().shown.clear();
        clickButton(explorer, faceId);
    }
    // Writes a small shell script into the database folder with owner read, write and execute and
    // group and others read and execute. extra adds bits on top, for example WriteGroup to give
    // the copy a writer other than its owner.
    QString dbProgram(const QString& name, QFile::Permissions extra = {}) {
        const QString path = dbFolder() + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                         QFile::ReadOther | QFile::ExeOther | extra);
        return path;
    }
};

// The face ids by which clickButton finds the Report, Settings and Statistics buttons on the bar.
const int kReport = 790, kSettings = 1556, kStatistics = 1957;

}  // namespace

TEST_F(Buttons, ReportStartsTheReportingProgramOfTheRightFolder) {
    // Where the started program must come from. None means nothing is started and an error prompt
    // is shown instead.
    enum Where { None, Own, Database };
    struct Case {
        const char* what;
        int reportChoice;
        bool own;          // HLReporting beside the add-in
        bool inDatabase;   // HLReporting in the database folder
        QFile::Permissions fileExtra;
        QFile::Permissions folderExtra;
        Where expected;
    };
    // Only choice 2 with a copy in the database folder starts that copy, and only when neither the
    // file nor the folder can be written by group or others. Every other case starts the copy
    // beside the add-in.
    const Case cases[] = {
        {"web server", 1, true, true, {}, {}, Own},
        {"file database, copy there", 2, true, true, {}, {}, Database},
        {"file database, copy there only", 2, false, true, {}, {}, Database},
        {"file database, no copy there", 2, true, false, {}, {}, Own},
        {"file database, others may write the file", 2, true, true, QFile::WriteGroup, {}, Own},
        {"file database, others may write the folder", 2, true, true, {}, QFile::WriteOther, Own},
        {"server database", 3, true, true, {}, {}, Own},
        {"partner service", 4, true, true, {}, {}, Own},
        {"no program anywhere", 1, false, false, {}, {}, None},
    };
    // The folder's usual permissions give no write access to group or others. A case widens them
    // through folderExtra, and they are put back after each click.
    const QFile::Permissions folderBase = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings s;
        s.reportChoice = c.reportChoice;
        s.reportValue = c.reportChoice == 3 ? "Data Source=db;Initial Catalog=hl" : c.reportChoice == 1 ? "http://reports/" : "";
        writeSettings(s);
        // Both copies are removed so that a file from an earlier case cannot decide the outcome of
        // this one.
        QFile::remove(pluginFolder() + "/HLReporting");
        QFile::remove(dbFolder() + "/HLReporting");
        QString own;
        if (c.own) own = addProgram("HLReporting");
        if (c.inDatabase) dbProgram("HLReporting", c.fileExtra);
        QFile::setPermissions(dbFolder(), folderBase | c.folderExtra);
        start();
        click(kReport);
        // The folder is made owner-writable again before the next case removes and writes files in
        // it.
        QFile::setPermissions(dbFolder(), folderBase);
        switch (c.expected) {
        // The expected command line is the quoted path followed by a single space, with no
        // arguments.
        case Own: EXPECT_EQ(run(), "\"" + pluginFolder() + "/HLReporting\" "); break;
        case Database: EXPECT_EQ(run(), "\"" + dbFolder() + "/HLReporting\" "); break;
        case None:
            EXPECT_TRUE(box.shell().runs.empty());
            // With no copy anywhere, the message names the path beside the add-in, the place it
            // falls back to.
            EXPECT_EQ(prompts(), QStringList{"Error trying to run the file at " + pluginFolder() + "/HLReporting\r\n"});
            break;
        }
        if (c.expected != None) {
            EXPECT_TRUE(prompts().isEmpty()) << prompts().join('\n').toStdString();
        }
        stop();
    }
}

TEST_F(Buttons, StatisticsStartsTheViewerOnTheCubeFolder) {
    struct Case {
        int reportChoice;
        bool localCube;
        bool present;
        QString arguments;  // empty: no button
    };
    const QString cubes = box.documentsFolder() + "/OLAP Cubes";
    // Choice 2 passes the database folder with a trailing slash, and choice 3 with a local cube
    // passes the cube folder. The other choices show no Statistics button. A missing viewer still
    // leaves the button, but clicking it gives an error prompt.
    const Case cases[] = {
        {2, false, true, dbFolder() + "/"},
        {3, true, true, cubes},
        {3, false, true, {}},
        {1, false, true, {}},
        {4, false, true, {}},
        {2, false, false, dbFolder() + "/"},
    };
    for (const Case& c : cases) {
        // The trace is the choice times ten plus the cube flag, so 31 means choice 3 with a local
        // cube.
        SCOPED_TRACE(c.reportChoice * 10 + c.localCube);
        Settings s;
        s.reportChoice = c.reportChoice;
        s.createLocalCube = c.localCube;
        s.reportValue = c.reportChoice == 3 ? "Data Source=db;Initial Catalog=hl" : c.reportChoice == 2 ? "" : "http://reports/";
        writeSettings(s);
        QFile::remove(pluginFolder() + "/HLCubeViewer");
        if (c.present) addProgram("HLCubeViewer");
        start();
        if (c.arguments.isEmpty()) {
            // Four controls means the bar was built without the Statistics button.
            EXPECT_EQ(commandBar(explorer)->Controls().Count(), 4) << "no Statistics button";
        } else {
            click(kStatistics);
            if (c.present) {
                EXPECT_EQ(run(), "\"" + pluginFolder() + "/HLCubeViewer\" " + c.arguments);
            } else {
                EXPECT_TRUE(box.shell().runs.empty());
                EXPECT_EQ(prompts(), QStringList{"Error trying to run the file at " + pluginFolder() + "/HLCubeViewer\r\n"});
            }
            if (c.localCube) {
                EXPECT_TRUE(QDir(cubes).exists()) << "the cube folder is made";
            }
        }
        stop();
    }
}

TEST_F(Buttons, SettingsStartsTheFirstSettingsProgramBesideTheAddinOrNothing) {
    struct Case {
        QStringList present;
        QString started;  // empty: nothing, and no message
    };
    // The first program found wins, in this order: HLPersonalSettingsSingle, then
    // HLPersonalSettings, then OHLQDSettings.
    const Case cases[] = {
        {{"HLPersonalSettings", "HLPersonalSettingsSingle", "OHLQDSettings"}, "HLPersonalSettingsSingle"},
        {{"HLPersonalSettings", "OHLQDSettings"}, "HLPersonalSettings"},
        {{"OHLQDSettings"}, "OHLQDSettings"},
        {{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.started.toStdString());
        writeSettings();
        // All three candidates are removed so that only this case's programs are beside the
        // add-in.
        for (const char* name : {"HLPersonalSettings", "HLPersonalSettingsSingle", "OHLQDSettings"})
            QFile::remove(pluginFolder() + "/" + name);
        for (const QString& name : c.present) addProgram(name);
        start();
        click(kSettings);
        if (c.started.isEmpty()) {
            EXPECT_TRUE(box.shell().runs.empty());
        }
        else EXPECT_EQ(run(), "\"" + pluginFolder() + "/" + c.started + "\" False");
        // Unlike Report and Statistics, a missing settings program gives no message at all.
        EXPECT_TRUE(prompts().isEmpty()) << prompts().join('\n').toStdString();
        stop();
    }
}
