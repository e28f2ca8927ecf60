// Saved reports as the user meets them in the main window: a view arranged on the pivot table
// saved through the save dialog, found in the tree after a new start and opened into the same
// view, replaced, removed; names that cannot be saved; the cube a report is saved under.
#include "olapviewer/tests/fixture.h"

#include "olapviewer/description.h"
#include "olapviewer/hooks.h"
#include "olapviewer/htmleditor.h"
#include "olapviewer/phrases.h"
#include "olapviewer/reporttree.h"
#include "olapviewer/savereport.h"
#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"
#include "common/settings/dbcode.h"
#include "platform/owc/chartspace.h"
#include "platform/owc/pivottable.h"
#include "platform/olap/definition.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QTest>
#include <QScopeGuard>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace hl::cv;
using cvtest::ViewerTest;

namespace {

// Returns an empty array both when the file cannot be opened and when it is empty, so callers that
// need content assert non-empty before looking inside it.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Fixture for the report tests: it starts the viewer on the cube folder, reads and clicks the
// report tree as a user would, and saves through the save dialog. The cube folder is kept in
// folder, which the tests use to build report file paths.
class ReportsWindow : public ViewerTest {
protected:
    // Starts the viewer on the cube folder with the given components and lets the first fill
    // run.
    frmStats* open(const char* versions, const QStringList& cubes = {"Work.cub"}) {
        // Set before the start so that every later path, such as folder +
        // "/ReportsXP/Work/Monthly.txt", points into the same cube folder under the box root.
        folder = box.root() + "/cubes";
        return openOnCubes(versions, cubes, QSize(1000, 700));
    }

