/*
 * Builds and drives the main window's report tree. fillReportTree reads every saved report into
 * objReportsDic, fncBuildReportTree turns them into index-numbered nodes of the shared model, and
 * addItems mirrors those nodes into the tree widget, each item storing its node index so that
 * fncNodeOfItem can map a click back to its node. openSelectedNode then binds a cube, moves to a
 * group's first report, or loads a report's pivot and chart layouts into the window, keeping
 * objCurrentReport and strCurrentCubeName in step. setDefaultSelection picks what the window opens
 * after a fill, and handleRemoveClick deletes a report and refills the tree.
 */
#include "olapviewer/reporttree.h"
#include "common/runtime/languages.h"

#include "common/runtime/errorhandling.h"
#include "olapviewer/description.h"
#include "olapviewer/hooks.h"
#include "olapviewer/phrases.h"
#include "olapviewer/savereport.h"
#include "olapviewer/statsform.h"
#include "olapviewer/viewer.h"
#include "platform/owc/chartspace.h"
#include "platform/owc/pivottable.h"
#include "platform/vb/error.h"
#include "platform/win/dialogs.h"

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>

namespace hl::cv {

// Replaced by a new collection at each fill, so a ReportPtr taken earlier may belong to an older
// collection.
std::shared_ptr<cReportsDic> objReportsDic;
// Set by opening a report and reset by opening a cube node; fillReportTree swaps it for the
// re-read report with the same key.
ReportPtr objCurrentReport;

// One model for the whole program, created on first use.
ReportTreeModel& reportTreeModel() {
    static ReportTreeModel model;
    return model;
}

// Empty when no report is current, as after a cube node was opened.
QString currentReportDescription() { return objCurrentReport ? objCurrentReport->ReportDescription : QString(); }

// ---- the model

int ReportTreeModel::add(int parent, const QString& text, int picture, const QString& reportKey) {
    m_nodes.push_back(ReportNode{text, picture, parent, reportKey});
    // The new node's index is the vector's size after the push, so the first node is 1 and 0 stays
    // free to mean no node.
    return count();
}

QStringList ReportTreeModel::pathParts(int index) const {
    QStringList parts;
    // Climbing parent links until 0 yields the texts leaf first, so each is prepended: report "R"
    // under type "Month" under category "Q1" gives Q1, Month, R.
    for (int i = index; i > 0; i = node(i).parent) parts.prepend(node(i).text);
    return parts;
}

int ReportTreeModel::depth(int index) const {
    int d = 0;
    // Counts ancestors only: a root node is 0, and a category below a cube is 1.
    for (int i = node(index).parent; i > 0; i = node(i).parent) ++d;
    return d;
}

// Index 0 or a root node comes back unchanged.
int ReportTreeModel::root(int index) const {
    while (index > 0 && node(index).parent > 0) index = node(index).parent;
    return index;
}

std::vector<int> ReportTreeModel::children(int parent) const {
    // A full scan in creation order, so texts equal apart from letter case keep the order they
    // were added in once stable_sort runs.
    std::vector<int> out;
    for (int i = 1; i <= count(); ++i)
        if (node(i).parent == parent) out.push_back(i);
    // Creation order is returned unsorted only for the roots, only with keepCubeOrder on, and only
    // when the first root is a cube node.
    if (parent == 0 && m_cubesInListOrder && !out.empty() && node(out.front()).picture == kCubeNode) return out;
    // Example: children "b", "A", "a" created in that order come back as "A", "a", "b", the two
    // texts equal apart from case keeping their creation order.
    std::stable_sort(out.begin(), out.end(),
                     [this](int a, int b) { return node(a).text.compare(node(b).text, Qt::CaseInsensitive) < 0; });
    return out;
}

int ReportTreeModel::fncFindNode(const QString& text, int level) const {
    // The text is compared exactly, letter case included; the depth is worked out for each
    // candidate by walking its parents.
    for (int i = 1; i <= count(); ++i)
        if (node(i).text == text && depth(i) == level) return i;
    return 0;
}

int ReportTreeModel::fncFindNodeByPath(const QStringList& path) const {
    // The last text is checked first, so the full path is built only for likely matches; an empty
    // path compares against an empty text.
    for (int i = 1; i <= count(); ++i)
        if (node(i).text == path.value(path.size() - 1) && pathParts(i) == path) return i;
    return 0;
}

int ReportTreeModel::fncFindFirstReportNode(int index) const {
    // With exactly one node the starting index is ignored.
    if (count() == 1) return node(1).picture == kReportNode ? 1 : 0;
    // Scans forward in creation order, not among descendants; since fncBuildReportTree creates a
    // category or type node right before the report that needed it, the first report after a new
    // group node is the one it was made for.
    for (int i = std::max(index + 1, 1); i <= count(); ++i)
        if (node(i).picture == kReportNode) return i;
    return 0;
}

void fncBuildReportTree(ReportTreeModel& model, const cReportsDic& reports, const QStringList& cubes, bool cubesInListOrder) {
    // Clearing also resets the cube order flag, so the flag is set again after.
    model.clear();
    model.keepCubeOrder(cubesInListOrder);
    const bool severalCubes = cubes.size() > 1;
    // Cube roots come first, in the list's order, so after the clear they take indices 1 to
    // cubes.size(): cubes "Sales" and "Stock" get 1 and 2.
    if (severalCubes)
        for (const QString& cube : cubes) model.add(0, cube, kCubeNode);
    for (const ReportPtr& report : reports.dicViews.Items()) {
        int parent = 0;
        if (severalCubes) {
            // A report whose cube has no root node gets a message and lands at the root level,
            // under parent 0.
            parent = model.fncFindNode(report->CubeName, 0);
            if (!parent) win::MsgBox(phrase("LNGNOCUBENODE").arg(report->CubeName), win::vbOKOnly);
        }
        // A type counts only below a category.
        if (!report->ReportCategory.isEmpty()) {
            // With several cubes the path starts at the cube, so a category of the same name under
            // two cubes stays two nodes.
            QStringList path;
            if (severalCubes) path << report->CubeName;
            path << report->ReportCategory;
            int category = model.fncFindNodeByPath(path);
            // add returns the new index, which becomes the parent of the type or report below it.
            if (!category) category = model.add(parent, report->ReportCategory, kGroupNode);
            parent = category;
            if (!report->ReportType.isEmpty()) {
                path << report->ReportType;
                int type = model.fncFindNodeByPath(path);
                if (!type) type = model.add(category, report->ReportType, kGroupNode);
                parent = type;
            }
        }
        // Example: report "R" of cube "Sales", category "Q1", type "Month" ends as Sales, Q1,
        // Month, R, and the last node carries the report's key.
        model.add(parent, report->ViewName, kReportNode, report->Key());
    }
}

// ---- the widget

namespace {

// Standard style icons chosen by the node's picture; any picture other than cube or report shows
// as a folder.
QIcon nodeIcon(QWidget* w, int picture) {
    switch (picture) {
    case kCubeNode: return w->style()->standardIcon(QStyle::SP_DriveHDIcon);
    case kReportNode: return w->style()->standardIcon(QStyle::SP_FileIcon);
    default: return w->style()->standardIcon(QStyle::SP_DirIcon);
    }
}

// Recursive: children(parent) gives the shown order, and each item stores its node index under
// UserRole, the link that fncTreeItem and fncNodeOfItem use.
void addItems(QTreeWidget* tree, QTreeWidgetItem* parentItem, int parent) {
    const ReportTreeModel& model = reportTreeModel();
    for (int index : model.children(parent)) {
        auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(tree);
        item->setText(0, model.node(index).text);
        item->setIcon(0, nodeIcon(tree, model.node(index).picture));
        item->setData(0, Qt::UserRole, index);
        addItems(tree, item, index);
    }
}

void select(QTreeWidget* tree, int index) {
    // An index with no item (0, or not found) leaves the selection as it is.
    if (QTreeWidgetItem* item = fncTreeItem(tree, index)) tree->setCurrentItem(item);
}

void failedToGetReport() { win::MsgBox(LNGFAILEDTOGETREPORT, win::vbCritical, strAppTitle); }

}  // namespace

QTreeWidgetItem* fncTreeItem(QTreeWidget* tree, int index) {
    // A linear walk over every item, matching the stored index; an index of 0 or below never
    // matches.
    if (index <= 0) return nullptr;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == index) return *it;
    return nullptr;
}

