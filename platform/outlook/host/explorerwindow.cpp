/*
 * Shows one explorer's current folder: the mailbox's folder tree on the left and the folder's
 * items on the right. For a calendar folder, the items listed are those touching the day or week
 * chosen with the period box, the date field and the step buttons. A folder change goes through
 * the explorer; its FolderSwitch signal brings showFolder, which sets the columns, watches the
 * folder's directory and calls reload. reload rebuilds every row and keeps the selection by row
 * key. A file watcher restarts a 150 ms single-shot timer, so a burst of file changes gives one
 * reload, and m_filling keeps the window's own widget changes from feeding back into showPeriod,
 * folderPicked or the explorer's selection.
 */
#include "platform/outlook/host/explorerwindow.h"

#include "platform/outlook/appointmentitem.h"

#include "platform/outlook/application.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/outlook/namespace.h"
#include "platform/vb/datefield.h"
#include "platform/vb/error.h"
#include "platform/vb/localtime.h"
#include "platform/win/dialogs.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace outlook::host {
namespace {

// Folder nodes hold the folder's path. List rows hold their index into m_rows, which is how
// selectedItems maps rows back to items.
constexpr int kPathRole = Qt::UserRole;
constexpr int kRowRole = Qt::UserRole + 1;

// What names a row's item across a reading: its id and start, and for an occurrence the day
// of its original start (the occurrence of a day the zone skipped starts when the next day's
// does).
QString rowKey(const OutlookItem& item) {
    // The start is appended to the id so that rows sharing an id are told apart. An occurrence
    // also gets its original day after a bar, because its start alone can coincide with another's.
    QString key = item.EntryID() + item.Start().toString(Qt::ISODate);
    if (const auto* appointment = dynamic_cast<const AppointmentItem*>(&item))
        key += QLatin1Char('|') + appointment->occurrenceDay().toString(Qt::ISODate);
    return key;
}

// The last day an item touches: an end at midnight belongs to the day before.
QDate lastDay(const OutlookItem& item) {
    const QDateTime start = item.Start();
    const QDateTime end = item.End();
    // For example, 9:00 Monday to 00:00 Tuesday gives Monday. An item with no length, or with its
    // end before its start, counts only its start day.
    return end > start ? end.addSecs(-1).date() : start.date();
}

QString dayText(const QDate& day) {
    const QLocale locale;
    return locale.toString(day, QStringLiteral("ddd ")) + locale.toString(day, QLocale::ShortFormat);
}

// The row's day: the first day, and the last one of an item over several days.
QString rowDay(const OutlookItem& item) {
    const QDate first = item.Start().date();
    const QDate last = lastDay(item);
    // The range form is used only when the last day is later than the first; a one-day item shows
    // just its day.
    return last > first ? dayText(first) + QStringLiteral(" ") + QChar(0x2013) + QStringLiteral(" ") + dayText(last) : dayText(first);
}

// The row's time; an item that ends on another day says which.
QString rowTime(const OutlookItem& item) {
    const QDate first = item.Start().date();
    const QDate last = lastDay(item);
    if (item.AllDayEvent()) {
        // The count is inclusive. An all-day item from Monday 00:00 to Wednesday 00:00 has Tuesday
        // as its last day, so it shows "All day, 2 days".
        const qint64 days = first.daysTo(last) + 1;
        return days > 1 ? ExplorerWindow::tr("All day, %n days", nullptr, int(days)) : ExplorerWindow::tr("All day");
    }
    const QLocale locale;
    const QString end = locale.toString(item.End().time(), QLocale::ShortFormat);
    return locale.toString(item.Start().time(), QLocale::ShortFormat) + QChar(0x2013) +
           (item.End().date() != first ? locale.toString(item.End().date(), QStringLiteral("ddd ")) + end : end);
}

}  // namespace

