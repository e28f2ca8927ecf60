// The calendar host's windows, driven as the user drives them, on a mailbox made here.
#include "platform/outlook/application.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/host/appointmentwindow.h"
#include "platform/outlook/host/calendarhost.h"
#include "platform/outlook/host/explorerwindow.h"
#include "platform/outlook/host/mailwindow.h"
#include "platform/outlook/mailitem.h"
#include "platform/outlook/items.h"
#include "platform/outlook/mailbox.h"
#include "platform/outlook/namespace.h"
#include "platform/vb/datefield.h"
#include "platform/vb/error.h"
#include "platform/win/dialogs.h"
#include "platform/win/locale.h"
#include "tests/support/seams.h"
#include "tests/support/typeddates.h"
#include "tests/support/typing.h"
#include "tests/support/unprivileged.h"
#include "testcalendar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QHeaderView>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace outlook;
using outlook::host::AppointmentWindow;
using outlook::host::ExplorerWindow;

namespace {

// Monday of the test week.
const QDate kMonday(2026, 12, 7);

// Each test gets a fresh mailbox under a temporary folder, four calendar files written straight
// into its calendar folder, and a host whose explorer shows the week of kMonday. Messages and
// questions go to ScriptedDialogs: a test queues answers in m_dialogs->answers and reads what was
// asked from shown and lastPrompt.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        m_dialogs = std::make_shared<hltest::ScriptedDialogs>();
        // The provider is set before any window exists, so every message from the host goes to the
        // script.
        win::setDialogProvider(m_dialogs);
        const QString root = m_tmp.path() + QStringLiteral("/mailbox");
        m_app = Application::open(root);
        // Tests write and read files in this folder directly, bypassing the object model, so they
        // see exactly what is on disk.
        m_calendarPath = m_app->GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(olFolderCalendar)->path();
        using outlooktest::calendar;
        using outlooktest::writeFile;
        // A daily series runs 9:00 to 9:15 from Monday 7 to Friday 11 December 2026 (COUNT=5). Its
        // second component moves Wednesday's occurrence to 11:00 under its own summary. X-KEEP-ME
        // is an unknown property that later saves must keep.
        writeFile(m_calendarPath, QStringLiteral("series.ics"),
                  calendar({"UID:series\nDTSTART:20261207T090000\nDTEND:20261207T091500\nRRULE:FREQ=DAILY;COUNT=5\n"
                            "SUMMARY:Standup\nX-KEEP-ME:series",
                            "UID:series\nRECURRENCE-ID:20261209T090000\nDTSTART:20261209T110000\nDTEND:20261209T111500\n"
                            "SUMMARY:Standup moved"}));
        // An all-day item on Tuesday 8 December. Its DTEND is the following day, so it covers one
        // day.
        writeFile(m_calendarPath, QStringLiteral("holiday.ics"),
                  calendar({"UID:holiday\nDTSTART;VALUE=DATE:20261208\nDTEND;VALUE=DATE:20261209\nSUMMARY:Holiday"}));
        // Thursday 10 December, 14:00 to 15:00, with category Acme and notes "Agenda". Most edit
        // tests open this item.
        writeFile(m_calendarPath, QStringLiteral("review.ics"),
                  calendar({"UID:review\nDTSTART:20261210T140000\nDTEND:20261210T150000\nSUMMARY:Review\n"
                            "CATEGORIES:Acme\nDESCRIPTION:Agenda\nX-KEEP-ME:review"}));
        // A meeting request on Friday. It is still listed among the week's appointments.
        writeFile(m_calendarPath, QStringLiteral("request.ics"),
                  calendar({"UID:request\nDTSTART:20261211T100000\nDTEND:20261211T110000\nSUMMARY:Planning\n"
                            "X-HORALIND-MESSAGE-CLASS:IPM.Schedule.Meeting.Request"}));

