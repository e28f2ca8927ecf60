// The report description window: a description written to the temporary folder and shown in
// a text browser that runs no script and fetches nothing from the network.
#include "olapviewer/description.h"
#include "olapviewer/hooks.h"
#include "olapviewer/tests/fixture.h"
#include "platform/win/folders.h"
#include "tests/support/unprivileged.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <sys/stat.h>
#include <unistd.h>

using namespace hl::cv;
using cvtest::ViewerTest;

namespace {

// Finds the description windows among the application's top-level widgets, so a test sees every
// window the code under test opened without holding a pointer to it.
class Description : public ViewerTest {
protected:
    // Each description window still alive is deleted before the base teardown, so none is carried
    // into the next test's windows() count.
    void TearDown() override {
        for (frmReportDescription* w : windows()) delete w;
        ViewerTest::TearDown();
    }
    // topLevelWidgets also returns hidden widgets, so a window that is closed but not yet deleted
    // is still counted here.
    static QList<frmReportDescription*> windows() {
        QList<frmReportDescription*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<frmReportDescription*>(w)) out << d;
        return out;
    }
    QString read(const QString& path) {
        QFile f(path);
        // A file that cannot be opened reads as an empty string, which fails any comparison with a
        // non-empty expected text.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The files in the temporary folder, by their path below it.
    QStringList written() const {
        // box.tempFolder() is called through a non-const pointer, so the const is cast away.
        const QString temp = const_cast<Description*>(this)->box.tempFolder();
        QStringList files;
        QDirIterator it(temp, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) files << it.next().mid(temp.size() + 1);
        return files;
    }
    // A description page is written new, in a folder of its own in the temporary folder.
    void expectPage(const QString& path) {
        const QFileInfo file(path);
        EXPECT_EQ(file.fileName(), "OLReportDesc.htm");
        // The page's grandparent must be the temporary folder itself, as in
        // "<temp>/OLReportDesc-x/OLReportDesc.htm", so it sits one folder deep.
        EXPECT_EQ(QFileInfo(file.absolutePath()).absolutePath(), box.tempFolder()) << path.toStdString();
        EXPECT_TRUE(QFileInfo(file.absolutePath()).fileName().startsWith("OLReportDesc-")) << path.toStdString();
    }
};

TEST_F(Description, ADescriptionIsWrittenAndShownWithItsAttributes) {
    // The attributes are in double quotes, and the file read back must match this text byte for
    // byte.
    const QString html = "<html><head><style>p {  line-height: 0;font-family: Arial;font-size: 9pt;}</style></head><body>"
                         "<p align=\"center\"><font color=\"#ff0000\">Hours per customer</font> and <b>bold</b> text</p>"
                         "</body></html>";
    subShowReportDescription(html);
    ASSERT_EQ(windows().size(), 1);
    frmReportDescription* w = windows().first();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isModal());
    expectPage(w->strDescriptionFile);
    EXPECT_EQ(read(w->strDescriptionFile), html) << "written with its double quotes";

    QTextDocument* doc = w->brwWebBrowser->document();
    EXPECT_EQ(doc->toPlainText(), "Hours per customer and bold text");
    // the attributes in double quotes took effect
    const QTextBlock block = doc->firstBlock();
    // The alignment is masked to its horizontal bits because the block format may also carry
    // vertical flags.
    EXPECT_EQ(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QTextCursor c(doc);
    // A cursor's char format is that of the character before it, so position 3 falls inside
    // "Hours", in the red run.
    c.setPosition(3);
    EXPECT_EQ(c.charFormat().foreground().color(), QColor("#ff0000"));
    // Two characters into "bold" lies inside the bold run on either side of the position rule.
    c.setPosition(block.text().indexOf("bold") + 2);
    EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);
    EXPECT_FALSE(doc->toPlainText().contains("<")) << "rendered, not shown as markup";

    QTest::mouseClick(w->cmdCancel, Qt::LeftButton);
    QApplication::processEvents();
    // Deferred deletions are sent explicitly, so a window deleted later is gone before windows()
    // is counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(windows().isEmpty()) << "Cancel closes the window";
}