int fncNodeOfItem(QTreeWidgetItem* item) {
    if (!item) return 0;
    const int index = item->data(0, Qt::UserRole).toInt();
    // An item without a stored index reads as 0; an index beyond the model, as from items built
    // before a rebuild, also gives 0.
    return index >= 1 && index <= reportTreeModel().count() ? index : 0;
}

void fillReportTree(frmStats* form) {
    try {
        // The key is taken before the collection is replaced, so the same report can be found
        // again in the new one.
        const QString shownKey = objCurrentReport ? objCurrentReport->Key() : QString();
        QTreeWidget* tree = form->treReports;
        // The widget and the model are cleared together, so no item keeps an index into the old
        // nodes.
        tree->clear();
        reportTreeModel().clear();
        objReportsDic = std::make_shared<cReportsDic>();
        objReportsDic->GetReports();
        // The server's cubes are not sorted: they show, and the first opens, in its order.
        fncBuildReportTree(reportTreeModel(), *objReportsDic, dicCubes.Keys(), blnServerMode);
        // Expand markers show at the top level only when the cubes form the roots.
        tree->setRootIsDecorated(dicCubes.Count() > 1);
        addItems(tree, nullptr, 0);
        tree->expandAll();
        // The report on screen stays the current one, now as read back.
        if (!shownKey.isEmpty() && objReportsDic->dicViews.Exists(shownKey))
            objCurrentReport = objReportsDic->dicViews.Item(shownKey);
    } catch (...) {
        // The error handler gets the routine's name; whatever part of the tree was built stays.
        HL_HANDLE_ERROR(QStringLiteral("subFillReportTree"));
    }
}