ExplorerWindow::ExplorerWindow(std::shared_ptr<Application> app, std::shared_ptr<Explorer> explorer)
    : m_app(std::move(app)), m_explorer(std::move(explorer)), m_day(QDate::currentDate()) {
    // The window deletes itself on close; its creators keep no pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("explorerWindow"));
    resize(1000, 640);

    auto* bar = addToolBar(tr("Standard"));
    bar->setObjectName(QStringLiteral("standardBar"));
    m_new = bar->addAction(tr("New appointment"), this, &ExplorerWindow::newAppointment);
    m_new->setObjectName(QStringLiteral("newAppointment"));
    m_open = bar->addAction(tr("Open"), this, &ExplorerWindow::openSelected);
    m_open->setObjectName(QStringLiteral("openItem"));
    m_delete = bar->addAction(tr("Delete"), this, &ExplorerWindow::deleteSelected);
    m_delete->setObjectName(QStringLiteral("deleteItems"));
    m_delete->setShortcut(QKeySequence::Delete);
    auto* newWindow = bar->addAction(tr("Open in new window"), this, &ExplorerWindow::openFolderInNewWindow);
    newWindow->setObjectName(QStringLiteral("openFolderWindow"));

    auto* splitter = new QSplitter(this);
    m_folders = new QTreeWidget(splitter);
    m_folders->setObjectName(QStringLiteral("folderList"));
    m_folders->setHeaderHidden(true);

    auto* right = new QWidget(splitter);
    auto* layout = new QVBoxLayout(right);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* periodRow = new QHBoxLayout;
    m_periodBox = new QComboBox(right);
    m_periodBox->setObjectName(QStringLiteral("period"));
    m_periodBox->addItems({tr("Day"), tr("Week")});
    m_periodBox->setCurrentIndex(m_period);
    m_date = new vb::DateField(right);
    m_date->setObjectName(QStringLiteral("date"));
    m_date->setDate(m_day);
    auto* previous = new QAction(tr("Previous"), this);
    auto* next = new QAction(tr("Next"), this);
    m_stepBar = new QToolBar(right);
    m_stepBar->setObjectName(QStringLiteral("periodSteps"));
    m_stepBar->addAction(previous);
    m_stepBar->addAction(next);
    previous->setObjectName(QStringLiteral("previousPeriod"));
    next->setObjectName(QStringLiteral("nextPeriod"));
    periodRow->addWidget(m_periodBox);
    periodRow->addWidget(m_date);
    periodRow->addWidget(m_stepBar);
    periodRow->addStretch();
    layout->addLayout(periodRow);
    m_list = new QTreeWidget(right);
    m_list->setObjectName(QStringLiteral("itemList"));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(m_list);
    splitter->setStretchFactor(1, 3);
    setCentralWidget(splitter);

    m_watcher = new QFileSystemWatcher(this);
    m_reloadTimer = new QTimer(this);
    m_reloadTimer->setSingleShot(true);
    m_reloadTimer->setInterval(150);
    connect(m_reloadTimer, &QTimer::timeout, this, &ExplorerWindow::reload);
    // Both watcher signals restart the timer rather than reloading directly, so changes arriving
    // within 150 ms of each other cause one reload.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_reloadTimer, qOverload<>(&QTimer::start));
    connect(m_watcher, &QFileSystemWatcher::fileChanged, m_reloadTimer, qOverload<>(&QTimer::start));

    connect(m_periodBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        // The guard stops showPeriod's own setCurrentIndex and setDate from re-entering
        // showPeriod.
        if (!m_filling) showPeriod(Period(i), m_date->date());
    });
    connect(m_date, &vb::DateField::dateChanged, this, [this](const QDate& d) {
        if (!m_filling) showPeriod(m_period, d);
    });
    // Previous and Next step by dayCount() from the chosen day, so the day inside a week is kept.
    connect(previous, &QAction::triggered, this, [this] { showPeriod(m_period, m_day.addDays(-dayCount())); });
    connect(next, &QAction::triggered, this, [this] { showPeriod(m_period, m_day.addDays(dayCount())); });
    connect(m_folders, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { folderPicked(item); });
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &ExplorerWindow::selectionChanged);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { openSelected(); });
    connect(m_list, &QTreeWidget::itemActivated, this, [this] { openSelected(); });

    // The host's NewExplorer handler checks window(), so once this is set it makes no second
    // window for this explorer.
    m_explorer->setWindow(this);
    connect(m_explorer.get(), &Explorer::FolderSwitch, this, &ExplorerWindow::showFolder);

    // The tree is filled first because showFolder marks the current folder in it.
    fillFolders();
    showFolder();
}

ExplorerWindow::~ExplorerWindow() = default;