    // The tree as the user sees it: each item's texts from the top, with "|" between.
    QStringList treeItems() {
        // The iterator walks the tree parent before child. A category Customers with type Month
        // and report Monthly therefore gives {"Customers", "Customers|Month",
        // "Customers|Month|Monthly"}, the order the tests compare against.
        QStringList out;
        for (QTreeWidgetItemIterator it(window()->treReports); *it; ++it) {
            QStringList path;
            // Climbs from the item to the top and prepends each text, so the joined path starts at
            // the top node.
            for (QTreeWidgetItem* i = *it; i; i = i->parent()) path.prepend(i->text(0));
            out << path.join("|");
        }
        return out;
    }
    QTreeWidgetItem* treeItem(const QString& text) {
        // The search is recursive so that report nodes nested under categories and types are
        // found. Only the first match is returned, or null when none is found.
        const auto found = window()->treReports->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    // Clicks through the tree's viewport rather than calling setCurrentItem, so the window's own
    // click handling runs and may open a report or cube.
    void clickNode(const QString& text) {
        QTreeWidgetItem* item = treeItem(text);
        // A fatal assertion here returns only from this helper. The calling test then goes on
        // without the click having happened.
        ASSERT_TRUE(item) << text.toStdString();
        QTreeWidget* tree = window()->treReports;
        // Scrolling first makes sure the item has a visible rectangle, because visualItemRect
        // gives nothing usable for an item that is scrolled out of view.
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    }

    // Saves the view on screen under the name through the dialog; the prompts it gave.
    QStringList saveAs(const QString& name, const QString& description = {}) {
        // The prompt count is taken before the save so that only the prompts raised by this save
        // are returned.
        const qsizetype before = prompts().size();
        // withSaveDialog reports whether the dialog was still open once the lambda had run. A
        // successful OK closes it, so stillOpen is expected to be false here.
        const bool stillOpen = withSaveDialog([&](frmSaveReport* d) {
            d->cmbReportName->setEditText(name);
            // The description is set only when one is given. The editor then keeps its default
            // HTML, which the save stores as no description at all (see the InAlpha report's empty
            // field).
            if (!description.isEmpty()) d->ctlReportDescription->setHTML(description);
            QTest::mouseClick(d->OKButton, Qt::LeftButton);
        });
        // This is a non-fatal check, so the caller still receives the prompts and can show or
        // assert on them.
        EXPECT_FALSE(stillOpen) << name.toStdString() << ": " << prompts().join("\n").toStdString();
        // Returns only the prompts added since before, for example {} for a clean save.
        return prompts().mid(before);
    }

    // The cube folder of the last open(); it is empty until open is called.
    QString folder;
};

// Makes a folder read-only for the rest of the test: by its permissions for a user; for root,
// whom permissions do not stop, by a read-only bind mount of it in a mount namespace that
// only this test process's thread sees. Empty when it is read-only, else why not.
class ReadOnlyFolder {
public:
    // The path is kept encoded for the mount and unmount system calls and as a QString for the Qt
    // permission calls.
    explicit ReadOnlyFolder(const QString& path) : m_path(path), m_native(QFile::encodeName(path)) {
        // A non-root user is stopped by permissions, so the write bits are removed for owner,
        // group and others.
        if (::geteuid() != 0) {
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
            // Records the permission change so the destructor gives the owner write access back.
            m_chmod = true;
        } else if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                   ::mount(m_native.constData(), m_native.constData(), nullptr, MS_BIND, nullptr) != 0) {
            // The namespace is unshared and the root is made private so the bind mount does not
            // spread outside this process. The folder is then bound onto itself so it becomes its
            // own mount point that can be remounted. If any of these calls fails, the reason is
            // recorded with the errno text and no probe is made.
            m_why = QStringLiteral("as root no read-only mount can be made here (%1)").arg(qt_error_string(errno));
            return;
        } else {
            // Set before the remount so the destructor detaches the bind mount even when the
            // read-only remount fails.
            m_mounted = true;
            // A bind mount cannot be made read-only when it is created, so a separate remount with
            // MS_RDONLY is needed.
            if (::mount(nullptr, m_native.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                m_why = QStringLiteral("the bind mount cannot be made read-only (%1)").arg(qt_error_string(errno));
                return;
            }
        }
        // Checks the result directly: if a file can still be created in the folder, it is removed
        // again and the reason is recorded, so callers skip the test instead of running on a
        // writable folder.
        QFile probe(path + "/probe");
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            m_why = QStringLiteral("the folder stays writable");
        }
    }
    // Detaches the mount lazily, so files still open under it do not block the unmount. It then
    // gives back read, write and execute to the owner only.
    ~ReadOnlyFolder() {
        if (m_mounted) ::umount2(m_native.constData(), MNT_DETACH);
        if (m_chmod) QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Empty when the folder was made read-only; otherwise a sentence for GTEST_SKIP.
    QString whyNot() const { return m_why; }

private:
    QString m_path;
    QByteArray m_native;
    // The reason the folder could not be made read-only; empty on success.
    QString m_why;
    bool m_mounted = false;
    bool m_chmod = false;
};

// Builds a view, saves it with a pie chart and an HTML description as the pivot-only view, then
// checks the file contents and that a second start restores layout, chart type, view choice,
// caption and description.
TEST_F(ReportsWindow, ASavedViewOpensAgainAfterANewStart) {
    frmStats* f = open("11");
    ASSERT_TRUE(f);
    EXPECT_TRUE(treeItems().isEmpty()) << "no reports yet";
    dragField("Customer", owc::PivotArea::Row);
    dragField("Task", owc::PivotArea::Column);
    dragField("Hours", owc::PivotArea::Data);
    // The arranged cells are the reference for every later comparison after a restart.
    const QStringList arranged = cells();
    ASSERT_TRUE(arranged.contains("Acme") && arranged.contains("Design")) << arranged.join(",").toStdString();
    owc::Chart* chart = f->excChart->Charts(0);
    ASSERT_TRUE(chart);
    chart->setType(owc::ch::Pie);
    // The description holds bold markup, a colour style and double quotes, so the byte comparison
    // of the file tail shows that none of them is altered when stored.
    const QString description = "<p><b>Hours</b> per customer and task, <span style=\"color:#a00\">\"all\"</span></p>";

    const bool leftOpen = withSaveDialog([&](frmSaveReport* d) {
        EXPECT_EQ(d->windowTitle(), "Save report");
        EXPECT_EQ(d->lblReportName->text(), "Report name");
        EXPECT_EQ(d->lblDescription->toolTip(), "Use html or plain text to describe this report");
        // The dialog starts from the view choice the window currently shows, which is both pivot
        // and chart.
        EXPECT_TRUE(d->optBoth->isChecked()) << "the window's view choice";
        EXPECT_EQ(d->ctlReportDescription->HTML(), ctlHTLMEditor::defaultHTML());
        QTest::keyClicks(d->cmbReportName->lineEdit(), "Monthly");
        QTest::keyClicks(d->cmbReportType->lineEdit(), "Month");
        QTest::keyClicks(d->cmbSuperCategory->lineEdit(), "Customers");
        d->ctlReportDescription->setHTML(description);
        // No report named Monthly exists yet, so the replace warning stays hidden.
        EXPECT_FALSE(d->lblExplainReplace->isVisible());
        // Choosing the pivot-only view is what the restart later checks through g->optPivot.
        QTest::mouseClick(d->optPivot, Qt::LeftButton);
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
    });
    EXPECT_FALSE(leftOpen);
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();

    // Version 11 reports live under ReportsXP, one folder per cube named after the cube file
    // without .cub. The version 9 test uses Reports2K instead.
    const QString file = folder + "/ReportsXP/Work/Monthly.txt";
    const QByteArray bytes = readAll(file);
    ASSERT_FALSE(bytes.isEmpty()) << file.toStdString();
    // The cube folder is written as XXX so the report does not depend on where the folder is; the
    // next check makes sure the real path does not appear.
    EXPECT_TRUE(bytes.contains("data source=XXX/Work.cub")) << "the folder is not written";
    EXPECT_FALSE(bytes.contains(folder.toUtf8()));
    // In the tail, fields are separated by *** and the final fields by XYZ. In these tests the
    // first number is the view choice: 2 after optPivot here, 1 for the default "both" (InAlpha),
    // and 3 after optGraph (Shares). The description follows unchanged, then the type Month and
    // the category Customers.
    const QByteArray tail = QByteArray("***2******") + description.toUtf8() + "XYZMonthXYZCustomersXYZ";
    EXPECT_TRUE(bytes.endsWith(tail));
    // The tree nests the category, then the type, then the report.
    EXPECT_EQ(treeItems(), (QStringList{"Customers", "Customers|Month", "Customers|Month|Monthly"}));
    ASSERT_TRUE(objCurrentReport);
    // The current report's key is the cube name and the report name joined by a dash.
    EXPECT_EQ(objCurrentReport->Key(), "Work-Monthly");
    // The information button shows because the saved report has a description. In the version 9
    // test, the report saved without one hides it.
    EXPECT_TRUE(f->cmdInfo->isVisible());

    // a new start lists it and opens it at once
    frmStats* g = open("11");
    ASSERT_TRUE(g);
    EXPECT_EQ(treeItems(), (QStringList{"Customers", "Customers|Month", "Customers|Month|Monthly"}));
    EXPECT_EQ(cells(), arranged);
    EXPECT_TRUE(g->optPivot->isChecked());
    EXPECT_TRUE(g->cmdInfo->isVisible());
    EXPECT_EQ(currentReportDescription(), description);
    EXPECT_EQ(g->pivReports->ActiveView()->TitleBar()->Caption(), "Monthly");
    ASSERT_TRUE(g->excChart->Charts(0));
    EXPECT_EQ(g->excChart->Charts(0)->Type(), owc::ch::Pie);
    EXPECT_EQ(g->treReports->currentItem(), treeItem("Monthly"));

    // the category and type nodes lead to the report without opening anything else
    g->optBoth->click();
    // Clicking the category only moves the selection down to the report; optBoth staying checked
    // shows the report was not loaded again.
    clickNode("Customers");
    EXPECT_EQ(g->treReports->currentItem(), treeItem("Monthly"));
    EXPECT_TRUE(g->optBoth->isChecked()) << "the report is not opened again";
    clickNode("Monthly");
    EXPECT_TRUE(g->optPivot->isChecked());
    EXPECT_EQ(cells(), arranged);
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
}

TEST_F(ReportsWindow, ANameInAnotherLetterCaseWarnsAndReplacesAndRemoveTakesOnlyReports) {
    frmStats* f = open("11");
    ASSERT_TRUE(f);
    dragField("Customer", owc::PivotArea::Row);
    dragField("Hours", owc::PivotArea::Data);
    // The category text differs from the report name only in letter case, which is used below for
    // the remove check.
    withSaveDialog([&](frmSaveReport* d) {
        d->cmbReportName->setEditText("Monthly");
        d->cmbSuperCategory->setEditText("monthly");
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
    });
    ASSERT_TRUE(QFileInfo::exists(folder + "/ReportsXP/Work/Monthly.txt"));

    // The dialog is filled from the report on screen, so the warning that it will be replaced
    // shows from the start.
    withSaveDialog([&](frmSaveReport* d) {
        EXPECT_EQ(d->cmbReportName->currentText(), "Monthly") << "the report on screen";
        EXPECT_EQ(d->cmbSuperCategory->currentText(), "monthly");
        EXPECT_TRUE(d->lblExplainReplace->isVisible());
        EXPECT_EQ(d->lblExplainReplace->text(), "Saving with this report name will replace an existing report");
        // The warning follows the typed name: it hides for another name and shows again for
        // MONTHLY, so names are compared without regard to case.
        d->cmbReportName->setEditText("Other");
        EXPECT_FALSE(d->lblExplainReplace->isVisible());
        d->cmbReportName->lineEdit()->clear();
        QTest::keyClicks(d->cmbReportName->lineEdit(), "MONTHLY");
        EXPECT_TRUE(d->lblExplainReplace->isVisible());
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
    });
    // Replacing under a name in another case removes the old file and writes one under the new
    // spelling, instead of writing into Monthly.txt.
    EXPECT_FALSE(QFileInfo::exists(folder + "/ReportsXP/Work/Monthly.txt"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/ReportsXP/Work/MONTHLY.txt"));
    EXPECT_EQ(treeItems(), (QStringList{"monthly", "monthly|MONTHLY"}));
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();

    // nothing selected: nothing happens
    f->treReports->setCurrentItem(nullptr);
    QTest::mouseClick(f->cmdRemoveReport, Qt::LeftButton);
    EXPECT_TRUE(prompts().isEmpty());
    // the category of the same text: asked, and nothing removed
    f->treReports->setCurrentItem(treeItem("monthly"));
    // The answers list the replies given, in order, to the dialogs that come up next.
    box.dialogs().answers = {win::vbYes};
    QTest::mouseClick(f->cmdRemoveReport, Qt::LeftButton);
    ASSERT_EQ(prompts(), QStringList{"Remove report"});
    EXPECT_EQ(box.dialogs().shown[0].style, win::vbYesNo | win::vbQuestion);
    EXPECT_TRUE(QFileInfo::exists(folder + "/ReportsXP/Work/MONTHLY.txt"));
    // the report, answered No, then Yes
    clickNode("MONTHLY");
    // Answering No leaves the file in place.
    box.dialogs().answers = {win::vbNo};
    QTest::mouseClick(f->cmdRemoveReport, Qt::LeftButton);
    EXPECT_TRUE(QFileInfo::exists(folder + "/ReportsXP/Work/MONTHLY.txt"));
    box.dialogs().answers = {win::vbYes};
    QTest::mouseClick(f->cmdRemoveReport, Qt::LeftButton);
    EXPECT_FALSE(QFileInfo::exists(folder + "/ReportsXP/Work/MONTHLY.txt"));
    EXPECT_TRUE(treeItems().isEmpty());
    // Three questions in total: one for the category, one answered No and one answered Yes.
    EXPECT_EQ(prompts().size(), 3) << prompts().join("\n").toStdString();
}

TEST_F(ReportsWindow, ADescriptionTypedAndMadeBoldIsSavedAndShownAgain) {
    frmStats* f = open("11");
    ASSERT_TRUE(f);
    withSaveDialog([&](frmSaveReport* d) {
        d->cmbReportName->setEditText("Described");
        // The editor's text widget is used directly so that the clicks and keys reach it as they
        // would from a user.
        QTextEdit* editor = d->ctlReportDescription->ieeEditor;
        ASSERT_TRUE(editor->isVisible());
        QTest::mouseClick(editor->viewport(), Qt::LeftButton);
        QTest::keyClicks(editor, "Hours by customer");
        // Everything is selected so that bold and bullets apply to all of the typed text.
        editor->selectAll();
        QTest::mouseClick(d->ctlReportDescription->fncFindButtonByTag("cmdBold"), Qt::LeftButton);
        QTest::mouseClick(d->ctlReportDescription->fncFindButtonByTag("cmdBullets"), Qt::LeftButton);
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
    });
    const QByteArray bytes = readAll(folder + "/ReportsXP/Work/Described.txt");
    EXPECT_TRUE(bytes.contains("Hours by customer")) << bytes.toStdString();
    // Bold is stored as a CSS font-weight in the saved HTML, and the bullet list as a ul element.
    EXPECT_TRUE(bytes.contains("font-weight:700")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("<ul")) << bytes.toStdString();
    EXPECT_TRUE(f->cmdInfo->isVisible());

    frmStats* g = open("11");
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->cmdInfo->isVisible());
    EXPECT_TRUE(currentReportDescription().contains("Hours by customer"));
    // the information button shows it in the description window
    QTest::mouseClick(g->cmdInfo, Qt::LeftButton);
    frmReportDescription* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<frmReportDescription*>(w); d && d->isVisible()) shown = d;
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->brwWebBrowser->toPlainText().trimmed(), "Hours by customer");
    // Deleted so the window does not stay open into the dialog check that follows.
    delete shown;
    // the dialog starts from the report on screen, its description as saved
    withSaveDialog([&](frmSaveReport* d) {
        EXPECT_EQ(d->cmbReportName->currentText(), "Described");
        EXPECT_EQ(d->ctlReportDescription->HTML(), currentReportDescription());
    });
}

TEST_F(ReportsWindow, ANameThatCannotBeAFileKeepsTheDialogFilled) {
    frmStats* f = open("11");
    ASSERT_TRUE(f);
    // Each name either holds a separator or refers to a parent folder. "../x" would otherwise land
    // at ReportsXP/x.txt, which is checked below.
    for (const char* name : {"../x", "a/b", ".."}) {
        // Prompts are cleared for each name so the count of one applies to this attempt only.
        box.dialogs().shown.clear();
        QString typeAfter, nameAfter;
        const bool stillOpen = withSaveDialog([&](frmSaveReport* d) {
            d->cmbReportName->setEditText(name);
            d->cmbReportType->setEditText("Kept");
            QTest::mouseClick(d->OKButton, Qt::LeftButton);
            // Read after OK: a failed save leaves the dialog open with the name and type still as
            // typed.
            nameAfter = d->cmbReportName->currentText();
            typeAfter = d->cmbReportType->currentText();
        });
        EXPECT_TRUE(stillOpen) << name;
        EXPECT_EQ(nameAfter, name);
        EXPECT_EQ(typeAfter, "Kept");
        ASSERT_EQ(prompts().size(), 1) << name;
        EXPECT_TRUE(prompts()[0].startsWith("Failed to save report\r\n")) << prompts()[0].toStdString();
    }
    // No file was written in the cube's report folder, and none escaped into its parent.
    EXPECT_TRUE(QDir(folder + "/ReportsXP/Work").entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder + "/ReportsXP/x.txt"));
    // an empty name does nothing
    box.dialogs().shown.clear();
    // With an empty name, OK leaves the dialog open and raises no prompt.
    EXPECT_TRUE(withSaveDialog([&](frmSaveReport* d) { QTest::mouseClick(d->OKButton, Qt::LeftButton); }));
    EXPECT_TRUE(prompts().isEmpty());
}

