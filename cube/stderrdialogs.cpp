#include "cube/stderrdialogs.h"

#include <xcb/xcb.h>

#include <cstdio>

namespace hl {

int StderrDialogs::messageBox(const win::MessageBoxRequest& request) {
    QString text = request.prompt;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QString title = request.title.isEmpty() ? QStringLiteral("HLCube") : request.title;
    std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    std::fflush(stderr);
    switch (request.style & 0x0F) {
    case win::vbOKCancel: return win::vbOK;
    case win::vbAbortRetryIgnore: return win::vbAbort;
    case win::vbYesNoCancel:
    case win::vbYesNo: return win::vbNo;  // never send anything unasked
    case win::vbRetryCancel: return win::vbCancel;
    default: return win::vbOK;
    }
}

QString StderrDialogs::inputBox(const win::InputBoxRequest& request) {
    std::fprintf(stderr, "%s\n", qPrintable(request.prompt));
    return QString();
}

bool fncHaveDisplay() {
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platform.startsWith(QLatin1String("offscreen"))) return false;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !platform.startsWith(QLatin1String("xcb"))) return true;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return false;
    // The X server is asked, not the variable: a display that has ended (as when it ends right
    // after a report, which starts this program) would make the window system's start abort
    // the program.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = connection && xcb_connection_has_error(connection) == 0;
    if (connection) xcb_disconnect(connection);
    return answers;
}

}  // namespace hl
