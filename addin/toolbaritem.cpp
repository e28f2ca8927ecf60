/*
 * Drives the add-in's command bar for one explorer or appointment window. From the global personal
 * settings it builds, or binds again, up to three combo boxes, one per list, followed by the
 * report, settings and optional statistics buttons. It follows the current appointment and shows
 * its categories as one mark per list; a pick goes cmbMeta_Change, SaveValues, GetCurrentValues,
 * writing the item's categories and possibly its subject. For windows from version 12 it creates
 * the task pane and stores the pane's dock position and size when the user moves it. Free
 * functions decide when a subject may be replaced by marks and from which folder a program may be
 * started.
 */
#include "addin/toolbaritem.h"
#include "common/runtime/languages.h"

#include "addin/calendarreactions.h"
#include "addin/explorerevents.h"
#include "addin/globals.h"
#include "addin/pane.h"
#include "common/runtime/api.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/filehandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "common/settings/marking.h"
#include "common/settings/personalsettings.h"
#include "platform/outlook/application.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/commandbars.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/outlook/taskpanes.h"
#include "platform/win/dialogs.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace hl {

namespace {

// Joins the lines of the message boxes.
const QString CRLF = QStringLiteral("\r\n");

// Zero without settings, so no combos are built or filled.
int listCount() { return gPersonal ? int(gPersonal->MetaDataLists.size()) : 0; }

// The Statistics button is added only for choice 2, or choice 3 with a local cube.
bool hasStatistics() {
    return gPersonal && (gPersonal->ReportChoice == 2 || (gPersonal->ReportChoice == 3 && gPersonal->CreateLocalCube));
}

}  // namespace

cToolBarItem::cToolBarItem() = default;

// Runs when the followed appointment reports a change. It rereads the categories from the file,
// and only if they differ from what the bar last showed does it take a new key and fill the combos
// again. Nothing happens without an item, while the buttons are disabled, or when there are no
// combos.
void cToolBarItem::followItem() {
    if (!m_item || !m_buttonsEnabled || !cmb1Meta) return;
    QString categories;
    const bool read = resumeNext([&] {
        if (auto appointment = std::dynamic_pointer_cast<outlook::AppointmentItem>(m_item)) appointment->followFile();
        categories = m_item->Categories();
    });
    // After the bar's own write, GetCurrentValues has already stored the new text in
    // m_shownCategories, so that notice ends here.
    if (!read || categories == m_shownCategories) return;
    m_entryId = fncItemKey(m_item);
    GetCurrentValues();
}

// Cuts every hook, so signals from host objects that outlive this bar never reach it.
cToolBarItem::~cToolBarItem() {
    for (auto& c : m_comboHooks) disconnect(c);
    for (auto& c : m_buttonHooks) disconnect(c);
    disconnect(m_itemsHook);
    disconnect(m_paneHook);
}

// Builds "entry id|subject|start", plus "|occurrence day" for appointments; a null item gives an
// empty key.
QString cToolBarItem::fncItemKey(const outlook::ItemPtr& item) {
    if (!item) return {};
    // The entry id tells apart appointments of the same subject and start; the start tells
    // apart the occurrences of one series, and the day of its original start the occurrence
    // of a day the zone skipped from the next day's, which starts at the same time.
    QString key;
    // If any of these reads fails, resumeNext leaves the key empty, and for an appointment only
    // the occurrence part may follow.
    resumeNext([&] { key = item->EntryID() + QLatin1Char('|') + item->Subject() + QLatin1Char('|') + item->Start().toString(Qt::ISODate); });
    if (const auto appointment = std::dynamic_pointer_cast<outlook::AppointmentItem>(item))
        key += QLatin1Char('|') + appointment->occurrenceDay().toString(Qt::ISODate);
    return key;
}

