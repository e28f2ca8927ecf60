// Seeded random input through the settings window (both list tabs, the value tree, the
// dialogs it opens), started through the program's Main: the program keeps running, every
// event is handled in time, and nothing is stored unless OK was pressed.
#include "commonsettings/tests/fixture.h"

#include "commonsettings/settingsform.h"
#include "platform/ado/tests/dbtest.h"
#include "tests/support/randominput.h"

#include <QPushButton>

namespace {

class RandomInput : public cstest::CommonSettingsTest {};

TEST_F(RandomInput, TheSettingsWindowTakesEveryEvent) {
    hltest::RandomInput input(2000);
    input.answerBoxes(box.dialogs());
    hltest::driveRandomly(input, {
        [this]() -> QWidget* {
            writeFileDatabase();
            return startAndShow();
        },
        [this] { return hltest::storedState({dbFolder(), box.registryFolder()}); },
        [this] {
            TearDown();
            SetUp();
        },
        [](hltest::RandomInput& in, QWidget* w) { in.committing(static_cast<hl::frmSettingsXP*>(w)->cmdOK); },
    });
}

}  // namespace