        m_host = std::make_unique<host::CalendarHost>(m_app);
        auto explorer = m_host->openExplorer(m_host->folderOf(QStringLiteral("Calendar")));
        m_window = qobject_cast<ExplorerWindow*>(explorer->window());
        ASSERT_TRUE(m_window);
        // Clicks at row positions need the window shown and laid out first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
        // The date passed is Wednesday. The week test expects firstDay to be Monday, so the week
        // is taken around that day.
        m_window->showPeriod(ExplorerWindow::Week, kMonday.addDays(2));
    }
    // Each appointment, explorer or mail window still open is closed with a No queued, in case it
    // asks to save. Posted deletes then run so the windows are gone before the host is reset, and
    // the dialog provider is cleared last.
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<AppointmentWindow*>(w) || qobject_cast<ExplorerWindow*>(w) || qobject_cast<host::MailWindow*>(w)) {
                m_dialogs->answers.push_back(win::vbNo);
                w->close();
            }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_host.reset();
        win::setDialogProvider(nullptr);
    }

    // Column 0 holds days, 1 the time span, 2 the subject and 3 the categories, as the helpers
    // below read them.
    QTreeWidget* list() const { return m_window->findChild<QTreeWidget*>(QStringLiteral("itemList")); }
    // One string per row, such as "14:00–15:00 Review Acme". The categories are appended only when
    // present, so the holiday reads "All day Holiday".
    QStringList rowTexts() const {
        QStringList rows;
        for (int i = 0; i < list()->topLevelItemCount(); ++i) {
            auto* r = list()->topLevelItem(i);
            rows << r->text(1) + QLatin1Char(' ') + r->text(2) + (r->text(3).isEmpty() ? QString() : QLatin1Char(' ') + r->text(3));
        }
        return rows;
    }
    // Clicks the row of subject (the n-th such row), ctrl adds to the selection.
    void clickRow(const QString& subject, int n = 0, bool ctrl = false) {
        for (int i = 0; i < list()->topLevelItemCount(); ++i) {
            auto* r = list()->topLevelItem(i);
            // Because of the short-circuit, n counts down only on rows whose subject matches
            // exactly. With n = 3 the fourth "Standup" row is clicked, and "Standup moved" rows
            // never count.
            if (r->text(2) != subject || n-- > 0) continue;
            // Ctrl adds the row to the selection instead of replacing it.
            QTest::mouseClick(list()->viewport(), Qt::LeftButton, ctrl ? Qt::ControlModifier : Qt::NoModifier,
                              list()->visualItemRect(r).center());
            return;
        }
        // FAIL returns from this helper only, so the calling test goes on and fails on its next
        // check.
        FAIL() << "no row " << subject.toStdString();
    }
    // Finds the window's QAction by object name and triggers it, as a menu or toolbar would.
    void trigger(QWidget* window, const char* action) {
        auto* a = window->findChild<QAction*>(QLatin1String(action));
        ASSERT_TRUE(a) << action;
        a->trigger();
    }
    // Clicks the row, then double-clicks whatever is selected to open it. The window is taken from
    // the last inspector, since Inspectors is numbered from 1. The result is null when no
    // inspector opened or the last one is not an appointment window.
    AppointmentWindow* openRow(const QString& subject, int n = 0) {
        clickRow(subject, n);
        for (int i = 0; i < list()->topLevelItemCount(); ++i)
            if (list()->topLevelItem(i)->isSelected())
                QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, list()->visualItemRect(list()->topLevelItem(i)).center());
        auto inspectors = m_app->Inspectors();
        if (inspectors->Count() == 0) return nullptr;
        auto* w = qobject_cast<AppointmentWindow*>(inspectors->Item(inspectors->Count())->window());
        // The exposure wait's result is ignored. Tests check the returned window themselves.
        if (w) (void)QTest::qWaitForWindowExposed(w);
        return w;
    }
    // Null when no child has that name or it is of another type.
    template <class T>
    T* field(QWidget* w, const char* name) {
        return w->findChild<T*>(QLatin1String(name));
    }
    // The text is selected first, so the typed keys replace it. Typing key by key lets the window
    // see a user's edit and mark itself modified.
    void typeInto(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    QString file(const QString& name) const { return QString::fromUtf8(outlooktest::readFile(m_calendarPath + QLatin1Char('/') + name)); }

    QTemporaryDir m_tmp;
    std::shared_ptr<hltest::ScriptedDialogs> m_dialogs;
    std::shared_ptr<Application> m_app;
    QString m_calendarPath;
    std::unique_ptr<host::CalendarHost> m_host;
    // Becomes null if the explorer window is deleted.
    QPointer<ExplorerWindow> m_window;
};

TEST_F(HostTest, WeekAndDayListEveryOccurrenceAndTheAllDayEvent) {
    const QLocale l;
    auto t = [&](int h, int m) { return l.toString(QTime(h, m), QLocale::ShortFormat); };
    const QString dash = QString(QChar(0x2013));
    // The week runs Monday to Friday. Tuesday shows the all-day holiday before its Standup.
    // Wednesday has only the moved Standup at 11:00, because the exception replaces the 9:00
    // occurrence. Thursday lists Standup then Review, and Friday lists Standup then Planning.
    const QStringList week = {t(9, 0) + dash + t(9, 15) + " Standup",
                              "All day Holiday",
                              t(9, 0) + dash + t(9, 15) + " Standup",
                              t(11, 0) + dash + t(11, 15) + " Standup moved",
                              t(9, 0) + dash + t(9, 15) + " Standup",
                              t(14, 0) + dash + t(15, 0) + " Review Acme",
                              t(9, 0) + dash + t(9, 15) + " Standup",
                              t(10, 0) + dash + t(11, 0) + " Planning"};
    EXPECT_EQ(rowTexts(), week);
    EXPECT_EQ(m_window->firstDay(), kMonday);

    m_window->showPeriod(ExplorerWindow::Day, kMonday.addDays(2));
    // The day view of Wednesday shows only the moved occurrence.
    EXPECT_EQ(rowTexts(), QStringList{t(11, 0) + dash + t(11, 15) + " Standup moved"});
    m_window->showPeriod(ExplorerWindow::Week, kMonday.addDays(7));
    // The following week is empty: the series ends on Friday after five occurrences, and every
    // other item falls in the test week.
    EXPECT_TRUE(rowTexts().isEmpty()) << rowTexts().join("|").toStdString();
}

