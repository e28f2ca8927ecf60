#pragma once
// Message boxes for a run without a display: the message goes to stderr and the box's first
// button is the answer.
#include "platform/win/dialogs.h"

namespace hl {

class StderrDialogs : public win::DialogProvider {
public:
    int messageBox(const win::MessageBoxRequest& request) override;
    QString inputBox(const win::InputBoxRequest& request) override;
};

// Whether a window can be shown: an X server that answers (or a Wayland display), and not the
// offscreen platform.
bool fncHaveDisplay();

}  // namespace hl
