#pragma once
// The report tree, the saved reports, printing, the picture and description windows: the
// main window reaches them only through these entry points, which the saved-report code
// fills at start-up. Until then the tree stays empty, the buttons do nothing and the default
// selection shows the first cube.
#include <functional>

class QTreeWidgetItem;

namespace hl::cv {

class frmStats;

// Printing and the picture export (picture.h).
void cmdSaveGraph_Click(frmStats* form);
namespace modPrintOut {
void subPrintOut();
}

struct WindowEntryPoints {
    std::function<void(frmStats*)> fillReportTree;
    std::function<void(frmStats*)> setDefaultSelection;
    std::function<void(QTreeWidgetItem*, frmStats*)> openSelectedNode;
    std::function<void(frmStats*)> removeReport;
    std::function<void(frmStats*)> saveReport;
    std::function<void()> printOut = modPrintOut::subPrintOut;
    std::function<void(frmStats*)> savePicture = cmdSaveGraph_Click;
    std::function<void()> showDescription;
};

// The entry points in use (each empty one does nothing). Printing and the picture export
// are there from the start.
WindowEntryPoints& entryPoints();

void subFillReportTree(frmStats* form);
void subSetDefaultSel(frmStats* form);
void subOpenSelectedNode(QTreeWidgetItem* node, frmStats* form);
void subHandleRemoveClick(frmStats* form);
void subShowSaveReport(frmStats* form);
void subPrintOut();
void subSavePictureClick(frmStats* form);
void subHandleInfoClick();

}  // namespace hl::cv