// Maps lists 0, 1 and 2 to cmb1Meta, cmb2Meta and cmb3Meta. The old hook is cut first, so a
// control bound again never calls the handler twice; a null control only clears the slot.
void cToolBarItem::bindCombo(int list, std::shared_ptr<outlook::CommandBarComboBox> ctrl) {
    disconnect(m_comboHooks[list]);
    (list == 0 ? cmb1Meta : list == 1 ? cmb2Meta : cmb3Meta) = ctrl;
    if (ctrl)
        m_comboHooks[list] = connect(ctrl.get(), &outlook::CommandBarComboBox::Change, this,
                                     [this, list](std::shared_ptr<outlook::CommandBarComboBox> c) { cmbMeta_Change(list, c); });
}

// Maps 0, 1 and 2 to the report, settings and statistics buttons, in the same way as bindCombo.
void cToolBarItem::bindButton(int which, std::shared_ptr<outlook::CommandBarButton> ctrl) {
    disconnect(m_buttonHooks[which]);
    (which == 0 ? cmdReport : which == 1 ? cmdSettings : cmdStatistics) = ctrl;
    if (!ctrl) return;
    m_buttonHooks[which] = connect(ctrl.get(), &outlook::CommandBarButton::Click, this,
                                   [this, which](std::shared_ptr<outlook::CommandBarButton>, bool&) {
                                       if (which == 0) cmdReport_Click();
                                       else if (which == 1) cmdSettings_Click();
                                       else cmdStatistics_Click();
                                   });
}

// Unbinds all three combos and empties colControls; the buttons stay bound.
void cToolBarItem::forgetControls() {
    for (int i = 0; i < 3; ++i) bindCombo(i, nullptr);
    colControls.clear();
}

// A null bar clears the combos' lists and unbinds every control. Otherwise the bar is shown and
// its controls are built or bound. Errors other than ProcessEnding are dropped here without a
// message.
void cToolBarItem::setOfbCurrCommandBar(std::shared_ptr<outlook::CommandBar> bar) {
    try {
        m_bar = bar;
        if (!bar) {
            if (cmb1Meta)
                for (const auto& c : colControls) resumeNext([&] { c->Clear(); });
            forgetControls();
            for (int i = 0; i < 3; ++i) bindButton(i, nullptr);
            return;
        }
        bar->setVisible(true);
        subAddButtons();
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
    }
}

// Whether the controls on the current bar are the ones the settings ask for: a combo box
// per list, then the buttons.
bool cToolBarItem::barFits() const {
    // At most three combos, whatever the list count. m_bar must be set; subAddButtons calls this
    // only after checking it.
    const int combos = std::min(listCount(), 3);
    const int buttons = hasStatistics() ? 3 : 2;
    auto& controls = m_bar->Controls();
    // For example, two lists with choice 2 need 2 + 3 = 5 controls, combo, combo, then three
    // buttons, in exactly that order.
    if (controls.Count() != combos + buttons) return false;
    for (int i = 1; i <= controls.Count(); ++i)
        if (controls.Item(i)->Type() != (i <= combos ? outlook::msoControlComboBox : outlook::msoControlButton)) return false;
    return true;
}

