#include "addin/tests/addinfixture.h"

#include "platform/outlook/addins.h"
#include "platform/outlook/application.h"
#include "platform/outlook/commandbars.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/host/appointmentwindow.h"
#include "platform/outlook/host/calendarhost.h"
#include "platform/outlook/host/explorerwindow.h"
#include "platform/outlook/namespace.h"
#include "platform/win/registry.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace atest {

namespace {
// Kept outside any one test, so TearDown removes every program addProgram wrote.
QStringList& standIns() {
    static QStringList list;
    return list;
}
}  // namespace

QString AddinTest::pluginFolder() {
    static QTemporaryDir dir;
    static bool copied = false;
    if (!copied) {
        // A copy rather than the built file, so the plugin's own folder is one the tests control.
        QFile::copy(QStringLiteral(HL_ADDIN_PLUGIN), dir.path() + QStringLiteral("/HLAddin.so"));
        copied = true;
    }
    return dir.path();
}

QString AddinTest::addProgram(const QString& name) {
    const QString path = pluginFolder() + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // A shell script that exits 0 at once, enough for a button that starts a program to find and
    // run something.
    f.write("#!/bin/sh\nexit 0\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                     QFile::ExeOther);
    standIns() << path;
    return path;
}

QString AddinTest::dbFolder() const { return box.root() + QStringLiteral("/My Horalinds"); }
QString AddinTest::mailboxRoot() const { return box.root() + QStringLiteral("/mailbox"); }
QString AddinTest::calendarPath() const { return mailboxRoot() + QStringLiteral("/Calendar"); }

void AddinTest::SetUp() {
    qputenv("HORALIND_MAILBOX_DIR", mailboxRoot().toUtf8());
    qunsetenv("HORALIND_PROGRAM_DIR");
    app = outlook::Application::open(mailboxRoot());
    app->GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(outlook::olFolderCalendar);
    QDir().mkpath(dbFolder());
    // registerFile gives an empty string on success; any other text shows up in the failing
    // assertion.
    ASSERT_EQ(outlook::AddinManager::registerFile(pluginFolder() + QStringLiteral("/HLAddin.so"), false), QString());
}

void AddinTest::TearDown() {
    stop();
    // QPointer entries turn null when a window is deleted along with an earlier one, so no window
    // is deleted twice.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w)) windows << w;
    for (auto& w : windows) delete w.data();
    // Runs the deleteLater calls made while closing, so no deferred widget outlives the test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QString& f : standIns()) QFile::remove(f);
    standIns().clear();
    explorer.reset();
    app.reset();
    qunsetenv("HORALIND_MAILBOX_DIR");
}

void AddinTest::writeSettings(const Settings& p) {
    QString lists;
    // Each list becomes one CRLF-ended line, e.g. the default lists give
    // "Customer:Acme;Beta;Alpha;" and "Task:Design;Build;".
    for (const MetaList& l : p.lists) lists += l.caption + QLatin1Char(':') + l.values.join(QLatin1Char(';')) + QStringLiteral(";\r\n");
    auto text = [](bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); };
    // Every value is stored as text, booleans as True or False; an empty report value becomes the
    // database folder with a trailing slash.
    const QList<QPair<QString, QString>> values = {
        {"ReportChoice", QString::number(p.reportChoice)},
        {"ReportValue", p.reportValue.isEmpty() ? dbFolder() + QLatin1Char('/') : p.reportValue},
        {"PersonalRate", "0"},
        {"FilterEvents", "False"},
        {"FilterPrivate", "False"},
        {"FilterRecurring", "False"},
        {"MetadataList", lists},
        {"Convert24", "False"},
        {"Convert24Hours", "8"},
        {"StartGrid", "False"},
        {"RemoveLunch", "False"},
        {"RemoveLunchHours", "0.75"},
        {"CreateLocalCube", text(p.createLocalCube)},
        {"WriteSubject", text(p.writeSubject)},
        {"PaneWidth", "185"},
        {"PaneHeight", "600"},
        {"PaneDockPos", "2"},
    };
    for (const auto& [name, value] : values) setSetting(name, value);
}