void ExplorerWindow::fillFolders() {
    m_folders->clear();
    auto nameSpace = m_app->GetNamespace(QStringLiteral("MAPI"));
    // The lambda is held in a std::function so that it can call itself for subfolders. The
    // collections are 1-based, hence the loop from 1 to Count().
    std::function<void(QTreeWidgetItem*, const std::shared_ptr<Folder>&)> add = [&](QTreeWidgetItem* parent,
                                                                                      const std::shared_ptr<Folder>& folder) {
        auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_folders);
        node->setText(0, folder->Name());
        node->setData(0, kPathRole, folder->path());
        auto children = folder->Folders();
        for (int i = 1; i <= children->Count(); ++i) add(node, children->Item(i));
    };
    auto stores = nameSpace->Folders();
    for (int i = 1; i <= stores->Count(); ++i) add(nullptr, stores->Item(i));
    m_folders->expandAll();
}

std::shared_ptr<Folder> ExplorerWindow::pickedFolder() const {
    auto* item = m_folders->currentItem();
    if (!item) return nullptr;
    // A Folder is built afresh from the stored path on each call; the tree keeps no Folder
    // objects.
    return Folder::inMailbox(m_app->mailbox(), item->data(0, kPathRole).toString(), m_app->GetNamespace(QStringLiteral("MAPI")));
}

void ExplorerWindow::folderPicked(QTreeWidgetItem* item) {
    if (!item || m_filling) return;
    auto folder = pickedFolder();
    auto current = m_explorer->CurrentFolder();
    // Clicking the folder already shown does nothing, so the list and its selection stay as they
    // are.
    if (!folder || (current && current->path() == folder->path())) return;
    // showFolder then puts the tree's current node back on the folder the explorer kept.
    if (!m_explorer->setCurrentFolder(folder)) showFolder();  // an add-in kept the old folder
}

void ExplorerWindow::showFolder() {
    auto folder = m_explorer->CurrentFolder();
    if (!folder) return;
    setWindowTitle(folder->Name() + QStringLiteral(" - ") + tr("Calendar"));
    m_filling = true;
    // Each node whose path matches becomes current; m_filling keeps folderPicked from treating
    // this as a user pick.
    for (QTreeWidgetItemIterator it(m_folders); *it; ++it)
        if ((*it)->data(0, kPathRole).toString() == folder->path()) m_folders->setCurrentItem(*it);
    m_filling = false;
    // Only a folder whose default item type is appointment shows the period controls and enables
    // New appointment; other folders list To and Subject.
    const bool calendar = folder->DefaultItemType() == olAppointmentItem;
    m_periodBox->setVisible(calendar);
    m_date->setVisible(calendar);
    m_stepBar->setVisible(calendar);
    m_new->setEnabled(calendar);
    const QStringList columns = calendar ? QStringList{tr("Day"), tr("Time"), tr("Subject"), tr("Categories")}
                                         : QStringList{tr("To"), tr("Subject")};
    // The rows go with the columns: what they selected is no selection of the new folder.
    m_filling = true;
    m_list->clear();
    m_list->setColumnCount(int(columns.size()));
    m_list->setHeaderLabels(columns);
    m_filling = false;
    // The watch is set before reading, so file changes made from here on cause a reload.
    watch();
    reload();
}

void ExplorerWindow::watch() {
    // Only the current folder's directory is watched; the previous folder's directories are
    // removed first.
    if (!m_watcher->directories().isEmpty()) m_watcher->removePaths(m_watcher->directories());
    if (auto folder = m_explorer->CurrentFolder()) m_watcher->addPath(folder->path());
}

// Weeks start on Monday. dayOfWeek is 1 for Monday, so a Thursday (4) goes back 3 days.
QDate ExplorerWindow::firstDay() const { return m_period == Week ? m_day.addDays(1 - m_day.dayOfWeek()) : m_day; }

void ExplorerWindow::showPeriod(Period period, const QDate& date) {
    m_period = period;
    // An invalid date falls back to today.
    m_day = date.isValid() ? date : QDate::currentDate();
    m_filling = true;
    m_periodBox->setCurrentIndex(period);
    m_date->setDate(m_day);
    m_filling = false;
    reload();
}

