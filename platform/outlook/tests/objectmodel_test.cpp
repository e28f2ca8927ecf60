/*
 * Drives the mail and calendar object model against a mailbox directory inside a temporary folder.
 * The fixture points HORALIND_MAILBOX_DIR at that directory, so Mailbox::defaultLocation,
 * Application::attachOrStart and Application::open all use it. Each test then walks from
 * Application through the MAPI namespace to folders and items, the way a late-bound client would,
 * and checks refusals as vb::Error with their numbers. A MailWindowProvider that records each
 * display lets Display be checked without any window.
 */
#include "platform/outlook/application.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/outlook/mailbox.h"
#include "platform/outlook/mailitem.h"
#include "platform/outlook/namespace.h"
#include "platform/vb/error.h"
#include "testcalendar.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <gtest/gtest.h>

using namespace outlook;

namespace {

// Records each display call as the subject followed by |modal or |modeless, so a test can check
// what was shown and how.
class RecordingMailWindow : public MailWindowProvider {
public:
    QStringList shown;
    void display(MailItem& item, bool modal) override { shown << item.Subject() + (modal ? "|modal" : "|modeless"); }
};

class ObjectModelTest : public ::testing::Test {
protected:
    // The mailbox directory lies inside a fresh temporary directory and does not exist yet, so
    // each test starts from first use.
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        m_root = m_tmp.path() + QStringLiteral("/mailbox");
        // Mailbox::defaultLocation takes the mailbox path from this variable, as the first test
        // checks.
        qputenv("HORALIND_MAILBOX_DIR", m_root.toUtf8());
    }
    // The variable is unset so it does not outlive the fixture; QTemporaryDir removes the files
    // when it is destroyed.
    void TearDown() override { qunsetenv("HORALIND_MAILBOX_DIR"); }
    QTemporaryDir m_tmp;
    QString m_root;
};

}  // namespace

TEST_F(ObjectModelTest, FirstUseMakesTheMailboxAndItsDefaultFolders) {
    EXPECT_EQ(Mailbox::defaultLocation(), m_root);
    auto app = Application::attachOrStart();
    EXPECT_EQ(Application::attachOrStart(), app);  // attached, not started again
    // Only the major part, before the first dot, is compared.
    EXPECT_GE(app->Version().section(QLatin1Char('.'), 0, 0).toInt(), 9);
    auto ns = app->GetNamespace("MAPI");
    // Only the MAPI namespace is served; any other name raises vb::Error.
    EXPECT_THROW(app->GetNamespace("LDAP"), vb::Error);
    struct Case { int number; const char* dir; int type; };
    // Each default folder number maps to a directory of that name under the mailbox root. The
    // directory exists once it has been asked for, and the folder reports the item type it holds.
    for (const Case& c : {Case{olFolderCalendar, "Calendar", olAppointmentItem}, Case{olFolderInbox, "Inbox", olMailItem},
                          Case{olFolderDrafts, "Drafts", olMailItem}}) {
        auto f = ns->GetDefaultFolder(c.number);
        EXPECT_EQ(f->path(), m_root + QLatin1Char('/') + QLatin1String(c.dir));
        EXPECT_TRUE(QFileInfo(f->path()).isDir());
        EXPECT_EQ(f->DefaultItemType(), c.type);
        EXPECT_EQ(f->Name(), QLatin1String(c.dir));
    }
    // Tasks have no default folder here, so asking for one raises ObjectNotFound rather than
    // returning null.
    try {
        ns->GetDefaultFolder(olFolderTasks);
        ADD_FAILURE();
    } catch (const vb::Error& e) {
        EXPECT_EQ(e.number(), err::ObjectNotFound);
    }
    // First use also writes the mailbox's settings file.
    EXPECT_TRUE(QFileInfo::exists(m_root + QStringLiteral("/mailbox.ini")));
    // Nothing has been shown yet, so no explorer or inspector exists.
    EXPECT_EQ(app->Explorers()->Count(), 0);
    EXPECT_EQ(app->Inspectors()->Count(), 0);
}

