/*
 * Connects the add-in to the calendar application and takes it down again.
 * AddinInstance_OnConnection makes the event sink and hooks the application's Startup and Quit.
 * Startup reads the settings and takes the default calendar and its IDs from the MAPI namespace.
 * It then hooks new explorers and inspectors and wraps each one in an events object kept in
 * colExplorers or colInspectors. State is shared through globals such as gDefaultCalendar,
 * gToolBarItem, gPersonal and gCalendarReactions, which the start-up fills in order; subCloseDown
 * strips the program's bars from every open window before it empties them.
 */
#include "addin/calendarreactions.h"

#include "addin/appointments.h"
#include "addin/explorerevents.h"
#include "addin/globals.h"
#include "addin/toolbaritem.h"
#include "common/runtime/api.h"
#include "common/runtime/assistant.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/filehandling.h"
#include "common/runtime/languages.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "common/runtime/registryentry.h"
#include "common/settings/globals.h"
#include "common/settings/outlookcode.h"
#include "common/settings/personalsettings.h"
#include "platform/outlook/application.h"
#include "platform/outlook/commandbars.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/namespace.h"
#include "platform/vb/error.h"
#include "platform/win/folders.h"

#include <QFileInfo>

namespace hl {

// The one hidden window: subLoadDummy makes it at most once, and subUnloadDummy deletes it and
// sets this back to null.
frmDummy* gDummy = nullptr;

namespace {
const QString CRLF = QStringLiteral("\r\n");
}

cCalendarReactions::cCalendarReactions() = default;

// Disconnecting first stops application events from reaching this object while the lists are
// cleared; clearing them destroys every explorer and inspector wrapper it owns.
cCalendarReactions::~cCalendarReactions() {
    for (const auto& c : m_appHooks) disconnect(c);
    disconnect(m_explorersHook);
    disconnect(m_inspectorsHook);
    colInspectors.clear();
    colExplorers.clear();
}

// Setting again replaces the hooks: the old connections go first, so a second call never leaves
// Startup or Quit connected twice, and a null app leaves no hooks at all.
void cCalendarReactions::setOuaMyOutlook(std::shared_ptr<outlook::Application> app) {
    for (const auto& c : m_appHooks) disconnect(c);
    m_appHooks.clear();
    m_outlook = std::move(app);
    if (!m_outlook) return;
    m_appHooks << connect(m_outlook.get(), &outlook::Application::Startup, this, [this] { ouaMyOutlook_Startup(); });
    m_appHooks << connect(m_outlook.get(), &outlook::Application::Quit, this, [this] { ouaMyOutlook_Quit(); });
}

// The same replace-then-hook rule as for the application, kept by setOuisMyInspectors for
// NewInspector too: at most one connection, none for null.
void cCalendarReactions::setOuesMyExplorers(std::shared_ptr<outlook::Explorers> explorers) {
    disconnect(m_explorersHook);
    m_explorers = std::move(explorers);
    if (m_explorers)
        m_explorersHook = connect(m_explorers.get(), &outlook::Explorers::NewExplorer, this,
                                  [this](std::shared_ptr<outlook::Explorer> e) { ouesMyExplorers_NewExplorer(e); });
}

void cCalendarReactions::setOuisMyInspectors(std::shared_ptr<outlook::Inspectors> inspectors) {
    disconnect(m_inspectorsHook);
    m_inspectors = std::move(inspectors);
    if (m_inspectors)
        m_inspectorsHook = connect(m_inspectors.get(), &outlook::Inspectors::NewInspector, this,
                                   [this](std::shared_ptr<outlook::Inspector> i) { ouisMyInspectors_NewInspector(i); });
}

void cCalendarReactions::ouaMyOutlook_Startup() {
    // The road ends silently at its first error; what was set up before stays.
    try {
        gListSeparator = fncGetListSeparator();
        subLogStep(QStringLiteral("Creating a new object for holding buttons"));
        gToolBarItem = std::make_shared<cToolBarItem>();
        LoadLanguages(fncGetlocalLanguage());
        subLogStep(QStringLiteral("Setting reference to the default Outlook Calendar"));
        // gDefaultCalendar must be set before cAppointments is made below, because its constructor
        // hooks nothing while the calendar is null; the two IDs are what CheckFolder and the
        // inspector handler compare folders with.
        gDefaultCalendar = m_outlook->GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(outlook::olFolderCalendar);
        gCalendarEntryID = gDefaultCalendar->EntryID();
        gCalendarStoreID = gDefaultCalendar->StoreID();
        gPersonal = std::make_shared<cPersonalSettings>();
        const bool ok = gPersonal->GetValuesFromSettings();
        // When the settings cannot be read or stored, the user is told to check permissions,
        // subCloseDown releases what was set up so far, and no explorer is hooked.
        if (!ok) {
            subShowAssistantMessage(m_outlook.get(), QStringLiteral("Failed to save settings appointment in current folder") + CRLF +
                                                         LNGCHECKPERM + CRLF + QString());
            subCloseDown();
            return;
        }
        subReadPaneGeometry();
        if (gPersonal->MetaDataLists.isEmpty()) subStartPersonalSettings(false);
        subLogStep(QStringLiteral("Setting a reference to the explorers collection ") + QStringLiteral("cCalendarReactions"));
        if (gCalendarReactions) {
            setOuesMyExplorers(m_outlook->Explorers());
            setOuisMyInspectors(m_outlook->Inspectors());
            gAppointments = std::make_shared<cAppointments>();
            // The explorer that was already open before the hook was made is wrapped here by hand;
            // a null active explorer is passed over inside AddExplorer.
            AddExplorer(m_outlook->ActiveExplorer());
            // Only the toolbar program puts the bar on the start-up window here; in the add-in,
            // the bar is left to the explorer wrapper's Activate handler.
            if (!gIsAddin && gToolBarItem && m_outlook->ActiveExplorer())
                gToolBarItem->setOfbCurrCommandBar(fncAddCommandBar(m_outlook->ActiveExplorer()));
            subLoadDummy();
        }
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
    }
}

void subReadPaneGeometry() {
    // The pane opens where the user left it last; a value that is missing or makes no sense
    // keeps the default.
    auto read = [](const char* name, qint16& value, int low, int high) {
        resumeNext([&] {
            bool ok = false;
            // The value is read from the Settings key as text. Text that is no whole number, or
            // that lies outside low..high, leaves the field untouched: a stored PaneDockPos of 7
            // keeps the default, while 3 is taken.
            const int v = fncReadRegistryValue(QStringLiteral("Settings"), QString::fromLatin1(name), QString()).toInt(&ok);
            if (ok && v >= low && v <= high) value = qint16(v);
        });
    };
    read("PaneWidth", gPersonal->PaneWidth, 1, 32767);
    read("PaneHeight", gPersonal->PaneHeight, 1, 32767);
    read("PaneDockPos", gPersonal->PaneDockPos, 0, 4);
}

void cCalendarReactions::ouaMyOutlook_Quit() {
    subCloseDown();
    subEndProgram();
}

void cCalendarReactions::ouesMyExplorers_NewExplorer(const std::shared_ptr<outlook::Explorer>& explorer) {
    try {
        AddExplorer(explorer);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cCalendarReactions.ouesMyExplorers_NewExplorer"));
    }
}

void cCalendarReactions::AddExplorer(const std::shared_ptr<outlook::Explorer>& ouNewExplorer) {
    try {
        subLogStep(QStringLiteral("Adding the new explorer to the collection"));
        if (!ouNewExplorer) return;
        // colExplorers owns the wrapper; subClearExplorers removes it later, once it is marked
        // closed.
        colExplorers.push_back(std::make_unique<cExplorerEvents>());
        colExplorers.back()->setOueMyExplorer(ouNewExplorer);
        // The wrapper is hooked before Activate is called, so an activation event this call raises
        // reaches the wrapper's handler.
        ouNewExplorer->Activate();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cCalendarReactions.AddExplorer"));
    }
}

void cCalendarReactions::ouisMyInspectors_NewInspector(const std::shared_ptr<outlook::Inspector>& inspector) {
    try {
        subLogStep(QStringLiteral("Adding the new inspector object to the collection"));
        const outlook::ItemPtr item = inspector->CurrentItem();
        if (!item) return;
        const QString messageClass = item->MessageClass();
        QString store;
        // The store is that of the item's folder or, when the item's parent is itself an item, of
        // that parent's folder; any failure leaves store empty.
        resumeNext([&] {
            auto parent = item->Parent();
            auto folder = parent ? parent->asFolder() : nullptr;
            if (!folder && parent && parent->asItem()) {
                auto grand = parent->asItem()->Parent();
                folder = grand ? grand->asFolder() : nullptr;
            }
            if (folder) store = folder->StoreID();
        });
        // In the toolbar program, only items in the default calendar's store are followed, and an
        // empty store from a failed look-up fails unless the calendar's store ID is empty too; the
        // add-in skips this test.
        if (!gIsAddin && gCalendarStoreID != store) return;
        if (!fncIsAppointmentClass(messageClass)) return;
        // The wrapper is kept even when no controller exists, so the window's Activate and Close
        // still reach it.
        colInspectors.push_back(std::make_unique<cInspectorEvents>());
        colInspectors.back()->setOuiMyInspector(inspector);
        if (!gToolBarItem) return;
        gToolBarItem->setBlnInInspector(true);
        gToolBarItem->setBlnButtonsEnabled(false);
        // Versions before 12, and the toolbar program on any version, get a command bar; the
        // add-in on version 12 or later gets the task pane.
        if (fncGetOutlookVersion() < 12 || !gIsAddin) {
            auto bar = fncAddCommandBar(inspector);
            if (!bar) return;
            gToolBarItem->setOfbCurrCommandBar(bar);
            gToolBarItem->subAddButtons();
            gToolBarItem->setBlnButtonsEnabled(true);
            gToolBarItem->setOuiCurrItem(item);
            gToolBarItem->GetCurrentValues();
        } else {
            // Only items of the default calendar get the pane (a changed occurrence: its series').
            auto parent = item->Parent();
            auto folder = parent ? parent->asFolder() : nullptr;
            if (!folder && parent && parent->asItem()) {
                auto grand = parent->asItem()->Parent();
                folder = grand ? grand->asFolder() : nullptr;
            }
            if (!folder || folder->EntryID() != gCalendarEntryID) return;
            if (auto active = m_outlook->ActiveExplorer()) {
                auto current = active->CurrentFolder();
                if (current && current->DefaultItemType() == outlook::olAppointmentItem && current->EntryID() != gCalendarEntryID)
                    return;
            }
            gToolBarItem->setOuiCurrItem(item);
            gToolBarItem->ouiParentInspector = inspector;
            gToolBarItem->subAddCTP();
        }
    } catch (const vb::Error& e) {
        // A window that closed again before its opening reached us needs no bar.
        if (e.number() != outlook::err::WindowClosed)
            HL_HANDLE_ERROR(QStringLiteral("cCalendarReactions.ouisMyInspectors_NewInspector"));
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cCalendarReactions.ouisMyInspectors_NewInspector"));
    }
}

// The timer is a child of the window, so deleting gDummy also deletes the timer.
frmDummy::frmDummy() : timCheckSelected(new QTimer(this)) {
    setObjectName(QStringLiteral("frmDummy"));
    timCheckSelected->setObjectName(QStringLiteral("timCheckSelected"));
}

void subLoadDummy() {
    if (!gDummy) gDummy = new frmDummy;
}

void subUnloadDummy() {
    delete gDummy;
    gDummy = nullptr;
}

// gIsAddin is true only once this has run; resetAddinState sets it back to false.
void AddinInstance_OnConnection(const std::shared_ptr<outlook::Application>& app) {
    gCalendarReactions = std::make_shared<cCalendarReactions>();
    gCalendarReactions->setOuaMyOutlook(app);
    gIsAddin = true;
}

bool CheckFolder(const std::shared_ptr<outlook::Folder>& folder) {
    try {
        if (!folder) return false;
        if (fncIsToolbarProgram()) {
            if (folder->DefaultItemType() != outlook::olAppointmentItem) return false;
            // The folder's path must name a readable directory; if it does not, the throw is
            // caught below, and in the toolbar program that logs the case and returns false.
            const QFileInfo where(folder->path());
            if (!where.isDir() || !where.isReadable())
                throw vb::Error(outlook::err::OperationFailed, QStringLiteral("The folder %1 cannot be read.").arg(folder->Name()));
            return true;
        }
        // Before the start-up has set the calendar's entry ID, no folder matches, because an empty
        // ID returns false.
        return !gCalendarEntryID.isEmpty() && folder->EntryID() == gCalendarEntryID;
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        // The toolbar program works on any calendar: one it cannot read (deleted while shown,
        // say) is no calendar of its, and the program goes on.
        if (fncIsToolbarProgram()) {
            subLogStep(QStringLiteral("cExplorerEvents.CheckFolder: the folder cannot be read"));
            return false;
        }
        HL_HANDLE_ERROR(QStringLiteral("cExplorerEvents.CheckFolder"));
        return false;
    }
}

bool fncIsAppointmentClass(const QString& messageClass) {
    subLogStep(QStringLiteral("Checking the messageclass ") + messageClass);
    // The compare ignores case, and the 15-character prefix accepts any class that begins with
    // IPM.APPOINTMENT: IPM.Appointment.Holiday becomes IPM.APPOINTMENT.HOLIDAY and gives true,
    // while IPM.Note gives false.
    const QString upper = messageClass.toUpper();
    const bool result = upper == QLatin1String("IPM.APPOINTMENT") || upper == QLatin1String("IPM.SCHEDULE.MEETING.REQUEST") ||
                        upper == kExceptionClass.toUpper() || upper.left(15) == QLatin1String("IPM.APPOINTMENT");
    subLogStep(QStringLiteral("Found this folder to be ") + (result ? QStringLiteral("True") : QStringLiteral("False")));
    return result;
}

// A call that arrives while the flag is set skips the window walk and the release of gDummy,
// gAppointments and gToolBarItem; it only empties the event sink and the calendar.
void subCloseDown() {
    if (!gClosingDown) {
        gClosingDown = true;
        if (gCalendarReactions) {
            subLogStep(QStringLiteral("Removing all objects before close-down to prevent Outlook not closing down properly"));
            if (auto app = gCalendarReactions->ouaMyOutlook()) {
                resumeNext([&] {
                    auto explorers = app->Explorers();
                    // Explorers are counted from 1, and each step runs under resumeNext, so a
                    // window that fails is passed over and the others are still cleaned.
                    for (int i = 1; i <= explorers->Count(); ++i) {
                        std::shared_ptr<outlook::Explorer> explorer;
                        if (!resumeNext([&] { explorer = explorers->Item(i); }) || !explorer) continue;
                        subLogStep(QStringLiteral("Checking for remaining commandbars"));
                        std::shared_ptr<outlook::CommandBars> bars;
                        if (!resumeNext([&] { bars = explorer->CommandBars(); (void)bars->Count(); }) || !bars) continue;
                        subLogStep(QStringLiteral("Calling subRemoveCommandBar with the explorer commandbars collection"));
                        if (gToolBarItem) resumeNext([] { gToolBarItem->RemoveToolbar(); });
                        subRemoveCommandBar(bars);
                        resumeNext([&] {
                            const auto menuBar = bars->ActiveMenuBar();
                            auto& controls = menuBar->Controls();
                            // Controls are deleted from the last one down, so deleting one never
                            // shifts an index that has not been visited yet.
                            for (int k = controls.Count(); k >= 1; --k)
                                if (controls.Item(k)->Caption() == fncBarName()) controls.Item(k)->Delete();
                        });
                    }
                });
                resumeNext([&] {
                    auto inspectors = app->Inspectors();
                    for (int i = 1; i <= inspectors->Count(); ++i) {
                        std::shared_ptr<outlook::Inspector> inspector;
                        if (!resumeNext([&] { inspector = inspectors->Item(i); }) || !inspector) continue;
                        if (gToolBarItem) resumeNext([] { gToolBarItem->RemoveToolbar(); });
                        resumeNext([&] { subRemoveCommandBar(inspector->CommandBars()); });
                    }
                });
            }
            gClosingDown = false;
        }
        releaseOutlook();
        subUnloadDummy();
        // The objects go after the globals are emptied, so that a handler they run as they
        // go finds nothing left to work on.
        auto appointments = std::move(gAppointments);
        auto toolBarItem = std::move(gToolBarItem);
        gAppointments.reset();
        gToolBarItem.reset();
        appointments.reset();
        if (toolBarItem) {
            toolBarItem->setOfbCurrCommandBar(nullptr);
            toolBarItem->objCTP.reset();
        }
        toolBarItem.reset();
    }
    // This part runs on every call. The sink leaves the global before it is released; when this is
    // its last owner, its destructor disconnects its hooks and deletes every wrapper.
    auto reactions = std::move(gCalendarReactions);
    gCalendarReactions.reset();
    gDefaultCalendar.reset();
    releaseOutlook();
    gClosingDown = false;
    reactions.reset();
}

void subStartPersonalSettings(bool flag) {
    // The keep-alive timer stops while the settings program is launched, and it restarts only in
    // the toolbar program.
    if (gDummy) gDummy->timCheckSelected->stop();
    subSetupFS();
    gSettingsStarted = true;
    const QString folder = fncRemoveTrailingSlash(win::programFolder()) + QLatin1Char('/');
    // The first of the three names found as a file in the program folder is run, with True or
    // False as its argument; the remaining names are not tried.
    for (const char* name : {"HLPersonalSettingsSingle", "HLPersonalSettings", "OHLQDSettings"}) {
        if (QFileInfo(folder + QLatin1String(name)).isFile()) {
            subExecute(QLatin1String(name), flag ? QStringLiteral("True") : QStringLiteral("False"), QString());
            break;
        }
    }
    if (gDummy && fncIsToolbarProgram()) gDummy->timCheckSelected->start();
}

// gClosingDown is cleared first, so subCloseDown takes its full path rather than the short one.
void resetAddinState() {
    gClosingDown = false;
    subCloseDown();
    gPersonal.reset();
    gCalendarEntryID.clear();
    gCalendarStoreID.clear();
    gIsAddin = false;
    gSettingsStarted = false;
    gCTPFactory = nullptr;
}

}  // namespace hl
