#pragma once
// frmSettingsXP: the common settings program's one window. The administrator edits the
// values of the three meta lists (one tab per captioned list, a spreadsheet list and a
// preview tree), the list captions, the cost carrier, the report target and three other
// settings; OK saves them into the reports database, Cancel ends without saving.
#include "platform/win/windows.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVector>
#include <QWidget>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QTimer;
class QTreeWidget;

namespace owc {
struct OverlongPaste;
}

namespace hl {

class cListHandler;
class cMetaDictionary;
class cStoredSettings;

class frmSettingsXP : public QWidget {
    Q_OBJECT
public:
    explicit frmSettingsXP(QWidget* parent = nullptr);
    ~frmSettingsXP() override;

    // Controls, under their own names.
    QTabBar* tbsLists;
    QTreeWidget* treMetaView;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
    QLabel* lblCostCarrier;
    QComboBox* cmbCostCarrier;
    QLabel* Label1;
    QPushButton* cmdAdvanced;
    QPushButton* cmdLess;
    QCheckBox* chkADDepertment;
    QCheckBox* chkDisableItems;
    QCheckBox* chkHidePersonalMore;
    QGroupBox* fraReporting;
    QComboBox* cmbReportTo;
    QLineEdit* txtReportToValue;
    QPushButton* cmdEdit;
    QTimer* timStartup;
    QTimer* timCheckCategories;

    std::unique_ptr<cListHandler> exsList;
    std::unique_ptr<cListHandler> exsCategories;

    // The tab whose list is in exsList (none before the first fill).
    std::optional<int> intPreviousTab;
    // F1 of exsList at the last tick of the watch.
    int intLastValueCount = 0;

    // The list (1 to 3) a tab stands for; 0 for no tab.
    int listOfTab(int tab) const;
    // The list whose values are in exsList; 0 before the first fill.
    int shownList() const { return m_shownList; }

    // The procedures of the window, callable by the program and its tests.
    void subSetCaptions();
    void subSetValues();
    void subFillMeta(int list);
    void subFixColWidhts(bool blnCostCarrier, bool blnCategoryField, bool blnSuperCategoryField, bool blnEnable);
    void subClearList();
    // Says which pasted texts were not taken because their columns are hidden.
    void subPasteLeftOut(const QStringList& texts);
    // Says which pasted texts were not taken because they are longer than a value holds.
    void subPasteOverlong(const QList<owc::OverlongPaste>& cells);
    // Takes the list on the sheet into its object. The rows it cannot take are said in the
    // returned lines: a rate that is no number, a name the list already holds in another
    // letter case.
    QStringList subSaveMetaList(int list);
    // The same, with the lines said to the user; false when any row was refused, and the
    // sheet then keeps what was typed.
    bool fncSaveShownList();
    void subSwitchTabs(int intTabValue);
    void subFillTreeView(const cMetaDictionary& list);
    void subSaveValues();
    void subToggleReportOption(int intReportOption);
    void timStartup_Timer();
    void timCheckCategories_Timer();
    // The watch's first step: list captions typed into exsCategories go into their lists.
    void subTakeCaptions();
    void cmbCostCarrier_Click();
    void cmbReportTo_Click();
    void tbsLists_Change();
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdEdit_Click();
    void cmdAdvanced_Click();
    void cmdLess_Click();
    // Colours a control with the background picture's colour under its centre.
    void subApplyBackColorToControl(const QImage& hDC, QWidget* control);
    const QImage& backgroundPicture() const { return m_background; }

    // A cell value as a list value's text: trimmed, "," and ";" removed.
    static QString fncClearInvalidValues(const QVariant& varInput);

    // Window heights in twips.
    static constexpr int kDesignWidth = 11985;  // twips
    static constexpr int kCollapsedHeight = 5940;
    static constexpr int kExpandedHeight = 8025;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load();
    void place(QWidget* w, int left, int top, int width, int height);
    void setHeightTwips(int twips);
    cMetaDictionary* list(int n);
    void rememberStoredLists();
    // Opens the connection to the database the settings were read from, making none; false
    // with the reason when it cannot be reached (gone, moved away, the server down).
    bool connectToReadDatabase(QString* why);

    QImage m_background;
    win::CaptionGroups m_captionGroups;
    QVector<int> m_tabLists;      // tab index -> list number
    QVector<int> m_costEntries;   // cost-carrier entry -> CostCarrier value
    int m_shownList = 0;
    int m_rowsWritten = 0;        // value rows written by the last fill
    bool m_unloading = false;
    bool m_saveFailed = false;  // a save failed and nothing has been saved since
    std::unique_ptr<cStoredSettings> m_stored;  // the stored settings as read at start-up
    QString m_readOnly;                          // why the database cannot be written; empty when it can
    qint32 m_readTo = 0;          // the target and value they were read with
    QString m_readValue;
};

// The program's window while it is loaded.
extern QPointer<frmSettingsXP> gSettingsForm;

}  // namespace hl
