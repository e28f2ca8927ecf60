// The saved reports without a window: the definition file in both layouts, the collection of
// all cubes' reports on folders made in the test, and the shapes of the report tree.
#include "olapviewer/tests/fixture.h"

#include "olapviewer/htmleditor.h"
#include "olapviewer/olapreport.h"
#include "olapviewer/reportsdic.h"
#include "olapviewer/reporttree.h"

#include "platform/ado/connectionstring.h"
#include "platform/olap/definition.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSet>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>

using namespace hl::cv;
using cvtest::ViewerTest;

namespace {

// An absent or unreadable file gives "<missing>" rather than empty bytes, so it fails every
// comparison, including one with an expected empty file.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The parent folders are made first, so a test can write straight into a cube folder that no
// report code has created yet. A failed open is a fatal assertion; inside this void helper it
// returns from the helper only, and the test goes on.
void writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// Each test sets the viewer's state through the fixture's members (cube folder, layout flag,
// provider, cube list, current cube) and builds every path under box.root(); the report functions
// under test read that state.
class SavedReports : public ViewerTest {
protected:
    // The viewer's values for a cube folder holding the given cubes, in one layout.
    void useFolder(const QString& folder, const QStringList& cubes, bool xp) {
        strCubeFolder = folder;
        blnXPLayout = xp;
        strProvider = "Provider=MSOLAP.3";
        // Cubes from an earlier call are cleared, so a test that calls useFolder twice works with
        // the new list only. The binary compare keeps names that differ only in letter case, such
        // as "Été" and "été", as two cubes.
        dicCubes.RemoveAll();
        dicCubes.setCompareMode(hl::Dictionary<QString>::BinaryCompare);  // as the start-up keys them
        for (const QString& c : cubes) dicCubes.Add(c, folder + "/" + c + ".cub");
        // The first cube becomes the current one; value(0) gives an empty name for an empty list.
        strCurrentCubeName = cubes.value(0);
    }
    // The cube name is used as it stands, not through fncCubeFolderName, so this path is right
    // only for names that are their own folder names, such as "Work".
    QString reportPath(const QString& cube, const QString& name) const {
        return fncReportFolder() + "/" + cube + "/" + name + ".txt";
    }
    // Saves a copy, leaving the caller's report as given, then reads the file into a fresh report.
    // The cube folder is made beforehand, as the save dialog would have done.
    ReportPtr saveAndRead(const cOLAPReport& r) {
        QDir().mkpath(fncReportFolder() + "/" + strCurrentCubeName);
        cOLAPReport copy = r;
        copy.SaveReport();
        auto back = std::make_shared<cOLAPReport>();
        // The file is found again from the current cube and the report's view name, the same parts
        // SaveReport was given.
        back->ReadReport(QFileInfo(reportPath(strCurrentCubeName, r.ViewName)));
        return back;
    }
    // The messages the fixture recorded; each fill or removal that warns adds one entry, however
    // many files it names.
    QStringList warnings() const { return prompts(); }
    // Makes the cube's folder and saves a report of the cube there, as the save dialog does.
    void saveInItsFolder(const QString& cube, const QString& view, const QString& expectedFolder) {
        strCurrentCubeName = cube;
        // An empty result means the folder was made without a problem.
        EXPECT_EQ(fncMakeCubeReportFolder(cube), "");
        cOLAPReport r;
        r.ViewName = view;
        r.ViewType = 2;
        ASSERT_NO_THROW(r.SaveReport());
        // The folder the file landed in must be the one the caller derived from fncCubeFolderName,
        // which catches a save that ignores the mapped name.
        EXPECT_EQ(QFileInfo(r.FilePath).absolutePath(), expectedFolder);
    }
};

// Pins the exact bytes of both layouts. 2000 layout: pivot text, view type, graph type and graph
// list index, each followed by "***", then the header of description, type and category, each
// followed by "XYZ". An empty report with view type 2 gives "" + "***2***0***0***" + "XYZXYZXYZ".
TEST_F(SavedReports, TheTwoLayoutsOfAnEmptyReportByteForByte) {
    useFolder(box.root() + "/cubes", {"Work"}, false);
    cOLAPReport k2;
    k2.ViewName = "Plain";
    k2.ViewType = 2;
    auto back = saveAndRead(k2);
    EXPECT_EQ(readAll(reportPath("Work", "Plain")), QByteArray("***2***0***0***XYZXYZXYZ"));
    EXPECT_EQ(back->ViewType, 2);
    // The text holds no cube name; reading takes it from the current cube.
    EXPECT_EQ(back->CubeName, "Work");

    useFolder(box.root() + "/cubes", {"Work"}, true);
    cOLAPReport xp;
    xp.ViewName = "Plain";
    xp.ViewType = 1;
    back = saveAndRead(xp);
    // The XP layout starts with the chart text and then the pivot text, both empty here, then view
    // type 1 and an empty field, so no graph type or list index is written.
    EXPECT_EQ(readAll(reportPath("Work", "Plain")), QByteArray("******1******XYZXYZXYZ"));
    EXPECT_EQ(back->ViewType, 1);
    EXPECT_EQ(back->ReportDescription, "") << "a header of 9 characters gives no description";
    EXPECT_EQ(back->ViewName, "Plain");
}

// Each value contains something the layout itself uses (the "***" separator, the "XYZ" mark, the
// "XXX" placeholder, a trailing star, percent escapes, non-ASCII) and must come back unchanged in
// every text member.
TEST_F(SavedReports, EveryMemberReadsBackAsSavedInBothLayouts) {
    const QString folder = box.root() + "/cubes";
    const QString connection = "<Connection><![CDATA[Provider=MSOLAP.3;data source=" + folder + "/Work.cub;]]></Connection>";
    struct Case {
        const char* name;
        QString value;
    };
    const Case cases[] = {
        {"empty", ""},
        {"html", "<html><body><p style=\"color: red\">Hours</p>\r\n<p class='x'>\"quoted\"</p>\n</body></html>"},
        {"header marker", "before XYZ after"},
        {"field separator", "a***b"},
        {"ends in a star", "stars *"},
        {"placeholder", "XXX marks XXX"},
        {"folder text", "data kept in " + folder + " as typed"},
        {"escape-like", "100%25 %2A %5A Z%"},
        {"non-ASCII", QString::fromUtf8("Übersicht – 東京 € ✓")},
    };
    for (bool xp : {true, false}) {
        useFolder(folder, {"Work"}, xp);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (xp ? " XP" : " 2K"));
            cOLAPReport r;
            r.ViewName = "R";
            r.ViewType = 3;
            r.PivotXML = connection + "<Title caption=\"" + c.value + "\"/>";
            r.GraphXML = "<Chart title=\"" + c.value + "\"/>";
            r.ReportDescription = c.value + "<p>d</p>";
            r.ReportType = c.value + "t";
            r.ReportCategory = "c" + c.value;
            r.GraphType = -3;
            r.GraphListIndex = 17;
            ReportPtr back = saveAndRead(r);
            EXPECT_EQ(back->PivotXML, r.PivotXML);
            EXPECT_EQ(back->GraphXML, xp ? r.GraphXML : QString());
            EXPECT_EQ(back->ReportDescription, r.ReportDescription);
            EXPECT_EQ(back->ReportType, r.ReportType);
            EXPECT_EQ(back->ReportCategory, r.ReportCategory);
            EXPECT_EQ(back->ViewType, 3);
            EXPECT_EQ(back->GraphType, xp ? 0 : -3);
            EXPECT_EQ(back->GraphListIndex, xp ? 0 : 17);
            const QByteArray file = readAll(reportPath("Work", "R"));
            EXPECT_TRUE(file.contains("data source=XXX/Work.cub")) << file.toStdString();
            // The file must begin with the report text itself, with no UTF-8 byte-order mark in
            // front.
            EXPECT_FALSE(file.startsWith("\xEF\xBB\xBF")) << "no byte-order mark";
        }
    }
}