void openSelectedNode(QTreeWidgetItem* item, frmStats* form) {
    const int index = fncNodeOfItem(item);
    // An item with no valid node, or no form, does nothing.
    if (!index || !form) return;
    const ReportTreeModel& model = reportTreeModel();
    const ReportNode node = model.node(index);

    if (node.picture == kGroupNode) {
        // A category or type leads to its first report, without opening it.
        select(form->treReports, model.fncFindFirstReportNode(index));
        return;
    }
    if (node.picture == kCubeNode) {
        // The shown cube's file and name are kept so that a failed bind can restore both.
        const QString shownCube = strCurrentCube, shownName = strCurrentCubeName;
        strCurrentCubeName = node.text;
        // Local cubes open by file name, "Sales" as "Sales.cub"; server cubes open by name alone.
        strCurrentCube = node.text + (blnServerMode ? QString() : QStringLiteral(".cub"));
        // a cube that cannot be opened leaves the window with the cube it shows
        if (!subBindPivotTable(form->pivReports)) {
            strCurrentCube = shownCube;
            strCurrentCubeName = shownName;
            return;
        }
        // Each window change runs through resumeNext, so one that fails does not stop the rest.
        resumeNext([&] { form->cmdInfo->setVisible(false); });
        resumeNext([&] { form->optBoth->setChecked(true); });
        if (blnXPLayout) resumeNext([&] { form->excChart->setDisplayFieldList(true); });
        resumeNext([&] { form->excChart->setHasChartSpaceTitle(false); });
        resumeNext([&] { form->pivReports->setDisplayFieldList(true); });
        resumeNext([&] { form->subResizeForm(); });
        // With no current report, the save dialog starts with empty fields and the Info
        // description is "".
        objCurrentReport.reset();
        return;
    }

    if (!objReportsDic || !objReportsDic->dicViews.Exists(node.reportKey)) {
        // The message names the cube: the node's root when there are several cubes, otherwise the
        // current cube.
        const QString cube = dicCubes.Count() > 1 ? model.node(model.root(index)).text : strCurrentCubeName;
        win::MsgBox(phrase("LNGCANNOTOPENREPORT").arg(node.text, cube),
                    win::vbCritical, strAppTitle);
        return;
    }
    const ReportPtr report = objReportsDic->dicViews.Item(node.reportKey);
    const QString name = report->ViewName;
    bool failed = false;
    // step runs one statement through resumeNext and records any failure, so every step still runs
    // and a single message follows at the end.
    auto step = [&failed](auto&& statement) {
        if (!resumeNext(statement)) failed = true;
    };

    // The layout goes to the pivot table first: one it cannot read leaves the window, the
    // current report and the current cube as they were.
    try {
        form->pivReports->setXMLData(report->PivotXML);
    } catch (const win::ProcessEnding&) {
        // The process ending is passed on rather than treated as a bad layout.
        throw;
    } catch (const vb::Error& e) {
        // Only this error stops before anything changes; any other failure is noted, and the
        // report still becomes current.
        if (e.number() == owc::pivot::NoInterface) {
            failedToGetReport();
            return;
        }
        failed = true;
    } catch (...) {
        failed = true;
    }
    objCurrentReport = report;
    // Only the cube name follows the report; strCurrentCube is not touched here.
    strCurrentCubeName = report->CubeName;
    // fields the cube no longer has are named, rather than shown as empty cells
    if (const QStringList missing = form->pivReports->model()->missingFields(); !missing.isEmpty())
        win::MsgBox(LNGREPORTFIELDSMISSING + QStringLiteral("\r\n") + missing.join(QStringLiteral("\r\n")), win::vbExclamation,
                    strAppTitle);
    // The Info button shows only when the description has something to show.
    step([&] { form->cmdInfo->setVisible(fncHasDescriptionToShow(report->ReportDescription)); });
    // ViewType 1 is both views, 2 pivot only, 3 graph only, the same numbers OKButton_Click
    // writes; any other value leaves the options as they are.
    switch (report->ViewType) {
    case 1:
        step([&] { form->optBoth->setChecked(true); });
        step([&] { form->excChart->setHasChartSpaceTitle(false); });
        break;
    case 2:
        step([&] { form->optPivot->setChecked(true); });
        step([&] { form->excChart->setHasChartSpaceTitle(false); });
        break;
    case 3: step([&] { form->optGraph->setChecked(true); }); break;
    default: break;
    }
    // The pivot title bar carries the report name, and the property toolbox and field list are
    // hidden for a saved report.
    step([&] { form->pivReports->ActiveView()->TitleBar()->setCaption(name); });
    step([&] { form->pivReports->setDisplayPropertyToolbox(false); });
    step([&] { form->pivReports->setDisplayFieldList(false); });
    // In the XP layout the chart gets its own saved XML and is bound to the pivot table as its
    // data source.
    if (blnXPLayout) {
        step([&] { form->excChart->setXMLData(report->GraphXML); });
        step([&] { form->excChart->setDisplayFieldList(false); });
        step([&] { form->excChart->setDisplayPropertyToolbox(false); });
        step([&] { form->excChart->setDataSource(form->pivReports); });
    }
    // Only the graph-only view shows a chart title, captioned with the report name.
    if (report->ViewType == 3) {
        step([&] { form->excChart->setHasChartSpaceTitle(true); });
        step([&] { form->excChart->ChartSpaceTitle()->setCaption(name); });
    }
    step([&] { form->subResizeForm(); });
    if (!blnXPLayout) {
        step([&] {
            owc::Chart* chart = form->excChart->Charts(0);
            // A missing first chart is raised as an error so that the step counts as failed.
            if (!chart) throw vb::Error(vb::err::SubscriptOutOfRange, QStringLiteral("Subscript out of range"));
            chart->setType(report->GraphType);
        });
        step([&] {
            // A list index of -1 or below falls back to entry 4.
            if (form->cmbGraphType) form->cmbGraphType->setCurrentIndex(report->GraphListIndex > -1 ? report->GraphListIndex : 4);
        });
    }
    // One message covers every step that failed.
    if (failed) failedToGetReport();
}

