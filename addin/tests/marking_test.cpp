// Marking appointments with the bar in the calendar: a selected appointment's values in the
// combo boxes, a pick written into its file with the user's other categories kept, the
// subject rule, one occurrence of a series and a changed one, and a calendar that cannot be written.
#include "addin/tests/addinfixture.h"

#include "platform/outlook/application.h"
#include "platform/outlook/commandbars.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/outlook/namespace.h"
#include "platform/outlook/host/explorerwindow.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTreeWidget>

#include <ctime>

using namespace atest;

namespace {

class Marking : public AddinTest {
protected:
    QComboBox* combo(int n) const {
        auto c = barCombo(n);
        return c ? c->comboBox() : nullptr;
    }
    QStringList entries(int n) const {
        QStringList out;
        if (QComboBox* c = combo(n))
            for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
        return out;
    }
    static QString line(const QByteArray& file, const char* name) {
        for (const QByteArray& l : file.split('\n'))
            if (l.startsWith(name)) return QString::fromUtf8(l.mid(qstrlen(name))).trimmed();
        return {};
    }
};

}  // namespace

TEST_F(Marking, ASelectedAppointmentFillsTheBarAndAPickMarksItKeepingTheOtherCategories) {
    writeSettings();
    addAppointment("plan", "Plan", at(2026, 12, 9, 10), {"Holiday", "Design"});
    addAppointment("review", "Review", at(2026, 12, 10, 14));
    start();
    select({"Plan"});
    EXPECT_EQ(entries(1), (QStringList{"Acme", "Beta", "Alpha"}));
    EXPECT_EQ(entries(2), (QStringList{"Design", "Build"}));
    EXPECT_EQ(combo(1)->currentText(), "");
    EXPECT_EQ(combo(2)->currentText(), "Design");
    EXPECT_TRUE(combo(1)->isEnabled());

    pick(combo(1), "Beta");
    EXPECT_EQ(line(fileText("plan"), "CATEGORIES:"), "Beta,Design,Holiday");
    EXPECT_EQ(combo(1)->currentText(), "Beta");

    // A typed text that is no entry of the list changes nothing.
    const QByteArray before = fileText("plan");
    type(combo(1), "Nonsense");
    EXPECT_EQ(fileText("plan"), before);

    select({"Plan", "Review"});
    for (int n : {1, 2}) {
        EXPECT_FALSE(combo(n)->isEnabled()) << n;
        EXPECT_EQ(combo(n)->currentText(), "") << n;
        EXPECT_EQ(combo(n)->count(), 0) << n;
    }
    select({"Review"});
    EXPECT_TRUE(combo(1)->isEnabled());
    EXPECT_EQ(combo(1)->count(), 3);
    EXPECT_EQ(combo(1)->currentText(), "");
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join('\n').toStdString();
}

TEST_F(Marking, AnotherAppointmentWithTheSameSubjectAndStartIsLoadedAndMarked) {
    writeSettings();
    addAppointment("sync-a", "Sync", at(2026, 12, 9, 10), {"Acme"});
    addAppointment("sync-b", "Sync", at(2026, 12, 9, 10), {"Alpha"});
    start();
    auto* t = window->findChild<QTreeWidget*>("itemList");
    ASSERT_TRUE(t);
    const auto rows = t->findItems("Sync", Qt::MatchExactly | Qt::MatchRecursive, 2);
    ASSERT_EQ(rows.size(), 2);
    QStringList shown;
    for (QTreeWidgetItem* row : rows) {
        QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, t->visualItemRect(row).center());
        shown << combo(1)->currentText();
    }
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (QStringList{"Acme", "Alpha"})) << "each appointment shows its own values";

    // The pick marks the appointment shown, not the one selected before it.
    const QString second = combo(1)->currentText();
    pick(combo(1), "Beta");
    const QString changed = second == "Acme" ? "sync-a" : "sync-b";
    const QString other = second == "Acme" ? "sync-b" : "sync-a";
    EXPECT_EQ(line(fileText(changed), "CATEGORIES:"), "Beta");
    EXPECT_EQ(line(fileText(other), "CATEGORIES:"), second == "Acme" ? "Alpha" : "Acme");
}