TEST_F(SavedReports, PlainTextsKeepTheLayoutExactly) {
    useFolder(box.root() + "/cubes", {"Work"}, false);
    cOLAPReport r;
    r.ViewName = "Monthly";
    r.PivotXML = "<p>100% Z</p>";
    r.ViewType = 1;
    r.GraphType = 18;
    r.GraphListIndex = 17;
    r.ReportDescription = "<b>Hours</b>";
    r.ReportType = "Month";
    r.ReportCategory = "Customers";
    saveAndRead(r);
    EXPECT_EQ(readAll(reportPath("Work", "Monthly")),
              QByteArray("<p>100% Z</p>***1***18***17***<b>Hours</b>XYZMonthXYZCustomersXYZ"));
}

// Reports live in a folder inside the cube folder, so moving the cube folder moves the saved file
// along with it. Reading must then write the new folder into the data source.
TEST_F(SavedReports, TheDataSourceFollowsTheCubeFolderAndTheServer) {
    const QString a = box.root() + "/A/cubes";
    const QString b = box.root() + "/B/moved";
    for (bool xp : {true, false}) {
        SCOPED_TRACE(xp ? "XP" : "2K");
        useFolder(a, {"Work"}, xp);
        cOLAPReport r;
        r.ViewName = "Moved";
        r.ViewType = 1;
        // the folder also stands in a title and in a longer folder's name: those stay
        r.PivotXML = "<Connection><![CDATA[Provider=MSOLAP.3;data source=" + a + "/Work.cub;]]></Connection><T c=\"" + a +
                     "\"/><C><![CDATA[data source=" + a + "2/Other.cub;]]></C>";
        r.GraphXML = "<g/>";
        QDir().mkpath(fncReportFolder() + "/Work");
        r.SaveReport();
        QDir().rename(box.root() + "/A/cubes", box.root() + "/B-tmp");
        QDir().mkpath(box.root() + "/B");
        QDir().rename(box.root() + "/B-tmp", b);
        useFolder(b, {"Work"}, xp);
        cOLAPReport back;
        back.ReadReport(QFileInfo(reportPath("Work", "Moved")));
        EXPECT_EQ(back.PivotXML, "<Connection><![CDATA[Provider=MSOLAP.3;data source=" + b + "/Work.cub;]]></Connection><T c=\"" +
                                     a + "\"/><C><![CDATA[data source=" + a + "2/Other.cub;]]></C>");
        // Both trees are removed so that the next layout starts again from an A/cubes that does
        // not exist yet and an empty B.
        QDir(box.root() + "/B").removeRecursively();
        QDir(box.root() + "/A").removeRecursively();
    }

    // server mode: the server after "Data Source=" and "Location="
    useFolder(box.root() + "/srv", {"Sales"}, true);
    // In server mode the placeholder stands for the server name. Both "Data Source=" and
    // "Location=" values are replaced, while "olap1db", which only starts with the server name,
    // stays.
    blnServerMode = true;
    strServerName = "olap1";
    cOLAPReport r;
    r.PivotXML = "Provider=MSOLAP.3;Data Source=olap1;Location=olap1;Initial Catalog=olap1db";
    const QString text = r.fileText(true, fncReportDataSource());
    EXPECT_TRUE(text.contains("Data Source=XXX;Location=XXX;Initial Catalog=olap1db")) << text.toStdString();
    cOLAPReport back;
    // Reading puts the server passed in, here olap2, where the placeholder was.
    back.readText(text, true, "olap2", "Provider=MSOLAP.3");
    EXPECT_EQ(back.PivotXML, "Provider=MSOLAP.3;Data Source=olap2;Location=olap2;Initial Catalog=olap1db");
}

// The reader's arguments are the text, the XP flag, the folder that replaces "XXX", and the
// provider in use.
TEST_F(SavedReports, TheXPLayoutTakesTheProviderInUse) {
    const QString stored = "x***<C>Provider=MSOLAP.2;data source=XXX/W.cub;</C>***1******XYZXYZXYZ";
    cOLAPReport xp;
    // The XP layout replaces the stored provider, in any letter case, with the one given.
    xp.readText(stored, true, "/f", "Provider=MSOLAP.4");
    EXPECT_EQ(xp.PivotXML, "<C>Provider=MSOLAP.4;data source=/f/W.cub;</C>");
    cOLAPReport lower;
    lower.readText("x***<C>provider=msolap;data source=XXX/W.cub;</C>***1******XYZXYZXYZ", true, "/f", "Provider=MSOLAP.4");
    EXPECT_EQ(lower.PivotXML, "<C>Provider=MSOLAP.4;data source=/f/W.cub;</C>");
    cOLAPReport k2;
    // Here the 2000 layout keeps the stored MSOLAP.2, and its fourth field becomes GraphListIndex.
    k2.readText("<C>Provider=MSOLAP.2;data source=XXX/W.cub;</C>***1***0***4***XYZXYZXYZ", false, "/f", "Provider=MSOLAP.4");
    EXPECT_EQ(k2.PivotXML, "<C>Provider=MSOLAP.2;data source=/f/W.cub;</C>") << "the 2000 layout keeps its provider";
    EXPECT_EQ(k2.GraphListIndex, 4);
}