TEST_F(ReportsWindow, TheVersion9WindowKeepsItsChartType) {
    frmStats* f = open("9");
    ASSERT_TRUE(f);
    dragField("Customer", owc::PivotArea::Row);
    dragField("Hours", owc::PivotArea::Data);
    // Entry 17 of the graph type list is the pie chart, as the check below confirms.
    f->cmbGraphType->setCurrentIndex(17);  // Pie
    ASSERT_EQ(f->excChart->Charts(0)->Type(), owc::ch::Pie);
    withSaveDialog([&](frmSaveReport* d) {
        d->cmbReportName->setEditText("Shares");
        QTest::mouseClick(d->optGraph, Qt::LeftButton);
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
    });
    const QByteArray bytes = readAll(folder + "/Reports2K/Work/Shares.txt");
    // View choice 3 (graph), then two numbers, then empty description, type and category. The last
    // number is the list position, as the Minus copy below shows by replacing it.
    EXPECT_TRUE(bytes.endsWith("***3***18***17***XYZXYZXYZ")) << bytes.right(40).toStdString();

    frmStats* g = open("9");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->cmbGraphType->currentIndex(), 17);
    ASSERT_TRUE(g->excChart->Charts(0)) << "the window has no chart";
    EXPECT_EQ(g->excChart->Charts(0)->Type(), owc::ch::Pie);
    EXPECT_TRUE(g->optGraph->isChecked());
    // In the graph view, the chart space gets a title with the report's name.
    EXPECT_TRUE(g->excChart->HasChartSpaceTitle());
    EXPECT_EQ(g->excChart->ChartSpaceTitle()->Caption(), "Shares");
    EXPECT_FALSE(g->cmdInfo->isVisible());

    // a report without a list position takes entry 4 of the list
    QByteArray minus = bytes;
    minus.replace("***3***18***17***", "***1***0***-1***");
    QFile file(folder + "/Reports2K/Work/Minus.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(minus);
    file.close();
    // The tree is refilled so that the files written by hand appear as nodes.
    subFillReportTree(g);
    clickNode("Minus");
    // Position -1 falls back to entry 4, and the chart takes that entry's type.
    EXPECT_EQ(g->cmbGraphType->currentIndex(), 4);
    EXPECT_EQ(g->excChart->Charts(0)->Type(), kGraphTypes[4].value);
    EXPECT_TRUE(g->optBoth->isChecked());
    // In the "both" view, the chart has no title.
    EXPECT_FALSE(g->excChart->HasChartSpaceTitle());

    // a layout the pivot table cannot read: the message, and the view stays as it was
    const QStringList shown = cells();
    QFile broken(folder + "/Reports2K/Work/Broken.txt");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The text starts like a pivot layout but cannot be read, which makes the report fail to load.
    broken.write("<PivotLayout***2***0***0***XYZXYZXYZ");
    broken.close();
    subFillReportTree(g);
    box.dialogs().shown.clear();
    clickNode("Broken");
    // The failure is shown once, and the grid, the view choice and the current report all stay as
    // they were before the click.
    EXPECT_EQ(prompts(), QStringList{"Failed to get selected report"});
    EXPECT_EQ(cells(), shown);
    EXPECT_TRUE(g->optBoth->isChecked());
    ASSERT_TRUE(objCurrentReport);
    EXPECT_EQ(objCurrentReport->Key(), "Work-Minus") << "the report on screen stays the current one";
}

