// Seeded random input through the calendar with the add-in: the explorer with the add-in's
// bar, and an appointment window with the add-in's task pane (calendar version 12) or its bar
// (version 11). The calendar keeps running, every event is handled in time, and the personal
// settings (but for the task pane's place and size) and the reports database are left as they were (the calendar's appointments
// change as the user asks: a value picked in the bar is written at once).
#include "addin/tests/addinfixture.h"

#include "platform/outlook/host/appointmentwindow.h"
#include "platform/outlook/host/explorerwindow.h"
#include "tests/support/randominput.h"

#include <QRegularExpression>

namespace {

class RandomInput : public atest::AddinTest {
protected:
    void book() {
        writeSettings();
        addAppointment("plan", "Plan", atest::at(2026, 12, 9, 10), {"Acme", "Design"});
        addAppointment("oneil", "O'Neil & Co", atest::at(2026, 12, 10, 14), {"Holiday"});
        addAppointment("blank", "Blank", atest::at(2026, 12, 11, 8));
    }
    // The task pane keeps its place and size in the settings as the user leaves them: they
    // are not counted.
    QString stored() {
        return hltest::storedState({dbFolder(), box.registryFolder()})
            .remove(QRegularExpression(QStringLiteral("\"Pane(Height|Width|DockPos)\": \\{[^}]*\\}")));
    }
};

TEST_F(RandomInput, TheExplorerAndTheAddinsBarTakeEveryEvent) {
    hltest::RandomInput input(2000);
    input.answerBoxes(box.dialogs());
    hltest::driveRandomly(input, {
        [this]() -> QWidget* {
            book();
            start();
            return window.data();
        },
        [this] { return stored(); },
        [this] { stop(); },
    });
}

TEST_F(RandomInput, TheAppointmentWindowAndTheAddinsPaneOrBarTakeEveryEvent) {
    hltest::RandomInput input(2000);
    input.answerBoxes(box.dialogs());
    int started = 0;
    hltest::driveRandomly(input, {
        [&]() -> QWidget* {
            book();  // as the earlier run may have changed or deleted them
            start(started++ % 2 ? QStringLiteral("11.0.0.8000") : QStringLiteral("12.0.0.6423"));
            select({QStringLiteral("Plan")});
            return openSelected();
        },
        [this] { return stored(); },
        [this] { stop(); },
    });
}

}  // namespace
