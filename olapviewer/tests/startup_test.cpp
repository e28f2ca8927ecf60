// The viewer's start-up through Main on folders of cubes the cube builder made: the cubes
// found and their order, the window of the installed chart component, the language, the
// cube folder from the command line, and the starts that end the program.
#include "olapviewer/tests/fixture.h"

#include "common/runtime/phrasevariables.h"
#include "olapviewer/analysisservices.h"
#include "olapviewer/phrases.h"
#include "platform/olap/connection.h"
#include "platform/olap/cube.h"
#include "platform/owc/installed.h"
#include "platform/owc/pivottable.h"
#include "platform/win/folders.h"
#include "platform/win/locale.h"
#include "tests/e2e/eventwait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QLabel>
#include <QRadioButton>

using namespace hl::cv;
using cvtest::ViewerTest;

namespace {

class Startup : public ViewerTest {};

// Of the three files, only the two with a lower-case ".cub" extension become cubes: "Old.CUB" gets
// neither a key nor a report folder. Keys are sorted without regard to letter case, so "a" comes
// before "B" even though 'B' (0x42) precedes 'a' (0x61) in code-point order. The first key's file
// becomes the current cube and is bound to the pivot table.
TEST_F(Startup, CubeFilesInOrderWithoutCaseAndTheFirstBound) {
    buildCube();
    const QString folder = cubeFolder({"B.cub", "a.cub", "Old.CUB"});
    ASSERT_TRUE(start(folder));
    ASSERT_TRUE(window()) << prompts().join("\n").toStdString();
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
    EXPECT_EQ(strAppTitle, "Cubrano for Excel");
    EXPECT_EQ(window()->windowTitle(), "Cubrano for Excel");
    EXPECT_EQ(strCubeFolder, folder);
    // Keys drop the ".cub" extension and keep their letter case, and each item is the full path of
    // its file.
    EXPECT_EQ(dicCubes.Keys(), (QStringList{"a", "B"}));
    EXPECT_EQ(dicCubes.ItemAt(0), folder + "/a.cub");
    EXPECT_EQ(dicCubes.ItemAt(1), folder + "/B.cub");
    // A lookup of "b" fails even though "B" is a key, so Exists compares keys with letter case.
    EXPECT_FALSE(dicCubes.Exists("b")) << "keys are the file names as the file system keeps them apart";
    EXPECT_FALSE(dicCubes.Exists("Old"));
    // One report folder per cube key is made under the report root, and none is made for the
    // skipped upper-case file.
    for (const char* sub : {"ReportsXP", "ReportsXP/a", "ReportsXP/B"}) EXPECT_TRUE(QFileInfo(folder + "/" + sub).isDir()) << sub;
    EXPECT_FALSE(QFileInfo::exists(folder + "/ReportsXP/Old"));
    EXPECT_EQ(strCurrentCube, "a.cub");

    // the provider the cube file's own test connection reports
    olap::Connection test;
    // The expected provider comes from a separate connection opened on the same file, so the test
    // does not depend on the provider's name; strProvider holds that name behind a "Provider="
    // prefix.
    test.Open("provider=msolap;data source=" + folder + "/a.cub");
    EXPECT_EQ(strProvider, "Provider=" + test.Provider());
    EXPECT_EQ(window()->pivReports->ConnectionString(), strProvider + ";data source=" + folder + "/a.cub");
    // The cube folder occurs exactly once, so the data source is not appended twice.
    EXPECT_EQ(window()->pivReports->ConnectionString().count(folder), 1);
    // The data member is the name of the cube inside the file, not the file name, so it is the
    // same for every cube file copied from the one built cube.
    EXPECT_EQ(window()->pivReports->DataMember(), "OutlookHoralindCube");
    // Starting on local cube files leaves server mode off.
    EXPECT_FALSE(blnServerMode);
}

// Two cube files whose names differ only in letter case are two cubes, each with its folder.
TEST_F(Startup, CubeFilesDifferingInLetterCaseAreTwoCubes) {
    buildCube();
    const QString folder = cubeFolder({"Work.cub", "work.cub"});
    ASSERT_TRUE(start(folder));
    ASSERT_TRUE(window()) << prompts().join("\n").toStdString();
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
    // Both files count, so cube discovery never folds names that differ only in case into one
    // entry.
    ASSERT_EQ(dicCubes.Count(), 2);
    EXPECT_TRUE(dicCubes.Exists("Work") && dicCubes.Exists("work"));
    // Each key maps to its own path, not to whichever file was found last.
    EXPECT_NE(dicCubes.Item("Work"), dicCubes.Item("work"));
    for (const char* sub : {"ReportsXP/Work", "ReportsXP/work"}) EXPECT_TRUE(QFileInfo(folder + "/" + sub).isDir()) << sub;
}

// The first, highest version in the list chooses the window: 11 gives the 2003 window and 10 gives
// the XP window, both with the XP layout and the ReportsXP root, while 9 alone gives the 2K window
// with the Reports2K root. Only the version 9 window has the chart-type list, and the pivot
// component always reports the same version as the window.
TEST_F(Startup, TheWindowFollowsTheInstalledChartComponent) {
    buildCube();
    const QString folder = cubeFolder({"Work.cub"});
    struct Case {
        const char* versions;
        const char* window;
        bool xp;
        const char* reports;
    };
    const Case cases[] = {
        {"11,10", "frmStats2003", true, "ReportsXP"},
        {"10,9", "frmStatsXP", true, "ReportsXP"},
        {"9", "frmStats2K", false, "Reports2K"},
    };
    for (const Case& c : cases) {
        resetViewer();
        // The environment variable stands for the set of installed component versions that the
        // start-up checks.
        qputenv("HORALIND_OWC_VERSIONS", c.versions);
        ASSERT_TRUE(start(folder)) << c.versions;
        ASSERT_TRUE(window()) << c.versions;
        EXPECT_EQ(window()->objectName(), QLatin1String(c.window)) << c.versions;
        EXPECT_EQ(blnXPLayout, c.xp) << c.versions;
        EXPECT_TRUE(QFileInfo(folder + "/" + c.reports + "/Work").isDir()) << c.versions;
        EXPECT_EQ(window()->pivReports->Version(), window()->version()) << c.versions;
        EXPECT_EQ(window()->cmbGraphType != nullptr, !c.xp) << c.versions;
        EXPECT_EQ(window()->pivReports->DataMember(), "OutlookHoralindCube") << c.versions;
    }
    // The variable is cleared so later tests start with the default component set.
    qunsetenv("HORALIND_OWC_VERSIONS");
}

// An empty version list means no component is installed. The start then asks whether to open the
// download page. Yes opens exactly one page through the shell and shows nothing more. No shows a
// second, informational message and opens nothing. Either way start returns false and there is no
// window.
TEST_F(Startup, WithoutChartComponentTheDownloadQuestionThenTheEnd) {
    buildCube();
    const QString folder = cubeFolder({"Work.cub"});
    const QString question = "Unable to start the MS Office Web Components!\r\nPlease download these FREE component from "
                             "Microsoft Download\r\nDo you want to go to that website now?";
    for (const int answer : {int(win::vbYes), int(win::vbNo)}) {
        resetViewer();
        // The dialog and shell records are cleared for each answer, so the counts below belong to
        // that answer only.
        box.dialogs().shown.clear();
        box.shell().opened.clear();
        qputenv("HORALIND_OWC_VERSIONS", "");
        // The queued answer is the reply the recording dialog stub gives to the first question.
        box.dialogs().answers = {answer};
        EXPECT_FALSE(start(folder)) << "the program ends";
        EXPECT_FALSE(window());
        ASSERT_FALSE(box.dialogs().shown.empty());
        EXPECT_EQ(box.dialogs().shown[0].prompt, question);
        EXPECT_EQ(box.dialogs().shown[0].style, win::vbYesNo | win::vbQuestion);
        EXPECT_EQ(box.dialogs().shown[0].title, "Cubrano for Excel");
        if (answer == win::vbYes) {
            EXPECT_EQ(box.dialogs().shown.size(), 1u);
            EXPECT_EQ(box.shell().opened.size(), 1);
        } else {
            ASSERT_EQ(box.dialogs().shown.size(), 2u);
            EXPECT_EQ(box.dialogs().shown[1].prompt, "Cubrano for Excel will now shut down!");
            EXPECT_EQ(box.dialogs().shown[1].style, win::vbInformation);
            EXPECT_TRUE(box.shell().opened.isEmpty());
        }
        // Without a component the 2K report root is chosen, and its cube folder already exists
        // when the program ends.
        EXPECT_TRUE(QFileInfo(folder + "/Reports2K/Work").isDir()) << "the cubes are found before the question";
    }
    qunsetenv("HORALIND_OWC_VERSIONS");
}

// The first line of the settings file in the program folder picks the language column: "3" gives
// German captions, and the text after its line break does not disturb the number. The values 16
// and 0, a non-number and an empty file all give the English captions. Only a missing file lets
// the system locale decide, here French. The window title stays the same in every language.
TEST_F(Startup, TheLanguageFileChoosesTheCaptions) {
    buildCube();
    const QString folder = cubeFolder({"Work.cub"});
    // A French system locale keeps the missing-file case apart from the English fallback of the
    // other cases.
    win::setSystemLocaleName(QStringLiteral("fr_FR.UTF-8"));
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        const char* reports;
        const char* both;
    };
    const Case cases[] = {
        {"German", "3\r\nmore settings\r\n", "Berichte", "Beides"},
        {"beyond the table", "16", "Reports", "Both"},
        {"zero", "0", "Reports", "Both"},
        {"not a number", "abc", "Reports", "Both"},
        {"empty", "", "Reports", "Both"},
        {"missing: the system locale", nullptr, "Rapports", "Les deux"},
    };
    for (const Case& c : cases) {
        resetViewer();
        // Removing the file first means the missing-file case truly finds none, and each other
        // case reads only its own content.
        QFile::remove(box.programFolder() + "/MorvaneSettings");
        if (c.content) box.writeFile("program/MorvaneSettings", c.content);
        ASSERT_TRUE(start(folder)) << c.name;
        ASSERT_TRUE(window()) << c.name;
        EXPECT_EQ(window()->lblReports->text(), QString::fromUtf8(c.reports)) << c.name;
        EXPECT_EQ(window()->optBoth->text(), QString::fromUtf8(c.both)) << c.name;
        EXPECT_EQ(window()->windowTitle(), "Cubrano for Excel") << c.name;
    }
    // The locale override is lifted so later tests see the real system locale.
    win::setSystemLocaleName(std::nullopt);
}