void cToolBarItem::subAddButtons() {
    try {
        // After the settings program has run, the settings are read again and the old bar is
        // deleted. A new bar is made in the active window, and the flag is cleared so this happens
        // only once.
        if (gSettingsStarted) {
            subLogStep(QStringLiteral("Rebuilding toolbar after changing settings"));
            gPersonal->GetValuesFromSettings();
            RemoveToolbar();
            if (gCalendarReactions && gCalendarReactions->ouaMyOutlook())
                m_bar = fncAddCommandBar(gCalendarReactions->ouaMyOutlook()->ActiveWindow());
            gSettingsStarted = false;
        }
        if (!m_bar) return;
        auto& controls = m_bar->Controls();
        // A bar with fewer than two controls is built below as it stands. A bar with more that no
        // longer fits is emptied, which drops its count to zero so the build branch runs.
        if (controls.Count() >= 2 && !barFits()) {
            // The lists or the report choice changed since the bar was built: a bar that no
            // longer fits is built anew.
            subLogStep(QStringLiteral("Rebuilding toolbar for the current settings"));
            // Deleting from the last control keeps the lower indices valid.
            for (int i = controls.Count(); i >= 1; --i) controls.Item(i)->Delete();
        }
        const int lists = listCount();
        if (controls.Count() < 2) {
            subLogStep(QStringLiteral("Adding buttons to Horalind for Outlook toolbar"));
            forgetControls();
            const int widths[3] = {300, 175, 175};
            // Combos go in list order, and the buttons are appended after them, which is the
            // layout barFits expects.
            for (int i = 0; i < 3 && i < lists; ++i) {
                auto combo = std::static_pointer_cast<outlook::CommandBarComboBox>(
                    controls.Add(outlook::msoControlComboBox, 1, {}, 0, true));
                combo->setWidth(widths[i]);
                combo->setStyle(outlook::msoComboLabel);
                combo->setCaption(gPersonal->MetaDataLists.at(i).Caption);
                bindCombo(i, combo);
                colControls << combo;
            }
            auto addButton = [&](const QString& caption, const QString& tip, int face, bool group) {
                auto button = std::static_pointer_cast<outlook::CommandBarButton>(controls.Add(outlook::msoControlButton, 1, {}, 0, true));
                button->setWidth(20);
                button->setStyle(outlook::msoButtonIcon);
                button->setCaption(caption);
                button->setTooltipText(tip);
                button->setFaceId(face);
                button->setBeginGroup(group);
                return button;
            };
            // The report button begins a group, which sets the buttons apart from the combos.
            bindButton(0, addButton(LNGREPORT, LNGREPORTTT, 790, true));
            bindButton(1, addButton(LNGSETTINGS, LNGSETTINGSTT, 1556, false));
            bindButton(2, hasStatistics() ? addButton(LNGSTATISTICS, LNGSTATSTT, 1957, false) : nullptr);
            return;
        }
        // The bar outlives the window's activation: its controls are bound again.
        forgetControls();
        // p walks the controls from 1: the combos, then report, then settings, and statistics at
        // the next place only when hasStatistics holds. This matches the layout barFits has just
        // confirmed.
        int p = 1;
        for (int i = 0; i < 3 && i < lists; ++i) {
            auto combo = std::static_pointer_cast<outlook::CommandBarComboBox>(controls.Item(p++));
            bindCombo(i, combo);
            colControls << combo;
        }
        bindButton(0, std::static_pointer_cast<outlook::CommandBarButton>(controls.Item(p++)));
        bindButton(1, std::static_pointer_cast<outlook::CommandBarButton>(controls.Item(p)));
        bindButton(2, hasStatistics() ? std::static_pointer_cast<outlook::CommandBarButton>(controls.Item(++p)) : nullptr);
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
    }
}

void cToolBarItem::RemoveToolbar() {
    try {
        if (m_bar) {
            // The bar is moved out before Delete, so m_bar is already null if Delete throws.
            auto bar = std::move(m_bar);
            m_bar.reset();
            bar->Delete();
        }
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
    }
}

void cToolBarItem::setBlnButtonsEnabled(bool value) {
    try {
        m_buttonsEnabled = value;
        if (!cmb1Meta) return;
        subLogStep(QStringLiteral("Disabling buttons ") + QStringLiteral("CommandBarComboBox"));
        // Disabling empties the combos' lists first; enabling leaves them empty until
        // GetCurrentValues fills them.
        if (!value)
            for (const auto& c : colControls) resumeNext([&] { c->Clear(); });
        for (const auto& c : colControls) resumeNext([&] { c->setEnabled(value); });
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cToolBarItem.blnButtonsEnabled"));
    }
}

