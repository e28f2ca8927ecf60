#pragma once
// The viewer started in a driver process as its main.cpp starts it, its window sized for
// pictures; the window, or null when the start-up ended the program.
#include "common/runtime/program.h"
#include "olapviewer/statsform.h"
#include "olapviewer/viewer.h"

#include <QString>

namespace hltest {

inline hl::cv::frmStats* startViewerWindow(const QString& folder, int width, int height) {
    hl::setProgram(hl::profileFor(hl::Deliverable::CubeViewer));
    hl::setEndProcedure(hl::cv::subReleaseProgram);
    hl::cv::Main(folder);
    hl::cv::frmStats* f = hl::cv::objMainForm;
    if (f) f->resize(width, height);
    return f;
}

}  // namespace hltest
