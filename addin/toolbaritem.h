#pragma once
// The controller of the calendar bar and of the task pane: one instance, gToolBarItem, which
// the window wrappers point at the bar and the appointment being served. The bar holds one
// combo box per personal meta list (at most three) and the buttons Report, Settings and,
// for report choice 2 or 3 with local cubes, Statistics. A pick writes the meta values into
// the appointment's categories (the user's other categories stay) and, when wanted, its
// subject, and saves it unless it is open in a window.
#include "platform/outlook/outlookobject.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>


namespace outlook {
class CommandBar;
class CommandBarButton;
class CommandBarComboBox;
class CustomTaskPane;
class Inspector;
class Items;
}  // namespace outlook

namespace hl {

class cMarking;

class cToolBarItem : public QObject {
    Q_OBJECT
public:
    cToolBarItem();
    ~cToolBarItem() override;

    std::shared_ptr<outlook::Inspector> ouiParentInspector;
    std::shared_ptr<outlook::CustomTaskPane> objCTP;
    std::shared_ptr<outlook::CommandBarComboBox> cmb1Meta, cmb2Meta, cmb3Meta;
    std::shared_ptr<outlook::CommandBarButton> cmdReport, cmdStatistics, cmdSettings;
    std::shared_ptr<outlook::Items> ouiItems;

    // Creates the task pane of ouiParentInspector for the current item.
    void subAddCTP();
    // The current item's key; empty when there is none.
    QString strEntryID() const { return m_entryId; }
    // Enables or disables (and empties) the combo boxes; the buttons stay enabled.
    void setBlnButtonsEnabled(bool value);
    bool blnButtonsEnabled() const { return m_buttonsEnabled; }
    // Points the controller at a bar (shown and built at once), or at none.
    void setOfbCurrCommandBar(std::shared_ptr<outlook::CommandBar> bar);
    std::shared_ptr<outlook::CommandBar> ofbCurrCommandBar() const { return m_bar; }
    // Points the controller at an appointment, or at none.
    void setOuiCurrItem(outlook::ItemPtr item);
    outlook::ItemPtr ouiCurrItem() const { return m_item; }
    // Builds the current bar, or binds the controls it already holds when they fit.
    void subAddButtons();
    void RemoveToolbar();
    // Loads the current item's meta values into the combo boxes.
    void GetCurrentValues();
    bool blnInInspector() const { return m_inInspector; }
    void setBlnInInspector(bool value) { m_inInspector = value; }
    // Stores the pane's geometry in the personal settings when the user changed it.
    void objCTP_DockPositionStateChange(const std::shared_ptr<outlook::CustomTaskPane>& pane);
    // The subject rule of a pick.
    void subWriteSubject(const outlook::ItemPtr& item, cMarking& marking);

    // The key of an item: what tells one appointment from another.
    static QString fncItemKey(const outlook::ItemPtr& item);

    // The events.
    void cmbMeta_Change(int list, const std::shared_ptr<outlook::CommandBarComboBox>& ctrl);
    void cmdReport_Click();
    void cmdSettings_Click();
    void cmdStatistics_Click();
    void ouiItems_ItemAdd(const outlook::ItemPtr& item);

private:
    // Writes the pick of one list; the other lists keep what the item holds now.
    void SaveValues(int list);
    // Brings the current item up to its file and shows its values again when they changed,
    // whoever changed them (another bar, the task pane, another program).
    void followItem();
    void FillDropDowns();
    void bindCombo(int list, std::shared_ptr<outlook::CommandBarComboBox> ctrl);
    void bindButton(int which, std::shared_ptr<outlook::CommandBarButton> ctrl);
    void forgetControls();
    bool barFits() const;

    outlook::ItemPtr m_item;
    std::shared_ptr<outlook::CommandBar> m_bar;
    QList<std::shared_ptr<outlook::CommandBarComboBox>> colControls;
    bool m_buttonsEnabled = false;
    bool m_inInspector = false;
    // The one appointment selected in the active calendar window, if any.
    outlook::ItemPtr selectedAppointment() const;
    QString m_entryId;
    QString m_shownCategories;  // the item's categories the combo boxes show
    std::shared_ptr<void> m_itemNotice;  // the item's change notice
    bool blnAddingCTP = false;
    QMetaObject::Connection m_comboHooks[3];
    QMetaObject::Connection m_buttonHooks[3];
    QMetaObject::Connection m_itemsHook;
    QMetaObject::Connection m_paneHook;
};

// Whether a subject consists of meta values (so that a pick may replace it): one value of
// list 1, or a value of list 1 and one of list 2, separated by a comma.
bool fncIsHoralindData(const QString& text);
// The subject rule of the pane: an empty subject, or one of meta values, becomes the meta
// values of the marking.
void subWriteSubjectFromCategories(const outlook::ItemPtr& item, const QString& metaValues);

// The command lines of the buttons.
// Whether a program in a folder may be started from there: the file and the folder can be
// changed by no one but the user (and the system's administrator).
bool fncMayStartFrom(const QString& folder, const QString& programName);

}  // namespace hl