// The header is taken only in its exact shape of three parts, each ended by "XYZ". Any other
// shape, such as three marks short of a part or an extra part, gives all three members empty
// rather than part of them.
TEST_F(SavedReports, AHeaderOfOtherShapeGivesNoDescriptionTypeOrCategory) {
    struct Case {
        QString header;
        QString description, type, category;
    };
    const Case cases[] = {
        {"dXYZtXYZcXYZ", "d", "t", "c"},
        {"XYZXYZcXYZ", "", "", "c"},
        {"dXYZtXYZ", "", "", ""},          // three parts
        {"dXYZtXYZcXYZeXYZ", "", "", ""},  // a fifth part after one that is no mark
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        cOLAPReport r;
        r.readText("p***1***0***0***" + c.header, false, "/f", {});
        EXPECT_EQ(r.ReportDescription, c.description) << c.header.toStdString();
        EXPECT_EQ(r.ReportType, c.type) << c.header.toStdString();
        EXPECT_EQ(r.ReportCategory, c.category) << c.header.toStdString();
    }
}

TEST_F(SavedReports, AFileThatIsNoUtf8IsReadAsWindows1252) {
    // Bytes that are valid UTF-8 are decoded as UTF-8. Otherwise each byte is taken as
    // Windows-1252, where 0xE9 is "é", 0x80 is "€" and 0x93 and 0x94 are the curly quotes.
    EXPECT_EQ(fncDecodeReportText(QByteArray("caf\xc3\xa9")), QString::fromUtf8("café"));
    EXPECT_EQ(fncDecodeReportText(QByteArray("caf\xe9 \x80 \x93x\x94")), QString::fromUtf8("café € “x”"));
}

TEST_F(SavedReports, ReportNamesThatCannotNameAFile) {
    struct Case {
        QString name;
        bool usable;
    };
    const Case cases[] = {{"Monthly hours", true}, {QString::fromUtf8("Ümsatz 2025 (Q1)"), true}, {"a.txt.b", true},
                          {"../x", false},         {"a/b", false},                            {"a\\b", false},
                          {"..", false},           {".", false},                              {"tab\there", false},
                          {QString(300, 'n'), false}};
    // An empty result means the name can be used; otherwise it holds the reason. Refused are
    // separators, "." and "..", control characters and overlong names. Dots inside a name, digits,
    // brackets and non-ASCII letters pass.
    for (const Case& c : cases) EXPECT_EQ(fncReportNameProblem(c.name).isEmpty(), c.usable) << c.name.toStdString();
}

TEST_F(SavedReports, TheInformationButtonFollowsWhetherTheDescriptionShowsAnything) {
    struct Case {
        QString description;
        bool shows;
    };
    const Case cases[] = {
        {"", false},
        {ctlHTLMEditor::defaultHTML(), false},
        {"<html><body><p>   </p><p></p></body></html>", false},
        {"Hi", true},
        {"<b>x</b>", true},
        {"<html><body><img src=\"logo.png\"></body></html>", true},
        {ctlHTLMEditor::defaultHTML().replace("<p></p>", "<p>Report of the month, grouped by customer</p>"), true},
    };
    // Only visible text or an image counts as something to show. The editor's default HTML, and
    // paragraphs holding only blanks, count as empty.
    for (const Case& c : cases) EXPECT_EQ(fncHasDescriptionToShow(c.description), c.shows) << c.description.toStdString();
}

// ---- the collection

TEST_F(SavedReports, TwoCubesWithoutFoldersGetTheirFoldersAndNoReports) {
    // With the XP flag set, the fill uses ReportsXP only and makes each listed cube's folder even
    // when it has no reports. No Reports2K folder appears, and the current cube stays the first
    // one.
    useFolder(box.root() + "/cubes", {"Alpha", "Beta"}, true);
    cReportsDic dic;
    dic.GetReports();
    EXPECT_EQ(dic.dicViews.Count(), 0);
    EXPECT_TRUE(QFileInfo(box.root() + "/cubes/ReportsXP/Alpha").isDir());
    EXPECT_TRUE(QFileInfo(box.root() + "/cubes/ReportsXP/Beta").isDir());
    EXPECT_FALSE(QFileInfo::exists(box.root() + "/cubes/Reports2K"));
    EXPECT_EQ(strCurrentCubeName, "Alpha") << "the cube on screen stays the current one";
}

TEST_F(SavedReports, OneCubeReadsBothFoldersAndRemovesFromWhereItRead) {
    // In the 2000 layout a file directly in the report folder belongs to the only cube. Only names
    // ending in lower-case ".txt" are read: Upper.TXT, Mixed.Txt and notes.doc are passed over
    // without a warning.
    useFolder(box.root() + "/cubes", {"Work"}, false);
    const QString root = box.root() + "/cubes/Reports2K";
    writeAll(root + "/Loose.txt", "p***1***0***0***XYZXYZXYZ");
    writeAll(root + "/Work/Own.txt", "q***2***0***0***dXYZXYZXYZ");
    writeAll(root + "/Work/Upper.TXT", "q***2***0***0***XYZXYZXYZ");
    writeAll(root + "/Work/Mixed.Txt", "q***2***0***0***XYZXYZXYZ");
    writeAll(root + "/Work/notes.doc", "anything");
    cReportsDic dic;
    dic.GetReports();
    ASSERT_EQ(dic.dicViews.Keys(), (QStringList{"Work-Loose", "Work-Own"}));
    EXPECT_EQ(dic.dicViews.Item("work-loose")->CubeName, "Work");
    EXPECT_EQ(dic.dicViews.Item("Work-Own")->ReportDescription, "d");
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join("\n").toStdString();

    // A report is removed from the folder it was read from: Loose from the report folder's root,
    // Own from the cube folder.
    dic.RemoveReport("Work", "Loose");
    dic.RemoveReport("Work", "Own");
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join("\n").toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + "/Loose.txt"));
    EXPECT_FALSE(QFileInfo::exists(root + "/Work/Own.txt"));
    EXPECT_EQ(dic.dicViews.Count(), 0);

    // a file that is gone: the message, and the entry stays removed
    dic.RemoveReport("Work", "Never");
    ASSERT_EQ(warnings().size(), 1);
    EXPECT_TRUE(warnings()[0].startsWith("Failed to remove selected report!\r\n")) << warnings()[0].toStdString();
    EXPECT_EQ(box.dialogs().shown[0].style, win::vbCritical);
}