TEST_F(ReportsWindow, ReportsAreSavedUnderTheCubeOnScreen) {
    // Two cubes and no reports: the tree shows only the cube nodes, and the first cube is opened.
    frmStats* f = open("11", {"Alpha.cub", "Beta.cub"});
    ASSERT_TRUE(f);
    EXPECT_EQ(treeItems(), (QStringList{"Alpha", "Beta"}));
    EXPECT_EQ(f->treReports->currentItem(), treeItem("Alpha")) << "without reports the first cube is opened";
    EXPECT_EQ(strCurrentCubeName, "Alpha");
    withSaveDialog([&](frmSaveReport* d) {
        d->cmbReportName->setEditText("InAlpha");
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
    });
    // View choice 1 is the default "both", and the description field is empty because the editor
    // was left untouched.
    EXPECT_TRUE(readAll(folder + "/ReportsXP/Alpha/InAlpha.txt").endsWith("***1******XYZXYZXYZ"))
        << "the untouched editor gives no description";
    EXPECT_EQ(strCurrentCubeName, "Alpha") << "the fill leaves the cube on screen";
    // saved again under the same name: the same file, no second one
    withSaveDialog([&](frmSaveReport* d) {
        EXPECT_EQ(d->cmbReportName->currentText(), "InAlpha");
        EXPECT_TRUE(d->lblExplainReplace->isVisible());
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
    });
    EXPECT_EQ(QDir(folder + "/ReportsXP/Alpha").entryList(QDir::Files), QStringList{"InAlpha.txt"});
    EXPECT_TRUE(QDir(folder + "/ReportsXP/Beta").entryList(QDir::Files).isEmpty());

    // after the cube node Beta was opened the dialog starts empty and saves under Beta
    clickNode("Beta");
    EXPECT_EQ(strCurrentCubeName, "Beta");
    EXPECT_FALSE(objCurrentReport);
    withSaveDialog([&](frmSaveReport* d) {
        EXPECT_EQ(d->cmbReportName->currentText(), "");
        // The names offered are only those of the current cube; Beta has none yet.
        EXPECT_EQ(d->cmbReportName->count(), 0) << "only the current cube's names are offered";
        EXPECT_EQ(d->ctlReportDescription->HTML(), ctlHTLMEditor::defaultHTML());
        d->cmbReportName->setEditText("InAlpha");
        EXPECT_FALSE(d->lblExplainReplace->isVisible()) << "a name of another cube gives no warning";
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
    });
    EXPECT_TRUE(QFileInfo::exists(folder + "/ReportsXP/Beta/InAlpha.txt"));
    EXPECT_EQ(treeItems(), (QStringList{"Alpha", "Alpha|InAlpha", "Beta", "Beta|InAlpha"}));

    // a file that is no report: a warning naming it at the next start, which goes on
    QFile broken(folder + "/ReportsXP/Beta/Broken.txt");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a report");
    broken.close();
    box.dialogs().shown.clear();
    frmStats* g = open("11", {"Alpha.cub", "Beta.cub"});
    ASSERT_TRUE(g);
    // The start goes on past the bad file and raises exactly one prompt, which names it by its
    // full path.
    ASSERT_EQ(prompts().size(), 1);
    EXPECT_TRUE(prompts()[0].contains(folder + "/ReportsXP/Beta/Broken.txt")) << prompts()[0].toStdString();
    // the first report node created after the first cube's first child is opened, and the
    // cube on screen is its cube
    EXPECT_EQ(objCurrentReport ? objCurrentReport->Key() : QString(), "Beta-InAlpha");
    EXPECT_EQ(strCurrentCubeName, "Beta");
    EXPECT_EQ(g->treReports->currentItem()->parent()->text(0), "Beta");
}