TEST_F(ObjectModelTest, TheActiveExplorerIsTheOneOpenedThroughTheObjectModel) {
    auto app = Application::attachOrStart();
    auto ns = app->GetNamespace("MAPI");
    EXPECT_EQ(app->ActiveExplorer(), nullptr) << "no window is open";
    // A calendar subfolder is used, so the explorer's folder is not one of the defaults.
    auto project = ns->GetDefaultFolder(olFolderCalendar)->Folders()->Add("Project", olFolderCalendar);
    auto explorer = app->Explorers()->Add(project, 0);
    // Only after Activate does the explorer count as the active one.
    explorer->Activate();
    ASSERT_EQ(app->ActiveExplorer(), explorer);
    EXPECT_EQ(explorer->Class(), olExplorer);
    EXPECT_EQ(app->ActiveExplorer()->CurrentFolder(), project);
    // setCurrentFolder returns true when the switch took place.
    EXPECT_TRUE(explorer->setCurrentFolder(ns->GetDefaultFolder(olFolderInbox)));
    EXPECT_EQ(app->ActiveExplorer()->CurrentFolder()->DefaultItemType(), olMailItem);
    try {
        // A null folder raises ObjectNotFound and, as the check below shows, leaves Inbox as the
        // current folder.
        explorer->setCurrentFolder(nullptr);
        ADD_FAILURE() << "no folder is no switch";
    } catch (const vb::Error& e) {
        EXPECT_EQ(e.number(), err::ObjectNotFound);
    }
    EXPECT_EQ(app->ActiveExplorer()->CurrentFolder()->Name(), QStringLiteral("Inbox"));
    // Closing the only explorer leaves no active explorer.
    explorer->Close();
    EXPECT_EQ(app->ActiveExplorer(), nullptr);
}

TEST_F(ObjectModelTest, TheCalendarsParentIsTheMailboxRootWithItsDisplayName) {
    // The names hold a dash, a comma and spaces, so the folder path below shows that each is used
    // exactly as given.
    for (const char* name : {"Mailbox - Anna Berg", "Berg, Anna", "Personal Folders"}) {
        // Each round opens a new Application on the same root, so the display name set in that
        // round is the one its folders report.
        auto app = Application::open(m_root);
        app->mailbox()->setDisplayName(QString::fromUtf8(name));
        auto calendar = app->GetNamespace("MAPI")->GetDefaultFolder(olFolderCalendar);
        // The calendar's parent is the mailbox root folder, named by the display name; above that
        // root is the namespace.
        auto root = calendar->Parent()->asFolder();
        ASSERT_TRUE(root);
        EXPECT_EQ(root->Name(), QString::fromUtf8(name));
        EXPECT_EQ(root->Parent()->Class(), olNamespace);
        // The C++ literal yields two backslashes, so for Berg, Anna the path reads \\Berg,
        // Anna\Calendar.
        EXPECT_EQ(calendar->FolderPath(), QStringLiteral("\\\\") + QString::fromUtf8(name) + QStringLiteral("\\Calendar"));
    }
}

TEST_F(ObjectModelTest, FolderIdentitiesAndSubFolders) {
    auto app = Application::open(m_root);
    auto ns = app->GetNamespace("MAPI");
    auto calendar = ns->GetDefaultFolder(olFolderCalendar);
    auto inbox = ns->GetDefaultFolder(olFolderInbox);
    // Entry IDs stay the same across lookups and differ between folders, while both folders share
    // one store ID.
    EXPECT_EQ(calendar->EntryID(), ns->GetDefaultFolder(olFolderCalendar)->EntryID());
    EXPECT_NE(calendar->EntryID(), inbox->EntryID());
    EXPECT_EQ(calendar->StoreID(), inbox->StoreID());
    auto project = calendar->Folders()->Add("Project", olFolderCalendar);
    EXPECT_EQ(project->DefaultItemType(), olAppointmentItem);
    // A second Application on the same root sees the new subfolder. Folders()->Item(1) is the
    // mailbox root, and lookups by name ignore case, as calendar and PROJECT show.
    EXPECT_EQ(Application::open(m_root)->GetNamespace("MAPI")->Folders()->Item(1)->Folders()->Item("calendar")->Folders()->Item("PROJECT")->EntryID(),
              project->EntryID());
    EXPECT_EQ(project->Parent()->asFolder()->EntryID(), calendar->EntryID());
    try {
        // An unknown folder name raises ObjectNotFound.
        calendar->Folders()->Item("Nothing");
        ADD_FAILURE();
    } catch (const vb::Error& e) {
        EXPECT_EQ(e.number(), err::ObjectNotFound);
    }
    auto item = project->Items()->Add();
    item->setSubject("In the project");
    item->Save();
    // Items saved to the subfolder are not counted in its parent.
    EXPECT_EQ(project->Items()->Count(), 1);
    EXPECT_EQ(calendar->Items()->Count(), 0);
}