TEST_F(HostTest, SelectionReachesTheExplorerAndItsEvents) {
    auto explorer = m_window->explorer();
    int changes = 0;
    // The handler runs once per change of the selection. One click and one Ctrl-click give 2.
    QObject::connect(explorer.get(), &Explorer::SelectionChange, m_window, [&] { ++changes; });
    clickRow(QStringLiteral("Review"));
    // Selection is numbered from 1.
    ASSERT_EQ(explorer->Selection().Count(), 1);
    EXPECT_EQ(explorer->Selection().Item(1)->Subject(), QStringLiteral("Review"));
    clickRow(QStringLiteral("Holiday"), 0, true);
    EXPECT_EQ(explorer->Selection().Count(), 2);
    EXPECT_EQ(changes, 2);

    // The folder list switches the explorer's folder.
    auto* folders = m_window->findChild<QTreeWidget*>(QStringLiteral("folderList"));
    const auto inbox = folders->findItems(QStringLiteral("Inbox"), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(inbox.size(), 1);
    // Clicking Inbox in the folder tree switches the explorer's folder, clears its selection and
    // gives the list the mail columns.
    QTest::mouseClick(folders->viewport(), Qt::LeftButton, {}, folders->visualItemRect(inbox[0]).center());
    EXPECT_EQ(explorer->CurrentFolder()->Name(), QStringLiteral("Inbox"));
    EXPECT_EQ(explorer->Selection().Count(), 0);
    EXPECT_EQ(list()->headerItem()->text(0), QStringLiteral("To"));
    // A mail folder's columns, without the calendar's period controls.
    EXPECT_EQ(list()->columnCount(), 2);
    EXPECT_EQ(list()->headerItem()->text(1), QStringLiteral("Subject"));
    EXPECT_FALSE(m_window->findChild<QWidget*>(QStringLiteral("periodSteps"))->isVisible());
}

TEST_F(HostTest, AnEditInTheWindowSavesOnlyWhatTheUserChanged) {
    // The window is opened before another Application changes the notes, so its own copy of the
    // notes is the old "Agenda".
    AppointmentWindow* w = openRow(QStringLiteral("Review"));
    ASSERT_TRUE(w);
    EXPECT_EQ(field<QLineEdit>(w, "subject")->text(), QStringLiteral("Review"));
    EXPECT_EQ(field<QLineEdit>(w, "categories")->text(), QStringLiteral("Acme"));
    EXPECT_EQ(field<QPlainTextEdit>(w, "notes")->toPlainText(), QStringLiteral("Agenda"));

    // Another program changes the notes while the window is open.
    {
        // A second Application on the same mailbox root. Its scope ends before the window saves.
        auto other = Application::open(m_app->mailbox()->root());
        auto items = other->GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(olFolderCalendar)->Items();
        auto item = items->Item(QStringLiteral("Review"));
        item->setBody(QStringLiteral("Agenda from elsewhere"));
        item->Save();
    }
    typeInto(field<QLineEdit>(w, "subject"), QStringLiteral("Review of the plan"));
    field<QCheckBox>(w, "private")->click();
    // Categories are typed as a list with a semicolon and space. Only the presence of CATEGORIES
    // is checked.
    typeInto(field<QLineEdit>(w, "categories"), QStringLiteral("Acme; Beta"));
    EXPECT_TRUE(w->isModified());
    trigger(w, "save");
    EXPECT_FALSE(w->isModified());

    const QString text = file(QStringLiteral("review.ics"));
    EXPECT_TRUE(text.contains(QStringLiteral("SUMMARY:Review of the plan"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("CLASS:PRIVATE"))) << text.toStdString();
    // The window never touched the notes field, so its save keeps the notes the other program
    // wrote.
    EXPECT_TRUE(text.contains(QStringLiteral("Agenda from elsewhere"))) << "the other program's notes stay";
    EXPECT_TRUE(text.contains(QStringLiteral("X-KEEP-ME:review"))) << "unknown properties stay";
    EXPECT_TRUE(text.contains(QStringLiteral("CATEGORIES:"))) << text.toStdString();

    // Notes of several lines are no change once saved, though the item keeps CR LF line ends.
    auto* notes = field<QPlainTextEdit>(w, "notes");
    notes->setFocus();
    notes->moveCursor(QTextCursor::End);
    // Return in the notes gives a line break. The file stores it as an escaped \n inside the text.
    QTest::keyClick(notes, Qt::Key_Return);
    QTest::keyClicks(notes, QStringLiteral("Second line"));
    EXPECT_TRUE(w->isModified());
    trigger(w, "save");
    EXPECT_FALSE(w->isModified());
    EXPECT_TRUE(file(QStringLiteral("review.ics")).contains(QStringLiteral("Agenda from elsewhere\\nSecond line")))
        << file(QStringLiteral("review.ics")).toStdString();
    // Nothing in these edits and saves raises a message.
    EXPECT_TRUE(m_dialogs->shown.empty());
}

TEST_F(HostTest, TimesAndAllDayAreSavedAndAnOccurrenceBecomesAnException) {
    // Standup rows in the week are Monday, Tuesday, Thursday and Friday. The Wednesday row's
    // subject is "Standup moved", so n = 3 picks Friday.
    AppointmentWindow* w = openRow(QStringLiteral("Standup"), 3);  // Friday
    ASSERT_TRUE(w);
    auto* start = field<vb::DateField>(w, "start");
    auto* end = field<vb::DateField>(w, "end");
    EXPECT_EQ(start->dateTime(), QDateTime(kMonday.addDays(4), QTime(9, 0)));
    // Moving one occurrence by half an hour must write an exception for that date. The exception
    // keeps the original 09:00 as RECURRENCE-ID, while the series rule and the unknown property
    // stay unchanged.
    start->setDateTime(QDateTime(kMonday.addDays(4), QTime(8, 30)));
    end->setDateTime(QDateTime(kMonday.addDays(4), QTime(8, 45)));
    trigger(w, "save");
    const QString series = file(QStringLiteral("series.ics"));
    EXPECT_TRUE(series.contains(QStringLiteral("RECURRENCE-ID:20261211T090000"))) << series.toStdString();
    EXPECT_TRUE(series.contains(QStringLiteral("DTSTART:20261211T083000"))) << series.toStdString();
    EXPECT_TRUE(series.contains(QStringLiteral("RRULE:FREQ=DAILY;COUNT=5")));
    EXPECT_TRUE(series.contains(QStringLiteral("X-KEEP-ME:series")));
    w->close();

    w = openRow(QStringLiteral("Review"));
    ASSERT_TRUE(w);
    // Ticking All day turns the timed Review into date values. DTEND is the day after, as the
    // holiday's is.
    field<QCheckBox>(w, "allDay")->click();
    trigger(w, "save");
    const QString review = file(QStringLiteral("review.ics"));
    EXPECT_TRUE(review.contains(QStringLiteral("DTSTART;VALUE=DATE:20261210"))) << review.toStdString();
    EXPECT_TRUE(review.contains(QStringLiteral("DTEND;VALUE=DATE:20261211"))) << review.toStdString();
}

TEST_F(HostTest, MovingTheStartKeepsTheDurationAndAClickEditsADatePart) {
    AppointmentWindow* w = openRow(QStringLiteral("Review"));  // Thursday 14:00 to 15:00
    ASSERT_TRUE(w);
    auto* start = field<vb::DateField>(w, "start");
    auto* end = field<vb::DateField>(w, "end");
    struct Case {
        const char* name;
        QDateTime start;
        QDateTime end;
    };
    // Each case sets only the start. The end follows at the same one-hour length, across midnight
    // and into 2027.
    const Case cases[] = {
        {"back to Monday", QDateTime(kMonday, QTime(14, 0)), QDateTime(kMonday, QTime(15, 0))},
        {"half an hour later", QDateTime(kMonday, QTime(14, 30)), QDateTime(kMonday, QTime(15, 30))},
        {"over midnight", QDateTime(kMonday, QTime(23, 30)), QDateTime(kMonday.addDays(1), QTime(0, 30))},
        {"into the next year", QDateTime(QDate(2026, 12, 31), QTime(23, 15)), QDateTime(QDate(2027, 1, 1), QTime(0, 15))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start->setDateTime(c.start);
        EXPECT_EQ(end->dateTime(), c.end);
    }
    // An end the user set keeps its new length when the start moves next.
    end->setDateTime(QDateTime(QDate(2027, 1, 1), QTime(1, 15)));
    start->setDateTime(QDateTime(kMonday.addDays(3), QTime(14, 0)));
    EXPECT_EQ(end->dateTime(), QDateTime(kMonday.addDays(3), QTime(16, 0)));

    // A double click on the day of the start selects it, then the new day is typed and the
    // field left with Tab.
    start->setFocus();
    const QString shown = start->text();
    // The field shows a month-first date here, so the day is the part after the first slash.
    // Starting at x = 0, x steps to the first pixel whose cursor position lies past the day's
    // first character, which is inside the day.
    const qsizetype day = shown.indexOf(QLatin1Char('/')) + 1;
    int x = 0;
    while (x < start->width() && start->cursorPositionAt(QPoint(x, start->height() / 2)) <= day) ++x;
    QTest::mouseDClick(start, Qt::LeftButton, Qt::NoModifier, QPoint(x, start->height() / 2));
    // The double click selects the whole day, "10", so the typed "11" replaces it.
    ASSERT_EQ(start->selectedText(), QStringLiteral("10")) << shown.toStdString();
    QTest::keyClicks(start, QStringLiteral("11"));
    QTest::keyClick(start, Qt::Key_Tab);
    EXPECT_EQ(start->dateTime(), QDateTime(kMonday.addDays(4), QTime(14, 0))) << start->text().toStdString();
    // Both ends move a day, and the end keeps the two-hour length set above.
    EXPECT_EQ(end->dateTime(), QDateTime(kMonday.addDays(4), QTime(16, 0)));
    trigger(w, "save");
    EXPECT_TRUE(m_dialogs->shown.empty());
    const QString review = file(QStringLiteral("review.ics"));
    EXPECT_TRUE(review.contains(QStringLiteral("DTSTART:20261211T140000"))) << review.toStdString();
    EXPECT_TRUE(review.contains(QStringLiteral("DTEND:20261211T160000"))) << review.toStdString();

    // An all-day item keeps its days.
    w = openRow(QStringLiteral("Holiday"));
    ASSERT_TRUE(w);
    // An all-day end is shown as its last day. Moving a one-day item to Thursday gives Thursday
    // for both ends.
    field<vb::DateField>(w, "start")->setDate(kMonday.addDays(3));
    EXPECT_EQ(field<vb::DateField>(w, "end")->date(), kMonday.addDays(3));
}

TEST_F(HostTest, AnItemOverSeveralDaysIsListedInEveryDayAndWeekItTouchesWithItsEndDay) {
    struct Case {
        const char* subject;
        const char* times;
        QDate first, last;  // the days it touches
    };
    // Each case holds its first and last touched day. Date ends are exclusive, so 20 to 23
    // December covers 20 to 22. The night shift touches 11 and 12 December although it lasts two
    // hours.
    const Case cases[] = {
        {"Weekend", "DTSTART:20261212T090000\nDTEND:20261215T170000", QDate(2026, 12, 12), QDate(2026, 12, 15)},
        {"Month end", "DTSTART:20261130T140000\nDTEND:20261202T100000", QDate(2026, 11, 30), QDate(2026, 12, 2)},
        {"Year end", "DTSTART:20261231T220000\nDTEND:20270104T020000", QDate(2026, 12, 31), QDate(2027, 1, 4)},
        {"Three days off", "DTSTART;VALUE=DATE:20261220\nDTEND;VALUE=DATE:20261223", QDate(2026, 12, 20), QDate(2026, 12, 22)},
        {"Night shift", "DTSTART:20261211T230000\nDTEND:20261212T010000", QDate(2026, 12, 11), QDate(2026, 12, 12)},
        {"Seventy days", "DTSTART;VALUE=DATE:20270104\nDTEND;VALUE=DATE:20270315", QDate(2027, 1, 4), QDate(2027, 3, 14)},
        {"Four hundred days", "DTSTART:20251120T080000\nDTEND:20261224T170000", QDate(2025, 11, 20), QDate(2026, 12, 24)},
    };
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        outlooktest::writeFile(m_calendarPath, QStringLiteral("long%1.ics").arg(n),
                               outlooktest::calendar({QStringLiteral("UID:long%1\n%2\nSUMMARY:%3").arg(n).arg(QLatin1String(c.times), QLatin1String(c.subject))}));
    }
    const QLocale locale;
    auto rowOf = [&](const char* subject) -> QTreeWidgetItem* {
        for (int i = 0; i < list()->topLevelItemCount(); ++i)
            if (list()->topLevelItem(i)->text(2) == QLatin1String(subject)) return list()->topLevelItem(i);
        return nullptr;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        // One day before the first and one after the last are also tried, where the item must be
        // missing from the day view.
        for (QDate day = c.first.addDays(-1); day <= c.last.addDays(1); day = day.addDays(1)) {
            const bool touched = day >= c.first && day <= c.last;
            for (auto period : {ExplorerWindow::Day, ExplorerWindow::Week}) {
                m_window->showPeriod(period, day);
                // A week that holds a touched day lists it.
                const QDate monday = day.addDays(1 - day.dayOfWeek());
                // In a week view the item is listed when its days overlap Monday to Sunday.
                // "Weekend" (12 to 15 December) appears in the weeks of 7 and of 14 December.
                const bool listed = period == ExplorerWindow::Day ? touched : c.first < monday.addDays(7) && c.last >= monday;
                QTreeWidgetItem* row = rowOf(c.subject);
                EXPECT_EQ(row != nullptr, listed) << (period == ExplorerWindow::Day ? "day " : "week of ") << day.toString(Qt::ISODate).toStdString();
                if (!row) continue;
                // A listed row's first column holds both its first and its last day in the short
                // date format.
                EXPECT_TRUE(row->text(0).contains(locale.toString(c.first, QLocale::ShortFormat))) << row->text(0).toStdString();
                EXPECT_TRUE(row->text(0).contains(locale.toString(c.last, QLocale::ShortFormat))) << row->text(0).toStdString();
            }
        }
    }
    m_window->showPeriod(ExplorerWindow::Week, QDate(2026, 12, 14));
    // When the end falls on another day, the time column adds the end's weekday. 15 December 2026
    // is a Tuesday, so the row shows "09:00–Tue 17:00" in this locale's forms.
    EXPECT_EQ(rowOf("Weekend")->text(1), locale.toString(QTime(9, 0), QLocale::ShortFormat) + QChar(0x2013) +
                                             locale.toString(QDate(2026, 12, 15), QStringLiteral("ddd ")) +
                                             locale.toString(QTime(17, 0), QLocale::ShortFormat));
    // A screenshot is saved only when HL_SHOT_DIR names a folder.
    if (const QString shots = qEnvironmentVariable("HL_SHOT_DIR"); !shots.isEmpty())
        m_window->grab().save(shots + QStringLiteral("/explorer-items-over-several-days.png"));
    m_window->showPeriod(ExplorerWindow::Week, QDate(2026, 12, 21));
    // An all-day item over several days states its count of days instead of times.
    EXPECT_EQ(rowOf("Three days off")->text(1), QStringLiteral("All day, 3 days"));
}

TEST_F(HostTest, ALongSubjectLeavesTheColumnsAfterItOnScreen) {
    outlooktest::writeFile(m_calendarPath, QStringLiteral("wide.ics"),
                           outlooktest::calendar({QStringLiteral("UID:wide\nDTSTART:20261214T090000\nDTEND:20261214T100000\nSUMMARY:%1\n"
                                                                 "CATEGORIES:Internal")
                                                      .arg(QString(5000, QLatin1Char('W')))}));
    m_window->showPeriod(ExplorerWindow::Week, QDate(2026, 12, 14));
    ASSERT_EQ(list()->topLevelItemCount(), 1);
    // With a 5000-character subject, section 3 (Categories) must still begin inside the viewport,
    // with 20 pixels to spare.
    const int categories = list()->header()->sectionViewportPosition(3);
    EXPECT_GT(categories, 0);
    EXPECT_LT(categories + 20, list()->viewport()->width()) << "the Categories column starts off screen";
}

TEST_F(HostTest, BadInputIsExplainedAndTheEditsStay) {
    HL_RUN_AS_NOBODY_WHEN_ROOT();  // a folder root may not write
    AppointmentWindow* w = openRow(QStringLiteral("Review"));
    ASSERT_TRUE(w);
    const QString before = file(QStringLiteral("review.ics"));
    // An end of 13:00 lies before the 14:00 start. The save is refused with a message, and the
    // typed end stays in the field.
    field<vb::DateField>(w, "end")->setDateTime(QDateTime(kMonday.addDays(3), QTime(13, 0)));
    trigger(w, "save");
    ASSERT_EQ(m_dialogs->shown.size(), 1u);
    EXPECT_TRUE(m_dialogs->lastPrompt().contains(QStringLiteral("end lies before the start")));
    EXPECT_EQ(file(QStringLiteral("review.ics")), before);
    EXPECT_EQ(field<vb::DateField>(w, "end")->dateTime(), QDateTime(kMonday.addDays(3), QTime(13, 0)));

    // An unwritable folder: the message says why, the window keeps the edits.
    field<vb::DateField>(w, "end")->setDateTime(QDateTime(kMonday.addDays(3), QTime(16, 0)));
    typeInto(field<QLineEdit>(w, "subject"), QStringLiteral("Kept"));
    // Without write permission on the folder, the save cannot store its file.
    QFile::setPermissions(m_calendarPath, QFile::ReadOwner | QFile::ExeOwner);
    trigger(w, "save");
    // Write permission comes back before any check. A failing ASSERT would otherwise leave a
    // folder the temporary directory cannot remove.
    QFile::setPermissions(m_calendarPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_EQ(m_dialogs->shown.size(), 2u);
    EXPECT_TRUE(m_dialogs->lastPrompt().contains(QStringLiteral("could not be saved")));
    EXPECT_EQ(field<QLineEdit>(w, "subject")->text(), QStringLiteral("Kept"));
    // The failed save leaves the window modified, so its edits can still be saved later.
    EXPECT_TRUE(w->isModified());
    EXPECT_EQ(file(QStringLiteral("review.ics")), before);
}

// Random input found it: a click into the end's year, "9999999999" typed, then the window
// closed and Yes answered wrote an appointment of eight thousand years, which the calendar
// skips from then on (it was gone from every view). Such an end is refused; nothing is written.
TEST_F(HostTest, AnEndThousandsOfYearsAwayIsRefusedAndTheAppointmentStays) {
    AppointmentWindow* w = openRow(QStringLiteral("Review"));
    ASSERT_TRUE(w);
    // The guard turns null once the window is deleted, which the close checks rely on.
    QPointer<AppointmentWindow> guard(w);
    const QString before = file(QStringLiteral("review.ics"));
    auto* end = field<vb::DateField>(w, "end");
    w->activateWindow();
    // Typed keys reach the field only in the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    // The year typed long is refused by the field; the last year it takes is 9999.
    for (const char* year : {"9999999999", "9999"}) {
        end->setFocus();
        // After the long year is refused, the field still shows 2026. So the second pass finds and
        // replaces the same year.
        end->setSelection(int(end->text().indexOf(QStringLiteral("2026"))), 4);
        QTest::keyClicks(end, QLatin1String(year));
        QTest::keyClick(end, Qt::Key_Tab);
    }
    ASSERT_EQ(m_dialogs->shown.size(), 1u);
    EXPECT_TRUE(m_dialogs->lastPrompt().contains(QStringLiteral("9999999999"))) << m_dialogs->lastPrompt().toStdString();
    ASSERT_EQ(end->date().year(), 9999) << end->text().toStdString();
    m_dialogs->answers = {win::vbYes};
    trigger(w, "close");
    // Three messages by now: the refused year, the question on closing, and the refusal of an end
    // thousands of years away.
    ASSERT_EQ(m_dialogs->shown.size(), 3u);
    EXPECT_TRUE(m_dialogs->lastPrompt().contains(QStringLiteral("thousand years"))) << m_dialogs->lastPrompt().toStdString();
    EXPECT_TRUE(guard && guard->isVisible()) << "the window keeps the edits";
    EXPECT_EQ(file(QStringLiteral("review.ics")), before);

    // Closed without saving, the appointment is listed as before.
    m_dialogs->answers = {win::vbNo};
    trigger(w, "close");
    // The closed window is deleted only when posted deletes run, so the guard can be null on the
    // next line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(guard);
    m_window->showPeriod(ExplorerWindow::Week, kMonday);
    EXPECT_TRUE(rowTexts().join(u'\n').contains(QStringLiteral("Review"))) << rowTexts().join(u'\n').toStdString();
    // The object model refuses it the same way.
    auto item = m_app->GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(olFolderCalendar)->Items()->Item(QStringLiteral("Review"));
    // Year 3100 is over a thousand years after the start, so Save throws and the file stays as it
    // was.
    item->setEnd(QDateTime(QDate(3100, 1, 1), QTime(9, 0)));
    EXPECT_THROW(item->Save(), vb::Error);
    EXPECT_EQ(file(QStringLiteral("review.ics")), before);
    // Random input found this too: a start moved to the last days of the year 9999 with the
    // duration kept pushed the end into the year 10000, which the calendar could not read
    // back. Neither end of an appointment may leave the years 1 to 9999.
    for (const auto& [start, stop] : {std::pair{QDateTime(QDate(9999, 12, 31), QTime(20, 0)), QDateTime(QDate(9999, 12, 31), QTime(20, 0)).addDays(2)},
                                      std::pair{QDateTime(QDate(0, 12, 31), QTime(9, 0)), QDateTime(QDate(1, 1, 2), QTime(9, 0))}}) {
        item->setStart(start);
        item->setEnd(stop);
        EXPECT_THROW(item->Save(), vb::Error) << start.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(file(QStringLiteral("review.ics")), before);
    }
    // 30 December 9999, 9:00 to 10:00, lies inside the years allowed, so it saves and reads back
    // as 9999.
    item->setStart(QDateTime(QDate(9999, 12, 30), QTime(9, 0)));
    item->setEnd(QDateTime(QDate(9999, 12, 30), QTime(10, 0)));
    item->Save();
    EXPECT_EQ(m_app->GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(olFolderCalendar)->Items()->Item(QStringLiteral("Review"))
                  ->Start().date().year(), 9999);
}

TEST_F(HostTest, ClosingAsksAboutUnsavedChanges) {
    AppointmentWindow* w = openRow(QStringLiteral("Review"));
    ASSERT_TRUE(w);
    QPointer<AppointmentWindow> guard(w);
    const QString before = file(QStringLiteral("review.ics"));
    typeInto(field<QLineEdit>(w, "subject"), QStringLiteral("Changed"));

    struct Case {
        int answer;
        bool closed;
        bool saved;
    };
    // Each close below asks one question, so after Cancel, No and Yes three messages have been
    // shown.
    m_dialogs->answers = {win::vbCancel};
    trigger(w, "close");
    EXPECT_TRUE(guard && guard->isVisible()) << "Cancel keeps the window";
    EXPECT_EQ(file(QStringLiteral("review.ics")), before);
    // Cancel leaves the inspector open, so the collection still counts it.
    EXPECT_EQ(m_app->Inspectors()->Count(), 1);

    m_dialogs->answers = {win::vbNo};
    trigger(w, "close");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(guard) << "No closes without saving";
    EXPECT_EQ(file(QStringLiteral("review.ics")), before);
    EXPECT_EQ(m_app->Inspectors()->Count(), 0);

    w = openRow(QStringLiteral("Review"));
    ASSERT_TRUE(w);
    guard = w;
    typeInto(field<QLineEdit>(w, "subject"), QStringLiteral("Changed"));
    m_dialogs->answers = {win::vbYes};
    trigger(w, "close");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(guard);
    EXPECT_TRUE(file(QStringLiteral("review.ics")).contains(QStringLiteral("SUMMARY:Changed")));
    EXPECT_EQ(m_dialogs->shown.size(), 3u);

    // An add-in closing the window with olPromptForSave: the user is asked, Cancel keeps it.
    w = openRow(QStringLiteral("Review"));
    ASSERT_TRUE(w);
    guard = w;
    typeInto(field<QLineEdit>(w, "subject"), QStringLiteral("Changed again"));
    m_dialogs->answers = {win::vbCancel};
    auto inspector = w->inspector();
    // An inspector closed from code with olPromptForSave asks the user just as the window's close
    // does. Cancel keeps it open, and No then closes it.
    inspector->Close(olPromptForSave);
    EXPECT_TRUE(guard && inspector->isOpen());
    EXPECT_EQ(m_dialogs->shown.size(), 4u);
    m_dialogs->answers = {win::vbNo};
    inspector->Close(olPromptForSave);
    EXPECT_FALSE(inspector->isOpen());
}

TEST_F(HostTest, NewAndDeleteReachTheFiles) {
    // The new appointment opens as the only inspector.
    trigger(m_window, "newAppointment");
    ASSERT_EQ(m_app->Inspectors()->Count(), 1);
    auto* w = qobject_cast<AppointmentWindow*>(m_app->Inspectors()->Item(1)->window());
    ASSERT_TRUE(w);
    typeInto(field<QLineEdit>(w, "subject"), QStringLiteral("Fresh"));
    trigger(w, "save");
    trigger(w, "close");
    const QStringList files = QDir(m_calendarPath).entryList({QStringLiteral("*.ics")});
    // Four files from SetUp plus the new one.
    EXPECT_EQ(files.size(), 5);
    // QTRY polls while processing events for up to 2 s, since the list need not be redrawn at
    // once.
    QTRY_VERIFY_WITH_TIMEOUT(rowTexts().join('|').contains(QStringLiteral("Fresh")), 2000);

    // An occurrence: after the question only that one goes.
    m_dialogs->answers = {win::vbNo};
    // The second Standup row is Tuesday's occurrence.
    clickRow(QStringLiteral("Standup"), 1);
    trigger(m_window, "deleteItems");
    EXPECT_TRUE(m_dialogs->lastPrompt().contains(QStringLiteral("occurrence")));
    // Answering No to the question removes nothing.
    EXPECT_FALSE(file(QStringLiteral("series.ics")).contains(QStringLiteral("EXDATE")));
    m_dialogs->answers = {win::vbYes};
    trigger(m_window, "deleteItems");
    EXPECT_TRUE(file(QStringLiteral("series.ics")).contains(QStringLiteral("EXDATE")));
    // The " Standup" filter also matches "Standup moved". Monday, Thursday and Friday remain, plus
    // the moved one.
    EXPECT_EQ(rowTexts().filter(QStringLiteral(" Standup")).size(), 4);  // three left and the moved one

    // Two items at once.
    m_dialogs->answers = {win::vbYes};
    clickRow(QStringLiteral("Review"));
    clickRow(QStringLiteral("Holiday"), 0, true);
    trigger(m_window, "deleteItems");
    // Deleting whole items removes their files.
    EXPECT_FALSE(QFile::exists(m_calendarPath + QStringLiteral("/review.ics")));
    EXPECT_FALSE(QFile::exists(m_calendarPath + QStringLiteral("/holiday.ics")));
}

TEST_F(HostTest, MailsOpenInTheHostsMailWindow) {
    auto mail = std::static_pointer_cast<MailItem>(m_app->CreateItem(olMailItem));
    mail->setTo(QStringLiteral("support@example.org"));
    mail->setSubject(QStringLiteral("Error report"));
    // A CR LF body, which the mail window shows with plain line breaks.
    mail->setBody(QStringLiteral("Line 1\r\nLine 2"));  // as the error report writes its lines
    mail->Save();
    m_host->showMail(mail->fileName());
    host::MailWindow* w = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<host::MailWindow*>(top); m && m->isVisible()) w = m;
    ASSERT_TRUE(w);
    EXPECT_EQ(field<QLineEdit>(w, "to")->text(), QStringLiteral("support@example.org"));
    EXPECT_EQ(field<QLineEdit>(w, "subject")->text(), QStringLiteral("Error report"));
    EXPECT_EQ(field<QPlainTextEdit>(w, "body")->toPlainText(), QStringLiteral("Line 1\nLine 2"));
    // Untouched, it closes without asking to save changes.
    w->close();
    // An untouched mail window closes without a question.
    EXPECT_TRUE(m_dialogs->shown.empty());
    m_host->showMail(mail->fileName());
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<host::MailWindow*>(top); m && m->isVisible()) w = m;
    typeInto(field<QLineEdit>(w, "subject"), QStringLiteral("Error report, seen"));
    trigger(w, "save");
    const QString drafts = m_app->GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(olFolderDrafts)->path();
    // The save writes the changed subject into the mail's file in Drafts.
    EXPECT_TRUE(outlooktest::readFile(drafts + QLatin1Char('/') + mail->fileName()).contains("Subject: Error report, seen"));
    // A name leading out of the folder, a missing file and an empty name each throw rather than
    // opening a window.
    for (const QString& bad : {QStringLiteral("../review.ics"), QStringLiteral("missing.eml"), QString()})
        EXPECT_THROW(m_host->showMail(bad), vb::Error) << bad.toStdString();
}

TEST_F(HostTest, TheListFollowsOtherProgramsChanges) {
    // An add-in's watch on the calendar's items.
    auto items = m_window->explorer()->CurrentFolder()->Items();
    QStringList added;
    // ItemAdd must fire once, with the subject of the file written below by another program.
    QObject::connect(items.get(), &Items::ItemAdd, m_window, [&](ItemPtr item) { added << item->Subject(); });
    outlooktest::writeFile(m_calendarPath, QStringLiteral("copied.ics"),
                           outlooktest::calendar({"UID:copied\nDTSTART:20261209T150000\nDTEND:20261209T160000\nSUMMARY:Copied in"}));
    // The list and the event follow the new file within 2 s, and the removal below likewise.
    QTRY_VERIFY_WITH_TIMEOUT(rowTexts().join('|').contains(QStringLiteral("Copied in")), 2000);
    QTRY_COMPARE_WITH_TIMEOUT(added, QStringList{"Copied in"}, 2000);
    QFile::remove(m_calendarPath + QStringLiteral("/holiday.ics"));
    QTRY_VERIFY_WITH_TIMEOUT(!rowTexts().join('|').contains(QStringLiteral("Holiday")), 2000);
}

}  // namespace