TEST_F(ReportsWindow, ASaveThatFailsPartWayLeavesTheOldReportWholeAndOpening) {
    frmStats* f = open("11");
    ASSERT_TRUE(f);
    dragField("Customer", owc::PivotArea::Row);
    dragField("Hours", owc::PivotArea::Data);
    const QStringList arranged = cells();
    // The first save of Monthly succeeds without prompts; its bytes are kept to compare after the
    // failed save.
    EXPECT_TRUE(saveAs("Monthly").isEmpty());
    const QString file = folder + "/ReportsXP/Work/Monthly.txt";
    const QByteArray before = readAll(file);
    ASSERT_FALSE(before.isEmpty());

    // The same report again with a long description, under a file-size limit (a quota) that
    // the new text passes part-way.
    dragField("Task", owc::PivotArea::Column);
    // The current file-size limit is saved so it can be set back.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    QString typed;
    const bool stillOpen = withSaveDialog([&](frmSaveReport* d) {
        d->cmbReportName->setEditText("Monthly");
        d->ctlReportDescription->setHTML("<p>" + QString(40000, QLatin1Char('h')) + "</p>");
        rlimit small = saved;
        // The limit is the old file size plus 2048 bytes, which is above the old report but far
        // below the 40000-character description. For an old file of 3000 bytes the limit is 5048,
        // so the new write stops part-way.
        small.rlim_cur = rlim_t(before.size() + 2048);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        typed = d->cmbReportName->currentText();
    });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_TRUE(stillOpen) << "the dialog keeps what was typed";
    EXPECT_EQ(typed, "Monthly");
    ASSERT_EQ(prompts().size(), 1) << prompts().join("\n").toStdString();
    // The message names the report file and the system's error text for the limit.
    EXPECT_EQ(prompts()[0], "Failed to save report\r\n" + file + " cannot be written: File too large");
    EXPECT_EQ(readAll(file), before) << "the old report byte for byte";
    // Hidden files are listed too, so no partly written file of any kind may be left beside the
    // report.
    EXPECT_EQ(QDir(folder + "/ReportsXP/Work").entryList(QDir::Files | QDir::Hidden), QStringList{"Monthly.txt"})
        << "nothing half-written is left beside it";

    // it opens at the next start as it was saved
    box.dialogs().shown.clear();
    // The next start opens the report as first saved, without the Task column.
    frmStats* g = open("11");
    ASSERT_TRUE(g);
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
    EXPECT_EQ(g->treReports->currentItem(), treeItem("Monthly"));
    EXPECT_EQ(cells(), arranged);
}

