/*
 * Wraps each folder window (explorer) and item window (inspector) in an events object that moves
 * the shared controller gToolBarItem to the window and item in use. An explorer's Activate puts
 * the program's bar up, and its folder-switch events record in blnIsCalendar whether CheckFolder
 * accepts the folder. SelectionChange hands a single selected appointment to the controller, or
 * else disables its buttons. A closing explorer marks itself blnClosed, subClearExplorers later
 * deletes the closed wrappers, and the last window to close starts subCloseDown. The bar helpers
 * find, create and delete bars named fncBarName.
 */
#include "addin/explorerevents.h"

#include "addin/calendarreactions.h"
#include "addin/globals.h"
#include "addin/toolbaritem.h"
#include "common/runtime/errorhandling.h"
#include "common/settings/outlookcode.h"
#include "platform/outlook/application.h"
#include "platform/outlook/commandbars.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/taskpanes.h"

#include <algorithm>

namespace hl {

// ---- the bar helpers

std::shared_ptr<outlook::CommandBar> fncAddCommandBar(const std::shared_ptr<outlook::Window>& window) {
    // Any failure ends in the catch below, which returns whatever bar was got so far, so a caller
    // may receive null.
    std::shared_ptr<outlook::CommandBar> bar;
    try {
        if (!window) return nullptr;
        auto bars = window->CommandBars();
        if (!bars) return nullptr;
        // The first bar of that name found is reused, so repeated activations never add a second
        // bar.
        for (int i = 1; i <= bars->Count() && !bar; ++i)
            if (bars->Item(i)->Name() == fncBarName()) bar = bars->Item(i);
        if (!bar) bar = bars->Add(fncBarName(), outlook::msoBarTop, false, true);
        bar->setVisible(true);
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
    }
    return bar;
}

void subRemoveCommandBar(const std::shared_ptr<outlook::CommandBars>& bars) {
    try {
        subLogStep(QStringLiteral("Removing ") + fncBarName() + QStringLiteral(" from the explorer window"));
        if (!bars) return;
        // Bars are deleted from the last index down, so every bar of that name goes and a deletion
        // never shifts a bar not yet checked.
        for (int i = bars->Count(); i >= 1; --i)
            if (bars->Item(i)->Name() == fncBarName()) bars->Item(i)->Delete();
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
    }
}

void subClearExplorers() {
    try {
        subLogStep(QStringLiteral("Clearing all explorer objects from the collection"));
        if (!gCalendarReactions) return;
        // Every closed wrapper goes, however many stand next to each other.
        auto& list = gCalendarReactions->colExplorers;
        std::vector<std::unique_ptr<cExplorerEvents>> closed;
        for (auto it = list.begin(); it != list.end();) {
            if ((*it)->blnClosed) {
                closed.push_back(std::move(*it));
                it = list.erase(it);
            } else {
                ++it;
            }
        }
        // A wrapper whose own close event runs this is deleted after its handler returned.
        for (auto& w : closed) w.release()->deleteLater();
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subClearExplorers"));
    }
}

// Drops every inspector wrapper; the event loop frees each one later, and its destructor then lets
// the controller release that window's item.
void subAddInspector() {
    if (!gCalendarReactions) return;
    auto old = std::move(gCalendarReactions->colInspectors);
    gCalendarReactions->colInspectors.clear();
    for (auto& w : old) w.release()->deleteLater();
}

// ---- cExplorerEvents

cExplorerEvents::~cExplorerEvents() = default;

void cExplorerEvents::setOueMyExplorer(std::shared_ptr<outlook::Explorer> explorer) {
    // Only this object's connections to the old explorer are removed, so setting again never
    // doubles the handlers.
    if (m_explorer) disconnect(m_explorer.get(), nullptr, this, nullptr);
    m_explorer = std::move(explorer);
    if (!m_explorer) return;
    auto* e = m_explorer.get();
    connect(e, &outlook::Window::ActivateEvent, this, &cExplorerEvents::oueMyExplorer_Activate);
    connect(e, &outlook::Window::Deactivate, this, &cExplorerEvents::oueMyExplorer_Deactivate);
    connect(e, &outlook::Window::CloseEvent, this, &cExplorerEvents::oueMyExplorer_Close);
    connect(e, &outlook::Explorer::BeforeFolderSwitch, this,
            [this](std::shared_ptr<outlook::Folder> f, bool& cancel) { oueMyExplorer_BeforeFolderSwitch(f, cancel); });
    connect(e, &outlook::Explorer::FolderSwitch, this, &cExplorerEvents::oueMyExplorer_FolderSwitch);
    connect(e, &outlook::Explorer::SelectionChange, this, &cExplorerEvents::oueMyExplorer_SelectionChange);
}

void cExplorerEvents::oueMyExplorer_Activate() {
    try {
        subLogStep(QStringLiteral("Reacting to Explorer Activate event"));
        if (!gCalendarReactions || !gCalendarReactions->ouaMyOutlook() || !gCalendarReactions->ouaMyOutlook()->Inspectors()) return;
        auto folder = m_explorer->CurrentFolder();
        if (!folder || folder->EntryID() != gCalendarEntryID) {
            // The toolbar program counts any calendar.
            if (!fncIsToolbarProgram() || !CheckFolder(folder)) return;
        }
        auto bar = fncAddCommandBar(m_explorer);
        if (!bar || !gToolBarItem) return;
        gToolBarItem->setOfbCurrCommandBar(bar);
        gToolBarItem->subAddButtons();
        // With no inspector window open, none of the inspector wrappers has a window left, so all
        // of them go; closed explorer wrappers go next.
        if (gCalendarReactions->ouaMyOutlook()->Inspectors()->Count() == 0) subAddInspector();
        subClearExplorers();
        // Running the selection handler loads the controller with the appointment already selected
        // in this window.
        oueMyExplorer_SelectionChange();
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("oueMyExplorer_Activate"));
    }
}

