// Seeded random input through the viewer's window (pivot areas, field list, chart, report
// tree, the save-report dialog, the description editor), started on a cube through the
// program's start-up: the program keeps running, every event is handled in time, and nothing
// is stored unless a report was saved, a picture written or a report removed.
#include "olapviewer/tests/fixture.h"

#include "olapviewer/statsform.h"
#include "tests/support/randominput.h"

#include <QPushButton>

namespace {

class RandomInput : public cvtest::ViewerTest {};

TEST_F(RandomInput, TheViewerWindowTakesEveryEvent) {
    buildCube();
    hltest::RandomInput input(2000);
    input.answerBoxes(box.dialogs());
    const char* versions[] = {"9", "10", "11"};
    int started = 0;
    hltest::driveRandomly(input, {
        [&]() -> QWidget* { return openOnCubes(versions[started++ % 3], {QStringLiteral("Work.cub")}, QSize(900, 640), false); },
        [this] { return hltest::storedState({box.documentsFolder(), box.registryFolder(), dbFolder}); },
        [this] { hl::cv::resetViewer(); },
        [](hltest::RandomInput& in, QWidget* w) {
            auto* f = static_cast<hl::cv::frmStats*>(w);
            in.committing(f->cmdAddReport);
            in.committing(f->cmdRemoveReport);
            in.committing(f->cmdSaveGraph);
        },
    });
}

}  // namespace
