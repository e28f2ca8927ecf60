// HLToolbar as the tests run it beside the calendar host: the program itself (its start-up,
// keep-alive and end, on the add-in's classes), with the programs it starts and the message
// boxes it shows written to the standard output instead of being run and shown.
//
//   hl_toolbar_driver          no arguments, as HLToolbar
//
// One line per event, written at once: "run <command line>" for a program start and
// "message <prompt>" for a message box (line breaks written as \n). A box is answered with
// its first button, a question with No (an error report is not sent).
#include "platform/win/dialogs.h"
#include "platform/win/shell.h"
#include "toolbar/toolbar.h"

#include <QApplication>
#include <cstdio>
#include <memory>

namespace {

void say(const char* what, QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\\n")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    std::printf("%s %s\n", what, qPrintable(text));
    std::fflush(stdout);
}

class PrintingDialogs : public win::DialogProvider {
public:
    int messageBox(const win::MessageBoxRequest& r) override {
        say("message", r.prompt);
        switch (r.style & 0x7) {
        case win::vbYesNo:
        case win::vbYesNoCancel: return win::vbNo;
        case win::vbOKCancel:
        case win::vbOKOnly: return win::vbOK;
        case win::vbRetryCancel: return win::vbRetry;
        default: return win::vbAbort;
        }
    }
    QString inputBox(const win::InputBoxRequest& r) override {
        say("input", r.prompt);
        return {};
    }
};

class PrintingShell : public win::ShellProvider {
public:
    void run(const QString& commandLine, int, bool) override { say("run", commandLine); }
    bool open(const QString& target) override {
        say("open", target);
        return true;
    }
    void invokeVerb(const QString& filePath, const QString& verb) override { say("verb", verb + QLatin1Char(' ') + filePath); }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    win::setDialogProvider(std::make_shared<PrintingDialogs>());
    win::setShellProvider(std::make_shared<PrintingShell>());
    return hl::fncRunToolbar(app);
}
