#pragma once
// Closing the calendar host's windows at the end of a test as a user who lets everything go:
// appointment windows discard their changes instead of asking whether to save them, then the
// explorers and whatever else is still open close. No question reaches a message box.
#include "platform/outlook/application.h"
#include "platform/outlook/constants.h"
#include "platform/outlook/explorers.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace hltest {

inline void closeHostWindows(outlook::Application& app) {
    auto inspectors = app.Inspectors();
    for (int i = inspectors->Count(); i >= 1; --i) inspectors->Item(i)->Close(outlook::olDiscard);
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) windows << w;
    for (const auto& w : windows)
        if (w) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace hltest