// The folder name contains a space, so quoting matters. A bare, quoted, space-padded or
// slash-ended argument all reduce to the same folder, without quotes or a trailing slash. An empty
// argument or one naming a folder that does not exist falls back to the program folder, whose only
// cube is "Beside".
TEST_F(Startup, TheCubeFolderFromTheCommandLine) {
    buildCube();
    const QString folder = cubeFolder({"Work.cub"}, "My Cubes");
    // This cube in the program folder is what the two fallback cases must find.
    cubeFolder({"Beside.cub"}, "program");
    struct Case {
        QString commandLine;
        QString folder;
        QString firstCube;
    };
    const Case cases[] = {
        {folder, folder, "Work"},
        {"\"" + folder + "\"", folder, "Work"},
        {"  \"" + folder + "/\"  ", folder, "Work"},
        {folder + "/", folder, "Work"},
        {"", box.programFolder(), "Beside"},
        {box.root() + "/nowhere", box.programFolder(), "Beside"},
    };
    for (const Case& c : cases) {
        resetViewer();
        ASSERT_TRUE(start(c.commandLine)) << c.commandLine.toStdString();
        EXPECT_EQ(strCubeFolder, c.folder) << c.commandLine.toStdString();
        ASSERT_GT(dicCubes.Count(), 0) << c.commandLine.toStdString();
        EXPECT_EQ(dicCubes.KeyAt(0), c.firstCube) << c.commandLine.toStdString();
        // Because the folder is reduced first, no quote or doubled slash reaches the connection
        // string.
        EXPECT_EQ(window()->pivReports->ConnectionString(), strProvider + ";data source=" + c.folder + "/" + c.firstCube + ".cub");
    }
    // None of the six command-line forms raises a message.
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
}