void AddinTest::setSetting(const QString& name, const QString& value) {
    win::RegKey key;
    // The key is created when missing; a failed assertion here returns only from this helper, so
    // the caller goes on.
    ASSERT_EQ(win::RegCreateKey(win::RegRoot::CurrentUser, kSettingsKey, &key), win::ERROR_SUCCESS);
    ASSERT_EQ(win::RegSetValue(key, name, {win::REG_SZ, value}), win::ERROR_SUCCESS);
}

QString AddinTest::setting(const QString& name) {
    win::RegKey key;
    win::RegValue v;
    if (win::RegOpenKey(win::RegRoot::CurrentUser, kSettingsKey, &key) != win::ERROR_SUCCESS) return {};
    return win::RegQueryValue(key, name, &v) == win::ERROR_SUCCESS ? v.data.toString() : QString();
}

void AddinTest::addAppointment(const QString& uid, const QString& subject, const QDateTime& start, const QStringList& categories,
                               const QStringList& extra, const QString& folder) {
    const QString dir = folder.isEmpty() ? calendarPath() : folder;
    QDir().mkpath(dir);
    // One event lasting an hour from start, in local time without a zone; commas in the subject
    // are escaped, e.g. "Plan, draft" becomes "Plan\, draft".
    QStringList lines{QStringLiteral("BEGIN:VCALENDAR"), QStringLiteral("VERSION:2.0"), QStringLiteral("PRODID:-//test//EN"),
                      QStringLiteral("BEGIN:VEVENT"), QStringLiteral("UID:") + uid,
                      QStringLiteral("DTSTART:") + start.toString(QStringLiteral("yyyyMMdd'T'HHmmss")),
                      QStringLiteral("DTEND:") + start.addSecs(3600).toString(QStringLiteral("yyyyMMdd'T'HHmmss")),
                      QStringLiteral("SUMMARY:") + QString(subject).replace(QLatin1Char(','), QStringLiteral("\\,"))};
    if (!categories.isEmpty()) lines << QStringLiteral("CATEGORIES:") + categories.join(QLatin1Char(','));
    lines << extra << QStringLiteral("END:VEVENT") << QStringLiteral("END:VCALENDAR");
    // Written as calendar programs write: a new file renamed over the old one.
    QSaveFile f(dir + QLatin1Char('/') + uid + QStringLiteral(".ics"));
    f.open(QIODevice::WriteOnly);
    f.write(lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
    f.commit();
}

QByteArray AddinTest::fileText(const QString& uid, const QString& folder) const {
    QFile f((folder.isEmpty() ? calendarPath() : folder) + QLatin1Char('/') + uid + QStringLiteral(".ics"));
    // A missing or unreadable file gives an empty array, so a test can check that a file is
    // absent.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void AddinTest::start(const QString& version) {
    app->setVersion(version);
    host = std::make_unique<outlook::host::CalendarHost>(app);
    explorer = host->openExplorer(host->folderOf({}));
    window = qobject_cast<outlook::host::ExplorerWindow*>(explorer->window());
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->showPeriod(outlook::host::ExplorerWindow::Week, QDate(2026, 12, 9));
    // host->start connects the add-ins; the problems it reports are kept for the test to check.
    problems = host->start();
}

void AddinTest::stop() {
    // Ending the host ends the add-in; the deferred deletes then run so closed windows are gone
    // before the next step.
    if (host) host.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void AddinTest::select(const QStringList& subjects, outlook::host::ExplorerWindow* in) {
    auto* w = in ? in : window.data();
    // Rows match the subject exactly in column 2 anywhere in the tree; the first subject is a
    // plain click replacing the selection, each later one a Ctrl+click adding to it.
    auto* t = w->findChild<QTreeWidget*>(QStringLiteral("itemList"));
    ASSERT_TRUE(t);
    bool first = true;
    for (const QString& s : subjects) {
        const auto rows = t->findItems(s, Qt::MatchExactly | Qt::MatchRecursive, 2);
        ASSERT_FALSE(rows.isEmpty()) << s.toStdString();
        for (QTreeWidgetItem* row : rows) {
            // When several rows share a subject, an already selected one is skipped so Ctrl+click
            // doesn't deselect it; one row per subject is clicked.
            if (!first && rows.size() > 1 && row->isSelected()) continue;
            QTest::mouseClick(t->viewport(), Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier,
                              t->visualItemRect(row).center());
            break;
        }
        first = false;
    }
}

void AddinTest::showFolder(const QString& name, outlook::host::ExplorerWindow* in) {
    auto* w = in ? in : window.data();
    auto* t = w->findChild<QTreeWidget*>(QStringLiteral("folderList"));
    ASSERT_TRUE(t);
    const auto rows = t->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, 0);
    ASSERT_FALSE(rows.isEmpty()) << name.toStdString();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, t->visualItemRect(rows[0]).center());
}

