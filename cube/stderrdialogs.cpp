#include "cube/stderrdialogs.h"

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
    if (qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("offscreen"))) return false;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace hl
