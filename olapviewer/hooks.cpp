/*
 * Forwards each main-window request to the matching function of one shared WindowEntryPoints and
 * does nothing when that function is empty. Only subSetDefaultSel has a fallback of its own, which
 * picks the first cube.
 */
#include "olapviewer/hooks.h"

#include "olapviewer/viewer.h"

namespace hl::cv {

WindowEntryPoints& entryPoints() {
    // A function-local static is built on first use, so start-up code can fill it before any
    // window asks for it.
    static WindowEntryPoints points;
    return points;
}

void subFillReportTree(frmStats* form) {
    if (entryPoints().fillReportTree) entryPoints().fillReportTree(form);
}

void subSetDefaultSel(frmStats* form) {
    if (entryPoints().setDefaultSelection) {
        entryPoints().setDefaultSelection(form);
        return;
    }
    // Without saved reports the cube shown is the first one.
    if (dicCubes.Count() > 0) strCurrentCubeName = dicCubes.KeyAt(0);
}

void subOpenSelectedNode(QTreeWidgetItem* node, frmStats* form) {
    if (entryPoints().openSelectedNode) entryPoints().openSelectedNode(node, form);
}
void subHandleRemoveClick(frmStats* form) {
    if (entryPoints().removeReport) entryPoints().removeReport(form);
}
void subShowSaveReport(frmStats* form) {
    if (entryPoints().saveReport) entryPoints().saveReport(form);
}
void subPrintOut() {
    if (entryPoints().printOut) entryPoints().printOut();
}
void subSavePictureClick(frmStats* form) {
    if (entryPoints().savePicture) entryPoints().savePicture(form);
}
void subHandleInfoClick() {
    if (entryPoints().showDescription) entryPoints().showDescription();
}

}  // namespace hl::cv
