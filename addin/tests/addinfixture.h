#pragma once
// The add-in as the user meets it: the calendar host in this process (offscreen) loads the
// built HLAddin through its registration, over a mailbox, registry and personal settings
// made in the test. The plugin is a copy in a folder of its own (its program folder), where
// a test puts stand-in programs for the buttons.
//
//   class MyTest : public atest::AddinTest {};
//   TEST_F(MyTest, Something) {
//       writeSettings();                                  // two lists, report choice 2
//       addAppointment("plan", "Plan", at(2026, 12, 9, 10), {"Holiday"});
//       start();                                          // host, explorer, add-in
//       select({"Plan"});
//       pick(barCombo(1), "Beta");
//       EXPECT_TRUE(fileText("plan").contains("CATEGORIES:Beta,Holiday"));
//   }
#include "tests/support/seams.h"

#include "platform/outlook/host/calendarhost.h"
#include "platform/outlook/outlookobject.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>

class QComboBox;
class QToolBar;
class QTreeWidget;
class QWidget;

namespace outlook {
class Application;
class CommandBar;
class CommandBarComboBox;
class Explorer;
class Folder;
class Inspector;
class Window;
namespace host {
class CalendarHost;
class ExplorerWindow;
class AppointmentWindow;
}  // namespace host
}  // namespace outlook

namespace atest {

inline const QString kSettingsKey = QStringLiteral("Software\\Veltrani\\Horalind for Outlook\\Settings");

inline QDateTime at(int y, int mo, int d, int h = 9, int mi = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); }

struct MetaList {
    QString caption;
    QStringList values;
};

struct Settings {
    QList<MetaList> lists = {{"Customer", {"Acme", "Beta", "Alpha"}}, {"Task", {"Design", "Build"}}};
    int reportChoice = 2;
    QString reportValue;  // empty: the database folder
    bool createLocalCube = false;
    bool writeSubject = false;
};

class AddinTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    hltest::Sandbox box;
    std::shared_ptr<outlook::Application> app;
    std::unique_ptr<outlook::host::CalendarHost> host;
    std::shared_ptr<outlook::Explorer> explorer;
    QPointer<outlook::host::ExplorerWindow> window;
    QStringList problems;

    // The folder of the registered plugin copy (the add-in's own folder).
    static QString pluginFolder();
    // A stand-in program in the plugin's folder (removed at the end of the test).
    QString addProgram(const QString& name);
    QString dbFolder() const;
    QString mailboxRoot() const;
    QString calendarPath() const;

    // The personal settings in the registry, as the personal settings program saves them.
    void writeSettings(const Settings& s = Settings());
    static void setSetting(const QString& name, const QString& value);
    static QString setting(const QString& name);
    // An appointment file of the default calendar (or of folder); extra lines go into its VEVENT.
    void addAppointment(const QString& uid, const QString& subject, const QDateTime& start, const QStringList& categories = {},
                        const QStringList& extra = {}, const QString& folder = {});
    QByteArray fileText(const QString& uid, const QString& folder = {}) const;

    // Starts the host with the given version, opens the explorer on the default calendar at
    // the week of 9 December 2026 and connects the add-ins.
    void start(const QString& version = QStringLiteral("12.0.0.6423"));
    // Ends the host and the add-in as the host does when it ends.
    void stop();

    // The user's selection in the explorer's list (Ctrl held for every row after the first).
    void select(const QStringList& subjects, outlook::host::ExplorerWindow* in = nullptr);
    void showFolder(const QString& name, outlook::host::ExplorerWindow* in = nullptr);
    // Opens the selected appointment in its window.
    outlook::host::AppointmentWindow* openSelected(outlook::host::ExplorerWindow* in = nullptr);

    // The add-in's bar in a window (nullptr when there is none).
    QToolBar* barIn(QWidget* w) const;
    std::shared_ptr<outlook::CommandBar> commandBar(const std::shared_ptr<outlook::Explorer>& e) const;
    // The bar's combo box of list n (1-based) in the explorer.
    std::shared_ptr<outlook::CommandBarComboBox> barCombo(int n) const;
    // The user picks an entry from a combo box's list, or types a text and presses Return.
    static void pick(QComboBox* combo, const QString& text);
    static void type(QComboBox* combo, const QString& text);
    // Clicks the bar's button of that face id.
    void clickButton(const std::shared_ptr<outlook::Window>& w, int faceId);
    QStringList prompts();
};

}  // namespace atest