TEST_F(Description, TheFileFollowsWhetherTheDescriptionIsAWholePage) {
    struct Case {
        QString description;
        bool page;       // written as OLReportDesc.htm
        // shown empty also means that no file is written.
        QString shown;   // "" : no window
    };
    const Case cases[] = {
        {"<HTML><BODY>Upper case</BODY></HTML>", true, "Upper case"},
        {"A plain note of a few words", false, "A plain note of a few words"},
        {"Short", false, "Short"},
        {"3 < 4 and 5 > 4", false, "3 < 4 and 5 > 4"},
        {"<b>Bold</b> note", false, "Bold note"},  // markup without a page around it
        {"", false, ""},
        {"   \r\n ", false, ""},
    };
    for (const Case& c : cases) {
        // The temporary folder is emptied and remade before each case, so written() sees only that
        // case's file.
        QDir(box.tempFolder()).removeRecursively();
        QDir().mkpath(box.tempFolder());
        subShowReportDescription(c.description);
        const QStringList written = this->written();
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(windows().isEmpty()) << c.description.toStdString();
            EXPECT_TRUE(written.isEmpty()) << c.description.toStdString();
            continue;
        }
        ASSERT_EQ(windows().size(), 1) << c.description.toStdString();
        frmReportDescription* w = windows().first();
        ASSERT_EQ(written.size(), 1);
        if (c.page) expectPage(w->strDescriptionFile);
        else EXPECT_TRUE(written[0].endsWith(".ndf")) << written[0].toStdString();
        EXPECT_EQ(box.tempFolder() + "/" + written[0], w->strDescriptionFile);
        EXPECT_EQ(w->brwWebBrowser->toPlainText(), c.shown);
        // The file holds the description unchanged, e.g. "3 < 4 and 5 > 4" keeps its angle
        // brackets, and the browser shows it as the same plain text.
        EXPECT_EQ(read(w->strDescriptionFile), c.description);
        // Deleted here so the next case finds exactly one window.
        delete w;
    }
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
}

TEST_F(Description, NothingIsFetchedFromTheNetworkAndLocalPicturesShow) {
    QTcpServer server;
    // The server listens on loopback on a port the system picks, so any fetch of the remote
    // picture, style sheet or link would leave a pending connection.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString address = QString("http://127.0.0.1:%1/").arg(server.serverPort());
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString picture = box.root() + "/pictures/red.png";
    QDir().mkpath(box.root() + "/pictures");
    ASSERT_TRUE(red.save(picture));
    subShowReportDescription("<html><body><img src=\"" + address + "remote.png\"><img src=\"" + picture + "\">"
                             "<link rel=\"stylesheet\" href=\"" + address + "style.css\">"
                             "<script>document.write('ran');</script><a href=\"" + address + "page\">link</a></body></html>");
    ASSERT_EQ(windows().size(), 1);
    frmReportDescription* w = windows().first();
    // The wait gives a fetch time to start before the server is checked.
    QTest::qWait(200);
    const QImage shown = w->brwWebBrowser->viewport()->grab().toImage();
    EXPECT_FALSE(server.hasPendingConnections()) << "the description reached out to the network";
    // If the script had run, its document.write would have put "ran" into the text.
    EXPECT_FALSE(w->brwWebBrowser->toPlainText().contains("ran"));
    expectPage(w->strDescriptionFile);
    // the local picture is shown
    int redPixels = 0;
    // The picture is 10 by 10, so 100 pure red pixels mean it was drawn whole at least once.
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) == qRgb(255, 0, 0)) ++redPixels;
    EXPECT_GE(redPixels, 100);
}

