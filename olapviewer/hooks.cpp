#include "olapviewer/hooks.h"

#include "olapviewer/viewer.h"

namespace hl::cv {

void subFillReportTree(frmStats*) {}

void subSetDefaultSel(frmStats*) {
    // Without saved reports the cube shown is the first one.
    if (dicCubes.Count() > 0) strCurrentCubeName = dicCubes.KeyAt(0);
}

void subOpenSelectedNode(QTreeWidgetItem*, frmStats*) {}
void subHandleRemoveClick(frmStats*) {}
void subShowSaveReport(frmStats*) {}
void subPrintOut() {}
void subSavePictureClick(frmStats*) {}
void subHandleInfoClick() {}

}  // namespace hl::cv