void cToolBarItem::setOuiCurrItem(outlook::ItemPtr item) {
    // The bar shows what its item holds now: another bar, the pane or another program may
    // write it.
    if (item != m_item) {
        m_itemNotice.reset();
        if (auto appointment = std::dynamic_pointer_cast<outlook::AppointmentItem>(item))
            m_itemNotice = appointment->onChange([this] { followItem(); });
    }
    m_item = std::move(item);
    // Without combos only the tracking state is kept: a null item clears the key and the folder
    // hook.
    if (!cmb1Meta) {
        if (!m_item) {
            m_entryId.clear();
            disconnect(m_itemsHook);
            ouiItems.reset();
        }
        return;
    }
    if (!m_item) {
        resumeNext([&] {
            // With no item the combos' texts are blanked, but only while they are enabled.
            if (cmb1Meta->Enabled())
                for (const auto& c : colControls) resumeNext([&] { c->setText(QString()); });
        });
        m_entryId.clear();
        disconnect(m_itemsHook);
        ouiItems.reset();
        return;
    }
    m_entryId = fncItemKey(m_item);
    resumeNext([&] {
        auto parent = m_item->Parent();
        // For a changed occurrence the parent is its series item, so the folder is taken from that
        // item's parent.
        if (m_item->MessageClass() == kExceptionClass && parent && parent->asItem()) parent = parent->asItem()->Parent();
        auto folder = parent ? parent->asFolder() : nullptr;
        disconnect(m_itemsHook);
        ouiItems = folder ? folder->Items() : nullptr;
        if (ouiItems)
            m_itemsHook = connect(ouiItems.get(), &outlook::Items::ItemAdd, this, [this](outlook::ItemPtr added) { ouiItems_ItemAdd(added); });
    });
}

// Sets the key from an added item only while none is held, for example after a cleared item.
void cToolBarItem::ouiItems_ItemAdd(const outlook::ItemPtr& item) {
    if (m_entryId.isEmpty()) m_entryId = fncItemKey(item);
}

// Rereads the settings if the settings program has run, then turns the item's categories into one
// mark per list, fills the combos from the lists and shows each list's mark. If the categories
// cannot be read, the combos are left as they are.
void cToolBarItem::GetCurrentValues() {
    try {
        if (!gPersonal) return;
        if (gSettingsStarted) {
            subLogStep(QStringLiteral("Getting the new values because the user has changed settings"));
            gPersonal->GetValuesFromSettings();
            gSettingsStarted = false;
        }
        cMarking marking(*gPersonal);
        subLogStep(QStringLiteral("Checking Billing Information -property"));
        if (!m_item) return;
        QString categories;
        // A changed occurrence shows its own marking, as the reports read it.
        if (!resumeNext([&] { categories = m_item->Categories(); })) return;
        // Recorded so that followItem ignores a change notice that leaves the categories
        // unchanged.
        m_shownCategories = categories;
        marking.BillingToMarkings(categories);
        FillDropDowns();
        const std::shared_ptr<outlook::CommandBarComboBox> combos[3] = {cmb1Meta, cmb2Meta, cmb3Meta};
        for (int n = 0; n < 3; ++n) {
            // A combo shows a mark only when its list exists and the marking holds an entry for
            // it.
            if (listCount() > n && marking.colMarkings.size() > n && combos[n]) {
                combos[n]->setText(marking.colMarkings.at(n).MetaName);
                combos[n]->setVisible(true);
            }
        }
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cToolBarItem.GetCurrentValues"));
    }
}

void cToolBarItem::FillDropDowns() {
    try {
        subLogStep(QStringLiteral("Clearing the values from the comboboxes"));
        const std::shared_ptr<outlook::CommandBarComboBox> combos[3] = {cmb1Meta, cmb2Meta, cmb3Meta};
        // All three combos are cleared, even those past the list count, so that no old values stay
        // behind.
        for (const auto& c : combos)
            if (c) c->Clear();
        for (int n = 0; n < 3; ++n) {
            if (listCount() <= n) break;
            const cMetaDictionary& list = gPersonal->MetaDataLists.at(n);
            if (n == 2) subLogStep(QStringLiteral("Adding meta list 3 from collection into combobox"));
            // A list with an empty caption, or without a combo, leaves its combo empty.
            if (list.Caption.isEmpty() || !combos[n]) continue;
            if (n < 2) subLogStep(QStringLiteral("Adding meta list %1 from collection into combobox").arg(n + 1));
            for (const cMetaData& value : list.MetaDic.Items()) combos[n]->AddItem(value.MetaName);
        }
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cToolBarItem.FillDropDowns"));
    }
}

