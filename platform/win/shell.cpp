/*
 * Holds the process-wide shell provider and the desktop implementation. shell() makes a
 * DesktopShell on first use unless a provider was set; after setShellProvider(nullptr), the next
 * call makes a new one. DesktopShell::run hands addresses to open, which passes them to xdg-open;
 * otherwise it splits the command line, finds the program and starts it, waiting or detached.
 * invokeVerb prints through printFile or opens the file.
 */
#include "platform/win/shell.h"

#include "platform/win/error.h"
#include "platform/win/printing.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace win {
namespace {
std::shared_ptr<ShellProvider>& current() {
    static std::shared_ptr<ShellProvider> p;
    return p;
}

bool isAddress(const QString& s) {
    const QString l = s.trimmed().toLower();
    return l.startsWith(QLatin1String("http:")) || l.startsWith(QLatin1String("https:")) ||
           l.startsWith(QLatin1String("mailto:")) || l.startsWith(QLatin1String("file:"));
}

// The old shell's "file not found" error.
constexpr qint32 kFileNotFound = static_cast<qint32>(0x80070002u);
}  // namespace

ShellProvider& shell() {
    if (!current()) current() = std::make_shared<DesktopShell>();
    return *current();
}

void setShellProvider(std::shared_ptr<ShellProvider> provider) { current() = std::move(provider); }

// Quotes toggle and are dropped: "C:\Program Files\a.exe" -x "b c" gives [C:\Program Files\a.exe,
// -x, b c]. A lone "" yields an empty argument, since a quote marks one as present, while runs of
// blanks yield none.
QStringList splitCommandLine(const QString& commandLine) {
    QStringList out;
    QString cur;
    bool inQuotes = false, have = false;
    for (QChar c : commandLine) {
        if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
            have = true;
        } else if (c == QLatin1Char(' ') && !inQuotes) {
            if (have) out << cur;
            cur.clear();
            have = false;
        } else {
            cur += c;
            have = true;
        }
    }
    if (have) out << cur;
    return out;
}

void DesktopShell::run(const QString& commandLine, int windowStyle, bool waitOnReturn) {
    if (isAddress(commandLine)) {
        if (!open(commandLine.trimmed()))
            throw Error(kFileNotFound, QStringLiteral("No program is registered to open ") + commandLine.trimmed());
        return;
    }
    QStringList parts = splitCommandLine(commandLine);
    if (parts.isEmpty()) throw Error(kFileNotFound, QStringLiteral("The system cannot find the file specified."));
    const QString program = parts.takeFirst();
    // A name that is not absolute is searched on the PATH; an absolute path is used as given but
    // must still be an executable file.
    const QString resolved = QFileInfo(program).isAbsolute() ? program : QStandardPaths::findExecutable(program);
    if (resolved.isEmpty() || !QFileInfo(resolved).isExecutable())
        throw Error(kFileNotFound, QStringLiteral("The system cannot find the file specified: ") + program);
    if (waitOnReturn) {
        // Blocks until the program exits; only a negative result is an error, so a nonzero exit
        // code of the program itself passes.
        const int rc = QProcess::execute(resolved, parts);
        if (rc < 0) throw Error(kFileNotFound, QStringLiteral("Could not start ") + program);
        return;
    }
    // The detached program starts with its own folder as working directory.
    if (!QProcess::startDetached(resolved, parts, QFileInfo(resolved).absolutePath()))
        throw Error(kFileNotFound, QStringLiteral("Could not start ") + program);
}

bool DesktopShell::open(const QString& target) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // Without xdg-open on the PATH nothing can take the target, and callers turn false into their
    // "no program is registered" error.
    if (opener.isEmpty()) return false;
    return QProcess::startDetached(opener, {target});
}

void DesktopShell::invokeVerb(const QString& filePath, const QString& verb) {
    if (!QFileInfo::exists(filePath))
        throw Error(kFileNotFound, QStringLiteral("The system cannot find the file specified: ") + filePath);
    // Any other verb, the empty one included, opens the file.
    if (verb.compare(QLatin1String("print"), Qt::CaseInsensitive) == 0) {
        // A page is printed as it is rendered, never as its markup.
        printFile(filePath);
        return;
    }
    if (!open(filePath))
        throw Error(kFileNotFound, QStringLiteral("No program is registered to open ") + filePath);
}

}  // namespace win