TEST_F(ReportsWindow, AFolderWithSemicolonQuoteAndUmlautKeepsItsReportsAlsoWhenMoved) {
    buildCube();
    // The folder name holds non-ASCII letters, a semicolon, an apostrophe and an ampersand,
    // characters that have meaning in connection strings.
    const QString odd = cubeFolder({"Work.cub"}, QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e;O'Neil & Co"));
    frmStats* f = openOnFolder(odd);
    ASSERT_TRUE(f) << prompts().join("\n").toStdString();
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
    EXPECT_EQ(dicCubes.Keys(), QStringList{"Work"});
    dragField("Customer", owc::PivotArea::Row);
    dragField("Hours", owc::PivotArea::Data);
    const QStringList arranged = cells();
    ASSERT_TRUE(arranged.contains("Acme")) << arranged.join(",").toStdString();
    EXPECT_TRUE(saveAs("Monthly").isEmpty());
    const QByteArray bytes = readAll(odd + "/ReportsXP/Work/Monthly.txt");
    // In this folder the data source is stored quoted and ended by a semicolon, still with XXX in
    // place of the folder.
    EXPECT_TRUE(bytes.contains("data source=\"XXX/Work.cub\";")) << bytes.left(400).toStdString();
    EXPECT_FALSE(bytes.contains(odd.toUtf8()));

    // a new start opens it; so does a start on a plain folder the whole folder was moved to
    const QString plain = box.root() + "/plain";
    for (const QString& at : {odd, plain}) {
        SCOPED_TRACE(at.toStdString());
        if (at == plain) {
            // The whole folder is moved before the second start. The report must still open,
            // because it stores XXX and not the path.
            ASSERT_TRUE(QDir().rename(odd, plain));
        }
        frmStats* g = openOnFolder(at);
        ASSERT_TRUE(g) << prompts().join("\n").toStdString();
        EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
        EXPECT_EQ(g->treReports->currentItem(), treeItem("Monthly"));
        EXPECT_EQ(cells(), arranged);
        // At each start, the data source in the connection string is resolved to the folder the
        // viewer was started on.
        EXPECT_EQ(olap::parseProviderString(g->pivReports->ConnectionString()).value("data source"), at + "/Work.cub");
    }
}

TEST_F(ReportsWindow, AReadOnlyCubeFolderShowsItsCubesAndSavingSaysWhy) {
    buildCube();
    // one shared folder without report folders, one whose reports were saved before
    const QString bare = cubeFolder({"Work.cub"}, "shared");
    const QString kept = cubeFolder({"Work.cub"}, "kept");
    ASSERT_TRUE(openOnFolder(kept));
    dragField("Customer", owc::PivotArea::Row);
    dragField("Hours", owc::PivotArea::Data);
    const QStringList arranged = cells();
    EXPECT_TRUE(saveAs("Before").isEmpty());
    const QByteArray before = readAll(kept + "/ReportsXP/Work/Before.txt");
    // The viewer is reset before the folders are made read-only.
    resetViewer();

    // The guards live until the end of the test. The test is skipped when a folder cannot be made
    // read-only.
    const ReadOnlyFolder bareReadOnly(bare);
    if (!bareReadOnly.whyNot().isEmpty()) GTEST_SKIP() << bareReadOnly.whyNot().toStdString();
    // Only kept's report folder is made read-only, so its cube opens normally while Before.txt
    // cannot be replaced.
    const ReadOnlyFolder keptReadOnly(kept + "/ReportsXP/Work");
    if (!keptReadOnly.whyNot().isEmpty()) GTEST_SKIP() << keptReadOnly.whyNot().toStdString();

    frmStats* f = openOnFolder(bare);
    ASSERT_TRUE(f) << prompts().join("\n").toStdString();
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
    EXPECT_EQ(dicCubes.Keys(), QStringList{"Work"});
    dragField("Customer", owc::PivotArea::Row);
    dragField("Hours", owc::PivotArea::Data);
    EXPECT_EQ(cells(), arranged) << "the cube is shown";
    QString typed;
    EXPECT_TRUE(withSaveDialog([&](frmSaveReport* d) {
        d->cmbReportName->setEditText("Mine");
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
        typed = d->cmbReportName->currentText();
    }));
    EXPECT_EQ(typed, "Mine");
    ASSERT_EQ(prompts().size(), 1);
    // The save tries to create the ReportsXP folder and reports why that failed; nothing is left
    // behind.
    EXPECT_TRUE(prompts()[0].startsWith("Failed to save report\r\nThe folder " + bare + "/ReportsXP cannot be made: "))
        << prompts()[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(bare + "/ReportsXP"));

    // the saved report opens; saving over it says why it cannot and leaves it
    box.dialogs().shown.clear();
    frmStats* g = openOnFolder(kept);
    ASSERT_TRUE(g);
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
    EXPECT_EQ(g->treReports->currentItem(), treeItem("Before"));
    EXPECT_EQ(cells(), arranged);
    // The dialog starts on Before, so OK tries to save over it. The prompt names that file, and
    // its bytes stay unchanged.
    EXPECT_TRUE(withSaveDialog([&](frmSaveReport* d) { QTest::mouseClick(d->OKButton, Qt::LeftButton); }));
    ASSERT_EQ(prompts().size(), 1);
    EXPECT_TRUE(prompts()[0].startsWith("Failed to save report\r\n" + kept + "/ReportsXP/Work/Before.txt cannot be written: "))
        << prompts()[0].toStdString();
    EXPECT_EQ(readAll(kept + "/ReportsXP/Work/Before.txt"), before);
}

TEST_F(ReportsWindow, BadReportFilesAreNamedOnceAStartAlsoWhenTheirNameIsNoUtf8) {
    frmStats* f = open("11");
    ASSERT_TRUE(f);
    dragField("Customer", owc::PivotArea::Row);
    dragField("Hours", owc::PivotArea::Data);
    EXPECT_TRUE(saveAs("Good").isEmpty());
    const QString reports = folder + "/ReportsXP/Work";
    // None of these three is a report. The last one lies directly in ReportsXP rather than in a
    // cube's folder.
    box.writeFile("cubes/ReportsXP/Work/Notes.txt", "notes of the team");
    box.writeFile("cubes/ReportsXP/Work/Old layout.txt", "******one******XYZXYZXYZ");
    box.writeFile("cubes/ReportsXP/Notes.txt", "more notes");
    // copied from an old system: the name in Windows-1252, "Überstunden.txt"
    const QByteArray latin = QFile::encodeName(reports) + "/\xdc" "berstunden.txt";
    const int fd = ::open(latin.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The guard unlinks the file at the end of the test, even when an assertion returns early.
    auto removeLatin = qScopeGuard([&] { ::unlink(latin.constData()); });

    box.dialogs().shown.clear();
    frmStats* g = open("11");
    ASSERT_TRUE(g);
    // All bad files are named together in one exclamation prompt. The byte that is not UTF-8 is
    // shown escaped as \xDC.
    ASSERT_EQ(prompts().size(), 1) << prompts().join("\n").toStdString();
    const QString shown = prompts()[0];
    for (const QString& named : QStringList{folder + "/ReportsXP/Notes.txt", reports + "/Notes.txt", reports + "/Old layout.txt",
                                 reports + "/\\xDCberstunden.txt"})
        EXPECT_TRUE(shown.contains(named)) << named.toStdString() << " in " << shown.toStdString();
    EXPECT_TRUE(shown.contains("not valid UTF-8")) << shown.toStdString();
    EXPECT_EQ(box.dialogs().shown[0].style, win::vbExclamation);
    // The good report still opens despite the warning.
    EXPECT_EQ(g->treReports->currentItem(), treeItem("Good"));

    // saving, saving again and removing fill the tree again: no word about the same files
    EXPECT_TRUE(saveAs("Second").isEmpty());
    EXPECT_TRUE(saveAs("Second").isEmpty());
    clickNode("Second");
    box.dialogs().answers = {win::vbYes};
    QTest::mouseClick(g->cmdRemoveReport, Qt::LeftButton);
    // Saving twice and removing refill the tree, yet only the remove question is added: the bad
    // files are reported once per start.
    EXPECT_EQ(prompts().size(), 2) << prompts().join("\n").toStdString();
    EXPECT_EQ(prompts().value(1), "Remove report");

    // the next start names them again
    box.dialogs().shown.clear();
    ASSERT_TRUE(open("11"));
    // A new start names the same files again, in the same text.
    EXPECT_EQ(prompts(), QStringList{shown});
}

}  // namespace

namespace {

// The grid as (row heading, column heading) -> text, for views of one field per axis.
QMap<QPair<QString, QString>, QString> gridByHeadings(owc::PivotTable* pivot) {
    // Row 0 holds the column headings and column 0 the row headings; the cells are read from the
    // grid's model.
    QAbstractItemModel* m = pivot->grid()->model();
    // With more than one data total, an extra heading row sits above the data, so the data starts
    // at row 2; with one total it starts at row 1.
    const int firstRow = pivot->model()->totalCount() > 1 ? 2 : 1;
    QMap<QPair<QString, QString>, QString> out;
    for (int r = firstRow; r < m->rowCount(); ++r)
        for (int c = 1; c < m->columnCount(); ++c)
            out.insert({m->index(r, 0).data().toString(), m->index(0, c).data().toString()}, m->index(r, c).data().toString());
    return out;
}

}  // namespace

TEST_F(ReportsWindow, AnAnalystBuildsHoursByCustomerFromTheFieldListWithOrWithoutASavedReport) {
    // The names include an apostrophe, an ampersand and an umlaut, and the hours include
    // fractions. For example, O'Neil & Co. sums to 2 + 3.5 = 5.5, which the assertion below
    // checks.
    const std::vector<hltest::Booking> bookings = {
        {QDate(2025, 1, 6), "O'Neil & Co.", "Build", 2},   {QDate(2025, 1, 7), "O'Neil & Co.", "Design", 3.5},
        {QDate(2025, 1, 8), "Müller GmbH", "Build", 1.25}, {QDate(2025, 2, 3), "Müller GmbH", "Design", 4},
        {QDate(2025, 3, 3), "Acme", "Build", 7.75},        {QDate(2025, 3, 4), "Acme", "Build", 0.5},
    };
    buildCube(bookings);
    // the sums SQL gives over the source rows: per customer and per customer and task
    QMap<QPair<QString, QString>, double> sql;
    {
        auto c = ado::Connection::create();
        c->Open(hl::fncAccessConnectionString(dbFolder + "/Horalind3.mdb"));
        for (const char* query : {"SELECT m1.strName, '', SUM(r.numHours) FROM tblReports r JOIN tblMeta1 m1 ON "
                                  "m1.intMeta1ID = r.intMeta1ID GROUP BY m1.strName",
                                  "SELECT m1.strName, m2.strName, SUM(r.numHours) FROM tblReports r JOIN tblMeta1 m1 ON "
                                  "m1.intMeta1ID = r.intMeta1ID JOIN tblMeta2 m2 ON m2.intMeta2ID = r.intMeta2ID "
                                  "GROUP BY m1.strName, m2.strName",
                                  "SELECT 'Grand Total', m2.strName, SUM(r.numHours) FROM tblReports r JOIN tblMeta2 m2 ON "
                                  "m2.intMeta2ID = r.intMeta2ID GROUP BY m2.strName",
                                  "SELECT 'Grand Total', '', SUM(numHours) FROM tblReports"}) {
            auto rs = c->Execute(QString::fromUtf8(query));
            while (!rs->Eof()) {
                sql.insert({rs->Fields(0).Value().toString(), rs->Fields(1).Value().toString()}, rs->Fields(2).Value().toDouble());
                rs->MoveNext();
            }
        }
        c->Close();
    }
    ASSERT_EQ(sql.value({"O'Neil & Co.", ""}), 5.5);
    // Each grid cell must equal the matching SQL sum, formatted with the pivot table's number
    // format. A combination with no source rows must show an empty cell.
    auto expectCellsEqualSql = [&](frmStats* f, bool byTask) {
        const QMap<QPair<QString, QString>, QString> grid = gridByHeadings(f->pivReports);
        const QString format = f->pivReports->model()->total(0)->NumberFormat();
        int compared = 0;
        for (auto it = grid.begin(); it != grid.end(); ++it) {
            // The Grand Total column and the view without tasks look up the customer's all-task
            // sum. For example, (Acme, Grand Total) looks up (Acme, '') = 8.25, while (Acme,
            // Design) has no rows and is expected empty.
            const QString task = byTask && it.key().second != "Grand Total" ? it.key().second : QString();
            // no source row: an empty cell
            const QString expected = sql.contains({it.key().first, task})
                                         ? owc::PivotModel::formatNumber(sql.value({it.key().first, task}), format)
                                         : QString();
            EXPECT_EQ(it.value(), expected)
                << it.key().first.toStdString() << " " << it.key().second.toStdString();
            ++compared;
        }
        // Without tasks the grid has four rows of one cell; with tasks each row has Build, Design
        // and Grand Total, which makes 12 cells.
        EXPECT_EQ(compared, byTask ? 4 * 3 : 4) << "three customers and the grand total";
    };

    // one cube, no report: the field list is at hand on the pivot table's toolbar
    frmStats* f = open("11");
    ASSERT_TRUE(f);
    EXPECT_TRUE(treeItems().isEmpty());
    EXPECT_FALSE(f->pivReports->fieldListWidget()->isVisible()) << "left as the window set it";
    ASSERT_TRUE(f->pivReports->toolBar()->isVisible());
    dragField("Customer", owc::PivotArea::Row);
    dragField("Hours", owc::PivotArea::Data);
    expectCellsEqualSql(f, false);
    // The wait lets the layout settle before the field list's width is measured.
    QTest::qWait(100);
    EXPECT_GE(f->pivReports->fieldListWidget()->width(), 100) << "the field list has room";
    // A screenshot is saved only when the environment variable names a folder.
    if (const char* shots = getenv("HORALIND_SHOTS")) f->grab().save(QString::fromLocal8Bit(shots) + "/one-cube-no-report.png");

    // saved with the tasks across, the field list closed
    dragField("Task", owc::PivotArea::Column);
    QToolBar* bar = f->pivReports->toolBar();
    // The toolbar action closes the field list before saving, so the report is stored with it
    // closed.
    QTest::mouseClick(bar->widgetForAction(bar->findChild<QAction*>("actionFieldList")), Qt::LeftButton);
    withSaveDialog([&](frmSaveReport* d) {
        QTest::keyClicks(d->cmbReportName->lineEdit(), "Hours");
        QTest::keyClicks(d->cmbSuperCategory->lineEdit(), "Customers");
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
    });

    // a new start opens the report; from its view the same road leads to the customers
    frmStats* g = open("11");
    ASSERT_TRUE(g);
    ASSERT_TRUE(objCurrentReport);
    EXPECT_EQ(g->pivReports->model()->fieldNames(owc::PivotArea::Column), QStringList{"Task"});
    // Customer is removed from the restored view and dragged back, to check that the field list is
    // closed as saved and opens again for the drag.
    g->pivReports->model()->removeField("Customer");
    EXPECT_FALSE(g->pivReports->fieldListWidget()->isVisible()) << "as the report was saved";
    dragField("Customer", owc::PivotArea::Row);
    EXPECT_TRUE(g->pivReports->fieldListWidget()->isVisible());
    expectCellsEqualSql(g, true);
    QTest::qWait(100);
    EXPECT_GE(g->pivReports->fieldListWidget()->width(), 100) << "the field list has room";
    if (const char* shots = getenv("HORALIND_SHOTS")) g->grab().save(QString::fromLocal8Bit(shots) + "/one-saved-report.png");
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();
}