void setDefaultSelection(frmStats* form) {
    try {
        QTreeWidget* tree = form->treReports;
        const ReportTreeModel& model = reportTreeModel();
        // Reports exist only if a fill ran and found some.
        const bool haveReports = objReportsDic && objReportsDic->dicViews.Count() > 0;
        if (dicCubes.Count() > 1) {
            // the first cube that is not damaged: the start-up named the damaged ones already
            int first = 0;
            // Roots are taken in shown order; damaged cubes are skipped without a message.
            for (const int root : model.children(0))
                if (!cubeIsDamaged(model.node(root).text)) {
                    first = root;
                    break;
                }
            // When every cube is damaged, nothing is selected or opened.
            if (!first) return;
            if (haveReports) {
                const std::vector<int> children = model.children(first);
                const int child = children.empty() ? 0 : children.front();
                strCurrentCubeName = model.node(first).text;
                // With children, the target is the first report node created after the cube's
                // first shown child; without children, it is the cube node itself.
                const int target = child ? model.fncFindFirstReportNode(child) : first;
                // The child is selected when no report was found, but only a found target is
                // opened.
                select(tree, target ? target : child);
                if (target) form->treReports_NodeClick(fncTreeItem(tree, target));
            } else {
                strCurrentCubeName = model.node(first).text;
                select(tree, first);
                form->treReports_NodeClick(fncTreeItem(tree, first));
            }
        } else if (model.count() > 0) {
            // Single cube: with more than one node the search starts at node 2; with exactly one
            // node, node 1 counts if it is a report.
            select(tree, model.fncFindFirstReportNode(1));
            // Whatever became current, if anything, is opened through the window's click handler.
            if (tree->currentItem()) form->treReports_NodeClick(tree->currentItem());
        } else if (dicCubes.Count() > 0) {
            // With no nodes at all, the first cube in the list is bound directly, with nothing
            // selected in the tree.
            strCurrentCubeName = dicCubes.KeyAt(0);
            strCurrentCube = strCurrentCubeName + (blnServerMode ? QString() : QStringLiteral(".cub"));
            subBindPivotTable(form->pivReports);
            form->pivReports->setFocus();
        }
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subSetDefaultSel"));
    }
}