void cToolBarItem::cmbMeta_Change(int list, const std::shared_ptr<outlook::CommandBarComboBox>& ctrl) {
    static const char* const steps[3] = {"Working with Company Change-event", "Working with Person Change-event",
                                         "Working with Extra Field Change-event"};
    subLogStep(QString::fromLatin1(steps[list]));
    auto run = [&] {
        // The second combo is skipped while it is disabled.
        if (list == 1 && !ctrl->Enabled()) return;
        // Only a real choice saves: ListIndex above 0 and non-empty text. Saving is followed by a
        // reread, so the combos show what the item now holds.
        if (ctrl->ListIndex() > 0 && !ctrl->Text().isEmpty()) {
            SaveValues(list);
            GetCurrentValues();
        }
    };
    // Errors from the second combo go to HL_HANDLE_ERROR; errors from the others are dropped by
    // resumeNext.
    if (list == 1) {
        try {
            run();
        } catch (const win::ProcessEnding&) {
            throw;
        } catch (...) {
            HL_HANDLE_ERROR(QStringLiteral("cToolBarItem.cmb2Meta_Change"));
        }
    } else {
        resumeNext(run);
    }
}

void cToolBarItem::SaveValues(int list) {
    // Declared outside the try, so the vb::Error handler can restore the item.
    outlook::ItemPtr item;
    QString oldCategories, oldSubject;
    try {
        if (!gPersonal) return;
        cMarking marking(*gPersonal);
        subLogStep(QStringLiteral("Saving all the comboboxes into BillingInformation"));
        const std::shared_ptr<outlook::CommandBarComboBox> combos[3] = {cmb1Meta, cmb2Meta, cmb3Meta};
        // The list must have a combo and a marking entry; otherwise the pick is ignored.
        if (list < 0 || list >= 3 || list >= marking.colMarkings.size() || !combos[list]) return;
        // A calendar window's bar that lost its item (a window of it closed) follows the
        // selection anew; a pick with nothing to write says so.
        if (!m_item && !m_inInspector) setOuiCurrItem(selectedAppointment());
        if (!m_item) {
            win::MsgBox(LNGFAILEDSAVEVALUE + CRLF + phrase("LNGNOAPPOINTMENTSELECTED"), win::vbOKOnly | win::vbCritical,
                        program().title);
            return;
        }
        item = m_item;
        // The other lists are what the item holds now, not what this bar showed: another bar,
        // the pane or another program may have written them since.
        if (auto appointment = std::dynamic_pointer_cast<outlook::AppointmentItem>(item)) {
            // Reads the file anew before the categories are used, so the other lists' marks are
            // current.
            appointment->followFile();
            // Saved from here it would come back: only its window may write it back.
            if (appointment->gone() && !m_inInspector) {
                win::MsgBox(LNGFAILEDSAVEVALUE + CRLF + phrase("LNGAPPOINTMENTDELETEDELSEWHERE"),
                            win::vbOKOnly | win::vbCritical, program().title);
                return;
            }
        }
        // Only the picked list's mark changes; the other marks come from the item's current
        // categories.
        marking.BillingToMarkings(item->Categories());
        marking.colMarkings[list].MetaName = combos[list]->Text();
        m_entryId = fncItemKey(item);
        // A changed occurrence is marked itself: its own categories are what the reports read.
        oldCategories = item->Categories();
        oldSubject = item->Subject();
        // The new categories are built from the old ones and the marking.
        item->setCategories(categoriesWith(oldCategories, marking));
        if (gPersonal->WriteSubject) subWriteSubject(item, marking);
        // A window's item is not saved here; the window's own save writes it.
        if (!m_inInspector) item->Save();
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (const vb::Error& e) {
        // An error before the item was known gets the general handling; after that, the item's old
        // categories and subject are put back and the error's text is shown.
        if (!item) {
            HL_HANDLE_ERROR(QStringLiteral("SaveValues"));
            return;
        }
        // The appointment keeps what it held; the user learns why the pick did not stick.
        resumeNext([&] {
            item->setCategories(oldCategories);
            item->setSubject(oldSubject);
        });
        win::MsgBox(LNGFAILEDSAVEVALUE + CRLF + e.description(), win::vbOKOnly | win::vbCritical, program().title);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("SaveValues"));
    }
}

