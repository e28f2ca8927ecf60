#include "runtime_fixture.h"

#include "common/runtime/api.h"
#include "common/runtime/filehandling.h"
#include "platform/win/folders.h"
#include "platform/win/error.h"
#include "platform/win/filewrite.h"
#include "platform/win/locale.h"
#include "tests/support/filetree.h"
#include "tests/support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace hl;

namespace {
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

class Files : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        LNGERROREXECUTE = QStringLiteral("Error trying to run the file at");
    }
    QString makeProgram(const QString& folder, const QString& name) {
        return box.writeFile(folder + QLatin1Char('/') + name, "#!/bin/sh\n");
    }
};

TEST_F(Files, ProgramStartLooksInTheFolderThenInTheProgramFolder) {
    const QString dbFolder = box.root() + QStringLiteral("/db");
    makeProgram(dbFolder, QStringLiteral("HLCube"));
    makeProgram(box.programFolder(), QStringLiteral("HLReporting"));
    struct Case {
        const char* program;
        QString args;
        QString folder;
        QString expectedRun;  // empty: a failure box instead
    };
    const Case cases[] = {
        {"HLCube", QString(), dbFolder, QLatin1Char('"') + dbFolder + QStringLiteral("/HLCube\" ")},
        {"HLCube", QString(), dbFolder + QStringLiteral("/"), QLatin1Char('"') + dbFolder + QStringLiteral("/HLCube\" ")},
        {"HLCube", QString(), dbFolder + QStringLiteral("\\"), QLatin1Char('"') + dbFolder + QStringLiteral("/HLCube\" ")},
        {"HLReporting", QString(), dbFolder, QLatin1Char('"') + box.programFolder() + QStringLiteral("/HLReporting\" ")},
        {"HLReporting", QString(), QString(), QLatin1Char('"') + box.programFolder() + QStringLiteral("/HLReporting\" ")},
        {"HLCube", QStringLiteral("Anna Berg"), dbFolder, QLatin1Char('"') + dbFolder + QStringLiteral("/HLCube\" Anna Berg")},
        {"http://server/HLReport.asp", QString(), dbFolder, QStringLiteral("http://server/HLReport.asp")},
        {"mailto:support@example.org", QString(), QString(), QStringLiteral("mailto:support@example.org")},
        {"HLCubeViewer", QString(), dbFolder, QString()},
    };
    for (const Case& c : cases) {
        box.shell().runs.clear();
        box.dialogs().shown.clear();
        subExecute(QString::fromLatin1(c.program), c.args, c.folder);
        if (c.expectedRun.isEmpty()) {
            EXPECT_TRUE(box.shell().runs.empty());
            ASSERT_EQ(box.dialogs().shown.size(), 1u);
            EXPECT_EQ(box.dialogs().lastPrompt(), QStringLiteral("Error trying to run the file at ") + box.programFolder() +
                                                      QStringLiteral("/HLCubeViewer\r\n"));
            EXPECT_EQ(box.dialogs().shown[0].style, win::vbOKOnly | win::vbCritical);
        } else {
            ASSERT_EQ(box.shell().runs.size(), 1u) << c.program;
            EXPECT_EQ(box.shell().runs[0].commandLine, c.expectedRun);
            EXPECT_FALSE(box.shell().runs[0].wait);
            EXPECT_TRUE(box.dialogs().shown.empty());
        }
    }
}

TEST_F(Files, FailedStartIsShownAndTheProgramGoesOn) {
    makeProgram(box.programFolder(), QStringLiteral("HLCube"));
    box.shell().failRuns = true;
    EXPECT_NO_THROW(subExecute(QStringLiteral("HLCube"), QString(), QString()));
    EXPECT_TRUE(box.dialogs().lastPrompt().startsWith(QStringLiteral("Error trying to run the file at \"") + box.programFolder()));
    EXPECT_TRUE(box.dialogs().lastPrompt().contains(QStringLiteral("\r\nThe system cannot find")));
}