TEST_F(Description, TheInformationButtonShowsTheOpenedReportsDescription) {
    if (cubeFile.isEmpty()) buildCube();
    // The version variable is set only around the start-up, so it reaches no later start.
    qputenv("HORALIND_OWC_VERSIONS", "11");
    ASSERT_TRUE(start(cubeFolder({"Work.cub"})));
    qunsetenv("HORALIND_OWC_VERSIONS");
    ASSERT_TRUE(window());
    waitForFirstFill();
    // The information button's action is replaced so the click shows a known description.
    entryPoints().showDescription = [] { subShowReportDescription("<html><body><p title=\"t\">Described</p></body></html>"); };
    // The button is made visible first so the click reaches it.
    window()->cmdInfo->setVisible(true);
    QTest::mouseClick(window()->cmdInfo, Qt::LeftButton);
    ASSERT_EQ(windows().size(), 1);
    EXPECT_EQ(windows().first()->brwWebBrowser->toPlainText(), "Described");
    // the description window outlives the version 11 main window
    window()->close();
    EXPECT_TRUE(windows().first()->isVisible());
}

}  // namespace

// Links another user planted in a shared temporary folder (every user may write it, with the
// sticky bit, as /tmp) at the description's name and at the name of the user's own folder there:
// no file of the user's changes; the description is shown from the user's own folder, or, when
// that folder's name is taken, the folder is named and nothing is shown.
TEST_F(Description, LinksPlantedInASharedTemporaryFolderAreNotWrittenThrough) {
    if (!hltest::runsAsRoot()) GTEST_SKIP() << "needs a second user to plant the links: run as root";
    ASSERT_EQ(::chmod(QFile::encodeName(box.root()).constData(), 0755), 0);
    const QString victim = box.root() + "/victim";
    box.writeFile(victim + "/notes.txt", "the user's notes");
    // The user's own folder name in the shared folder, e.g. "horalind-0" when running as root.
    const QString own = "horalind-" + QString::number(::geteuid());
    const QString html = "<html><body><p>Hours per customer</p></body></html>";
    // The first round plants a link only at the description's name; the second also takes the
    // user's own folder name.
    for (const bool atOwnFolder : {false, true}) {
        SCOPED_TRACE(atOwnFolder);
        const QString shared = box.root() + (atOwnFolder ? "/shared2" : "/shared1");
        ASSERT_TRUE(QDir().mkpath(shared));
        // 01777 makes the folder writable by every user, with the sticky bit, as /tmp.
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        if (!hltest::nobodyMayWrite(shared)) GTEST_SKIP() << "nobody cannot reach " << shared.toStdString();
        QStringList names = {"OLReportDesc.htm"};
        if (atOwnFolder) names << own;
        // The links are made by nobody and point at the user's notes, so a write through them
        // would change that file.
        ASSERT_TRUE(hltest::plantLinksAsNobody(shared, names, victim + "/notes.txt"));
        // The temporary folder is redirected to the shared folder for this call only and restored
        // at once after it.
        win::setTempFolder(shared);
        // The central error report ends the program after it has named the failure.
        bool ended = false;
        try {
            subShowReportDescription(html);
        } catch (const hltest::ProgramEnded&) {
            ended = true;
        }
        win::setTempFolder(box.tempFolder());
        // The program ends only in the round where the own folder's name is taken.
        EXPECT_EQ(ended, atOwnFolder);
        EXPECT_EQ(read(victim + "/notes.txt"), "the user's notes");
        if (!atOwnFolder) {
            ASSERT_EQ(windows().size(), 1);
            // In the first round the page lies in a fresh OLReportDesc- folder under the user's
            // own folder.
            EXPECT_TRUE(windows().first()->strDescriptionFile.startsWith(shared + "/" + own + "/OLReportDesc-"))
                << windows().first()->strDescriptionFile.toStdString();
            EXPECT_EQ(windows().first()->brwWebBrowser->toPlainText(), "Hours per customer");
            EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
            delete windows().first();
        } else {
            EXPECT_TRUE(windows().isEmpty());
            ASSERT_FALSE(prompts().isEmpty());
            // The failure names the taken folder.
            EXPECT_TRUE(prompts().first().contains(shared + "/" + own)) << prompts().first().toStdString();
        }
    }
}
