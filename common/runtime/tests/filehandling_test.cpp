#include "runtime_fixture.h"

#include "common/runtime/api.h"
#include "common/runtime/filehandling.h"
#include "platform/win/folders.h"
#include "platform/win/locale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace hl;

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
    // No name: a new file in the temporary folder.
    QString name;
    const QString text = QStringLiteral("<td class=\"x\">Grüße €</td>");
    const QString path = fncSaveTextFile(name, text, false);
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(box.tempFolder()).absoluteFilePath());
    EXPECT_TRUE(path.endsWith(QStringLiteral(".ndf")));
    EXPECT_EQ(name, path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), text) << "quotes and characters survive";

    // A name in the temporary folder overwrites an older file.
    QString page = QStringLiteral("report.htm");
    box.writeFile(box.tempFolder() + QStringLiteral("/report.htm"), "old");
    EXPECT_EQ(fncSaveTextFile(page, QStringLiteral("new"), true), box.tempFolder() + QStringLiteral("/report.htm"));

    // A full path outside the temporary folder is taken as it is.
    QString full = box.root() + QStringLiteral("/out/list.txt");
    QDir().mkpath(box.root() + QStringLiteral("/out"));
    EXPECT_EQ(fncSaveTextFile(full, QStringLiteral("x"), false), box.root() + QStringLiteral("/out/list.txt"));
}

TEST_F(Files, SaveTextFileBesideALockedFileAndFailures) {
    // A name that cannot be deleted (here: a folder stands there, which even an
    // administrator cannot remove as a file) in the temporary folder: the text goes under a
    // numbered name, the number before the extension, also a five-letter one.
    QDir().mkpath(box.tempFolder() + QStringLiteral("/page.html"));
    QDir().mkpath(box.tempFolder() + QStringLiteral("/page1.html"));
    QString page = QStringLiteral("page.html");
    EXPECT_EQ(fncSaveTextFile(page, QStringLiteral("x"), true), box.tempFolder() + QStringLiteral("/page2.html"));
    EXPECT_TRUE(box.dialogs().shown.empty());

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