TEST_F(HostTest, TypedDatesAreSavedAsMeantOrRefusedWithAMessageInEachLocale) {
    const QString locale = win::localeName(win::LocaleCategory::Time);
    // The shared_ptr's deleter runs when the test ends, even through a failed ASSERT, and puts the
    // user's locale back.
    std::shared_ptr<void> restore(nullptr, [&](void*) { win::setUserLocaleName(locale); });
    auto* box = m_window->findChild<vb::DateField*>(QStringLiteral("date"));
    ASSERT_TRUE(box);
    QString current;
    QPointer<AppointmentWindow> w;
    QDateTime start(kMonday.addDays(3), QTime(14, 0));
    for (const hltest::TypedDateCase& c : hltest::typedDateCases()) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(std::string(c.locale) + " \"" + c.text + "\"");
        // Cases come grouped by locale. For each new locale the open window is closed with No and
        // Review is opened again in that locale.
        if (current != QLatin1String(c.locale)) {
            current = QLatin1String(c.locale);
            win::setUserLocaleName(current);
            if (w) {
                m_dialogs->answers.push_back(win::vbNo);
                w->close();
            }
            m_window->showPeriod(ExplorerWindow::Day, start.date());
            w = openRow(QStringLiteral("Review"));
            ASSERT_TRUE(w);
        }
        auto* field = w->findChild<vb::DateField*>(QStringLiteral("start"));
        const size_t messages = m_dialogs->shown.size();
        hltest::typeWhole(field, text);
        // A refused text, or one giving neither date nor time, adds one message quoting the text
        // and leaves the start as it was. The save then writes the last accepted start.
        if (c.refused || (!c.date.isValid() && !c.time.isValid())) {
            ASSERT_EQ(m_dialogs->shown.size(), messages + 1);
            EXPECT_TRUE(m_dialogs->lastPrompt().contains(QLatin1Char('"') + text + QLatin1Char('"'))) << m_dialogs->lastPrompt().toStdString();
            EXPECT_EQ(field->dateTime(), start);
            trigger(w, "save");
        } else {
            // A text that gives only one part keeps the other from the previous start. With
            // Thursday 14:00 current, a time alone changes only the hour and minute.
            start = QDateTime(c.date.isValid() ? c.date : start.date(), c.time.isValid() ? c.time : start.time());
            EXPECT_EQ(field->dateTime(), start) << field->text().toStdString();
            trigger(w, "save");
            EXPECT_EQ(m_dialogs->shown.size(), messages) << m_dialogs->lastPrompt().toStdString();
        }
        const QString saved = file(QStringLiteral("review.ics"));
        EXPECT_TRUE(saved.contains(start.toString(QStringLiteral("'DTSTART:'yyyyMMdd'T'HHmmss")))) << saved.toStdString();
        // The end keeps Review's one-hour length after every accepted start.
        EXPECT_TRUE(saved.contains(start.addSecs(3600).toString(QStringLiteral("'DTEND:'yyyyMMdd'T'HHmmss")))) << saved.toStdString();

        // The explorer's date box, on the day of Start.
        m_window->showPeriod(ExplorerWindow::Day, kMonday.addDays(3));
        const size_t before = m_dialogs->shown.size();
        hltest::typeWhole(box, text);
        // The explorer's date box moves to the case's day when it gives one. Otherwise it stays on
        // Thursday and shows one message.
        EXPECT_EQ(m_window->firstDay(), c.day.isValid() ? c.day : kMonday.addDays(3));
        EXPECT_EQ(box->date(), m_window->firstDay());
        EXPECT_EQ(m_dialogs->shown.size(), before + (c.day.isValid() ? 0 : 1)) << m_dialogs->lastPrompt().toStdString();
    }
}

