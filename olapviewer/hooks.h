#pragma once
// The report tree, the saved reports, printing, the picture and description windows: the
// main window reaches them only through these entry points. Until the saved reports are
// there, the tree holds nothing and the default selection shows the first cube.
class QTreeWidgetItem;

namespace hl::cv {

class frmStats;

void subFillReportTree(frmStats* form);
void subSetDefaultSel(frmStats* form);
void subOpenSelectedNode(QTreeWidgetItem* node, frmStats* form);
void subHandleRemoveClick(frmStats* form);
void subShowSaveReport(frmStats* form);
void subPrintOut();
void subSavePictureClick(frmStats* form);
void subHandleInfoClick();

}  // namespace hl::cv