TEST_F(Marking, APickWritesTheSubjectOnlyWhereItConsistsOfMetaValues) {
    Settings s;
    s.lists = {{"Customer", {"Acme", "Beta", "Alpha"}}, {"Task", {"Design", "Build"}}, {"Place", {"Office"}}};
    s.writeSubject = true;
    writeSettings(s);
    struct Case {
        const char* uid;
        const char* subject;
        const char* expected;
    };
    const Case cases[] = {
        {"empty", "", "Acme"},
        {"typed", "Budget review", "Budget review"},
        {"one", "Beta", "Acme"},
        {"two", "Beta, Design", "Acme"},
        {"mixed", "Alpha, budget review", "Alpha, budget review"},
        {"three", "Beta, Design, Office", "Beta, Design, Office"},
    };
    int hour = 8;
    for (const Case& c : cases) addAppointment(c.uid, c.subject, at(2026, 12, 9, hour++));
    start();
    auto* t = window->findChild<QTreeWidget*>("itemList");
    hour = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        // Rows are found by their start: the subject of the empty one is empty.
        QTreeWidgetItem* row = nullptr;
        const QString time = QLocale().toString(QTime(hour, 0), QLocale::ShortFormat) + QChar(0x2013);
        for (QTreeWidgetItem* r : t->findItems(time, Qt::MatchStartsWith | Qt::MatchRecursive, 1)) row = r;
        ++hour;
        ASSERT_TRUE(row);
        QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, t->visualItemRect(row).center());
        pick(combo(1), "Acme");
        EXPECT_EQ(line(fileText(c.uid), "SUMMARY:").replace("\\,", ","), QString::fromLatin1(c.expected));
        EXPECT_EQ(line(fileText(c.uid), "CATEGORIES:"), "Acme");
    }
}

TEST_F(Marking, APickOnOneOccurrenceMarksExactlyThatOccurrenceAndAChangedOneShowsItsOwnValues) {
    writeSettings();
    QDir().mkpath(calendarPath());
    QFile f(calendarPath() + "/series.ics");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A daily series from Monday to Friday; Wednesday's occurrence was moved and marked apart.
    f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
            "BEGIN:VEVENT\r\nUID:series\r\nDTSTART:20261207T090000\r\nDTEND:20261207T093000\r\nRRULE:FREQ=DAILY;COUNT=5\r\n"
            "SUMMARY:Standup\r\nCATEGORIES:Acme,Design\r\nEND:VEVENT\r\n"
            "BEGIN:VEVENT\r\nUID:series\r\nRECURRENCE-ID:20261209T090000\r\nDTSTART:20261209T093000\r\nDTEND:20261209T100000\r\n"
            "SUMMARY:Standup\r\nCATEGORIES:Alpha,Build\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    f.close();
    addAppointment("plan", "Plan", at(2026, 12, 10, 14), {"Alpha"});
    start();

    // What every item of the week holds, by its day and subject, as the reports read it.
    auto week = [&] {
        QStringList out;
        auto items = app->GetNamespace("MAPI")->GetDefaultFolder(outlook::olFolderCalendar)->Items();
        items->setIncludeRecurrences(true);
        for (auto item = items->Find(R"([Start] >= "#2026-12-07T00:00:00#" and [Start] < "#2026-12-14T00:00:00#")"); item;
             item = items->FindNext())
            out << item->Start().date().toString(Qt::ISODate) + ' ' + item->Subject() + '=' + item->Categories();
        out.sort();
        return out.join('\n').toStdString();
    };
    auto* t = window->findChild<QTreeWidget*>("itemList");
    ASSERT_TRUE(t);
    auto clickRow = [&](const QDate& day, const QString& subject) {
        const QString date = QLocale().toString(day, QLocale::ShortFormat);
        for (int i = 0; i < t->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = t->topLevelItem(i);
            if (row->text(0).contains(date) && row->text(2) == subject) {
                QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, t->visualItemRect(row).center());
                return true;
            }
        }
        return false;
    };
    QMap<QString, QString> expected;
    for (const QString& line : QString::fromStdString(week()).split('\n')) expected.insert(line.section('=', 0, 0), line.section('=', 1));
    ASSERT_EQ(expected.size(), 6);
    auto text = [](const QMap<QString, QString>& map) {
        QStringList out;
        for (const auto& [key, value] : map.asKeyValueRange()) out << key + '=' + value;
        return out.join('\n').toStdString();
    };
    struct Case {
        const char* name;
        QDate day;
        const char* subject;
        const char* shown;  // the bar's Customer before the pick
        const char* marked;  // the item's categories after picking Beta
    };
    const Case cases[] = {
        {"a plain occurrence", QDate(2026, 12, 8), "Standup", "Acme", "Beta,Design"},
        {"a changed occurrence", QDate(2026, 12, 9), "Standup", "Alpha", "Beta,Build"},
        {"the series' first occurrence", QDate(2026, 12, 7), "Standup", "Acme", "Beta,Design"},
        {"a single appointment", QDate(2026, 12, 10), "Plan", "Alpha", "Beta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(clickRow(c.day, c.subject));
        EXPECT_EQ(combo(1)->currentText(), c.shown);
        pick(combo(1), "Beta");
        EXPECT_EQ(combo(1)->currentText(), "Beta") << "the bar shows what is stored";
        expected[c.day.toString(Qt::ISODate) + ' ' + c.subject] = c.marked;
        EXPECT_EQ(week(), text(expected));
    }
    // The series itself keeps its marking for the days nobody picked.
    EXPECT_EQ(line(fileText("series"), "CATEGORIES:"), "Acme,Design");
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join('\n').toStdString();
}

// On Pacific/Apia's skipped 2011-12-30 the day's occurrence starts at the instant of the 31st's
// (10:00 on the 30th is read with the offset before the gap), so both rows show the same start.
// Selected one after the other, each gets the bar of its own: a pick marks the occurrence of
// the row picked on, never the other one, and the list read again selects that row alone.
TEST_F(Marking, OnApiasSkippedDayThePickMarksTheOccurrenceOfItsRow) {
    struct Zone {
        QByteArray old = qgetenv("TZ");
        bool had = qEnvironmentVariableIsSet("TZ");
        Zone() { qputenv("TZ", "Pacific/Apia"); ::tzset(); }
        ~Zone() { had ? qputenv("TZ", old) : qunsetenv("TZ"); ::tzset(); }
    } zone;
    writeSettings();
    QDir().mkpath(calendarPath());
    QFile f(calendarPath() + "/series.ics");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
            "BEGIN:VEVENT\r\nUID:series\r\nDTSTART;TZID=Pacific/Apia:20111228T100000\r\nDURATION:PT1H\r\n"
            "RRULE:FREQ=DAILY;COUNT=5\r\nSUMMARY:Standup\r\nCATEGORIES:Acme,Design\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    f.close();
    start();
    window->showPeriod(outlook::host::ExplorerWindow::Week, QDate(2011, 12, 28));
    auto* t = window->findChild<QTreeWidget*>("itemList");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->topLevelItemCount(), 5) << "the week from Monday the 26th: the 28th to January 1st";
    // The categories of the occurrences in their order.
    auto marks = [&] {
        QStringList out;
        auto items = app->GetNamespace("MAPI")->GetDefaultFolder(outlook::olFolderCalendar)->Items();
        items->Sort("[Start]");
        items->setIncludeRecurrences(true);
        for (auto item = items->Find(R"([Start] >= "#2011-12-26T00:00:00#" and [Start] < "#2012-01-05T00:00:00#")"); item;
             item = items->FindNext())
            out << item->Categories();
        return out.join(' ').toStdString();
    };
    ASSERT_EQ(marks(), "Acme,Design Acme,Design Acme,Design Acme,Design Acme,Design");
    auto clickRow = [&](int i) {
        QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, t->visualItemRect(t->topLevelItem(i)).center());
    };
    clickRow(2);  // the 30th's
    pick(combo(1), "Beta");
    EXPECT_EQ(marks(), "Acme,Design Acme,Design Beta,Design Acme,Design Acme,Design");
    // Read again after the write, the list keeps the row selected, and only it.
    window->reload();
    ASSERT_EQ(t->selectedItems().size(), 1);
    EXPECT_EQ(t->indexOfTopLevelItem(t->selectedItems()[0]), 2);
    clickRow(3);  // the 31st's
    EXPECT_EQ(combo(1)->currentText(), "Acme") << "the bar shows the 31st's values";
    pick(combo(1), "Alpha");
    EXPECT_EQ(marks(), "Acme,Design Acme,Design Beta,Design Alpha,Design Acme,Design");
    clickRow(2);
    EXPECT_EQ(combo(1)->currentText(), "Beta");
    EXPECT_TRUE(prompts().isEmpty()) << prompts().join('\n').toStdString();
}

