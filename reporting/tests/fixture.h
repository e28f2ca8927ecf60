#pragma once
// The reporting program's test fixture: a sandbox (registry, documents, program and temp
// folders, pre-answered message boxes, the program end as hltest::ProgramEnded), a mailbox
// with a calendar made in the test, the user's personal settings, the common settings in a
// file database, and the program started through hl::Main() the way main.cpp starts it.
//
// Use:
//
//   class MyTest : public rtest::ReportingTest {};
//
//   TEST_F(MyTest, Something) {
//       writeSettings();                       // personal + common settings, defaults below
//       addAppointment({.subject = "Design review", .start = at(2024, 1, 10, 9, 0), .minutes = 90,
//                       .categories = {"Acme", "Design"}});
//       ReportForm* form = startProgram();     // nullptr when the start-up ended without window
//       ASSERT_TRUE(form);
//       showPeriod(QDate(2024, 1, 8), QDate(2024, 1, 14));   // date pickers + "Get values"
//       EXPECT_EQ(rows().size(), 1);
//       EXPECT_EQ(cell("F2"), "1.5");
//   }
//
// Defaults: two personal meta lists, "Customer" (Acme, Beta, Gamma) and "Task" (Design,
// Build), the same lists as common meta lists 1 and 2 of the file database Horalind3.mdb in
// dbFolder(); report choice 2 with dbFolder() as the report value; filters off (every
// appointment is listed) unless PersonalSetup says otherwise; the calendar is the
// mailbox's default calendar, shown by the active explorer; component versions 9, 10 and
// 11 installed (so the window of version 10 is chosen); English phrases, en_US locale,
// list separator ",".
//
// Each test gets a fresh sandbox; TearDown deletes the window and resets every
// program-wide value of the program and of the libraries it uses.
#include "tests/support/seams.h"

#include "platform/outlook/outlookobject.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace outlook {
class Application;
class Folder;
}  // namespace outlook

namespace hl {
class ReportForm;
}

namespace rtest {

// One meta list: its caption and its values in order.
struct MetaList {
    QString caption;
    QStringList values;
};

QList<MetaList> defaultLists();

// The user's personal settings as the personal settings program saves them.
struct PersonalSetup {
    QList<MetaList> lists = defaultLists();
    bool filterEvents = false;
    bool filterPrivate = false;
    bool filterRecurring = false;
    bool convert24 = false;
    double convert24Hours = 8;
    bool removeLunch = false;
    double removeLunchHours = 0.75;
    bool startGrid = false;
    double personalRate = 0;
    // Report choice and value; an empty value means report choice 2 to dbFolder().
    int reportChoice = 2;
    QString reportValue;
    // Also keep the settings in the hidden settings appointment of the calendar; with
    // onlyInAppointment the registry keeps none, so the appointment is what is read.
    bool settingsAppointment = true;
    bool onlyInAppointment = false;
};

// The organisation's common settings in the file database.
struct CommonSetup {
    QList<MetaList> lists = defaultLists();
    // Hourly rates by value name (other values 0).
    QList<QPair<QString, double>> rates;
    int costCarrier = 1;
};

// One appointment of the test calendar.
struct Appt {
    QString subject{};
    QDateTime start{};
    int minutes = 60;
    QStringList categories{};
    // The report date as it is stored; empty: not reported.
    QString billing{};
    bool allDay = false;  // whole days from start's date; minutes must be a multiple of 1440
    int sensitivity = 0;  // 0 normal, 1 personal, 2 private, 3 confidential
    // An iCalendar RRULE value ("FREQ=DAILY;COUNT=5"): a recurring series.
    QString rrule{};
    // Stored as a meeting request (METHOD:REQUEST) instead of an appointment.
    bool meetingRequest = false;
};

inline QDateTime at(int y, int mo, int d, int h = 9, int mi = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); }

class ReportingTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    hltest::Sandbox box;

    // ---- settings
    QString dbFolder() const;                       // the report folder (no trailing slash)
    QString databasePath() const;                   // dbFolder()/Horalind3.mdb
    void writePersonalSettings(const PersonalSetup& p = PersonalSetup());
    void writeCommonSettings(const CommonSetup& c = CommonSetup());
    void writeSettings() {
        writePersonalSettings();
        writeCommonSettings();
    }

    // ---- the calendar
    std::shared_ptr<outlook::Application> application() const { return m_app; }
    std::shared_ptr<outlook::Folder> calendar() const { return m_calendar; }
    // Makes the active explorer show another folder (the inbox, another calendar); opens an
    // explorer on it when none is open.
    void showFolder(const std::shared_ptr<outlook::Folder>& folder);
    outlook::ItemPtr addAppointment(const Appt& a);
    // Removes every item of the calendar (for a table of cases in one test).
    void clearCalendar();
    void addAppointments(const std::vector<Appt>& list) {
        for (const Appt& a : list) addAppointment(a);
    }
    // The items of the calendar starting from..to (both days included), occurrences of a
    // series one by one, read afresh from the files.
    std::vector<outlook::ItemPtr> itemsBetween(const QDate& from, const QDate& to) const;
    // The first item (read afresh) whose subject is this, starting within from..to; nullptr
    // when there is none.
    outlook::ItemPtr findItem(const QString& subject, const QDate& from = QDate(2000, 1, 1),
                              const QDate& to = QDate(2099, 12, 31)) const;

    // ---- the program
    // Runs hl::Main() as main.cpp does: the window it shows, or nullptr when the start-up
    // ended (programEnded() then tells whether it ended through the program end).
    hl::ReportForm* startProgram(std::optional<QList<int>> installedVersions = std::nullopt);
    bool programEnded() const { return m_ended; }
    // The next startProgram finds the calendar application already held by the program, as
    // after an earlier attach (the start-up then leaves its windows as they are).
    void holdApplication() { m_holdApplication = true; }
    hl::ReportForm* form() const;
    // The period in the date pickers, then "Get values".
    void showPeriod(const QDate& start, const QDate& end);

    // ---- the sheet
    QString cell(const QString& address) const;   // shown text
    QStringList row(int sheetRow) const;           // A to G as shown
    QList<QStringList> rows() const;               // rows 2 to intLastRow
    QStringList column(const QString& letter) const;  // one column of rows()
    // Types into a cell as the user does (selects the cell first).
    bool typeInto(const QString& address, const QString& text);
    // The prompts of the message boxes shown so far, and how many of them hold `text`.
    QStringList prompts();
    int promptsContaining(const QString& text);
    // OK of the report window, as the user clicks it.
    void pressOK();

private:
    void resetProgramState();
    std::shared_ptr<outlook::Application> m_app;
    std::shared_ptr<outlook::Folder> m_calendar;
    bool m_ended = false;
    bool m_holdApplication = false;
    int m_fileCounter = 0;
};

}  // namespace rtest