TEST_F(SavedReports, AnUnreadableFileAndADuplicateKeyAreLeftOutWithAWarning) {
    // With cubes "A" and "A-B", the file A/B-C.txt and the file A-B/C.txt both give the key
    // "A-B-C", so only one of them is kept.
    useFolder(box.root() + "/cubes", {"A", "A-B"}, true);
    const QString root = box.root() + "/cubes/ReportsXP";
    writeAll(root + "/A/Good.txt", "******1******XYZXYZXYZ");
    writeAll(root + "/A/Notes.txt", "just some notes");
    writeAll(root + "/A/Bad number.txt", "******one******XYZXYZXYZ");
    writeAll(root + "/A/B-C.txt", "******1******XYZXYZXYZ");
    writeAll(root + "/A-B/C.txt", "******2******XYZXYZXYZ");
    // a name that is no UTF-8 (Latin-1 "Grüße"), made as the file system takes it
    const QByteArray latin1Name = QFile::encodeName(root + "/A/") + QByteArray("Gr\xfc\xdf" "e.txt");
    const int fd = ::open(latin1Name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "******1******XYZXYZXYZ", 22), 22);
    ::close(fd);
    cReportsDic dic;
    dic.GetReports();
    // The unreadable files and the second claimant of "A-B-C" are left out; the fill itself still
    // finishes.
    EXPECT_EQ(dic.dicViews.Keys(), (QStringList{"A-B-C", "A-Good"}));
    // one message for the fill, a paragraph per file
    ASSERT_EQ(warnings().size(), 1) << warnings().join("\n").toStdString();
    // All problems of one fill come in one message, one paragraph per file, split here on the
    // blank line between paragraphs. Order: the name that is not UTF-8 (shown with \x escapes),
    // the bad number, the notes, and the duplicate naming both files.
    const QStringList w = warnings()[0].split("\r\n\r\n");
    ASSERT_EQ(w.size(), 4) << warnings()[0].toStdString();
    EXPECT_TRUE(w[0].contains(root + "/A/Gr\\xFC\\xDF" "e.txt") && w[0].contains("not valid UTF-8")) << w[0].toStdString();
    EXPECT_TRUE(w[1].contains(root + "/A/Bad number.txt")) << w[1].toStdString();
    EXPECT_TRUE(w[2].contains(root + "/A/Notes.txt")) << w[2].toStdString();
    EXPECT_TRUE(w[3].contains(root + "/A-B/C.txt") && w[3].contains(root + "/A/B-C.txt")) << w[3].toStdString();
    EXPECT_EQ(box.dialogs().shown[0].style, win::vbExclamation);

    // the next fill of the same run names nothing again; a new file is named
    writeAll(root + "/A-B/Worse.txt", "no report either");
    cReportsDic again;
    again.GetReports();
    EXPECT_EQ(again.dicViews.Keys(), (QStringList{"A-B-C", "A-Good"}));
    // Within one run a file already named is not named again, so the second fill warns only about
    // Worse.txt, and the third fill adds no message at all.
    ASSERT_EQ(warnings().size(), 2) << warnings().join("\n").toStdString();
    EXPECT_TRUE(warnings()[1].contains(root + "/A-B/Worse.txt") && !warnings()[1].contains("Notes")) << warnings()[1].toStdString();
    cReportsDic third;
    third.GetReports();
    EXPECT_EQ(warnings().size(), 2);
    // a new run names them all again
    resetReportWarnings();
    cReportsDic fourth;
    fourth.GetReports();
    ASSERT_EQ(warnings().size(), 3);
    EXPECT_EQ(warnings()[2].split("\r\n\r\n").size(), 5);
    ::unlink(latin1Name.constData());
}

// Files that are no reports are named once, each with a reason a person understands, and the
// good ones beside them are read. A file larger than any report is refused without reading it.
TEST_F(SavedReports, BadReportFilesAreNamedWithTheirReason) {
    useFolder(box.root() + "/cubes", {"Work"}, true);
    const QString folder = box.root() + "/cubes/ReportsXP/Work";
    const QByteArray laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
        "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]><PivotLayout><TitleBar caption=\"&lol3;\"/></PivotLayout>";
    struct Case {
        const char* file;
        QByteArray bytes;
        // -1 means the bytes are written; a size of 0 or more means the file is grown to that size
        // with nothing written.
        qint64 size;  // or: a file of this size, holes only
        const char* why;
    };
    const Case cases[] = {
        {"Good", "******1******XYZXYZXYZ", -1, nullptr},
        {"Empty", "", -1, "The file is empty."},
        {"Laughs in the pivot", "***" + laughs + "***1******XYZXYZXYZ", -1, "declares XML entities"},
        {"Laughs in the chart", laughs + "******1******XYZXYZXYZ", -1, "declares XML entities"},
        {"Huge", {}, 100 * 1024 * 1024, "The file is 100.0 MB, more than any report holds (at most 8 MB)"},
        {"Notes", "just some notes", -1, "It is no report: a report has its parts separated by \"***\", and this file has 1 of the 4 parts."},
        {"Bad number", "******one******XYZXYZXYZ", -1, "It is no report: its view type \"one\" is no whole number."},
    };
    for (const Case& c : cases) {
        const QString path = folder + "/" + c.file + ".txt";
        writeAll(path, c.bytes);
        if (c.size >= 0) {
            // truncate extends the empty file to 100 MB without writing data, so the refusal can
            // only come from the size: 100 MB is above the 8 MB any report holds.
            ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), c.size), 0);
        }
    }
    cReportsDic dic;
    dic.GetReports();
    EXPECT_EQ(dic.dicViews.Keys(), QStringList{"Work-Good"});
    ASSERT_EQ(warnings().size(), 1) << warnings().join("\n").toStdString();
    const QString message = warnings()[0];
    for (const Case& c : cases) {
        if (!c.why) continue;
        // Paths are compared as the message shows them, with the platform's separators.
        const QString path = QDir::toNativeSeparators(folder + "/" + c.file + ".txt");
        EXPECT_EQ(message.count(path), 1) << c.file << ": " << message.toStdString();
        const qsizetype at = message.indexOf(path);
        // A paragraph runs from the path up to the next blank line, or up to the end for the last
        // paragraph (next is -1), and must contain that file's reason.
        const qsizetype next = message.indexOf("\r\n\r\n", at);
        EXPECT_TRUE(message.mid(at, next < 0 ? -1 : next - at).contains(QString::fromUtf8(c.why))) << c.file << ": " << message.toStdString();
    }
    // a fill again in this run names none of them again
    cReportsDic again;
    again.GetReports();
    EXPECT_EQ(warnings().size(), 1);
}