void ExplorerWindow::reload() {
    auto folder = m_explorer->CurrentFolder();
    if (!folder) return;
    // Keep the selection across the reading: the same items by id and start.
    QStringList keep;
    for (const auto& item : selectedItems()) keep << rowKey(*item);
    // A new appointment just saved is the selection instead.
    const bool selectNew = !m_selectNext.isEmpty();
    // std::exchange empties m_selectNext, so the saved appointment is selected on this one reload
    // only.
    if (selectNew) keep = QStringList{std::exchange(m_selectNext, QString())};

    std::vector<ItemPtr> rows;
    QStringList unread;
    try {
        auto items = folder->Items();
        if (folder->DefaultItemType() == olAppointmentItem) {
            // Every item that touches a day of the period: also those that began before it.
            const QDateTime first = vb::LocalDateTime(firstDay());
            // The end is exclusive: the moment dayCount() days after the first day.
            const QDateTime end = vb::LocalDateTime(firstDay().addDays(dayCount()));
            items->Sort(QStringLiteral("[Start]"));
            // Rows come in start order, and recurring items are read as their single occurrences.
            items->setIncludeRecurrences(true);
            // An item of no length at the period's first moment is in it; one that ends there is not.
            const QString filter = QStringLiteral("[Start] < \"#%1#\" and [End] >= \"#%2#\"")
                                       .arg(end.toString(Qt::ISODate), first.toString(Qt::ISODate));
            // Find and FindNext return items until one is null.
            for (auto item = items->Find(filter); item; item = items->FindNext())
                if (item->Start() >= first || item->End() > first) rows.push_back(item);
            unread = items->unreadItems();
        } else {
            for (int i = 1; i <= items->Count(); ++i) rows.push_back(items->Item(i));
        }
    } catch (const vb::Error& e) {
        // A failed read shows its text in the status bar; the rows gathered before the failure are
        // still listed.
        statusBar()->showMessage(e.description());
    }
    // Items of the shown files that cannot be read are named where the list is.
    if (!unread.isEmpty()) statusBar()->showMessage(tr("Not listed, cannot be read: %1").arg(unread.join(QStringLiteral("; "))));

    // While filling, clear() and setSelected do not reach selectionChanged, so the explorer never
    // sees a half-built selection.
    m_filling = true;
    m_list->clear();
    m_rows = std::move(rows);
    const bool calendar = folder->DefaultItemType() == olAppointmentItem;
    const QLocale locale;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const auto& item = *m_rows[i];
        auto* row = new QTreeWidgetItem(m_list);
        if (calendar) {
            row->setText(0, rowDay(item));
            row->setText(1, rowTime(item));
            row->setText(2, item.Subject());
            row->setText(3, item.Categories());
        } else {
            row->setText(0, item.To());
            row->setText(1, item.Subject());
        }
        // The row stores an index, not the item, so m_rows must stay unchanged until the list is
        // next cleared.
        row->setData(0, kRowRole, int(i));
        if (keep.contains(rowKey(item))) {
            row->setSelected(true);
            if (selectNew) {
                // NoUpdate makes the saved appointment the current row without changing the
                // selection just set.
                m_list->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
                m_list->scrollToItem(row);
            }
        }
    }
    // Sized to what they hold, but none wider than half the list: a long subject leaves the
    // columns after it on screen.
    const int widest = std::max(80, m_list->viewport()->width() / 2);
    for (int c = 0; c < m_list->columnCount(); ++c) {
        m_list->resizeColumnToContents(c);
        if (m_list->columnWidth(c) > widest) m_list->setColumnWidth(c, widest);
    }
    m_filling = false;
    // Delete is set here because selectionChanged returned early while m_filling was true.
    m_delete->setEnabled(!m_list->selectedItems().isEmpty());
    // The explorer's selection follows (what the add-ins' bars act on).
    if (selectNew) selectionChanged();
}

std::vector<ItemPtr> ExplorerWindow::selectedItems() const {
    std::vector<ItemPtr> items;
    for (QTreeWidgetItem* row : m_list->selectedItems()) {
        const int i = row->data(0, kRowRole).toInt();
        // Rows whose stored index lies outside m_rows are skipped.
        if (i >= 0 && size_t(i) < m_rows.size()) items.push_back(m_rows[i]);
    }
    return items;
}

