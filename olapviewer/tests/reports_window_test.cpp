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
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <functional>

using namespace hl::cv;
using cvtest::ViewerTest;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ReportsWindow : public ViewerTest {
protected:
    // Starts the viewer on the cube folder with the given components and lets the first fill
    // run.
    frmStats* open(const char* versions, const QStringList& cubes = {"Work.cub"}) {
        folder = box.root() + "/cubes";
        return openOnCubes(versions, cubes, QSize(1000, 700), 400);
    }

    // Clicks the add-report button and runs `act` on the dialog it opens; true when the
    // dialog was still open afterwards (it is then cancelled).
    bool withSaveDialog(const std::function<void(frmSaveReport*)>& act) {
        bool ran = false, stillOpen = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = qobject_cast<frmSaveReport*>(QApplication::activeModalWidget());
            if (!d || ran) return;
            ran = true;
            act(d);
            QTest::qWait(50);
            if (d->isVisible()) {
                stillOpen = true;
                d->reject();
            }
        });
        poll.start();
        QTest::mouseClick(window()->cmdAddReport, Qt::LeftButton);
        poll.stop();
        EXPECT_TRUE(ran) << "no save dialog";
        return stillOpen;
    }
    // The tree as the user sees it: each item's texts from the top, with "|" between.
    QStringList treeItems() {
        QStringList out;
        for (QTreeWidgetItemIterator it(window()->treReports); *it; ++it) {
            QStringList path;
            for (QTreeWidgetItem* i = *it; i; i = i->parent()) path.prepend(i->text(0));
            out << path.join("|");
        }
        return out;
    }
    QTreeWidgetItem* treeItem(const QString& text) {
        const auto found = window()->treReports->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    void clickNode(const QString& text) {
        QTreeWidgetItem* item = treeItem(text);
        ASSERT_TRUE(item) << text.toStdString();
        QTreeWidget* tree = window()->treReports;
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    }

    QString folder;
};

TEST_F(ReportsWindow, ASavedViewOpensAgainAfterANewStart) {
    frmStats* f = open("11");
    ASSERT_TRUE(f);
    EXPECT_TRUE(treeItems().isEmpty()) << "no reports yet";
    dragField("Customer", owc::PivotArea::Row);
    dragField("Task", owc::PivotArea::Column);
    dragField("Hours", owc::PivotArea::Data);
    const QStringList arranged = cells();
    ASSERT_TRUE(arranged.contains("Acme") && arranged.contains("Design")) << arranged.join(",").toStdString();
    owc::Chart* chart = f->excChart->Charts(0);
    ASSERT_TRUE(chart);
    chart->setType(owc::ch::Pie);
    const QString description = "<p><b>Hours</b> per customer and task, <span style=\"color:#a00\">\"all\"</span></p>";

    const bool leftOpen = withSaveDialog([&](frmSaveReport* d) {
        EXPECT_EQ(d->windowTitle(), "Save report");
        EXPECT_EQ(d->lblReportName->text(), "Report name");
        EXPECT_EQ(d->lblDescription->toolTip(), "Use html or plain text to describe this report");
        EXPECT_TRUE(d->optBoth->isChecked()) << "the window's view choice";
        EXPECT_EQ(d->ctlReportDescription->HTML(), ctlHTLMEditor::defaultHTML());
        QTest::keyClicks(d->cmbReportName->lineEdit(), "Monthly");
        QTest::keyClicks(d->cmbReportType->lineEdit(), "Month");
        QTest::keyClicks(d->cmbSuperCategory->lineEdit(), "Customers");
        d->ctlReportDescription->setHTML(description);
        EXPECT_FALSE(d->lblExplainReplace->isVisible());
        QTest::mouseClick(d->optPivot, Qt::LeftButton);
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
    });
    EXPECT_FALSE(leftOpen);
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join("\n").toStdString();

    const QString file = folder + "/ReportsXP/Work/Monthly.txt";
    const QByteArray bytes = readAll(file);
    ASSERT_FALSE(bytes.isEmpty()) << file.toStdString();
    EXPECT_TRUE(bytes.contains("data source=XXX/Work.cub")) << "the folder is not written";
    EXPECT_FALSE(bytes.contains(folder.toUtf8()));
    const QByteArray tail = QByteArray("***2******") + description.toUtf8() + "XYZMonthXYZCustomersXYZ";
    EXPECT_TRUE(bytes.endsWith(tail));
    EXPECT_EQ(treeItems(), (QStringList{"Customers", "Customers|Month", "Customers|Month|Monthly"}));
    ASSERT_TRUE(objCurrentReport);
    EXPECT_EQ(objCurrentReport->Key(), "Work-Monthly");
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
    withSaveDialog([&](frmSaveReport* d) {
        d->cmbReportName->setEditText("Monthly");
        d->cmbSuperCategory->setEditText("monthly");
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
    });
    ASSERT_TRUE(QFileInfo::exists(folder + "/ReportsXP/Work/Monthly.txt"));

    withSaveDialog([&](frmSaveReport* d) {
        EXPECT_EQ(d->cmbReportName->currentText(), "Monthly") << "the report on screen";
        EXPECT_EQ(d->cmbSuperCategory->currentText(), "monthly");
        EXPECT_TRUE(d->lblExplainReplace->isVisible());
        EXPECT_EQ(d->lblExplainReplace->text(), "Saving with this report name will replace an existing report");
        d->cmbReportName->setEditText("Other");
        EXPECT_FALSE(d->lblExplainReplace->isVisible());
        d->cmbReportName->lineEdit()->clear();
        QTest::keyClicks(d->cmbReportName->lineEdit(), "MONTHLY");
        EXPECT_TRUE(d->lblExplainReplace->isVisible());
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
    });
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
    box.dialogs().answers = {win::vbYes};
    QTest::mouseClick(f->cmdRemoveReport, Qt::LeftButton);
    ASSERT_EQ(prompts(), QStringList{"Remove report"});
    EXPECT_EQ(box.dialogs().shown[0].style, win::vbYesNo | win::vbQuestion);
    EXPECT_TRUE(QFileInfo::exists(folder + "/ReportsXP/Work/MONTHLY.txt"));
    // the report, answered No, then Yes
    clickNode("MONTHLY");
    box.dialogs().answers = {win::vbNo};
    QTest::mouseClick(f->cmdRemoveReport, Qt::LeftButton);
    EXPECT_TRUE(QFileInfo::exists(folder + "/ReportsXP/Work/MONTHLY.txt"));
    box.dialogs().answers = {win::vbYes};
    QTest::mouseClick(f->cmdRemoveReport, Qt::LeftButton);
    EXPECT_FALSE(QFileInfo::exists(folder + "/ReportsXP/Work/MONTHLY.txt"));
    EXPECT_TRUE(treeItems().isEmpty());
    EXPECT_EQ(prompts().size(), 3) << prompts().join("\n").toStdString();
}