TEST_F(SavedReports, ACubeFindsItsFolderInAnyLetterCase) {
    // the cube was published as "Team Stunden", now as "team stunden"
    useFolder(box.root() + "/srv", {"team stunden", "Other"}, true);
    const QString root = box.root() + "/srv/ReportsXP";
    writeAll(root + "/Team Stunden/Weekly.txt", "******1******XYZXYZXYZ");
    cReportsDic dic;
    dic.GetReports();
    EXPECT_EQ(dic.dicViews.Keys(), (QStringList{"team stunden-Weekly"}));
    EXPECT_EQ(dic.dicViews.ItemAt(0)->CubeName, "team stunden");
    EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot), (QStringList{"Other", "Team Stunden"}))
        << "no empty folder of the new spelling";
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join("\n").toStdString();

    // saving goes to the folder found; with the new spelling there too, both are read and
    // that one comes first
    strCurrentCubeName = "team stunden";
    cOLAPReport r;
    r.ViewName = "Daily";
    r.ViewType = 2;
    // The current cube's report goes into the folder that was found, "Team Stunden", not into a
    // new "team stunden".
    r.SaveReport();
    EXPECT_TRUE(QFileInfo::exists(root + "/Team Stunden/Daily.txt"));
    writeAll(root + "/team stunden/Monthly.txt", "******1******XYZXYZXYZ");
    // When both spellings exist, the exact spelling is listed first, so its reports, here Monthly,
    // come before those of the other folder.
    EXPECT_EQ(fncCubeReportFolders("team stunden"), (QStringList{root + "/team stunden", root + "/Team Stunden"}));
    cReportsDic both;
    both.GetReports();
    EXPECT_EQ(both.dicViews.Keys(), (QStringList{"team stunden-Monthly", "team stunden-Daily", "team stunden-Weekly"}));
}

// The folder is quoted in the connection string when it holds ";" or quotes: the placeholder
// is found inside the quotes, and reading writes the value again as the new folder needs.
TEST_F(SavedReports, TheDataSourceIsFoundQuotedAndWrittenAsTheNewFolderNeeds) {
    // The cases cover a folder with ";" and a non-ASCII letter, which needs quoting, and a double
    // quote, which is quoted with single quotes instead. A plain folder needs no quotes.
    const QString umlaut = QString::fromUtf8("\xc3\xa4");
    const struct {
        QString savedIn, readIn;
        const char* stored;  // the connection as the file holds it
    } cases[] = {
        {"/a;b " + umlaut, "/plain", "data source=\"XXX/Work.cub\";"},
        {"/plain", "/x;y " + umlaut, "data source=XXX/Work.cub;"},
        {"/O\"Neil", "/a;b", "data source='XXX/Work.cub';"},
        {"/O'Neil \"&\" Co", "/O'Neil \"&\" Co", "data source=\"XXX/Work.cub\";"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.savedIn.toStdString() + " -> " + c.readIn.toStdString());
        // quoteValue writes the data source the way a connection string needs it, so the expected
        // text for each folder comes from the same rule the reader has to follow.
        auto connection = [](const QString& folder) -> QString {
            return "Provider=MSOLAP.3;data source=" + ado::ConnectionString::quoteValue(folder + "/Work.cub") + ";";
        };
        cOLAPReport r;
        r.PivotXML = "<Connection><![CDATA[" + connection(c.savedIn) + "]]></Connection><T c=\"" + c.savedIn + "\"/>";
        const QString text = r.fileText(true, c.savedIn);
        // The placeholder takes the folder's place inside the quotes the saved folder needed.
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.stored))) << text.toStdString();
        EXPECT_TRUE(text.contains("<T c=\"" + c.savedIn + "\"/>")) << "a title holding the folder stays";
        cOLAPReport back;
        back.readText(text, true, c.readIn, "Provider=MSOLAP.3");
        // The quotes follow the new folder, not the stored form: "/plain" comes back unquoted, and
        // "/a;b" gets quotes it did not have when stored. The title keeps the old folder.
        EXPECT_EQ(back.PivotXML, "<Connection><![CDATA[" + connection(c.readIn) + "]]></Connection><T c=\"" + c.savedIn + "\"/>");
        const QString read = back.PivotXML.section("CDATA[", 1).section("]]>", 0, 0);
        // The CDATA content is parsed as a provider string, so the data source must parse back to
        // the new folder's exact path.
        EXPECT_EQ(olap::parseProviderString(read).value("data source"), c.readIn + "/Work.cub");
    }
}

TEST_F(SavedReports, ANameInTheReportFolderAndInTheCubesFolderIsReadOnce) {
    // A root-level Same.txt and Work/same.txt give the same key, letter case aside.
    useFolder(box.root() + "/cubes", {"Work"}, true);
    const QString root = box.root() + "/cubes/ReportsXP";
    writeAll(root + "/Same.txt", "******1******XYZXYZXYZ");
    writeAll(root + "/Work/same.txt", "******2******XYZXYZXYZ");
    cReportsDic dic;
    dic.GetReports();
    ASSERT_EQ(dic.dicViews.Count(), 1);
    // The root file, view type 1, is the one kept, and the cube folder's file is named in the
    // warning.
    EXPECT_EQ(dic.dicViews.ItemAt(0)->ViewType, 1);
    ASSERT_EQ(warnings().size(), 1);
    EXPECT_TRUE(warnings()[0].contains(root + "/Work/same.txt")) << warnings()[0].toStdString();
}