outlook::host::AppointmentWindow* AddinTest::openSelected(outlook::host::ExplorerWindow* in) {
    auto* w = in ? in : window.data();
    // The count taken before triggering shows whether a new inspector appeared; without one the
    // result is nullptr.
    const int before = app->Inspectors()->Count();
    w->findChild<QAction*>(QStringLiteral("openItem"))->trigger();
    if (app->Inspectors()->Count() <= before) return nullptr;
    // Inspectors are 1-based, so Item(Count()) is the newest; a window of another kind gives
    // nullptr from qobject_cast.
    auto* aw = qobject_cast<outlook::host::AppointmentWindow*>(app->Inspectors()->Item(app->Inspectors()->Count())->window());
    if (aw) (void)QTest::qWaitForWindowExposed(aw);
    return aw;
}

QToolBar* AddinTest::barIn(QWidget* w) const {
    return w ? w->findChild<QToolBar*>(QStringLiteral("Horalind for Outlook Addin v4")) : nullptr;
}

std::shared_ptr<outlook::CommandBar> AddinTest::commandBar(const std::shared_ptr<outlook::Explorer>& e) const {
    auto bars = e->CommandBars();
    for (int i = 1; i <= bars->Count(); ++i)
        if (bars->Item(i)->Name() == QLatin1String("Horalind for Outlook Addin v4")) return bars->Item(i);
    return nullptr;
}

std::shared_ptr<outlook::CommandBarComboBox> AddinTest::barCombo(int n) const {
    auto bar = commandBar(explorer);
    // nullptr when there is no bar, fewer than n controls, or control n is not a combo box.
    if (!bar || bar->Controls().Count() < n) return nullptr;
    return std::dynamic_pointer_cast<outlook::CommandBarComboBox>(bar->Controls().Item(n));
}

void AddinTest::pick(QComboBox* combo, const QString& text) {
    ASSERT_TRUE(combo);
    const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    ASSERT_GE(index, 0) << text.toStdString();
    // Opens the real popup and clicks the row, so the combo box sees the same click a user makes.
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    const QModelIndex mi = view->model()->index(index, combo->modelColumn(), view->rootIndex());
    view->scrollTo(mi);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(mi).center());
    // Waits up to two seconds for the popup to close after the click.
    QTRY_VERIFY_WITH_TIMEOUT(!view->window()->isVisible(), 2000);
}

void AddinTest::type(QComboBox* combo, const QString& text) {
    ASSERT_TRUE(combo && combo->lineEdit());
    combo->setFocus();
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), text);
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
}

void AddinTest::clickButton(const std::shared_ptr<outlook::Window>& w, int faceId) {
    auto bars = w->CommandBars();
    for (int i = 1; i <= bars->Count(); ++i) {
        auto bar = bars->Item(i);
        if (bar->Name() != QLatin1String("Horalind for Outlook Addin v4")) continue;
        for (int k = 1; k <= bar->Controls().Count(); ++k) {
            auto button = std::dynamic_pointer_cast<outlook::CommandBarButton>(bar->Controls().Item(k));
            if (!button || button->FaceId() != faceId) continue;
            // Clicks the widget the toolbar made for the button's action, so the click goes
            // through the toolbar as a user's would.
            QTest::mouseClick(bar->toolBar()->widgetForAction(button->action()), Qt::LeftButton);
            return;
        }
    }
    // Reached only when no bar of that name holds a button with this face id; the current test
    // fails.
    FAIL() << "no button with face " << faceId;
}

QStringList AddinTest::prompts() {
    QStringList out;
    for (const auto& r : box.dialogs().shown) out << r.prompt;
    return out;
}

}  // namespace atest