TEST_F(Files, SaveTextFileKeepsTextAndNamesWhatItWrote) {
    // No name: a new file in a new folder of its own in the temporary folder.
    QString name;
    const QString text = QStringLiteral("<td class=\"x\">Grüße €</td>");
    const QString path = fncSaveTextFile(name, text, false);
    EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).absolutePath(), QFileInfo(box.tempFolder()).absoluteFilePath());
    EXPECT_TRUE(path.endsWith(QStringLiteral(".ndf")));
    EXPECT_EQ(name, path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), text) << "quotes and characters survive";

    // A name in the temporary folder: a new file of that name in a new folder; a file that stood
    // at that name in the temporary folder itself is not touched, and the second write of the
    // name is again a new file, the first one's folder gone.
    box.writeFile(box.tempFolder() + QStringLiteral("/report.htm"), "old");
    QString page = QStringLiteral("report.htm");
    const QString first = fncSaveTextFile(page, QStringLiteral("new"), true);
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("report.htm"));
    EXPECT_EQ(QFileInfo(QFileInfo(first).absolutePath()).absolutePath(), box.tempFolder());
    EXPECT_EQ(contents(first), "new");
    EXPECT_EQ(contents(box.tempFolder() + QStringLiteral("/report.htm")), "old");
    page = QStringLiteral("report.htm");
    const QString second = fncSaveTextFile(page, QStringLiteral("newer"), true);
    EXPECT_NE(QFileInfo(second).absolutePath(), QFileInfo(first).absolutePath());
    EXPECT_EQ(contents(second), "newer");
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(first).absolutePath()));

    // A full path outside the temporary folder is taken as it is.
    QString full = box.root() + QStringLiteral("/out/list.txt");
    QDir().mkpath(box.root() + QStringLiteral("/out"));
    EXPECT_EQ(fncSaveTextFile(full, QStringLiteral("x"), false), box.root() + QStringLiteral("/out/list.txt"));
}

TEST_F(Files, SaveTextFileFailures) {
    // A name that cannot be replaced (here: a folder stands there, which even an administrator
    // cannot remove as a file) outside the temporary folder is a reported failure.
    QDir().mkpath(box.tempFolder() + QStringLiteral("/page.html"));
    // Outside the temporary folder the same case is a reported failure.
    setProgram(profileFor(Deliverable::Addin));
    box.dialogs().answers = {win::vbNo};
    QString held = box.tempFolder() + QStringLiteral("/page.html");
    EXPECT_EQ(fncSaveTextFile(held, QStringLiteral("x"), false), QString());
    ASSERT_EQ(box.dialogs().shown.size(), 1u);

    // A folder that does not exist: reported (silently now, after the first report), and
    // nothing is returned; the name is left as it was.
    QString missing = box.root() + QStringLiteral("/no/such/folder/file.txt");
    EXPECT_EQ(fncSaveTextFile(missing, QStringLiteral("x"), false), QString());
    EXPECT_EQ(missing, box.root() + QStringLiteral("/no/such/folder/file.txt"));
    EXPECT_TRUE(box.dialogs().shown[0].prompt.contains(QStringLiteral("fncSaveTextFile")));
}