void handleRemoveClick(frmStats* form) {
    try {
        QTreeWidgetItem* item = form->treReports->currentItem();
        const int index = fncNodeOfItem(item);
        // No current item, an item without a valid node, or an empty caption ends here, before any
        // question is asked.
        if (!index || item->text(0).isEmpty()) return;
        if (win::MsgBox(LNGREMOVEREPORT, win::vbYesNo | win::vbQuestion, strAppTitle) != win::vbYes) return;
        // Only a report is removed, and from where it was read; a cube, category or type
        // node removes nothing.
        const ReportNode& node = reportTreeModel().node(index);
        // Checked after the answer, so a cube, category or type node is asked about but removes
        // nothing.
        if (node.picture != kReportNode || !objReportsDic || !objReportsDic->dicViews.Exists(node.reportKey)) return;
        const ReportPtr report = objReportsDic->dicViews.Item(node.reportKey);
        // Removes by cube and name; the refill reads the folders again, so the tree matches what
        // is left on disk.
        objReportsDic->RemoveReport(report->CubeName, report->ViewName);
        fillReportTree(form);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subHandleRemoveClick"));
    }
}

void subInstallSavedReports() {
    // Entry points already filled (by a test, or another part of the viewer) stay as they are.
    WindowEntryPoints& points = entryPoints();
    if (!points.fillReportTree) points.fillReportTree = fillReportTree;
    if (!points.setDefaultSelection) points.setDefaultSelection = setDefaultSelection;
    if (!points.openSelectedNode) points.openSelectedNode = openSelectedNode;
    if (!points.removeReport) points.removeReport = handleRemoveClick;
    if (!points.saveReport) points.saveReport = subShowSaveReportDialog;
    // The lambda reads the current report when it is called, so it shows the description of
    // whatever report is on screen at that moment.
    if (!points.showDescription) points.showDescription = [] { subShowReportDescription(currentReportDescription()); };
}

void resetSavedReports() {
    // The warnings are forgotten so that the next fill names unreadable files again.
    resetReportWarnings();
    objReportsDic.reset();
    objCurrentReport.reset();
    reportTreeModel().clear();
}

}  // namespace hl::cv