// cancel is never set, so the switch always goes ahead. Only the flag changes, and the toolbar is
// removed for a folder that is not the program's; an error leaves the flag as it was.
void cExplorerEvents::oueMyExplorer_BeforeFolderSwitch(const std::shared_ptr<outlook::Folder>& newFolder, bool& cancel) {
    (void)cancel;
    try {
        subLogStep(QStringLiteral("Checking if the current folder is an appointment folder"));
        const bool ours = fncIsToolbarProgram() ? CheckFolder(newFolder) : (newFolder && newFolder->EntryID() == gCalendarEntryID);
        if (!ours) {
            if (gToolBarItem) gToolBarItem->RemoveToolbar();
            blnIsCalendar = false;
        } else {
            blnIsCalendar = true;
        }
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
    }
}

void cExplorerEvents::oueMyExplorer_FolderSwitch() {
    resumeNext([this] {
        // Once the switch is done, the bar is put back if the new folder is the program's.
        if (CheckFolder(m_explorer->CurrentFolder()) && gToolBarItem)
            gToolBarItem->setOfbCurrCommandBar(fncAddCommandBar(m_explorer));
    });
}

void cExplorerEvents::oueMyExplorer_Deactivate() {
    try {
        if (!gToolBarItem) return;
        // Another folder window taking over leaves this window's bar as it is, enabled on its
        // selected row: the controller serves the other window from its Activate on.
        auto app = gCalendarReactions ? gCalendarReactions->ouaMyOutlook() : nullptr;
        auto next = app ? app->ActiveWindow() : nullptr;
        if (next && next.get() != m_explorer.get() && next->Class() == outlook::olExplorer) return;
        // In every other case (an inspector, no window, or this same window) the buttons go off
        // and the item is released.
        gToolBarItem->setBlnButtonsEnabled(false);
        gToolBarItem->setOuiCurrItem(nullptr);
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cExplorerEvents.oueMyExplorer_Deactivate"));
    }
}

void cExplorerEvents::oueMyExplorer_Close() {
    try {
        // The mark is set first, so the check below already counts this window as closed. With
        // wrappers [A closed, this one], none stays open and close-down starts; with [B open, this
        // one], only the closed wrappers are cleared.
        blnClosed = true;
        subLogStep(QStringLiteral("Closing down an explorer"));
        if (!gCalendarReactions) return;
        // The last open explorer ends the program's work, however many closed wrappers the
        // list still holds.
        const auto& list = gCalendarReactions->colExplorers;
        const bool last = std::none_of(list.begin(), list.end(), [](const auto& w) { return !w->blnClosed; });
        if (last) {
            subLogStep(QStringLiteral("This is the last explorer - so we shut everything down"));
            subClearExplorers();
            subCloseDown();
        } else {
            subClearExplorers();
        }
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("oueMyExplorer_Close"));
    }
}

