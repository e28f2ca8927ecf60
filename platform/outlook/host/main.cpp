// hl-calendar --register FILE | --unregister FILE: runs an add-in's self-registration.
// hl-calendar --end-if-addins-missing: ends the mailbox's running calendar when an add-in
// registered to load is not loaded in it, so that the next start loads it; says what to do
// when it cannot. These three need no display.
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
#include "platform/win/textedit.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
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
// --register and --unregister need no display: they run without the window system.
bool registrationOnly(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        for (const char* option : {"--register", "--unregister", "--end-if-addins-missing"})
            if (arg == option || arg.startsWith(QByteArray(QByteArray(option) + "="))) return true;
    }
    return false;
}

int registration(int argc, char** argv);
int endIfAddinsMissing();

}  // namespace

int main(int argc, char** argv) {
    if (registrationOnly(argc, argv)) return registration(argc, argv);
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Calendar"));
    win::guardLinePastes();
    QApplication::setQuitOnLastWindowClosed(false);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The calendar window over the user's mailbox.\n"
                                                    "Also: --register FILE, --unregister FILE, --end-if-addins-missing."));
    parser.addHelpOption();
    const QCommandLineOption noWindow(QStringLiteral("no-window"), QStringLiteral("Start without a window (for programs that attach)."));
    parser.addOption(noWindow);
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("The folder to show, such as Calendar or Inbox."));
    parser.process(qapp);
    const QString folderArg = parser.positionalArguments().value(0);
    const bool windowless = parser.isSet(noWindow);

    try {
        const QString root = outlook::Mailbox::defaultLocation();
        if (auto running = outlook::HostClient::connect(root, 500)) {
            if (!windowless) running->request({{QStringLiteral("cmd"), QStringLiteral("addExplorer")}, {QStringLiteral("folder"), folderArg}});
            return 0;
        }
        auto app = outlook::Application::attachOrStart();
        outlook::host::CalendarHost host(app);
        outlook::host::HostServer server(host);
        // Asked to end from here on (also while the window opens and the add-ins load, before
        // a program that found the socket could ask): the request waits in the pipe until the
        // event loop runs, and the end is an orderly one.
        const bool ownTerm = ::pipe2(gTermPipe, O_CLOEXEC | O_NONBLOCK) == 0;
        if (ownTerm) {
            struct sigaction sa = {};
            sa.sa_handler = onTerminate;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESTART;
            ::sigaction(SIGTERM, &sa, nullptr);
        }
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
        // Read only once the event loop runs: a quit before it would be lost.
        std::unique_ptr<QSocketNotifier> terminate;
        if (ownTerm) {
            terminate = std::make_unique<QSocketNotifier>(gTermPipe[0], QSocketNotifier::Read);
            QObject::connect(terminate.get(), &QSocketNotifier::activated, &qapp, [&] {
                char c;
                while (::read(gTermPipe[0], &c, 1) > 0) {
                }
                terminate->setEnabled(false);
                host.end();
                qapp.quit();
            });
        }
        QObject::connect(&server, &outlook::host::HostServer::endRequested, &qapp, [&] {
            host.end();
            qapp.quit();
        });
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

namespace {

int endIfAddinsMissing() {
    try {
        const QString root = outlook::Mailbox::defaultLocation();
        auto running = outlook::HostClient::connect(root, 1000);
        if (!running) return 0;
        const QJsonObject addins = running->request({{QStringLiteral("cmd"), QStringLiteral("addins")}});
        const QJsonArray loaded = addins.value(QStringLiteral("loaded")).toArray();
        QStringList missing;
        for (const QJsonValue& id : addins.value(QStringLiteral("registered")).toArray())
            if (!loaded.contains(id))
                missing << addins.value(QStringLiteral("names")).toObject().value(id.toString()).toString(id.toString());
        if (missing.isEmpty()) return 0;
        running->request({{QStringLiteral("cmd"), QStringLiteral("end")}});
        running.reset();
        // It has ended when its socket no longer answers.
        for (int i = 0; i < 100; ++i) {
            if (!outlook::HostClient::connect(root, 200)) {
                printf("The calendar ran without %s and was ended; it starts again with it.\n", qPrintable(missing.join(QStringLiteral(", "))));
                return 0;
            }
            QThread::msleep(100);
        }
        fprintf(stderr, "The calendar did not end; close its windows and start it again to load %s.\n", qPrintable(missing.join(QStringLiteral(", "))));
        return 1;
    } catch (const vb::Error& e) {
        fprintf(stderr, "The running calendar cannot end now to load its add-ins: %s Save or close its windows, then start it again.\n",
                qPrintable(e.description()));
        return 1;
    }
}

int registration(int argc, char** argv) {
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Calendar"));
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption registerOption(QStringLiteral("register"), QStringLiteral("Register the add-in FILE."), QStringLiteral("FILE"));
    const QCommandLineOption unregisterOption(QStringLiteral("unregister"), QStringLiteral("Unregister the add-in FILE."),
                                              QStringLiteral("FILE"));
    const QCommandLineOption endOption(QStringLiteral("end-if-addins-missing"),
                                       QStringLiteral("End the running calendar when a registered add-in is not loaded in it."));
    parser.addOption(registerOption);
    parser.addOption(unregisterOption);
    parser.addOption(endOption);
    parser.process(core);
    if (parser.isSet(endOption)) return endIfAddinsMissing();
    if (parser.isSet(registerOption) == parser.isSet(unregisterOption)) {
        fprintf(stderr, "Give either --register FILE or --unregister FILE.\n");
        return 2;
    }
    const bool un = parser.isSet(unregisterOption);
    const QString problem = outlook::AddinManager::registerFile(parser.value(un ? unregisterOption : registerOption), un);
    if (problem.isEmpty()) return 0;
    fprintf(stderr, "%s\n", qPrintable(problem));
    return 1;
}

}  // namespace