namespace {

// The nights the clocks change in the windows (the tests run in Europe/Berlin): a start typed
// into the hour the clocks skip is taken as the time it becomes, shown so, without a message,
// and saved with the length the window had; one typed into the repeated hour is the first of
// the two; the explorer lists both with their real lengths; a day in the date box shows them.
TEST_F(HostTest, TimesTypedIntoTheNightsTheClocksChangeAreSavedByTheRuleAndListedSo) {
    const QString locale = win::localeName(win::LocaleCategory::Time);
    std::shared_ptr<void> restore(nullptr, [&](void*) { win::setUserLocaleName(locale); });
    // A German locale gives the dd.MM.yyyy HH:mm texts typed below.
    win::setUserLocaleName(QStringLiteral("de_DE"));
    m_window->showPeriod(ExplorerWindow::Day, kMonday.addDays(3));
    QPointer<AppointmentWindow> w = openRow(QStringLiteral("Review"));
    ASSERT_TRUE(w);
    auto* start = w->findChild<vb::DateField*>(QStringLiteral("start"));
    auto* end = w->findChild<vb::DateField*>(QStringLiteral("end"));
    hltest::typeWhole(start, QStringLiteral("29.03.2026 02:30"));
    EXPECT_EQ(m_dialogs->shown.size(), 0u) << m_dialogs->lastPrompt().toStdString();
    EXPECT_EQ(start->text(), QStringLiteral("29.03.2026 03:30"));
    EXPECT_EQ(end->text(), QStringLiteral("29.03.2026 04:30")) << "the end keeps the length";
    trigger(w, "save");
    EXPECT_EQ(m_dialogs->shown.size(), 0u) << m_dialogs->lastPrompt().toStdString();
    QString saved = file(QStringLiteral("review.ics"));
    EXPECT_TRUE(saved.contains(QLatin1String("DTSTART:20260329T033000"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QLatin1String("DTEND:20260329T043000"))) << saved.toStdString();

    // The autumn night: 02:30 to 03:30 are two hours.
    hltest::typeWhole(start, QStringLiteral("25.10.2026 02:30"));
    // In Berlin, 02:30 is taken as the first, summer-time 02:30 (UTC+2), which is 00:30 UTC. 03:30
    // is winter time (UTC+1), which is 02:30 UTC. The two hours give a duration of 120.
    hltest::typeWhole(end, QStringLiteral("25.10.2026 03:30"));
    trigger(w, "save");
    EXPECT_EQ(m_dialogs->shown.size(), 0u) << m_dialogs->lastPrompt().toStdString();
    saved = file(QStringLiteral("review.ics"));
    EXPECT_TRUE(saved.contains(QLatin1String("DTSTART:20261025T023000"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QLatin1String("DTEND:20261025T033000"))) << saved.toStdString();
    // The item is read back through a new folder object, so Duration comes from the saved file.
    auto item = Folder::openCalendar(m_calendarPath)->Items()->Find(QStringLiteral("[Subject] = 'Review'"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Duration(), 120);
    EXPECT_EQ(item->Start().toUTC(), QDateTime(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC));

    // The explorer's date box on that day lists it with its times.
    auto* box = m_window->findChild<vb::DateField*>(QStringLiteral("date"));
    hltest::typeWhole(box, QStringLiteral("25.10.2026"));
    EXPECT_EQ(m_window->firstDay(), QDate(2026, 10, 25));
    const QLocale shown;
    // The day list shows the wall times as typed, not the two-hour span.
    const QString times = shown.toString(QTime(2, 30), QLocale::ShortFormat) + QChar(0x2013) + shown.toString(QTime(3, 30), QLocale::ShortFormat);
    EXPECT_TRUE(rowTexts().contains(times + QStringLiteral(" Review Acme"))) << rowTexts().join(QLatin1Char('|')).toStdString();
}

}  // namespace
