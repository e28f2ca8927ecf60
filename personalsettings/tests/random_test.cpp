// Seeded random input through the personal settings window, started through the program's
// Main: the program keeps running, every event is handled in time, and nothing is stored
// unless OK was pressed.
#include "personalsettings/tests/fixture.h"

#include "personalsettings/settingsform.h"
#include "platform/ado/tests/dbtest.h"
#include "tests/support/randominput.h"

#include <QPushButton>

namespace {

class RandomInput : public pstest::PersonalSettingsTest {};

TEST_F(RandomInput, TheSettingsWindowTakesEveryEvent) {
    hltest::RandomInput input(2000);
    input.answerBoxes(box.dialogs());
    hltest::driveRandomly(input, {
        [this]() -> QWidget* {
            writeFileDatabase();
            writePersonalSettings();
            return startProgram();
        },
        [this] { return hltest::storedState({dbFolder(), box.registryFolder(), box.documentsFolder()}); },
        [this] {
            TearDown();
            SetUp();
        },
        [](hltest::RandomInput& in, QWidget* w) { in.committing(static_cast<hl::ps::frmHLPersSettings*>(w)->cmdOK); },
    });
}

}  // namespace
