#pragma once
// The explorer window: the mailbox's folders on the left; a calendar as the list of one day
// or one week (a row per appointment or occurrence, also for one that began before the
// period and lasts into it; an item over several days shows its first and last day), a mail
// folder as the list of its mails.
#include <QDate>
#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QFileSystemWatcher;
class QTimer;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace vb {
class DateField;
}

namespace outlook {

class Application;
class Explorer;
class Folder;
class OutlookItem;

namespace host {

class ExplorerWindow : public QMainWindow {
    Q_OBJECT
public:
    enum Period { Day = 0, Week = 1 };
    ExplorerWindow(std::shared_ptr<Application> app, std::shared_ptr<Explorer> explorer);
    ~ExplorerWindow() override;
    std::shared_ptr<Explorer> explorer() const { return m_explorer; }

    // The shown period: the day, or the ISO week of date.
    void showPeriod(Period period, const QDate& date);
    QDate firstDay() const;
    int dayCount() const { return m_period == Week ? 7 : 1; }
    // The rows' items, in the list's order.
    const std::vector<std::shared_ptr<OutlookItem>>& rows() const { return m_rows; }
    // Reads the folder again (other programs' changes).
    void reload();

    // The user's commands.
    void newAppointment();
    void deleteSelected();
    void openSelected();
    void openFolderInNewWindow();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fillFolders();
    void folderPicked(QTreeWidgetItem* item);
    void showFolder();
    void selectionChanged();
    std::vector<std::shared_ptr<OutlookItem>> selectedItems() const;
    std::shared_ptr<Folder> pickedFolder() const;
    void watch();

    std::shared_ptr<Application> m_app;
    std::shared_ptr<Explorer> m_explorer;
    QTreeWidget* m_folders = nullptr;
    QTreeWidget* m_list = nullptr;
    QComboBox* m_periodBox = nullptr;
    vb::DateField* m_date = nullptr;
    QToolBar* m_stepBar = nullptr;
    QAction* m_new = nullptr;
    QAction* m_delete = nullptr;
    QAction* m_open = nullptr;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_reloadTimer = nullptr;
    Period m_period = Week;
    QDate m_day;
    std::vector<std::shared_ptr<OutlookItem>> m_rows;
    bool m_filling = false;
    // The new appointment of this window, followed until its first save makes it the
    // selected row (the key of that row, for the next reading).
    std::shared_ptr<void> m_newItemNotice;
    QString m_selectNext;
};

}  // namespace host
}  // namespace outlook