// The folder holds only a text file and an upper-case ".CUB" file, so no cube is found and the
// viewer asks for a server through the hook instead of the real dialog. Closing the dialog without
// accepting it leaves a result that ends the start, with no window and no server name file
// written.
TEST_F(Startup, AFolderWithoutCubesAsksForAServerAndClosingTheDialogEnds) {
    QDir().mkpath(box.root() + "/empty");
    box.writeFile("empty/notes.txt", "no cube here");
    box.writeFile("empty/Old.CUB", "");
    int asked = 0;
    // The stub shows and closes the dialog, so its result is the one Qt gives a dialog that was
    // never accepted; asked proves the question comes exactly once.
    hl::cv::gRunAnalysisServices = [&](QDialog& dialog) {
        ++asked;
        dialog.show();
        dialog.close();
        return dialog.result();
    };
    EXPECT_FALSE(start(box.root() + "/empty"));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(window());
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
    EXPECT_FALSE(QFileInfo::exists(box.root() + "/empty/ServerName.txt"));
}

// A temporary folder that is not there is made; one that cannot be made is named, and the
// viewer does not end without a word.
TEST_F(Startup, AMissingTemporaryFolderIsMadeOrNamed) {
    // First, a missing temporary folder whose parent can be made is created and the start goes on
    // without a message. Then a plain file sits where the parent folder would be, so the folder
    // cannot be made: there is no window and exactly one message, which names the path in the
    // platform's native separators.
    buildCube();
    const QString folder = cubeFolder({"Work.cub"});
    const QString before = win::tempFolder();
    win::setTempFolder(box.root() + "/new/temp");
    EXPECT_TRUE(start(folder));
    EXPECT_TRUE(window());
    EXPECT_TRUE(QFileInfo(box.root() + "/new/temp").isDir());
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
    resetViewer();

    box.writeFile("plain", "a file where the folder would be");
    win::setTempFolder(box.root() + "/plain/temp");
    // The start's return value is not checked here; only the missing window and the one message
    // are.
    start(folder);
    EXPECT_FALSE(window());
    ASSERT_EQ(prompts().size(), 1);
    EXPECT_TRUE(prompts()[0].contains(QDir::toNativeSeparators(box.root() + "/plain/temp"))) << prompts()[0].toStdString();
    // The temporary folder is set back so later tests use the one they expect.
    win::setTempFolder(before);
}