TEST_F(Marking, APickInACalendarThatCannotBeWrittenIsReportedAndTheBarShowsWhatIsStored) {
    writeSettings();
    addAppointment("plan", "Plan", at(2026, 12, 9, 10), {"Acme"});
    // The calendar folder is made read-only (and immutable where permissions do not bind).
    QFile::setPermissions(calendarPath(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
    QFile probe(calendarPath() + "/.probe");
    bool immutable = false;
    if (probe.open(QIODevice::WriteOnly)) {
        probe.close();
        probe.remove();
        immutable = QProcess::execute("chattr", {"+i", calendarPath() + "/plan.ics", calendarPath()}) == 0;
        if (!immutable) GTEST_SKIP() << "no way to make a folder read-only here";
    }
    start();
    select({"Plan"});
    ASSERT_EQ(combo(1)->currentText(), "Acme");
    const QByteArray before = fileText("plan");
    pick(combo(1), "Beta");
    if (immutable) QProcess::execute("chattr", {"-i", calendarPath() + "/plan.ics", calendarPath()});
    QFile::setPermissions(calendarPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(fileText("plan"), before);
    ASSERT_EQ(prompts().size(), 1) << prompts().join('\n').toStdString();
    EXPECT_TRUE(prompts()[0].startsWith("Unable to save this value!")) << prompts()[0].toStdString();
    EXPECT_TRUE(prompts()[0].contains("cannot be saved")) << prompts()[0].toStdString();
    EXPECT_EQ(combo(1)->currentText(), "Acme");
}