TEST_F(ReportsWindow, ADescriptionTypedAndMadeBoldIsSavedAndShownAgain) {
    frmStats* f = open("11");
    ASSERT_TRUE(f);
    withSaveDialog([&](frmSaveReport* d) {
        d->cmbReportName->setEditText("Described");
        QTextEdit* editor = d->ctlReportDescription->ieeEditor;
        ASSERT_TRUE(editor->isVisible());
        QTest::mouseClick(editor->viewport(), Qt::LeftButton);
        QTest::keyClicks(editor, "Hours by customer");
        editor->selectAll();
        QTest::mouseClick(d->ctlReportDescription->fncFindButtonByTag("cmdBold"), Qt::LeftButton);
        QTest::mouseClick(d->ctlReportDescription->fncFindButtonByTag("cmdBullets"), Qt::LeftButton);
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
    });
    const QByteArray bytes = readAll(folder + "/ReportsXP/Work/Described.txt");
    EXPECT_TRUE(bytes.contains("Hours by customer")) << bytes.toStdString();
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
    for (const char* name : {"../x", "a/b", ".."}) {
        box.dialogs().shown.clear();
        QString typeAfter, nameAfter;
        const bool stillOpen = withSaveDialog([&](frmSaveReport* d) {
            d->cmbReportName->setEditText(name);
            d->cmbReportType->setEditText("Kept");
            QTest::mouseClick(d->OKButton, Qt::LeftButton);
            nameAfter = d->cmbReportName->currentText();
            typeAfter = d->cmbReportType->currentText();
        });
        EXPECT_TRUE(stillOpen) << name;
        EXPECT_EQ(nameAfter, name);
        EXPECT_EQ(typeAfter, "Kept");
        ASSERT_EQ(prompts().size(), 1) << name;
        EXPECT_TRUE(prompts()[0].startsWith("Failed to save report\r\n")) << prompts()[0].toStdString();
    }
    EXPECT_TRUE(QDir(folder + "/ReportsXP/Work").entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder + "/ReportsXP/x.txt"));
    // an empty name does nothing
    box.dialogs().shown.clear();
    EXPECT_TRUE(withSaveDialog([&](frmSaveReport* d) { QTest::mouseClick(d->OKButton, Qt::LeftButton); }));
    EXPECT_TRUE(prompts().isEmpty());
}

