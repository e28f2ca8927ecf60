// The calendar host with the registered add-ins, driven as a user does on the road of one
// report: the appointment booked in the calendar is selected, marked with the add-in's bar,
// opened in its window (with the task pane) and closed, and Report is pressed, which starts
// the reporting program beside the add-in. Screenshots of the two windows go to SHOT_DIR.
// The host then runs, for the reporting program to attach, until STOP_FILE appears (at most
// two minutes), and ends as the calendar does.
//
// Usage: hl_e2e_addin_road SUBJECT SHOT_DIR STOP_FILE; exit status 0 when every step worked.
#include "platform/outlook/application.h"
#include "platform/outlook/commandbars.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/host/appointmentwindow.h"
#include "platform/outlook/host/calendarhost.h"
#include "platform/outlook/host/explorerwindow.h"
#include "platform/outlook/host/hostserver.h"
#include "tests/e2e/eventwait.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <cstdio>

namespace {

const QString kBar = QStringLiteral("Horalind for Outlook Addin v4");

int fail(const QString& why) {
    fprintf(stderr, "road: %s\n", qPrintable(why));
    return 1;
}

bool pick(QComboBox* combo, int index) {
    if (!combo || index >= combo->count()) return false;
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    if (!QTest::qWaitForWindowExposed(view->window(), kEventWaitMs)) {
        combo->hidePopup();
        return false;
    }
    const QModelIndex mi = view->model()->index(index, combo->modelColumn(), view->rootIndex());
    view->scrollTo(mi);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(mi).center());
    QTest::qWait(100);
    return true;
}

std::shared_ptr<outlook::CommandBar> barOf(const std::shared_ptr<outlook::Window>& w) {
    auto bars = w->CommandBars();
    for (int i = 1; i <= bars->Count(); ++i)
        if (bars->Item(i)->Name() == kBar) return bars->Item(i);
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc < 4) return fail(QStringLiteral("usage: hl_e2e_addin_road SUBJECT SHOT_DIR STOP_FILE"));
    const QString subject = QString::fromLocal8Bit(argv[1]);
    const QString shots = QString::fromLocal8Bit(argv[2]);
    const QString stopFile = QString::fromLocal8Bit(argv[3]);

    auto app = outlook::Application::attachOrStart();
    outlook::host::CalendarHost host(app);
    outlook::host::HostServer server(host);
    QString error;
    if (!server.listen(&error)) return fail(error);
    auto explorer = host.openExplorer(host.folderOf({}));
    auto* window = qobject_cast<outlook::host::ExplorerWindow*>(explorer->window());
    if (!window || !QTest::qWaitForWindowExposed(window, kEventWaitMs)) return fail(QStringLiteral("no calendar window"));
    window->resize(1100, 600);
    window->showPeriod(outlook::host::ExplorerWindow::Week, QDate::currentDate());
    for (const QString& problem : host.start()) fprintf(stderr, "%s\n", qPrintable(problem));

    // Book, mark: the appointment is selected and gets a value of each list from the bar.
    auto* list = window->findChild<QTreeWidget*>(QStringLiteral("itemList"));
    const auto rows = list ? list->findItems(subject, Qt::MatchExactly | Qt::MatchRecursive, 2) : QList<QTreeWidgetItem*>();
    if (rows.isEmpty()) return fail(QStringLiteral("the appointment is not listed"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(rows[0]).center());
    auto bar = barOf(explorer);
    if (!bar) return fail(QStringLiteral("the calendar has no bar"));
    // A pick saves the appointment and may build the bar anew, so each list is looked up
    // again once the bar shows it with its values, and a pick whose drop-down did not show
    // or whose click landed before the drop-down was ready is tried once more.
    for (int n = 1; n <= 2; ++n) {
        bool taken = false;
        for (int attempt = 0; attempt < 3 && !taken; ++attempt) {
            std::shared_ptr<outlook::CommandBarComboBox> combo;
            (void)QTest::qWaitFor([&] {
                bar = barOf(explorer);
                combo = bar && bar->Controls().Count() >= n
                            ? std::dynamic_pointer_cast<outlook::CommandBarComboBox>(bar->Controls().Item(n))
                            : nullptr;
                return combo && combo->ListCount() > 0;
            }, kEventWaitMs);
            if (!combo || combo->ListCount() == 0) return fail(QStringLiteral("no value to pick in list %1").arg(n));
            if (!pick(combo->comboBox(), combo->ListCount() - 1)) continue;
            const QString wanted = combo->List(combo->ListCount());
            taken = QTest::qWaitFor([&] { return combo->Text() == wanted; }, kEventWaitMs / 8);
        }
        if (!taken) return fail(QStringLiteral("the pick in list %1 did not take").arg(n));
    }
    QTest::qWait(300);
    if (!shots.isEmpty()) window->grab().save(shots + QStringLiteral("/calendar-with-bar.png"));

    // The appointment's window shows the pane with the values just picked.
    window->findChild<QAction*>(QStringLiteral("openItem"))->trigger();
    if (app->Inspectors()->Count() != 1) return fail(QStringLiteral("no appointment window"));
    auto* itemWindow = qobject_cast<outlook::host::AppointmentWindow*>(app->Inspectors()->Item(1)->window());
    if (!itemWindow || !QTest::qWaitForWindowExposed(itemWindow, kEventWaitMs)) return fail(QStringLiteral("the appointment window is not shown"));
    auto* pane = itemWindow->findChild<QDockWidget*>();
    if (!pane) return fail(QStringLiteral("the appointment window has no pane"));
    QTest::qWait(300);
    if (!shots.isEmpty()) itemWindow->grab().save(shots + QStringLiteral("/appointment-with-pane.png"));
    fprintf(stderr, "road: marked %s\n", qPrintable(itemWindow->findChild<QLineEdit*>(QStringLiteral("categories"))->text()));
    itemWindow->close();

    // Report: the reporting program beside the add-in starts and attaches to this host.
    explorer->Activate();
    bar = barOf(explorer);
    std::shared_ptr<outlook::CommandBarButton> report;
    for (int i = 1; bar && i <= bar->Controls().Count(); ++i)
        if (auto b = std::dynamic_pointer_cast<outlook::CommandBarButton>(bar->Controls().Item(i)); b && b->FaceId() == 790) report = b;
    if (!report) return fail(QStringLiteral("no Report button"));
    QTest::mouseClick(bar->toolBar()->widgetForAction(report->action()), Qt::LeftButton);
    fprintf(stderr, "road: Report pressed\n");

    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(stopFile) && clock.elapsed() < 120000) QTest::qWait(100);
    host.end();
    return 0;
}