// ---- the tree

struct Def {
    const char* cube;
    const char* name;
    const char* category;
    const char* type;
};

// Every node as picture, full path (with "|" between the texts), in creation order.
QStringList shape(const std::vector<Def>& defs, const QStringList& cubes) {
    // The collection is filled directly under each report's Key(), with no files, so only the tree
    // building is tested.
    cReportsDic dic;
    for (const Def& d : defs) {
        auto r = std::make_shared<cOLAPReport>();
        r->CubeName = d.cube;
        r->ViewName = d.name;
        r->ReportCategory = d.category;
        r->ReportType = d.type;
        dic.dicViews.Add(r->Key(), r);
    }
    ReportTreeModel model;
    fncBuildReportTree(model, dic, cubes);
    QStringList out;
    // Nodes are numbered from 1 in creation order. The picture is 1 for a cube, 2 for a report and
    // 3 for a category or type node, as the cases show.
    for (int i = 1; i <= model.count(); ++i)
        out << QString::number(model.node(i).picture) + ":" + model.pathParts(i).join("|");
    return out;
}

TEST_F(SavedReports, TheTreeShapes) {
    struct Case {
        const char* what;
        QStringList cubes;
        std::vector<Def> defs;
        QStringList nodes;
    };
    // With one cube there are no cube nodes. A type is placed only under a category: R3 has a type
    // but no category and stays at the root. With several cubes, all cube nodes come first in list
    // order, then each report's branch in the collection's order, so B's category comes before
    // A's.
    const Case cases[] = {
        {"one cube: no cube nodes, categories and loose reports at the root",
         {"Work"},
         {{"Work", "Loose", "", ""}, {"Work", "R1", "Cat", "Type"}, {"Work", "R2", "Cat", ""}, {"Work", "R3", "", "OnlyType"}},
         {"2:Loose", "3:Cat", "3:Cat|Type", "2:Cat|Type|R1", "2:Cat|R2", "2:R3"}},
        {"several cubes: a root per cube, one category in two cubes twice",
         {"A", "B"},
         {{"B", "R1", "Cat", ""}, {"A", "R2", "Cat", "T"}, {"A", "R3", "", ""}},
         {"1:A", "1:B", "3:B|Cat", "2:B|Cat|R1", "3:A|Cat", "3:A|Cat|T", "2:A|Cat|T|R2", "2:A|R3"}},
        {"a category and a type of equal text stay apart",
         {"Work"},
         {{"Work", "R1", "Same", "Same"}, {"Work", "R2", "Same", ""}, {"Work", "R3", "Other", "Same"}},
         {"3:Same", "3:Same|Same", "2:Same|Same|R1", "2:Same|R2", "3:Other", "3:Other|Same", "2:Other|Same|R3"}},
        {"a backslash in a category or type is a letter",
         {"A", "B"},
         {{"A", "R1", "x\\y", ""}, {"A", "R2", "x", "y"}, {"B", "R3", "A\\x", "y\\z"}},
         {"1:A", "1:B", "3:A|x\\y", "2:A|x\\y|R1", "3:A|x", "3:A|x|y", "2:A|x|y|R2", "3:B|A\\x", "3:B|A\\x|y\\z",
          "2:B|A\\x|y\\z|R3"}},
    };
    // Paths are joined with "|", so a backslash in a category or type stays part of the text and
    // makes no extra level.
    for (const Case& c : cases) EXPECT_EQ(shape(c.defs, c.cubes), c.nodes) << c.what;
}

TEST_F(SavedReports, TheFirstReportNodeAfterAnIndex) {
    cReportsDic dic;
    ReportTreeModel model;
    auto add = [&](const char* name, const char* category) {
        auto r = std::make_shared<cOLAPReport>();
        r->CubeName = "Work";
        r->ViewName = name;
        r->ReportCategory = category;
        dic.dicViews.Add(r->Key(), r);
    };
    add("Only", "");
    fncBuildReportTree(model, dic, {"Work"});
    // With the single node, asking from node 1 gives node 1 itself.
    EXPECT_EQ(model.fncFindFirstReportNode(1), 1) << "a single report node is the first";
    add("Second", "Cat");
    add("Third", "Cat");
    fncBuildReportTree(model, dic, {"Work"});
    // Only(1), Cat(2), Second(3), Third(4)
    EXPECT_EQ(model.fncFindFirstReportNode(1), 3) << "node 1 itself is skipped";
    EXPECT_EQ(model.fncFindFirstReportNode(2), 3) << "a category leads to its first report";
    // From the last node no report follows, which gives 0.
    EXPECT_EQ(model.fncFindFirstReportNode(4), 0);
    EXPECT_EQ(model.fncFindNodeByPath({"Cat", "Third"}), 4);
    EXPECT_EQ(model.fncFindNode("Third", 1), 4);
    // Asked with 0 as second argument, the search finds nothing even though the node exists.
    EXPECT_EQ(model.fncFindNode("Third", 0), 0);
    // The root's children are ordered by text, not by number, so Cat (2) comes before Only (1).
    EXPECT_EQ(model.children(0), (std::vector<int>{2, 1})) << "siblings show by text: Cat before Only";
}

}  // namespace

namespace {

// Cube names a server may hand out, each as it would be published: separators, "." and "..",
// control characters, NUL, very long names, right-to-left marks, and names that differ only in
// a character the folder name writes otherwise, or only in letter case.
QStringList hostileCubeNames() {
    // Names of 300 characters and names that differ only after that length test the cut of long
    // names.
    const QString x300(300, QLatin1Char('x'));
    return {"../../../escaped_by_cube_name",
            "..",
            ".",
            "...",
            "a/b",
            "a\\b",
            "a%2Fb",
            "a%u0041",
            "a_b",
            "a%b",
            "/",
            "/etc/passwd",
            QString("nul") + QChar(0) + "x",
            "tab\tnew\nline\r",
            QString("del") + QChar(0x7F) + QChar(0x85),
            x300,
            x300 + "y",
            QString(QChar(0x202E)) + "txt.exe",
            QString(QChar(0x200F)) + "team " + QChar(0x05D0),
            QString("lone") + QChar(0xD800),
            QString::fromUtf8("\xF0\x9F\x93\x8A cube"),
            QString(90, QChar(0x65E5)),
            QString(90, QChar(0x65E5)) + "/"};
}

}  // namespace

