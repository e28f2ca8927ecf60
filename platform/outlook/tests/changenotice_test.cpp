// The change notice of an appointment: what another program or another item of this program
// does to its file, and what is set on the item itself, is told from the event loop, and the
// item has followed its file by then.
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/calendarstore.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "testcalendar.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#include <cstdio>

using namespace outlook;
using namespace outlooktest;

namespace {

constexpr int kGenerousMs = 60000;  // a loaded machine; the wait ends when the notice comes

class ChangeNoticeTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        m_dir = m_tmp.path() + QStringLiteral("/Calendar");
        QDir().mkpath(m_dir);
        m_file = writeFile(m_dir, "meeting.ics", content(QStringLiteral("Meeting")));
        writeFile(m_dir, "other.ics",
                  calendar({"UID:other\nDTSTAMP:20240101T000000Z\nDTSTART:20240306T090000Z\nDTEND:20240306T100000Z\nSUMMARY:Other"}));
    }
    static QByteArray content(const QString& subject) {
        return calendar({QStringLiteral("UID:meeting\nDTSTAMP:20240101T000000Z\nDTSTART:20240305T090000Z\n"
                                        "DTEND:20240305T100000Z\nSUMMARY:%1")
                             .arg(subject)});
    }
    std::shared_ptr<AppointmentItem> open(const QString& subject) {
        auto folder = Folder::openCalendar(m_dir);
        return std::dynamic_pointer_cast<AppointmentItem>(folder->Items()->Item(subject));
    }

    QTemporaryDir m_tmp;
    QString m_dir;
    QString m_file;
};

}  // namespace

// Each way another program changes the file: the open item follows it and tells once.
TEST_F(ChangeNoticeTest, TheItemFollowsEachWayItsFileIsChanged) {
    struct Case {
        const char* name;
        std::function<void(ChangeNoticeTest&)> change;
        QString subject;  // what the item holds after it
        bool gone;
    };
    const Case cases[] = {
        {"a sync tool renames a new file over it",
         [](ChangeNoticeTest& t) {
             writeFile(t.m_dir, ".meeting.ics.new", content(QStringLiteral("O'Neil & Co")));
             ASSERT_EQ(std::rename(QFile::encodeName(t.m_dir + QStringLiteral("/.meeting.ics.new")).constData(),
                                   QFile::encodeName(t.m_file).constData()),
                       0);
         },
         QStringLiteral("O'Neil & Co"), false},
        {"an editor writes it in place",
         [](ChangeNoticeTest& t) {
             QFile f(t.m_file);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write(content(QStringLiteral("Müller, written in place")));
         },
         QStringLiteral("Müller, written in place"), false},
        {"another item of this program saves it",
         [](ChangeNoticeTest& t) {
             auto other = t.open(QStringLiteral("Meeting"));
             ASSERT_TRUE(other);
             other->setSubject(QStringLiteral("Saved by the bar"));
             other->Save();
         },
         QStringLiteral("Saved by the bar"), false},
        {"it is deleted", [](ChangeNoticeTest& t) { ASSERT_TRUE(QFile::remove(t.m_file)); }, QStringLiteral("Meeting"), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A calendar of its own each time: the index knows each file as the case found it.
        m_dir = m_tmp.path() + QStringLiteral("/Calendar %1").arg(++n);
        QDir().mkpath(m_dir);
        m_file = writeFile(m_dir, "meeting.ics", content(QStringLiteral("Meeting")));
        auto item = open(QStringLiteral("Meeting"));
        ASSERT_TRUE(item);
        int told = 0;
        const auto notice = item->onChange([&] { ++told; });
        // Another file of the folder tells nothing about this item.
        writeFile(m_dir, "other.ics",
                  calendar({"UID:other\nDTSTAMP:20240101T000000Z\nDTSTART:20240306T090000Z\nDTEND:20240306T100000Z\nSUMMARY:Moved"}));
        c.change(*this);
        ASSERT_TRUE(QTest::qWaitFor([&] { return told > 0; }, kGenerousMs));
        QTest::qWait(100);  // a second notice of the same change would come by now
        EXPECT_EQ(told, 1);
        EXPECT_EQ(item->Subject(), c.subject);
        EXPECT_EQ(item->gone(), c.gone);
    }
}

// A field set on the item is told later, once for several; a field the user set stays when
// the file changes too, and is then named as changed on both sides.
TEST_F(ChangeNoticeTest, FieldsSetAreToldLaterAndKeptWhenTheFileChanges) {
    auto item = open(QStringLiteral("Meeting"));
    ASSERT_TRUE(item);
    int told = 0;
    auto notice = item->onChange([&] { ++told; });
    item->setCategories(QStringLiteral("Acme Corp, Design"));
    item->setSubject(QStringLiteral("Typed"));
    EXPECT_EQ(told, 0);  // never within the call that set it
    ASSERT_TRUE(QTest::qWaitFor([&] { return told > 0; }, kGenerousMs));
    QTest::qWait(50);
    EXPECT_EQ(told, 1);

    QFile::remove(m_file);
    writeFile(m_dir, "meeting.ics", content(QStringLiteral("Theirs")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !item->changedBothWays().isEmpty(); }, kGenerousMs));
    EXPECT_EQ(item->Subject(), QStringLiteral("Typed"));
    EXPECT_EQ(item->changedBothWays(), QStringList{QStringLiteral("Subject")});

    // Let go, the notice tells no more.
    notice.reset();
    const int before = told;
    item->setSubject(QStringLiteral("Again"));
    QTest::qWait(100);
    EXPECT_EQ(told, before);
}