TEST_F(ObjectModelTest, MailItemsAreSavedToDraftsAndDisplayedThroughTheSeam) {
    auto window = std::make_shared<RecordingMailWindow>();
    // The provider is set for the whole process, which is why it is reset to null at the end.
    setMailWindowProvider(window);
    auto app = Application::open(m_root);
    auto mail = app->CreateItem(olMailItem);
    EXPECT_EQ(mail->Class(), olMail);
    mail->setTo("support@example.org");
    mail->setSubject(QStringLiteral("Error in Horalind – Größe"));
    // The body has CRLF line ends, an equals sign and a 200-character run, and it must read back
    // unchanged from Drafts.
    mail->setBody("Line one\r\nLine two = 2\r\n" + QString(200, QLatin1Char('x')));
    // Saving puts the new mail item in Drafts, where it is counted below.
    mail->Save();
    // Display(false) reaches the provider as a modeless display.
    mail->Display(false);
    EXPECT_EQ(window->shown, QStringList{QStringLiteral("Error in Horalind – Größe|modeless")});
    auto drafts = app->GetNamespace("MAPI")->GetDefaultFolder(olFolderDrafts);
    EXPECT_EQ(drafts->Items()->Count(), 1);
    auto back = drafts->Items()->Item(1);
    EXPECT_EQ(back->To(), QStringLiteral("support@example.org"));
    EXPECT_EQ(back->Subject(), mail->Subject());
    EXPECT_EQ(back->Body(), mail->Body());
    // Find matches the subject regardless of case, with the non-ASCII letters and the en dash
    // included.
    EXPECT_EQ(drafts->Items()->Find("[Subject] = 'error in horalind – größe'")->EntryID(), mail->EntryID());
    // Appointment members on a mail item fail as a late-bound call does.
    try {
        back->Start();
        ADD_FAILURE();
    } catch (const vb::Error& e) {
        // 438 is the Visual Basic error for an object that does not support the property or
        // method.
        EXPECT_EQ(e.number(), 438);
    }
    setMailWindowProvider(nullptr);
}

TEST_F(ObjectModelTest, CreateItemOfAnAppointmentSavesIntoTheDefaultCalendar) {
    auto app = Application::open(m_root);
    auto item = app->CreateItem(olAppointmentItem);
    item->setSubject("Outlook Horalind 3 Personal Settings");
    // Start and end are one minute apart, so Duration reads 1.
    item->setStart(QDateTime(QDate(2050, 1, 1), QTime(0, 1), Qt::LocalTime));
    item->setEnd(QDateTime(QDate(2050, 1, 1), QTime(0, 2), Qt::LocalTime));
    item->setReminderSet(false);
    // The user property is added without a value; after the item is saved and found again, it
    // reads as 0.0.
    item->UserProperties().Add("SettingsCount", olNumber, false);
    item->Save();
    // Looking up an item by subject ignores case.
    auto found = app->GetNamespace("MAPI")->GetDefaultFolder(olFolderCalendar)->Items()->Item("outlook horalind 3 personal settings");
    EXPECT_EQ(found->Duration(), 1);
    EXPECT_EQ(found->UserProperties().Find("SettingsCount")->Value(), 0.0);
    // An item type that CreateItem does not serve raises vb::Error.
    EXPECT_THROW(app->CreateItem(7), vb::Error);
}

TEST_F(ObjectModelTest, TheApplicationServesTheMessageHelpers) {
    auto app = Application::open(m_root);
    // The Application also serves as the win::OfficeApplication used by the message helpers. With
    // no window open, its caption is empty and an assistant alert is refused with vb::Error.
    win::OfficeApplication& office = *app;
    EXPECT_TRUE(office.activeWindowCaption().isEmpty());
    EXPECT_THROW(office.assistantAlert("t", "x", 0, 0, 0, 0, false), vb::Error);
}