// A second process started on the same folder, with this process's temporary folder and the
// offscreen platform, must end with exit code 0 within kEventWaitMs while the first window keeps
// its visibility, binding and cube folder. After resetViewer, a third process must still be
// running after three seconds.
TEST_F(Startup, ASecondInstanceEndsAtOnceAndLeavesTheFirstAlone) {
    buildCube();
    const QString folder = cubeFolder({"Work.cub"});
    ASSERT_TRUE(start(folder));
    ASSERT_TRUE(window());
    const QString connection = window()->pivReports->ConnectionString();

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child is given the same temporary folder this process uses.
    env.insert("HORALIND_TEMP_DIR", win::tempFolder());
    // The offscreen platform lets the child run without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    second.start(QStringLiteral(HLCUBEVIEWER_PROGRAM), {folder});
    ASSERT_TRUE(second.waitForFinished(kEventWaitMs)) << "the second instance did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    ASSERT_TRUE(window()) << "the first window is still there";
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->pivReports->ConnectionString(), connection);
    EXPECT_EQ(strCubeFolder, folder);

    // once the first has gone, a start shows its window (it is killed when seen running)
    resetViewer();
    QProcess third;
    third.setProcessEnvironment(env);
    third.start(QStringLiteral(HLCUBEVIEWER_PROGRAM), {folder});
    ASSERT_TRUE(third.waitForStarted(10000));
    // waitForFinished returns false when the process is still running after three seconds, which
    // is the state the test wants.
    EXPECT_FALSE(third.waitForFinished(3000)) << "without another instance the viewer stays";
    // The third process is killed and then reaped, so it does not outlive the test.
    third.kill();
    third.waitForFinished(5000);
}

}  // namespace

namespace {

// Cube::open hands out a shared object: opening the same unchanged file twice gives the same
// pointer. After the file's modification time moves, the next open reads the file into a new
// object with the same facts.
TEST_F(Startup, TheBindingSharesTheCubeReadOnceUntilTheFileChanges) {
    buildCube();
    auto first = olap::Cube::open(cubeFile);
    auto again = olap::Cube::open(cubeFile);
    EXPECT_EQ(first.get(), again.get()) << "an open cube file is not read again";

    // a file written since (the cube builder replaced it) is read afresh
    QFile file(cubeFile);
    // The file is opened only so its time can be set; its contents stay as they are, so the fact
    // counts below must agree.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // A time five seconds in the future surely differs from the time seen at the first open, even
    // on file systems with coarse timestamps.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    file.close();
    auto changed = olap::Cube::open(cubeFile);
    EXPECT_NE(changed.get(), first.get());
    EXPECT_EQ(changed->factCount(), first->factCount());
}

}  // namespace
