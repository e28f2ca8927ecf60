/*
 * Thin wrappers over the desktop layer in win that the programs share. Most helpers catch their
 * own errors: subEnsureVisibleTaskBar's first step and fncGetLocalCubePath send them to
 * HL_HANDLE_ERROR, while the others drop them or fall back to a default. fncGetDefaultBrowser
 * keeps its answer in keptBrowser for the rest of the process, and subOpenURL reads it from there.
 * fncGetLocalCubePath builds on fncGetSpecialFolder, which cuts the path at its first NUL.
 */
#include "common/runtime/api.h"

#include "common/runtime/errorhandling.h"
#include "platform/win/process.h"
#include "platform/win/folders.h"
#include "platform/win/locale.h"
#include "platform/win/registry.h"
#include "platform/win/shell.h"
#include "platform/win/windows.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>

namespace hl {
namespace {
// Set by the first successful fncGetDefaultBrowser and never cleared, so later changes to the
// desktop's choice go unseen until the process restarts.
QString keptBrowser;
}

void subEnsureVisibleTaskBar(QWidget* form, const QString& title) {
    // A failure here is reported and ends the call, so the raise and focus below are only tried
    // once the task-bar entry is in place.
    try {
        subLogStep(QStringLiteral("Trying to make sure the form appears in the Activity bar"));
        win::ensureTaskBarEntry(form);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("modAPI.subEnsureVisibleTaskBar"));
        return;
    }
    // Errors from activating and focusing are dropped on purpose, because the window still works
    // without focus.
    try {
        if (!title.isEmpty()) win::activateWindowByTitle(title);
        if (form && form->isVisible()) {
            form->raise();
            form->activateWindow();
            form->setFocus();
        }
    } catch (...) {
    }
}

QString fncGetListSeparator() {
    subLogStep(QStringLiteral("Getting List separator from computer settings!"));
    // The locale call may give no value at all, so the empty check covers both "no answer" and
    // "empty answer".
    const auto sep = win::GetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_SLIST);
    // Without locale information the common separator serves.
    if (!sep || sep->isEmpty()) return QStringLiteral(",");
    return *sep;
}

void subOpenURL(const QString& address, bool useBrowser) {
    try {
        // Without useBrowser the address goes to the shell's own handler. With it, the kept
        // browser is started with the address as its argument, for example "\"/usr/bin/web\"
        // page".
        if (!useBrowser) {
            win::shell().open(address);
            return;
        }
        const QString browser = fncGetDefaultBrowser();
        win::shell().run(QLatin1Char('"') + browser + QStringLiteral("\" ") + address, win::SW_SHOWNORMAL, false);
    } catch (...) {
        // The result of the shell call is not looked at.
    }
}

// Example: "\"C:\\P\\b.exe\" %1" gives C:\P\b.exe. "/usr/bin/web %u" gives "/usr/bin/web", cut at
// the first blank after the last separator. "xdg-open %u" has no separator and comes back whole. A
// quote with no closing quote falls through to the separator rules.
QString fncProgramFromCommand(const QString& command) {
    if (command.startsWith(QLatin1Char('"'))) {
        const qsizetype second = command.indexOf(QLatin1Char('"'), 1);
        if (second > 0) return command.mid(1, second - 1);
    }
    const qsizetype lastSep = std::max(command.lastIndexOf(QLatin1Char('\\')), command.lastIndexOf(QLatin1Char('/')));
    if (lastSep < 0) return command;
    const qsizetype blank = command.indexOf(QLatin1Char(' '), lastSep);
    return blank < 0 ? command : command.left(blank);
}

QString fncGetDefaultBrowser() {
    // Only the first call reads the registry and the environment. Every later call returns the
    // kept program.
    if (!keptBrowser.isEmpty()) return keptBrowser;
    QString command;
    win::RegKey key;
    if (win::RegOpenKey(win::RegRoot::ClassesRoot, QStringLiteral("http\\shell\\open\\command"), &key) == win::ERROR_SUCCESS) {
        win::RegValue v;
        if (win::RegQueryValue(key, QString(), &v) == win::ERROR_SUCCESS) command = v.data.toString();
        win::RegCloseKey(key);
    }
    if (command.isEmpty()) {
        // The desktop's own choice stands behind xdg-open.
        const QString env = QString::fromLocal8Bit(qgetenv("BROWSER"));
        command = env.isEmpty() ? QStringLiteral("xdg-open") : env;
    }
    keptBrowser = fncProgramFromCommand(command);
    return keptBrowser;
}

void subInitCommonControls() {
    // The toolkit applies the desktop's visual style by itself.
}

void subApplyBackColorToControl(QWidget* form, QWidget* control) {
    if (!form || !control) return;
    // The palette is saved first so that an exception part way through restores the control
    // unchanged. A missing pixel colour returns with nothing altered.
    const QPalette remembered = control->palette();
    try {
        subLogStep(QStringLiteral("Setting the background color of the control"));
        // The control's centre is mapped into form coordinates because the pixel is read from the
        // form, not from the control.
        const QPoint centre = control->mapTo(form, control->rect().center());
        const auto colour = win::pixelColor(form, centre.x(), centre.y());
        if (!colour) return;
        QPalette p = control->palette();
        p.setColor(control->backgroundRole(), *colour);
        control->setPalette(p);
        control->setAutoFillBackground(true);
    } catch (...) {
        control->setPalette(remembered);
    }
}

void clsAlwaysOnTop::MakeNormal(QWidget* window) { win::setTopMost(window, false); }
void clsAlwaysOnTop::MakeTopMost(QWidget* window) { win::setTopMost(window, true); }

QString fncGetSpecialFolder(int folderId, int flags) {
    // The flags argument plays no part in the lookup. A folder the layer cannot resolve gives an
    // empty string.
    const auto p = win::specialFolderPath(folderId);
    return p ? fncTrimAtNull(*p) : QString();
}

QString fncTrimAtNull(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

// Any failure, including a folder that cannot be made, goes to HL_HANDLE_ERROR and gives an empty
// string instead of a path.
QString fncGetLocalCubePath(bool create) {
    try {
        const QString path = fncGetSpecialFolder(win::CSIDL_PERSONAL, 0) + QStringLiteral("/OLAP Cubes");
        // A documents folder that is not there yet is made along with it.
        if (create && !QFileInfo(path).isDir() && !QDir().mkpath(path))
            throw vb::Error(vb::err::PathNotFound, QStringLiteral("Path not found: could not create ") + path);
        return path;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("fncGetLocalCubePath"));
        return QString();
    }
}

}  // namespace hl