// Returns the selection only when exactly one item is selected and its message class is an
// appointment's; otherwise it returns null.
outlook::ItemPtr cToolBarItem::selectedAppointment() const {
    outlook::ItemPtr item;
    resumeNext([&] {
        auto app = gCalendarReactions ? gCalendarReactions->ouaMyOutlook() : nullptr;
        auto explorer = app ? app->ActiveExplorer() : nullptr;
        if (!explorer || explorer->Selection().Count() != 1) return;
        auto selected = explorer->Selection().Item(1);
        if (selected && fncIsAppointmentClass(selected->MessageClass())) item = selected;
    });
    return item;
}

void cToolBarItem::subWriteSubject(const outlook::ItemPtr& item, cMarking& marking) {
    subWriteSubjectFromCategories(item, marking.MarkingCategories());
}

void cToolBarItem::cmdReport_Click() {
    if (!gPersonal) return;
    // Choices 1, 3 and 4 run HLReporting with empty arguments. Choice 2 passes ReportValue as the
    // third argument, but only when fncMayStartFrom accepts it as the folder of HLReporting;
    // otherwise that argument is empty too. Any other choice does nothing.
    switch (gPersonal->ReportChoice) {
    case 1:
    case 3:
    case 4: subExecute(QStringLiteral("HLReporting"), QString(), QString()); break;
    case 2:
        subExecute(QStringLiteral("HLReporting"), QString(),
                   fncMayStartFrom(gPersonal->ReportValue, QStringLiteral("HLReporting")) ? gPersonal->ReportValue : QString());
        break;
    default: break;
    }
}

void cToolBarItem::cmdSettings_Click() { subStartPersonalSettings(false); }

void cToolBarItem::cmdStatistics_Click() {
    if (!gPersonal) return;
    // Choice 2 opens the viewer on ReportValue; choice 4, or choice 3 with a local cube, opens it
    // on the local cube's path.
    if (gPersonal->ReportChoice == 2)
        subExecute(QStringLiteral("HLCubeViewer"), gPersonal->ReportValue, QString());
    else if (gPersonal->ReportChoice == 4 || (gPersonal->ReportChoice == 3 && gPersonal->CreateLocalCube))
        subExecute(QStringLiteral("HLCubeViewer"), fncGetLocalCubePath(true), QString());
}

// ---- the task pane

void cToolBarItem::subAddCTP() {
    try {
        subLogStep(QStringLiteral("Loading custom task pane in new inspector window"));
        // Set while the pane is made, so the dock position changes fired by the setters below are
        // not stored. Every exit path clears it again.
        blnAddingCTP = true;
        if (!gCTPFactory) throw vb::Error(vb::err::ObjectRequired, QStringLiteral("No task pane factory was handed over."));
        disconnect(m_paneHook);
        objCTP = gCTPFactory->CreateCTP(kPaneProgId, QStringLiteral("Horalind for Outlook (") + fncGetAppVersion() + QLatin1Char(')'),
                                        ouiParentInspector);
        m_paneHook = connect(objCTP.get(), &outlook::CustomTaskPane::DockPositionStateChange, this,
                             [this](std::shared_ptr<outlook::CustomTaskPane> p) { objCTP_DockPositionStateChange(p); });
        objCTP->setDockPosition(gPersonal->PaneDockPos);
        const int position = objCTP->DockPosition();
        // Width is set for positions 0, 2 and 4 and height for 1, 3 and 4, so the floating
        // position 4 gets both.
        if (position == 0 || position == 2 || position == 4) objCTP->setWidth(gPersonal->PaneWidth);
        if (position == 4 || position == 3 || position == 1) objCTP->setHeight(gPersonal->PaneHeight);
        objCTP->setVisible(true);
        // The pane gets the current item and the settings text; a content control of another type
        // gets neither.
        if (auto* pane = qobject_cast<Pane*>(objCTP->ContentControl())) {
            pane->objAppointment = m_item;
            pane->setSettings(gPersonal->fncBuildBody());
        }
        blnAddingCTP = false;
    } catch (const win::ProcessEnding&) {
        blnAddingCTP = false;
        throw;
    } catch (...) {
        blnAddingCTP = false;
        HL_HANDLE_ERROR(QStringLiteral("cToolBarItem.subAddCTP"));
    }
}

