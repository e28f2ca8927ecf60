#pragma once
// The report tree of the main window: the cubes (with more than one), and below them the
// saved reports grouped by category and, within a category, by type. The tree's nodes live
// in a model that keeps their creation order, their parents and full paths; the window's
// tree widget shows that model, each item carrying its node's index.
#include "olapviewer/olapreport.h"
#include "olapviewer/reportsdic.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

namespace hl::cv {

class frmStats;

// Node pictures: what a node stands for.
enum ReportNodeKind { kCubeNode = 1, kReportNode = 2, kGroupNode = 3 };

struct ReportNode {
    QString text;
    int picture = 0;
    int parent = 0;     // index of the parent node; 0 for a root node
    QString reportKey;  // report nodes: the report's key in the collection
};

// Nodes by index from 1, in creation order; 0 stands for no node.
class ReportTreeModel {
public:
    void clear() {
        m_nodes.clear();
        m_cubesInListOrder = false;
    }
    // The cube nodes show in the order they were added (the server's order) instead of by name.
    void keepCubeOrder(bool on) { m_cubesInListOrder = on; }
    int count() const { return int(m_nodes.size()); }
    const ReportNode& node(int index) const { return m_nodes.at(size_t(index - 1)); }
    int add(int parent, const QString& text, int picture, const QString& reportKey = {});

    // The texts from the root down to the node, and their depth (0 for a root node).
    QStringList pathParts(int index) const;
    int depth(int index) const;
    int root(int index) const;
    // The node's children (0: the root nodes) in the order the tree shows them: by text,
    // letter case ignored, then by creation; cube nodes kept in their order stay so.
    std::vector<int> children(int parent) const;

    // The first node, in creation order, of that text at that depth.
    int fncFindNode(const QString& text, int level) const;
    // The first node whose path is exactly these texts (a "\" inside a text is just a letter).
    int fncFindNodeByPath(const QStringList& path) const;
    // With a single node, that node when it is a report; otherwise the first report node
    // created after the given index.
    int fncFindFirstReportNode(int index) const;

private:
    std::vector<ReportNode> m_nodes;
    bool m_cubesInListOrder = false;
};

// The model behind the main window's tree.
ReportTreeModel& reportTreeModel();
// The reports read at the last fill, and the report the window shows (nothing after a cube
// node was opened); the save dialog starts from the latter.
extern std::shared_ptr<cReportsDic> objReportsDic;
extern ReportPtr objCurrentReport;
// The description of the report on screen ("" when none), for the Info button.
QString currentReportDescription();

// Builds the model from the collection (more than one cube: a root node per cube first, in
// the order given when cubesInListOrder, else by name).
void fncBuildReportTree(ReportTreeModel& model, const cReportsDic& reports, const QStringList& cubes,
                        bool cubesInListOrder = false);
// The tree widget's item of a node, and the node of an item.
QTreeWidgetItem* fncTreeItem(QTreeWidget* tree, int index);
int fncNodeOfItem(QTreeWidgetItem* item);

void fillReportTree(frmStats* form);
void setDefaultSelection(frmStats* form);
void openSelectedNode(QTreeWidgetItem* node, frmStats* form);
void handleRemoveClick(frmStats* form);

// Fills the main window's empty entry points with the saved-report procedures.
void subInstallSavedReports();
// Forgets the reports and the tree (a new run).
void resetSavedReports();

}  // namespace hl::cv
