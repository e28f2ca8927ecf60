#pragma once
// What the toolbar tests look at in the host's windows: a bar by its name, a combo box of it,
// and whether a program they started ended on its own.
#include "platform/outlook/commandbars.h"
#include "platform/outlook/explorers.h"

#include <QProcess>
#include <QString>
#include <QTest>
#include <memory>

namespace hltest {

// The window's bar of that name, or null.
inline std::shared_ptr<outlook::CommandBar> barNamed(const std::shared_ptr<outlook::Window>& window, const QString& name) {
    auto bars = window->CommandBars();
    for (int i = 1; i <= bars->Count(); ++i)
        if (bars->Item(i)->Name() == name) return bars->Item(i);
    return nullptr;
}

// Control n (1-based) of the window's bar of that name when it is a combo box, or null.
inline std::shared_ptr<outlook::CommandBarComboBox> comboOf(const std::shared_ptr<outlook::Window>& window,
                                                             const QString& name, int n) {
    auto bar = barNamed(window, name);
    if (!bar || bar->Controls().Count() < n) return nullptr;
    return std::dynamic_pointer_cast<outlook::CommandBarComboBox>(bar->Controls().Item(n));
}

// The program ended by itself within ms, without a crash and with exit code 0.
inline bool endedCleanly(QProcess* p, int ms) {
    return QTest::qWaitFor([p] { return p->state() == QProcess::NotRunning; }, ms) &&
           p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
}

}  // namespace hltest