// A cube's name never becomes a path as it stands: each hostile name gets a folder of its
// own directly in the report folder, reports saved to it are read back under the name as it
// was published, and nothing is made anywhere else.
TEST_F(SavedReports, HostileCubeNamesGetFoldersOfTheirOwnInsideTheReportFolder) {
    const QString top = box.root() + "/a";
    const QString folder = top + "/b/team_h";
    QDir().mkpath(folder);
    const QStringList names = hostileCubeNames();
    useFolder(folder, names, true);
    const QString reports = fncReportFolder();

    QStringList folderNames;
    for (const QString& name : names) {
        // Every mapped folder name must be a single non-empty path part that is not "." or "..",
        // holds no control characters and no lone surrogate, and is at most 160 UTF-8 bytes.
        const QString f = fncCubeFolderName(name);
        SCOPED_TRACE(f.toStdString());
        EXPECT_FALSE(f.isEmpty());
        EXPECT_FALSE(f.contains('/') || f.contains('\\'));
        EXPECT_NE(f, ".");
        EXPECT_NE(f, "..");
        for (qsizetype i = 0; i < f.size(); ++i) {
            const QChar c = f.at(i);
            if (c.isHighSurrogate() && i + 1 < f.size() && f.at(i + 1).isLowSurrogate()) {
                ++i;
                continue;
            }
            // Refused are C0 controls below 0x20, DEL and the C1 range 0x7F to 0x9F.
            EXPECT_FALSE(c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F) || c.isSurrogate()) << i;
        }
        EXPECT_LE(f.toUtf8().size(), 160);
        // No two names may get folders that match even when letter case is ignored.
        for (const QString& other : std::as_const(folderNames))
            EXPECT_NE(other.compare(f, Qt::CaseInsensitive), 0) << "two names share the folder " << f.toStdString();
        folderNames << f;

        saveInItsFolder(name, "planted", reports + "/" + f);
    }
    // every folder made lies directly in the report folder, one per name
    EXPECT_EQ(QDir(reports).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).size(), names.size());
    EXPECT_EQ(QDir(top).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"b"});
    EXPECT_EQ(QDir(top + "/b").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"team_h"});
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"ReportsXP"});

    // read back: each report under the cube's name exactly as published
    cReportsDic dic;
    dic.GetReports();
    QStringList read;
    // The reports come back in the cube list's order, each under the name as published, not the
    // mapped folder name.
    for (const ReportPtr& r : dic.dicViews.Items()) read << r->CubeName;
    EXPECT_EQ(read, names);
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join("\n").toStdString();

    // removing goes to the same file
    dic.RemoveReport(names[0], "planted");
    EXPECT_FALSE(QFileInfo::exists(reports + "/" + folderNames[0] + "/planted.txt"));
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join("\n").toStdString();
}

// The folder names of the names cube builders and publishers give are the names themselves,
// so the folders made before stay in use.
TEST_F(SavedReports, PlainCubeNamesAreTheirOwnFolderNames) {
    // Names that need no escape map to themselves, including "%" followed by no escape-like text
    // and names starting with dots, so folders made under these names are still found.
    for (const QString& name : {QString("OutlookHoralindCube"), QString("Team Stunden"), QString("Anna Berg"), QString("100%"),
                                QString("50% share"), QString("O'Neil & Co."), QString::fromUtf8("Zürich Ωmega 日本"), QString("..a"),
                                QString(". ")})
        EXPECT_EQ(fncCubeFolderName(name), name);
    // When escaping is needed, two names that differ only in letter case still give folders equal
    // when case is ignored.
    EXPECT_EQ(fncCubeFolderName("Team/Stunden").compare(fncCubeFolderName("team/stunden"), Qt::CaseInsensitive), 0);
    // Names of 300 characters are cut; the cut folders must still differ for names that differ
    // only in case, and, ignoring case, for names that differ only at the end.
    EXPECT_NE(fncCubeFolderName(QString(300, 'A')), fncCubeFolderName(QString(300, 'a')));
    EXPECT_NE(fncCubeFolderName(QString(300, 'A')).compare(fncCubeFolderName(QString(299, 'a') + "b"), Qt::CaseInsensitive), 0);
}

// Pairs of names a server keeps apart: each gets a folder of its own, however the names fold
// (letter case, ß and ss, long s, final sigma, composed and decomposed accents, a difference
// past the cut of a long name), and each cube's report is read back under its exact name.
TEST_F(SavedReports, NamesKeptApartByTheServerGetFoldersOfTheirOwn) {
    const QString x150(150, QLatin1Char('x'));
    // Each pair folds to the same or nearly the same text under case folding or normalization, yet
    // both names must get folders of their own.
    const std::vector<std::pair<QString, QString>> pairs{
        {QString::fromUtf8("Été"), QString::fromUtf8("été")},
        {QStringLiteral("Team"), QStringLiteral("TEAM")},
        {QString::fromUtf8("Straße"), QStringLiteral("Strasse")},
        {QStringLiteral("Reise"), QString::fromUtf8("Reiſe")},
        {QString::fromUtf8("Kurs σ"), QString::fromUtf8("Kurs ς")},
        {QString::fromUtf8("Caf\u00e9"), QString::fromUtf8("Cafe\u0301")},
        {x150 + QStringLiteral("s tail"), x150 + QString::fromUtf8("ſ tail")},
        {x150 + QStringLiteral("A"), x150 + QStringLiteral("a")},
        {x150 + QString::fromUtf8("%g😀 σ"), x150 + QString::fromUtf8("%g😀 ς")},
    };
    QStringList names;
    for (const auto& [a, b] : pairs) names << a << b;
    const QString folder = box.root() + "/pairs";
    QDir().mkpath(folder);
    useFolder(folder, names, true);
    const QString reports = fncReportFolder();
    QSet<QString> folders;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString f = fncCubeFolderName(name);
        EXPECT_LE(f.toUtf8().size(), 160);
        EXPECT_FALSE(folders.contains(f)) << "shared folder " << f.toStdString();
        folders.insert(f);
        saveInItsFolder(name, "Plan", reports + "/" + f);
    }
    EXPECT_EQ(QDir(reports).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).size(), names.size());
    cReportsDic dic;
    dic.GetReports();
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join("\n").toStdString();
    QStringList read;
    for (const ReportPtr& r : dic.dicViews.Items()) read << r->CubeName;
    EXPECT_EQ(read, names) << "one report per cube, under its exact name";
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // The cube part of the key is matched exactly, while the report part still ignores letter
        // case.
        ASSERT_TRUE(dic.dicViews.Exists(name + "-plan")) << "the report name's letter case is still free";
        EXPECT_EQ(dic.dicViews.Item(name + "-Plan")->CubeName, name);
    }
    // replacing one cube's report leaves the other's file alone
    for (const auto& [a, b] : pairs) {
        strCurrentCubeName = b;
        dic.RemoveReport(b, "Plan");
        EXPECT_TRUE(QFileInfo::exists(reports + "/" + fncCubeFolderName(a) + "/Plan.txt")) << a.toStdString();
        EXPECT_FALSE(QFileInfo::exists(reports + "/" + fncCubeFolderName(b) + "/Plan.txt")) << b.toStdString();
    }
}

