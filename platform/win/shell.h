#pragma once
// Starting programs, opening addresses and documents, and shell verbs on files, behind
// one seam. The desktop implementation starts processes without waiting and hands
// addresses and documents to the desktop's handlers (xdg-open); the print verb renders
// the file through Qt's printing (printing.h) to the printer or PDF file chosen. Tests
// install a recorder instead.
#include <QString>
#include <QStringList>
#include <memory>

namespace win {

// Window styles of the old shell Run call.
enum WindowStyle : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3 };

class ShellProvider {
public:
    virtual ~ShellProvider() = default;
    // Runs a command line: a program path (quoted when it holds blanks) and its arguments,
    // or an address (http:, https:, mailto:) that goes to its handler. Throws win::Error
    // when nothing can be started.
    virtual void run(const QString& commandLine, int windowStyle, bool waitOnReturn) = 0;
    // Opens an address or a document with the desktop's handler; false when none took it.
    virtual bool open(const QString& target) = 0;
    // Runs a verb on a file: "Print" prints it (an HTML page as rendered), an empty verb
    // opens it. Throws win::Error.
    virtual void invokeVerb(const QString& filePath, const QString& verb) = 0;
};

ShellProvider& shell();
void setShellProvider(std::shared_ptr<ShellProvider> provider);

// Splits a command line the way the old shell did: a leading quoted path, or the text up
// to the first blank, is the program; the rest, split at blanks outside quotes, the arguments.
QStringList splitCommandLine(const QString& commandLine);

class DesktopShell : public ShellProvider {
public:
    void run(const QString& commandLine, int windowStyle, bool waitOnReturn) override;
    bool open(const QString& target) override;
    void invokeVerb(const QString& filePath, const QString& verb) override;
};

}  // namespace win