void ExplorerWindow::selectionChanged() {
    if (m_filling) return;
    const auto items = selectedItems();
    m_delete->setEnabled(!items.empty());
    // The explorer gets the same items in the list's selection order.
    m_explorer->setSelection(QList<ItemPtr>(items.begin(), items.end()));
}

void ExplorerWindow::newAppointment() {
    auto folder = m_explorer->CurrentFolder();
    if (!folder || folder->DefaultItemType() != olAppointmentItem) return;
    try {
        auto item = folder->Items()->Add();
        // In week view, the new item goes on today if today lies in the shown week, else on the
        // week's first day. For example, a week from Monday the 1st with today the 3rd gives the
        // 3rd.
        const QDate day = m_period == Day ? m_day : (firstDay() <= QDate::currentDate() && QDate::currentDate() < firstDay().addDays(7)
                                                         ? QDate::currentDate()
                                                         : firstDay());
        // A new appointment starts as a 9:00–10:00 slot on that day.
        item->setStart(vb::LocalDateTime(day, QTime(9, 0)));
        item->setEnd(vb::LocalDateTime(day, QTime(10, 0)));
        // Once it is saved the new appointment is the selected row, as the bars expect.
        if (auto appointment = std::dynamic_pointer_cast<AppointmentItem>(item)) {
            std::weak_ptr<AppointmentItem> weak = appointment;
            QPointer<ExplorerWindow> self(this);
            // The notice captures weak pointers, so it keeps neither the item nor a closed window
            // alive. It acts only once the item has a file name.
            m_newItemNotice = appointment->onChange([weak, self] {
                const auto saved = weak.lock();
                if (!self || !saved || saved->fileName().isEmpty()) return;
                // Only the first change after the item gets a file name selects its row; a later
                // newAppointment replaces this notice.
                self->m_selectNext = rowKey(*saved);
                self->m_newItemNotice.reset();
                self->reload();
            });
        }
        // The host's NewInspector handler gives the new inspector its appointment window.
        m_app->Inspectors()->Add(item)->Display();
    } catch (const vb::Error& e) {
        win::MsgBox(e.description(), win::vbExclamation);
    }
}

void ExplorerWindow::deleteSelected() {
    const auto items = selectedItems();
    if (items.empty()) return;
    // A single recurring item is asked about as one occurrence; several items are asked about by
    // count alone.
    const QString prompt = items.size() == 1
                               ? (items.front()->IsRecurring()
                                      ? tr("Delete this occurrence of \"%1\"? The other occurrences stay.").arg(items.front()->Subject())
                                      : tr("Delete \"%1\"?").arg(items.front()->Subject()))
                               : tr("Delete the %1 selected items?").arg(items.size());
    if (win::MsgBox(prompt, win::vbYesNo | win::vbQuestion) != win::vbYes) return;
    // Each item is deleted on its own: a failure is reported and the remaining items are still
    // deleted.
    for (const auto& item : items) {
        try {
            item->Delete();
        } catch (const vb::Error& e) {
            win::MsgBox(tr("\"%1\" could not be deleted: %2").arg(item->Subject(), e.description()), win::vbExclamation);
        }
    }
    reload();
    // reload keeps the selection by key but does not tell the explorer, so the explorer's
    // selection is emptied here.
    m_explorer->setSelection({});
}

void ExplorerWindow::openSelected() {
    const auto items = selectedItems();
    for (const auto& item : items) {
        // Mail opens through Display; every other selected item gets an inspector of its own.
        if (item->Class() == olMail) {
            item->Display(false);
            continue;
        }
        m_app->Inspectors()->Add(item)->Display();
    }
}

void ExplorerWindow::openFolderInNewWindow() {
    auto folder = pickedFolder();
    // Falls back to the explorer's folder when no tree node is current.
    if (!folder) folder = m_explorer->CurrentFolder();
    if (!folder) return;
    m_app->Explorers()->Add(folder, 0)->Display();
}

void ExplorerWindow::closeEvent(QCloseEvent* event) {
    // The isOpen check means the explorer is closed only once, whichever side started the close.
    if (m_explorer->isOpen()) m_explorer->Close();
    event->accept();
}

void ExplorerWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Activate is called only when this window becomes active and the open explorer is not active
    // already.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_explorer->isOpen() && !m_explorer->isActive())
        m_explorer->Activate();
}

}  // namespace outlook::host