TEST_F(Files, TrailingSlashes) {
    struct Case { const char* in; const char* out; };
    for (const Case& c : {Case{"/a/b/", "/a/b"}, Case{"C:\\x\\\\", "C:\\x\\"}, Case{"/a", "/a"}, Case{"", ""}, Case{"\\", ""}})
        EXPECT_EQ(fncRemoveTrailingSlash(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST_F(Files, DictionariesIgnoreLetterCase) {
    auto d = fncCreateDic<int>();
    d.Add(QStringLiteral("Customer"), 1);
    EXPECT_TRUE(d.Exists(QStringLiteral("CUSTOMER")));
    EXPECT_THROW(d.Add(QStringLiteral("customer"), 2), vb::Error);
    d.Set(QStringLiteral("customer"), 3);
    EXPECT_EQ(d.Item(QStringLiteral("Customer")), 3);
    EXPECT_EQ(d.KeyAt(0), QStringLiteral("Customer"));
    d.Add(QStringLiteral("Task"), 4);
    d.Remove(QStringLiteral("CUSTOMER"));
    EXPECT_EQ(d.Count(), 1);
    EXPECT_EQ(d.Item(QStringLiteral("task")), 4);
    EXPECT_THROW(d.Item(QStringLiteral("none")), vb::Error);
}

TEST_F(Files, BrowserProgramFromItsCommand) {
    struct Case { const char* command; const char* program; };
    const Case cases[] = {
        {"\"C:\\Program Files\\Browser\\browser.exe\" -nohome \"%1\"", "C:\\Program Files\\Browser\\browser.exe"},
        {"C:\\PROGRA~1\\Browser\\browser.exe -url %1", "C:\\PROGRA~1\\Browser\\browser.exe"},
        {"/usr/bin/firefox %u", "/usr/bin/firefox"},
        {"xdg-open", "xdg-open"},
    };
    for (const Case& c : cases) EXPECT_EQ(fncProgramFromCommand(QString::fromLatin1(c.command)), QString::fromLatin1(c.program));
}

TEST_F(Files, LocalCubeFolderAndListSeparator) {
    const QString expected = box.documentsFolder() + QStringLiteral("/OLAP Cubes");
    EXPECT_EQ(fncGetLocalCubePath(false), expected);
    EXPECT_FALSE(QFileInfo::exists(expected));
    EXPECT_EQ(fncGetLocalCubePath(true), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());

    // A documents folder that does not exist yet is made along with the cube folder.
    const QString fresh = box.root() + QStringLiteral("/new home/Documents");
    win::setSpecialFolder(win::CSIDL_PERSONAL, fresh);
    EXPECT_EQ(fncGetLocalCubePath(false), fresh + QStringLiteral("/OLAP Cubes"));
    EXPECT_FALSE(QFileInfo::exists(fresh)) << "without create nothing is made";
    EXPECT_EQ(fncGetLocalCubePath(true), fresh + QStringLiteral("/OLAP Cubes"));
    EXPECT_TRUE(QFileInfo(fresh + QStringLiteral("/OLAP Cubes")).isDir());
    EXPECT_TRUE(box.dialogs().shown.empty()) << box.dialogs().lastPrompt().toStdString();

    win::setUserLocaleName(QStringLiteral("de_DE.UTF-8"));
    EXPECT_EQ(fncGetListSeparator(), QStringLiteral(";"));
    win::setUserLocaleName(QStringLiteral("en_US.UTF-8"));
    EXPECT_EQ(fncGetListSeparator(), QStringLiteral(","));
}

// Another user's links planted in a shared temporary folder (one every user may write, with the
// sticky bit, as /tmp) at every name the programs would write there: to a file of the user's, to
// a folder of the user's, to a file the user does not have yet, and a folder of the other user's
// at the name of the user's own folder. No file of the user's changes and nothing planted is
// followed: each writer writes into a folder of the user's own or says why it cannot.
TEST_F(Files, LinksPlantedInASharedTemporaryFolderChangeNothingOfTheUser) {
    if (!hltest::runsAsRoot()) GTEST_SKIP() << "needs a second user to plant the links: run as root";
    ASSERT_EQ(::chmod(QFile::encodeName(box.root()).constData(), 0755), 0);
    const QString shared = box.root() + QStringLiteral("/shared");
    const QString victim = box.root() + QStringLiteral("/victim");
    ASSERT_TRUE(QDir().mkpath(victim + QStringLiteral("/docs")));
    box.writeFile(victim + QStringLiteral("/notes.txt"), "the user's notes");
    box.writeFile(victim + QStringLiteral("/docs/plan.txt"), "the user's plan");
    const QString own = QStringLiteral("horalind-") + QString::number(::geteuid());
    // The names the programs write in the temporary folder, and the user's own folder there.
    const QStringList names = {QStringLiteral("OLReportDesc.htm"), QStringLiteral("OWCPrint.htm"), QStringLiteral("OHLReport.htm"),
                               QStringLiteral("OHLReport.gif"),    QStringLiteral("piv.gif"),      QStringLiteral("chart.gif"),
                               QStringLiteral("OLAPReport.htm"),   QStringLiteral("HLCubeViewer-0.lock")};
    struct Case {
        const char* name;
        QString target;       // where the links lead
        bool atOwnFolder;     // a link at the name of the user's own folder too
        bool othersFolder;    // the other user's folder at that name
    };
    const Case cases[] = {
        {"links to a file", victim + QStringLiteral("/notes.txt"), false, false},
        {"links to a folder", victim + QStringLiteral("/docs"), false, false},
        {"links to nothing", victim + QStringLiteral("/new.txt"), false, false},
        {"links to a file, also at the user's folder", victim + QStringLiteral("/notes.txt"), true, false},
        {"links to a folder, also at the user's folder", victim + QStringLiteral("/docs"), true, false},
        {"links to nothing, also at the user's folder", victim + QStringLiteral("/new"), true, false},
        {"the other user's folder at the user's folder", victim + QStringLiteral("/notes.txt"), false, true},
    };
    QDir().mkpath(shared);
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    if (!hltest::nobodyMayWrite(shared)) GTEST_SKIP() << "nobody cannot reach " << shared.toStdString();
    const QStringList victimWas = hltest::fileTree(victim);
    setProgram(profileFor(Deliverable::Addin));  // the program goes on after the error report
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hl::resetErrorState();
        box.dialogs().shown.clear();
        box.dialogs().answers = {win::vbNo};
        QDir(shared).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(shared));
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        ASSERT_TRUE(hltest::plantLinksAsNobody(shared, c.atOwnFolder ? names + QStringList{own} : names, c.target));
        if (c.othersFolder) {
            ASSERT_EQ(hltest::runAsNobody([&] { return ::mkdir(QFile::encodeName(shared + '/' + own).constData(), 0777) == 0 ? 0 : 1; }), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(shared + '/' + own).constData(), 0777), 0);
        }
        const QStringList sharedWas = hltest::fileTree(shared);
        win::setTempFolder(shared);
        const bool refused = c.atOwnFolder || c.othersFolder;

        // The writers of the programs: text files by their names and without one, and a
        // printout's folder with its pictures and page.
        QStringList written;
        for (const QString& fixed : {QStringLiteral("OLReportDesc.htm"), QStringLiteral("OWCPrint.htm"), QStringLiteral("OHLReport.htm"), QString()}) {
            QString name = fixed;
            const QString path = fncSaveTextFile(name, QStringLiteral("page"), true);
            EXPECT_EQ(path.isEmpty(), refused) << fixed.toStdString() << " -> " << path.toStdString();
            if (!path.isEmpty()) written << path;
        }
        try {
            const QString folder = fncNewTempFolder(QStringLiteral("OLAPReport"));
            EXPECT_FALSE(refused) << folder.toStdString();
            for (const char* file : {"piv.gif", "chart.gif", "OLAPReport.htm"}) {
                written << folder + QLatin1Char('/') + QLatin1String(file);
                win::writeFile(written.back(), "picture");
            }
        } catch (const win::Error& e) {
            EXPECT_TRUE(refused) << e.description().toStdString();
            EXPECT_TRUE(e.description().contains(shared + '/' + own)) << e.description().toStdString();
        }
        if (refused) {
            // Said once, naming the folder (later failures of the run are not shown again).
            ASSERT_FALSE(box.dialogs().shown.empty());
            EXPECT_TRUE(box.dialogs().shown[0].prompt.contains(shared + '/' + own)) << box.dialogs().shown[0].prompt.toStdString();
        }
        // What was written lies in the user's own folder, through no link, and holds what was written.
        for (const QString& path : written) {
            EXPECT_TRUE(path.startsWith(shared + '/' + own + '/')) << path.toStdString();
            for (QString p = path; p != shared; p = QFileInfo(p).path()) {
                struct stat st {};
                ASSERT_EQ(::lstat(QFile::encodeName(p).constData(), &st), 0) << p.toStdString();
                EXPECT_FALSE(S_ISLNK(st.st_mode)) << p.toStdString();
                EXPECT_EQ(st.st_uid, ::geteuid()) << p.toStdString();
            }
            EXPECT_FALSE(contents(path).isEmpty()) << path.toStdString();
        }
        EXPECT_EQ(hltest::fileTree(victim), victimWas) << "a file of the user's changed";
        // Everything the other user planted is as it was; beside it only the user's own folder.
        QStringList sharedNow = hltest::fileTree(shared);
        sharedNow.erase(std::remove_if(sharedNow.begin(), sharedNow.end(),
                                       [&](const QString& e) { return !refused && e.startsWith('/' + own); }),
                        sharedNow.end());
        EXPECT_EQ(sharedNow, sharedWas);
    }
    win::setTempFolder(box.tempFolder());
}
