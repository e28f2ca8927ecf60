#pragma once
// frmHLPersSettings: the personal settings program's one window. The upper half holds one
// tab per meta list and its values with a tick each (the values the user wants offered);
// the lower half, opened with More, the report target and its value, the rate, the
// appointment filters, the hour conversions, the local cube and the subject flag. Online
// the tabs and values are the common lists; offline the user's own stored lists.
#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabBar;

namespace hl {
struct cMetaData;
template <typename T>
class Dictionary;
}

namespace hl::ps {

// Why the reports database of a report choice (2 a folder, 3 a connection text) cannot be
// read: a folder without a database (when blnNoneIsProblem), an invalid connection file, a
// database that cannot be opened (damaged, refused) or holds no common settings. Opens and
// closes its own connection; makes and reports nothing.
std::optional<QString> fncDatabaseProblem(int choice, const QString& value, bool blnNoneIsProblem);

class frmHLPersSettings : public QWidget {
    Q_OBJECT
public:
    explicit frmHLPersSettings(QWidget* parent = nullptr);
    ~frmHLPersSettings() override;

    // Offline: the common settings could not be read.
    bool blnNoCommonSettings = false;
    // What the last browse found: 2 a database folder, 3 a connection text, 0 nothing usable.
    int intBrowsedChoice = 0;

    // Controls, under their own names.
    QTabBar* tbsLists;
    QListWidget* lstMeta;
    QPushButton* cmdAll;
    QPushButton* cmdNone;
    QLabel* lblOffLine;
    QPushButton* cmdAdvanced;
    QPushButton* cmdLess;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
    QCheckBox* chkWriteSubject;
    QLabel* lblReportToChoice;
    QComboBox* cmbReportTo;
    QLineEdit* txtReportToValue;
    QPushButton* cmdEdit;
    QLabel* lblPersonalRate;
    QLineEdit* txtPersonalRate;
    QCheckBox* chkLocalCube;
    QGroupBox* fraFilters;
    QCheckBox* chkPrivate;
    QCheckBox* chkRecurring;
    QCheckBox* chkEvents;
    QGroupBox* fraTimeManipulation;
    QCheckBox* chkConvertFullDayToHours;
    QLineEdit* txtFullDayHours;
    QCheckBox* chkRemoveLunch;
    QLineEdit* txtLunchHours;
    QLabel* Image1;

    // The procedures the start-up calls.
    void subSetCaptions();
    void subSetValues();
    // The database browse: a connection text, a folder ending in "/", "NULL" when the
    // dialog was cancelled, or "" when the chosen file gives nothing usable (said in a
    // message; intBrowsedChoice is 0 then).
    QString fncBrowseForSettings();
    // Whether the database a browse found can be read (2: the database in the folder; 3: the
    // server of the connection text); says why not in a message.
    bool fncCheckBrowsedDatabase(int choice, const QString& value);

    // The tab whose values the list shows (-1: none yet).
    int shownTab() const { return intShownTab; }
    // The common list (1 to 3) a tab stands for online; 0 for none.
    int commonListOfTab(int tab) const;
    // OK ends with the window unloaded; Cancel and the close box end the program.
    void unload();

    // Handlers, also run when code changes the control.
    void chkConvertFullDayToHours_Click();
    void chkRemoveLunch_Click();
    void cmbReportTo_Click();
    void cmdEdit_Click();
    void cmdAll_Click();
    void cmdNone_Click();
    void cmdAdvanced_Click();
    void cmdLess_Click();
    void cmdOK_Click();
    void cmdCancel_Click();
    void tbsLists_Change();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load();
    void subToggleAll(QListWidget* list, bool blnSelected);
    // Stored names (the personal lists) all count as enabled; common values by their mark.
    void subFillList(const Dictionary<cMetaData>& objDicToFill, const Dictionary<cMetaData>& dicToCompareWith,
                     bool blnStoredNames);
    static int fncBoolInt(bool blnBoolean) { return blnBoolean ? 1 : 0; }
    Dictionary<cMetaData> fncSaveChoices() const;
    void storeShownList();
    // The reason OK cannot store what the window holds; empty when it can.
    QString fncCheckInput() const;
    void place(QWidget* w, int left, int top, int width, int height);
    // The controls whose captions are longer than their places moved and widened as far as
    // the window has room.
    void fitCaptions();
    void setHeightTwips(int twips);

    int intShownTab = -1;
    // The common list (1 to 3) of each tab online; empty offline.
    QList<int> m_tabLists;
    bool m_unloading = false;
    QImage m_background;
};

}  // namespace hl::ps