void cExplorerEvents::oueMyExplorer_SelectionChange() {
    auto app = gCalendarReactions ? gCalendarReactions->ouaMyOutlook() : nullptr;
    QString windowType;
    // A failure here, or in the folder check below, leads to the branch at the end, as if the
    // folder were not the program's.
    bool failed = !resumeNext([&] {
        auto w = app->ActiveWindow();
        windowType = w && w->Class() == outlook::olExplorer ? QStringLiteral("Explorer") : QStringLiteral("Inspector");
    });
    // Once true, blnIsCalendar is not checked again here; a false value is checked afresh against
    // the current folder.
    if (!failed && !blnIsCalendar) failed = !resumeNext([&] { blnIsCalendar = CheckFolder(m_explorer->CurrentFolder()); });
    if (!failed && blnIsCalendar) {
        subLogStep(QStringLiteral("Reacting to Selection Change in explorer object"));
        int count = 0;
        resumeNext([&] { count = m_explorer->Selection().Count(); });
        // Only exactly one selected row is served. With none, or with two rows, the buttons go
        // off, but only while a folder window is active, so an inspector's bar is left alone.
        if (count == 1) {
            outlook::ItemPtr item;
            QString messageClass;
            if (!resumeNext([&] {
                    item = m_explorer->Selection().Item(1);
                    messageClass = item->MessageClass();
                }))
                return;
            if (fncIsAppointmentClass(messageClass)) {
                const QString key = cToolBarItem::fncItemKey(item);
                // The same appointment, already served in this explorer's bar, is not loaded again.
                const bool same = gToolBarItem && gToolBarItem->strEntryID() == key && !gToolBarItem->blnInInspector() &&
                                  gToolBarItem->ofbCurrCommandBar() && gToolBarItem->ouiCurrItem();
                if (gToolBarItem && !same) {
                    resumeNext([&] {
                        auto bar = fncAddCommandBar(m_explorer);
                        if (!bar) return;
                        gToolBarItem->setOfbCurrCommandBar(bar);
                        gToolBarItem->setBlnInInspector(false);
                        gToolBarItem->setBlnButtonsEnabled(true);
                        gToolBarItem->setOuiCurrItem(item);
                        gToolBarItem->GetCurrentValues();
                    });
                }
            } else if (windowType == QLatin1String("Explorer") && gToolBarItem) {
                resumeNext([] {
                    gToolBarItem->setBlnButtonsEnabled(false);
                    gToolBarItem->setOuiCurrItem(nullptr);
                });
            }
        } else if (windowType == QLatin1String("Explorer") && gToolBarItem) {
            resumeNext([] {
                gToolBarItem->setBlnButtonsEnabled(false);
                gToolBarItem->setOuiCurrItem(nullptr);
            });
        }
        return;
    }
    if (!gToolBarItem) return;
    // Outside the program's folders, the add-in only releases the item; the toolbar program also
    // removes its bar from this window.
    if (gIsAddin) {
        resumeNext([] { gToolBarItem->setOuiCurrItem(nullptr); });
    } else {
        resumeNext([] { gToolBarItem->RemoveToolbar(); });
        resumeNext([this] { subRemoveCommandBar(m_explorer->CommandBars()); });
    }
}

// ---- cInspectorEvents

cInspectorEvents::~cInspectorEvents() {
    // The controller lets go of this window's item; an item it serves elsewhere since stays,
    // also the same appointment selected in a calendar window whose bar took it over (the
    // window's item is the selection's there).
    if (gToolBarItem && m_inspector && gToolBarItem->blnInInspector())
        resumeNext([this] {
            if (gToolBarItem->ouiCurrItem() && gToolBarItem->ouiCurrItem() == m_inspector->CurrentItem()) gToolBarItem->setOuiCurrItem(nullptr);
        });
}

// Hooks only Activate and Close; disconnecting first keeps one connection of each.
void cInspectorEvents::setOuiMyInspector(std::shared_ptr<outlook::Inspector> inspector) {
    if (m_inspector) disconnect(m_inspector.get(), nullptr, this, nullptr);
    m_inspector = std::move(inspector);
    if (!m_inspector) return;
    connect(m_inspector.get(), &outlook::Window::ActivateEvent, this, &cInspectorEvents::ouiMyInspector_Activate);
    connect(m_inspector.get(), &outlook::Window::CloseEvent, this, &cInspectorEvents::ouiMyInspector_Close);
}

void cInspectorEvents::ouiMyInspector_Activate() {
    try {
        // The add-in on version 12 or later works through the task pane, so no bar is put on the
        // inspector.
        if (fncGetOutlookVersion() > 11 && gIsAddin) return;
        auto bar = fncAddCommandBar(m_inspector);
        if (!bar || !gToolBarItem) return;
        gToolBarItem->setOfbCurrCommandBar(bar);
        gToolBarItem->subAddButtons();
        gToolBarItem->setBlnButtonsEnabled(true);
        gToolBarItem->setBlnInInspector(true);
        gToolBarItem->setOuiCurrItem(m_inspector->CurrentItem());
        gToolBarItem->GetCurrentValues();
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cInspectorEvents.ouiMyInspector_Activate"));
    }
}

void cInspectorEvents::ouiMyInspector_Close() {
    if (!gToolBarItem) return;
    auto pane = gToolBarItem->objCTP;
    // The controller keeps the pane of the window hooked last; another window's pane is not
    // this window's to store.
    const bool ownPane = pane && pane->Window() == m_inspector;
    // Without a pane, the window holds a command bar: it is looked up by name, created if absent,
    // and then deleted.
    if (!pane) {
        resumeNext([this] {
            if (auto bar = fncAddCommandBar(m_inspector)) bar->Delete();
        });
    } else if (ownPane) {
        // The pane's dock position is stored through the controller's own handler before the pane
        // is let go.
        resumeNext([&] { gToolBarItem->objCTP_DockPositionStateChange(pane); });
        gToolBarItem->objCTP.reset();
    }
}

}  // namespace hl
