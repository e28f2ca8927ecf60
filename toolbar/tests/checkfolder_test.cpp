// The toolbar program's calendar test: any folder of appointments, in any store; a folder
// that cannot be read is no calendar, and the program goes on without an error report.
#include "addin/calendarreactions.h"
#include "common/runtime/program.h"
#include "platform/outlook/application.h"
#include "platform/outlook/constants.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/namespace.h"
#include "platform/win/dialogs.h"
#include "tests/support/seams.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(ToolbarCheckFolder, AnyReadableFolderOfAppointmentsCounts) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    auto dialogs = std::make_shared<hltest::ScriptedDialogs>();
    win::setDialogProvider(dialogs);
    hl::setProgram(hl::profileFor(hl::Deliverable::Toolbar));
    auto app = outlook::Application::open(tmp.path() + QStringLiteral("/mailbox"));
    auto nameSpace = app->GetNamespace(QStringLiteral("MAPI"));
    auto calendar = nameSpace->GetDefaultFolder(outlook::olFolderCalendar);
    auto second = calendar->Folders()->Add(QStringLiteral("Project"), outlook::olFolderCalendar);
    auto gone = calendar->Folders()->Add(QStringLiteral("Old project"), outlook::olFolderCalendar);
    ASSERT_TRUE(QDir(gone->path()).removeRecursively());

    struct Case {
        const char* name;
        std::shared_ptr<outlook::Folder> folder;
        bool calendar;
    };
    const Case cases[] = {
        {"nothing", nullptr, false},
        {"the Inbox", nameSpace->GetDefaultFolder(outlook::olFolderInbox), false},
        {"the default calendar", calendar, true},
        {"a second calendar", second, true},
        {"a calendar deleted while shown", gone, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An error report would end the program (a ProcessEnding) or show a message.
        EXPECT_NO_THROW(EXPECT_EQ(hl::CheckFolder(c.folder), c.calendar));
    }
    EXPECT_TRUE(dialogs->shown.empty()) << dialogs->lastPrompt().toStdString();
    win::setDialogProvider(nullptr);
}

}  // namespace