void cToolBarItem::objCTP_DockPositionStateChange(const std::shared_ptr<outlook::CustomTaskPane>& pane) {
    resumeNext([&] {
        // Ignored while the pane is being made, when nothing changed, or when either size is 0.
        if (blnAddingCTP || !pane || !gPersonal) return;
        const int position = pane->DockPosition(), height = pane->Height(), width = pane->Width();
        if (position == gPersonal->PaneDockPos && height == gPersonal->PaneHeight && width == gPersonal->PaneWidth) return;
        if (width == 0 || height == 0) return;
        gPersonal->PaneDockPos = qint16(position);
        gPersonal->PaneHeight = qint16(height);
        gPersonal->PaneWidth = qint16(width);
        // The settings as stored now (another program may have saved them since they were
        // read), with only the pane's three values changed.
        cPersonalSettings stored;
        // If the stored settings cannot be read, nothing is written, though the global values
        // above are already changed.
        if (!stored.GetValuesFromSettings()) return;
        stored.PaneDockPos = gPersonal->PaneDockPos;
        stored.PaneHeight = gPersonal->PaneHeight;
        stored.PaneWidth = gPersonal->PaneWidth;
        stored.SaveSettings();
    });
}

// ---- the subject rule

bool fncIsHoralindData(const QString& text) {
    // A subject counts as marks when it has one or two comma-separated parts and part j matches a
    // value of list j, ignoring case and outer spaces. With lists Customer (Acme, Beta) and Task
    // (Design), "beta, Design" counts, while "Acme meeting" and "Acme,Design,x" do not.
    try {
        if (!gPersonal) return false;
        QStringList parts;
        if (text.contains(QLatin1Char(','))) {
            // Empty parts are dropped, so "Acme," is a single part.
            parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (parts.size() > 2) return false;
        } else {
            parts << text;
        }
        // Every part must be a value of its list: a subject the user typed around one meta
        // value is the user's.
        const auto& lists = gPersonal->MetaDataLists;
        if (parts.isEmpty() || parts.size() > lists.size()) return false;
        for (qsizetype j = 0; j < parts.size(); ++j) {
            const cMetaDictionary& list = lists.at(j);
            if (list.Caption.isEmpty()) return false;
            const QString part = parts.at(j).trimmed().toLower();
            bool found = false;
            for (const cMetaData& value : list.MetaDic.Items())
                if (value.MetaName.trimmed().toLower() == part) {
                    found = true;
                    break;
                }
            if (!found) return false;
        }
        return true;
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("fncIsHoralindData"));
        return false;
    }
}

void subWriteSubjectFromCategories(const outlook::ItemPtr& item, const QString& metaValues) {
    const QString subject = item->Subject();
    // A subject is replaced only when it is empty or made entirely of list values, so a subject
    // the user typed stays.
    if (subject.isEmpty() || fncIsHoralindData(subject)) item->setSubject(metaValues);
}

// ---- the program folder rule

bool fncMayStartFrom(const QString& folder, const QString& programName) {
    if (folder.trimmed().isEmpty()) return false;
    const QString dir = fncRemoveTrailingSlash(folder);
    const QString file = dir + QLatin1Char('/') + programName;
    // Compared with the effective user id: the file and the folder must each be owned by this user
    // or by root.
    const uid_t me = ::geteuid();
    auto safe = [me](const QString& path) {
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
        if (st.st_uid != me && st.st_uid != 0) return false;
        // Any group or other write bit on either one gives false.
        return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    };
    // The file must exist as a regular file before either stat check, so a missing program gives
    // false.
    return QFileInfo(file).isFile() && safe(file) && safe(dir);
}

}  // namespace hl
