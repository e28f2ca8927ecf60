#include "toolbar/toolbar.h"

#include "addin/appointments.h"
#include "addin/calendarreactions.h"
#include "addin/explorerevents.h"
#include "addin/globals.h"
#include "addin/toolbaritem.h"
#include "common/runtime/api.h"
#include "common/runtime/assistant.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/languages.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "common/settings/globals.h"
#include "common/settings/outlookcode.h"
#include "common/settings/personalsettings.h"
#include "common/settings/settingsappointment.h"
#include "platform/outlook/application.h"
#include "platform/outlook/commandbars.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/hostlink.h"
#include "platform/outlook/mailbox.h"
#include "platform/win/filelock.h"
#include "platform/win/process.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <memory>

namespace hl {
namespace {

const QString CRLF = QStringLiteral("\r\n");

}  // namespace

bool fncTakeInstanceLock() {
    static std::unique_ptr<win::FileLock> lock;
    if (lock) return true;
    // Beside the host's socket: one lock per user and mailbox, held while the program runs.
    const QString socket = outlook::hostSocketPath(outlook::Mailbox::defaultLocation());
    const QFileInfo where(socket);
    auto candidate = std::make_unique<win::FileLock>();
    if (!candidate->open(where.path() + QStringLiteral("/toolbar-") + where.completeBaseName().section(QLatin1Char('-'), 1) +
                             QStringLiteral(".lock"),
                         win::FileLock::Create, 0600) ||
        candidate->lock(win::FileLock::Exclusive) == win::FileLock::TimedOut)
        return false;
    lock = std::move(candidate);
    return true;
}

bool fncToolbarRunning() { return gDummy != nullptr; }

int fncRunToolbar(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("HLToolbar"));
    QApplication::setQuitOnLastWindowClosed(false);
    setProgram(profileFor(Deliverable::Toolbar));
    setEndProcedure([] { subCloseDown(); });
    useCalendarHost();
    installOutlookErrorMail();
    // The settings appointment of the working folder, made there only when none is found.
    setSettingsAppointmentFinder([] { return fncFindSettingsAppointment(); });
    Main();
    if (!fncToolbarRunning()) return 0;
    // The program runs while its keep-alive window is loaded; the close-down unloads it.
    QObject::connect(gDummy, &QObject::destroyed, &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    return app.exec();
}

void Main() {
    try {
        subLogStep(QStringLiteral("Checking for previous running application"));
        if (!fncTakeInstanceLock()) return;

        LoadLanguages(fncGetlocalLanguage());
        gListSeparator = fncGetListSeparator();

        subLogStep(QStringLiteral("Creating a new object for holding buttons"));
        gToolBarItem = std::make_shared<cToolBarItem>();
        subLogStep(QStringLiteral("Creating Calendar reactions class object"));
        gCalendarReactions = std::make_shared<cCalendarReactions>();

        // The program follows the host's windows; it attaches after the host's start-up.
        outlook::Application::setFollowHostWindows(true);
        subStartOutlook(outlook::olFolderCalendar);
        if (!gOutlookApp || !gCalendarReactions) return;
        gCalendarReactions->setOuaMyOutlook(gOutlookApp);

        subLogStep(QStringLiteral("Setting reference to current folder"));
        auto active = gOutlookApp->ActiveExplorer();
        std::shared_ptr<outlook::Folder> working = active ? active->CurrentFolder() : nullptr;
        if (!CheckFolder(working)) {
            // Nothing was hooked; the bar stays away and the program ends without a word.
            subCloseDown();
            return;
        }
        // The working folder stands for the add-in's default calendar: the settings
        // appointment is looked for there, added items are watched there, and appointment
        // windows of its store get the bar.
        gDefaultCalendar = working;
        gCalendarStoreID = working->StoreID();

        subLogStep(QStringLiteral("Creating personal setttings class"));
        gPersonal = std::make_shared<cPersonalSettings>();
        if (!gPersonal->GetValuesFromSettings()) {
            subShowAssistantMessage(gOutlookApp.get(), phrase("LNGSETTINGSAPPOINTMENTFAILED") + CRLF +
                                                           LNGCHECKPERM + CRLF + QString());
            subCloseDown();
            return;
        }

        subLogStep(QStringLiteral("Setting a reference to the explorers collection ") + QStringLiteral("cCalendarReactions"));
        if (gCalendarReactions) {
            gCalendarReactions->setOuesMyExplorers(gOutlookApp->Explorers());
            gCalendarReactions->setOuisMyInspectors(gOutlookApp->Inspectors());
            gAppointments = std::make_shared<cAppointments>();
            gCalendarReactions->AddExplorer(gOutlookApp->ActiveExplorer());
            if (gToolBarItem && gOutlookApp->ActiveExplorer())
                gToolBarItem->setOfbCurrCommandBar(fncAddCommandBar(gOutlookApp->ActiveExplorer()));
            subLoadDummy();
            gDummy->timCheckSelected->setInterval(1000);
            QObject::connect(gDummy->timCheckSelected, &QTimer::timeout, gDummy, [] { timCheckSelected_Timer(); });
            gDummy->timCheckSelected->start();
        }

        if (gPersonal && gPersonal->MetaDataLists.isEmpty()) subStartPersonalSettings(false);
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("Main"));
    }
}

void timCheckSelected_Timer() {
    try {
        if (!gCalendarReactions || !gCalendarReactions->ouaMyOutlook()) return;
        auto explorers = gCalendarReactions->ouaMyOutlook()->Explorers();
        bool calendarShown = false;
        for (int i = 1; i <= explorers->Count() && !calendarShown; ++i) {
            try {
                auto explorer = explorers->Item(i);
                auto folder = explorer->CurrentFolder();
                if (!folder) continue;
                if (CheckFolder(folder)) {
                    calendarShown = true;
                    break;
                }
                // This window shows no calendar: its bars go. The controller lets go of its
                // bar only when it is this window's; a calendar window keeps its own.
                auto bars = explorer->CommandBars();
                if (gToolBarItem && gToolBarItem->ofbCurrCommandBar())
                    for (int k = 1; k <= bars->Count(); ++k)
                        if (bars->Item(k) == gToolBarItem->ofbCurrCommandBar()) {
                            gToolBarItem->RemoveToolbar();
                            break;
                        }
                subRemoveCommandBar(bars);
            } catch (const win::ProcessEnding&) {
                throw;
            } catch (...) {
                // A window that cannot be looked at is passed over in this tick.
            }
        }
        if (calendarShown) return;
        if (gDummy) gDummy->timCheckSelected->stop();
        subCloseDown();
        subUnloadDummy();
        subEndProgram();
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("timCheckSelected_Timer"));
    }
}

}  // namespace hl
