// hl-calendar --register FILE | --unregister FILE: runs an add-in's self-registration.
// hl-calendar [--no-window] [FOLDER]: the calendar window over the user's mailbox. FOLDER is
// a folder of the mailbox ("Calendar", "Inbox", "Calendar/Project"); without it the default
// calendar. One host runs per mailbox: a second start hands its folder to the running host
// and ends. Started with --no-window (by a program that attaches to it), the host shows no
// window until asked to. The host ends when no window is open and no program holds it, and
// when it is asked to end (SIGTERM, as at logout), after its add-ins have heard the end.
#include "platform/outlook/addins.h"
#include "platform/outlook/application.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/host/calendarhost.h"
#include "platform/outlook/host/hostserver.h"
#include "platform/outlook/hostlink.h"
#include "platform/outlook/mailbox.h"
#include "platform/vb/error.h"
#include "platform/win/dialogs.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
// SIGTERM only writes a byte here; the event loop reads it and ends the host in order.
int gTermPipe[2] = {-1, -1};
extern "C" void onTerminate(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(gTermPipe[1], &c, 1);
}
}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Calendar"));
    QApplication::setQuitOnLastWindowClosed(false);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The calendar window over the user's mailbox."));
    parser.addHelpOption();
    const QCommandLineOption noWindow(QStringLiteral("no-window"), QStringLiteral("Start without a window (for programs that attach)."));
    parser.addOption(noWindow);
    const QCommandLineOption registerOption(QStringLiteral("register"), QStringLiteral("Register the add-in FILE."), QStringLiteral("FILE"));
    const QCommandLineOption unregisterOption(QStringLiteral("unregister"), QStringLiteral("Unregister the add-in FILE."),
                                              QStringLiteral("FILE"));
    parser.addOption(registerOption);
    parser.addOption(unregisterOption);
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("The folder to show, such as Calendar or Inbox."));
    parser.process(qapp);
    const QString folderArg = parser.positionalArguments().value(0);
    const bool windowless = parser.isSet(noWindow);
    if (parser.isSet(registerOption) || parser.isSet(unregisterOption)) {
        const bool un = parser.isSet(unregisterOption);
        const QString problem = outlook::AddinManager::registerFile(parser.value(un ? unregisterOption : registerOption), un);
        if (problem.isEmpty()) return 0;
        fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }

    try {
        const QString root = outlook::Mailbox::defaultLocation();
        if (auto running = outlook::HostClient::connect(root, 500)) {
            if (!windowless) running->request({{QStringLiteral("cmd"), QStringLiteral("addExplorer")}, {QStringLiteral("folder"), folderArg}});
            return 0;
        }
        auto app = outlook::Application::attachOrStart();
        outlook::host::CalendarHost host(app);
        outlook::host::HostServer server(host);
        QString error;
        if (!server.listen(&error)) {
            win::MsgBox(error, win::vbCritical);
            return 1;
        }
        if (!windowless) {
            std::shared_ptr<outlook::Folder> folder;
            try {
                folder = host.folderOf(folderArg);
            } catch (const vb::Error& e) {
                win::MsgBox(e.description() + QStringLiteral("\nThe calendar is shown instead."), win::vbExclamation);
                folder = host.folderOf({});
            }
            host.openExplorer(folder);
        }
        for (const QString& problem : host.start()) fprintf(stderr, "%s\n", qPrintable(problem));

        auto endWhenUnused = [&] {
            if (server.connectionCount() > 0) return;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible()) return;
            host.end();
            qapp.quit();
        };
        std::unique_ptr<QSocketNotifier> terminate;
        if (::pipe2(gTermPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
            terminate = std::make_unique<QSocketNotifier>(gTermPipe[0], QSocketNotifier::Read);
            QObject::connect(terminate.get(), &QSocketNotifier::activated, &qapp, [&] {
                char c;
                while (::read(gTermPipe[0], &c, 1) > 0) {
                }
                terminate->setEnabled(false);
                host.end();
                qapp.quit();
            });
            struct sigaction sa = {};
            sa.sa_handler = onTerminate;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESTART;
            ::sigaction(SIGTERM, &sa, nullptr);
        }
        QObject::connect(&qapp, &QApplication::lastWindowClosed, &qapp, endWhenUnused, Qt::QueuedConnection);
        QObject::connect(&server, &outlook::host::HostServer::connectionClosed, &qapp, endWhenUnused, Qt::QueuedConnection);
        // A host started for a program that never comes ends after a while.
        if (windowless) QTimer::singleShot(30000, &qapp, endWhenUnused);
        return qapp.exec();
    } catch (const vb::Error& e) {
        win::MsgBox(e.description(), win::vbCritical);
        return 1;
    }
}