TEST_F(ReportsWindow, TheVersion9WindowKeepsItsChartType) {
    frmStats* f = open("9");
    ASSERT_TRUE(f);
    dragField("Customer", owc::PivotArea::Row);
    dragField("Hours", owc::PivotArea::Data);
    f->cmbGraphType->setCurrentIndex(17);  // Pie
    ASSERT_EQ(f->excChart->Charts(0)->Type(), owc::ch::Pie);
    withSaveDialog([&](frmSaveReport* d) {
        d->cmbReportName->setEditText("Shares");
        QTest::mouseClick(d->optGraph, Qt::LeftButton);
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
    });
    const QByteArray bytes = readAll(folder + "/Reports2K/Work/Shares.txt");
    EXPECT_TRUE(bytes.endsWith("***3***18***17***XYZXYZXYZ")) << bytes.right(40).toStdString();

    frmStats* g = open("9");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->cmbGraphType->currentIndex(), 17);
    EXPECT_EQ(g->excChart->Charts(0)->Type(), owc::ch::Pie);
    EXPECT_TRUE(g->optGraph->isChecked());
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
    subFillReportTree(g);
    clickNode("Minus");
    EXPECT_EQ(g->cmbGraphType->currentIndex(), 4);
    EXPECT_EQ(g->excChart->Charts(0)->Type(), kGraphTypes[4].value);
    EXPECT_TRUE(g->optBoth->isChecked());
    EXPECT_FALSE(g->excChart->HasChartSpaceTitle());

    // a layout the pivot table cannot read: the message, and the view stays as it was
    const QStringList shown = cells();
    QFile broken(folder + "/Reports2K/Work/Broken.txt");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<PivotLayout***2***0***0***XYZXYZXYZ");
    broken.close();
    subFillReportTree(g);
    box.dialogs().shown.clear();
    clickNode("Broken");
    EXPECT_EQ(prompts(), QStringList{"Failed to get selected report"});
    EXPECT_EQ(cells(), shown);
    EXPECT_TRUE(g->optBoth->isChecked());
    ASSERT_TRUE(objCurrentReport);
    EXPECT_EQ(objCurrentReport->Key(), "Work-Minus") << "the report on screen stays the current one";
}

TEST_F(ReportsWindow, ReportsAreSavedUnderTheCubeOnScreen) {
    frmStats* f = open("11", {"Alpha.cub", "Beta.cub"});
    ASSERT_TRUE(f);
    EXPECT_EQ(treeItems(), (QStringList{"Alpha", "Beta"}));
    EXPECT_EQ(f->treReports->currentItem(), treeItem("Alpha")) << "without reports the first cube is opened";
    EXPECT_EQ(strCurrentCubeName, "Alpha");
    withSaveDialog([&](frmSaveReport* d) {
        d->cmbReportName->setEditText("InAlpha");
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
    });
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
    ASSERT_EQ(prompts().size(), 1);
    EXPECT_TRUE(prompts()[0].contains(folder + "/ReportsXP/Beta/Broken.txt")) << prompts()[0].toStdString();
    // the first report node created after the first cube's first child is opened, and the
    // cube on screen is its cube
    EXPECT_EQ(objCurrentReport ? objCurrentReport->Key() : QString(), "Beta-InAlpha");
    EXPECT_EQ(strCurrentCubeName, "Beta");
    EXPECT_EQ(g->treReports->currentItem()->parent()->text(0), "Beta");
}

}  // namespace

namespace {

// The grid as (row heading, column heading) -> text, for views of one field per axis.
QMap<QPair<QString, QString>, QString> gridByHeadings(owc::PivotTable* pivot) {
    QAbstractItemModel* m = pivot->grid()->model();
    const int firstRow = pivot->model()->totalCount() > 1 ? 2 : 1;
    QMap<QPair<QString, QString>, QString> out;
    for (int r = firstRow; r < m->rowCount(); ++r)
        for (int c = 1; c < m->columnCount(); ++c)
            out.insert({m->index(r, 0).data().toString(), m->index(0, c).data().toString()}, m->index(r, c).data().toString());
    return out;
}

}  // namespace

TEST_F(ReportsWindow, AnAnalystBuildsHoursByCustomerFromTheFieldListWithOrWithoutASavedReport) {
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
    auto expectCellsEqualSql = [&](frmStats* f, bool byTask) {
        const QMap<QPair<QString, QString>, QString> grid = gridByHeadings(f->pivReports);
        const QString format = f->pivReports->model()->total(0)->NumberFormat();
        int compared = 0;
        for (auto it = grid.begin(); it != grid.end(); ++it) {
            const QString task = byTask && it.key().second != "Grand Total" ? it.key().second : QString();
            // no source row: an empty cell
            const QString expected = sql.contains({it.key().first, task})
                                         ? owc::PivotModel::formatNumber(sql.value({it.key().first, task}), format)
                                         : QString();
            EXPECT_EQ(it.value(), expected)
                << it.key().first.toStdString() << " " << it.key().second.toStdString();
            ++compared;
        }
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
    QTest::qWait(100);
    EXPECT_GE(f->pivReports->fieldListWidget()->width(), 100) << "the field list has room";
    if (const char* shots = getenv("HORALIND_SHOTS")) f->grab().save(QString::fromLocal8Bit(shots) + "/one-cube-no-report.png");

    // saved with the tasks across, the field list closed
    dragField("Task", owc::PivotArea::Column);
    QToolBar* bar = f->pivReports->toolBar();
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