// A long name is cut to whole characters and escapes, wherever a "%", a letter and a
// character outside the basic plane meet the cut: never more than 160 bytes, the kept start
// is the name's own start, and names differing only after it stay apart.
TEST_F(SavedReports, LongNamesAreCutToWholeCharactersWithinTheLimit) {
    const QStringList tails{QString::fromUtf8("%g😀"), QString::fromUtf8("%😀g"), QString::fromUtf8("😀%g"),
                            QString::fromUtf8("g%😀"), QStringLiteral("%%/"), QString::fromUtf8("ä%\x01")};
    // Moving the start of the tail from 100 to 170 characters puts each of its parts (percent
    // sign, letter, surrogate pair, control character) at the cut point in turn.
    for (int lead = 100; lead <= 170; ++lead)
        for (const QString& tail : tails) {
            const QString name = QString(lead, QLatin1Char('x')) + tail + QString(100, QLatin1Char('y'));
            SCOPED_TRACE(name.left(lead + 6).toStdString());
            const QString f = fncCubeFolderName(name);
            ASSERT_LE(f.toUtf8().size(), 160);
            // A cut name is the kept start, the mark "%~" and a hash of 20 characters; the last
            // "%~" is taken because the kept start may contain "%" itself.
            const qsizetype mark = f.lastIndexOf(QStringLiteral("%~"));
            ASSERT_GT(mark, 0);
            const QString start = f.left(mark);
            // The cut never splits a surrogate pair.
            EXPECT_FALSE(start.back().isHighSurrogate());
            EXPECT_EQ(f.size() - mark - 2, 20) << "the hash after the mark";
            // 160 bytes less 22 for the mark and hash leaves 138, and the start may come up to 6
            // bytes short of that when a multi-byte character or an escape does not fit whole.
            EXPECT_GE(start.toUtf8().size(), 160 - 22 - 6) << "the cut keeps as much as fits";
            // the name needs no escape before the tail's "/" or control character
            if (!tail.contains(QLatin1Char('/')) && !tail.contains(QChar(1))) {
                EXPECT_TRUE(name.startsWith(start));
            }
            // The hash covers the whole name, so a change past the cut, whether an added "z" or a
            // different last letter, gives another folder.
            EXPECT_NE(f, fncCubeFolderName(name + QLatin1Char('z')));
            EXPECT_NE(f, fncCubeFolderName(QString(name).replace(name.size() - 1, 1, QStringLiteral("Y"))));
        }
}

// Folders an earlier version made stay in use where they can belong to one cube only: a long
// name's folder of the earlier form, and a folder in another letter case; a folder that is
// another cube's own, or that two listed cubes could claim, is left to none.
TEST_F(SavedReports, EarlierFoldersAreFoundWhereTheyBelongToOneCube) {
    const QString root = box.root() + "/old/ReportsXP";
    const QString longName = QString(300, QLatin1Char('L'));
    // the earlier form of a long name's folder: the start, "%~" and 16 upper-case digits of the
    // hash of its case-folded UTF-8
    const QString earlierLong = QString(142, QLatin1Char('L')) + "%~" +
                                QString::fromLatin1(QCryptographicHash::hash(longName.toCaseFolded().toUtf8(), QCryptographicHash::Sha256)
                                                        .toHex()
                                                        .left(16)
                                                        .toUpper());
    writeAll(root + "/" + earlierLong + "/Old.txt", "******1******XYZXYZXYZ");
    writeAll(root + "/WORK/Old.txt", "******1******XYZXYZXYZ");
    writeAll(root + "/Été/Old.txt", "******1******XYZXYZXYZ");
    writeAll(root + "/ÉTÉ/Old.txt", "******1******XYZXYZXYZ");
    // The folders exist before the cube list is set, as they would when a published cube list
    // changes.
    useFolder(box.root() + "/old", {longName, "Work", "Été", "été"}, true);
    EXPECT_EQ(fncCubeReportFolders(longName), QStringList{root + "/" + earlierLong});
    EXPECT_EQ(fncCubeReportFolders("Work"), QStringList{root + "/WORK"});
    EXPECT_EQ(fncCubeReportFolders("Été"), QStringList{root + "/Été"});
    // "Été" is the other listed cube's exact folder, and "ÉTÉ" matches both names when case is
    // ignored, so "été" gets no folder at all.
    EXPECT_EQ(fncCubeReportFolders("été"), QStringList()) << "ÉTÉ could be either's; Été is the other's own";
    cReportsDic dic;
    dic.GetReports();
    QStringList read;
    for (const ReportPtr& r : dic.dicViews.Items()) read << r->CubeName;
    // The reports of "été" are left unread rather than given to one of two cubes; the other three
    // cubes each read their folder.
    EXPECT_EQ(read, (QStringList{longName, "Work", "Été"}));
}
