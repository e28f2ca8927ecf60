// The add-in's services on the default calendar: the hidden settings appointment, made once
// when the calendar has none and never after a look-up that failed for another reason, and
// the posting date of items added to the calendar.
#include "addin/tests/addinfixture.h"

#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/host/explorerwindow.h"
#include "platform/outlook/items.h"
#include "platform/outlook/userproperties.h"
#include "platform/vb/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace atest;

namespace {

class CalendarServices : public AddinTest {
protected:
    // The files of a folder whose text holds needle (case ignored).
    static QStringList filesWith(const QString& folder, const QByteArray& needle) {
        QStringList out;
        const QDir dir(folder);
        for (const QString& name : dir.entryList({"*.ics"}, QDir::Files)) {
            QFile f(dir.filePath(name));
            f.open(QIODevice::ReadOnly);
            if (f.readAll().toLower().contains(needle.toLower())) out << name;
        }
        return out;
    }
    // An item with the posting date made in a calendar of its own, its file copied in.
    QString copyIn(const QString& uid, const QVariant& posted, const QString& target) {
        const QString scratch = box.root() + "/scratch-" + uid;
        QDir().mkpath(scratch);
        auto folder = outlook::Folder::openCalendar(scratch);
        auto item = folder->Items()->Add();
        item->setSubject(uid);
        item->setStart(at(2026, 12, 9, 15));
        item->setEnd(at(2026, 12, 9, 16));
        if (posted.isValid()) item->UserProperties().Add("strPosted", outlook::olDateTime)->setValue(posted);
        item->Save();
        const QString name = QDir(scratch).entryList({"*.ics"}, QDir::Files).value(0);
        QDir().mkpath(target);
        QFile::copy(scratch + "/" + name, target + "/" + uid + ".ics");
        return target + "/" + uid + ".ics";
    }
};

}  // namespace

TEST_F(CalendarServices, AnEmptyCalendarGetsExactlyOneSettingsAppointmentAcrossRestarts) {
    addProgram("HLPersonalSettings");
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        start();
        const QStringList found = filesWith(calendarPath(), "SUMMARY:Outlook Horalind 3 Personal Settings");
        ASSERT_EQ(found.size(), 1);
        QFile f(calendarPath() + "/" + found[0]);
        f.open(QIODevice::ReadOnly);
        const QByteArray text = f.readAll();
        EXPECT_TRUE(text.contains("DTSTART:20500101T000100")) << text.toStdString();
        EXPECT_TRUE(text.contains("DTEND:20500101T000200")) << text.toStdString();
        EXPECT_TRUE(text.contains("X-NAME=SettingsCount")) << text.toStdString();
        stop();
    }
}

TEST_F(CalendarServices, ASettingsAppointmentInAnotherLetterCaseIsFoundNotDoubled) {
    addAppointment("settings", "outlook horalind 3 PERSONAL settings", at(2050, 1, 1, 0, 1),
                   {}, {"DESCRIPTION:1\\n\\n0\\nFalse\\nFalse\\nFalse\\nCustomer:Acme\\;Beta\\;\\n"});
    start();
    EXPECT_EQ(filesWith(calendarPath(), "horalind 3 personal settings"), QStringList{"settings.ics"});
}

TEST_F(CalendarServices, OnlyALookUpThatFindsNothingMakesASettingsAppointment) {
    // No settings in the registry: the start-up reads the settings appointment, and reads it
    // again when the bar is built after the personal settings program was started; each read
    // looks it up in the default calendar.
    const QString program = addProgram("HLPersonalSettings");
    struct Case {
        const char* what;
        qint32 number;  // the failure of the calendar's look-up by subject; 0: none, the
                        // calendar looks and finds nothing
        int made;       // settings appointments in the calendar afterwards
    };
    const Case cases[] = {
        {"the operation failed", outlook::err::OperationFailed, 0},
        {"the folder's store is not found", outlook::err::ObjectNotFound, 0},
        {"access denied", vb::err::PermissionDenied, 0},
        {"the look-up's filter was refused", outlook::err::InvalidCondition, 0},
        {"no item has the subject", 0, 1},
    };
    struct Unhook {
        ~Unhook() { outlook::Items::setSubjectLookupHook(nullptr); }
    } unhook;
    const QString lookUp = QDir(calendarPath()).absolutePath() + " Outlook Horalind 3 Personal Settings";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList lookedUp;
        outlook::Items::setSubjectLookupHook([&](const outlook::Folder& folder, const QString& subject) {
            lookedUp << folder.path() + " " + subject;
            if (c.number) throw vb::Error(c.number, QStringLiteral("The calendar could not look the item up."));
        });
        box.shell().runs.clear();
        box.dialogs().shown.clear();
        start();
        EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
        ASSERT_FALSE(lookedUp.isEmpty());
        EXPECT_EQ(lookedUp.filter(lookUp).size(), lookedUp.size()) << lookedUp.join('\n').toStdString();
        EXPECT_EQ(filesWith(calendarPath(), "SUMMARY:Outlook Horalind 3 Personal Settings").size(), c.made);
        // The finder passes the failure over without a report; the settings read finds no
        // appointment, holds no list and starts the personal settings program, and the
        // calendar's windows are hooked.
        EXPECT_TRUE(prompts().isEmpty()) << prompts().join('\n').toStdString();
        ASSERT_EQ(box.shell().runs.size(), 1u);
        EXPECT_EQ(box.shell().runs[0].commandLine, QLatin1Char('"') + program + QStringLiteral("\" False"));
        EXPECT_TRUE(barIn(window));
        stop();
    }
    // A look-up that fails otherwise once an appointment exists adds none either, and the
    // calendar's own look-up finds the one made.
    for (qint32 number : {qint32(outlook::err::OperationFailed), qint32(0)}) {
        SCOPED_TRACE(number);
        outlook::Items::setSubjectLookupHook([number](const outlook::Folder&, const QString&) {
            if (number) throw vb::Error(number, QStringLiteral("The calendar could not look the item up."));
        });
        start();
        EXPECT_EQ(filesWith(calendarPath(), "SUMMARY:Outlook Horalind 3 Personal Settings").size(), 1);
        stop();
    }
}

TEST_F(CalendarServices, AddedItemsThatCarryThePostingDateAreMarkedNotPosted) {
    writeSettings();
    start();
    const QString other = calendarPath() + "/Project";
    const QString posted = copyIn("posted", QDateTime(QDate(2007, 3, 3), QTime(0, 0)), calendarPath());
    const QString plain = copyIn("plain", QVariant(), calendarPath());
    const QString elsewhere = copyIn("elsewhere", QDateTime(QDate(2007, 3, 3), QTime(0, 0)), box.root() + "/mailbox/Calendar/Project");
    const QDateTime plainTime = QFileInfo(plain).lastModified();
    const QByteArray elsewhereText = fileText("elsewhere", other);
    window->reload();
    QTRY_VERIFY_WITH_TIMEOUT(fileText("posted").contains("45010101"), 5000);
    EXPECT_FALSE(fileText("posted").contains("20070303"));
    QTest::qWait(200);
    EXPECT_EQ(QFileInfo(plain).lastModified(), plainTime) << "an item without the date is not saved";
    EXPECT_EQ(fileText("elsewhere", other), elsewhereText) << "another calendar's item is left alone";
    (void)posted;
    (void)elsewhere;
}
