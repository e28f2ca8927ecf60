// The database browse: what the chosen file gives, the dialog it shows, and the folder of a path.
#include "personalsettings/tests/fixture.h"

#include "personalsettings/browse.h"
#include "personalsettings/settingsform.h"
#include "platform/win/dialogs.h"

using namespace pstest;

namespace {

class Browse : public PersonalSettingsTest {};

// A file named horalindconnection.txt, in any letter case, gives its text without the closing line
// break and choice 3. An empty one gives "" and choice 0 with one message. Any other file,
// database or text, gives its folder with "/" and choice 2. Cancelling gives "NULL" and choice 0.
TEST_F(Browse, TheChosenFileGivesTheConnectionTextOrItsFolder) {
    const QString connection = QStringLiteral("Provider=SQLOLEDB.1;Data Source=db.example;Initial Catalog=Horalind");
    const QString upper = box.writeFile(QStringLiteral("a/horalindconnection.TXT"), connection.toUtf8());
    const QString crlf = box.writeFile(QStringLiteral("b/HoralindConnection.txt"), connection.toUtf8() + "\r\n");
    const QString empty = box.writeFile(QStringLiteral("c/HoralindConnection.txt"), "\r\n");
    const QString mdb = box.writeFile(QStringLiteral("d/Horalind3.mdb"), "x");
    const QString other = box.writeFile(QStringLiteral("e/notes.txt"), connection.toUtf8());
    struct Case {
        const char* name;
        QString chosen;  // "" cancels
        QString result;
        int choice;
        bool message;
    };
    const std::vector<Case> cases = {
        {"the connection file in other letter case", upper, connection, 3, false},
        {"the connection file ending in a line break", crlf, connection, 3, false},
        {"an empty connection file", empty, QString(), 0, true},
        {"the file database", mdb, box.root() + QStringLiteral("/d/"), 2, false},
        {"another text file: its folder", other, box.root() + QStringLiteral("/e/"), 2, false},
        {"cancelled", QString(), QStringLiteral("NULL"), 0, false},
    };
    hl::ps::frmHLPersSettings form;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog records are cleared for each case, so the counts below belong to that case
        // alone.
        box.dialogs().shown.clear();
        box.dialogs().fileRequests.clear();
        // The single answer the open-file dialog gives; an empty name stands for cancelling.
        box.dialogs().chosenFiles = {c.chosen};
        EXPECT_EQ(form.fncBrowseForSettings(), c.result);
        EXPECT_EQ(form.intBrowsedChoice, c.choice);
        EXPECT_EQ(box.dialogs().shown.size(), c.message ? 1u : 0u);
        // Every browse, even a cancelled one, opens exactly one open-file dialog with this filter
        // and these flags.
        ASSERT_EQ(box.dialogs().fileRequests.size(), 1u);
        EXPECT_EQ(box.dialogs().fileRequests.front().filter, QStringLiteral("(*.mdb, *.txt)|*.mdb;*.txt"));
        EXPECT_EQ(box.dialogs().fileRequests.front().flags, 5);
    }
}

// The folder ends at the last "/" or "\" and keeps it, so "C:\x.mdb" gives "C:\". A name without
// any separator gives "". fncStripNull cuts the text at its first NUL character.
TEST(BrowseHelpers, TheFolderOfAPathKeepsItsLastSeparator) {
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("/srv/data/Horalind3.mdb"), QStringLiteral("/srv/data/")},
        {QStringLiteral("/Horalind3.mdb"), QStringLiteral("/")},
        {QStringLiteral("D:\\Data\\Horalind3.mdb"), QStringLiteral("D:\\Data\\")},
        {QStringLiteral("C:\\x.mdb"), QStringLiteral("C:\\")},
        {QStringLiteral("plain.mdb"), QString()},
    };
    for (const auto& [path, folder] : cases) EXPECT_EQ(hl::ps::fncGetFolderOfPath(path), folder) << path.toStdString();
    EXPECT_EQ(hl::ps::fncStripNull(QStringLiteral("abc") + QChar(0) + QStringLiteral("def")), QStringLiteral("abc"));
    EXPECT_EQ(hl::ps::fncStripNull(QStringLiteral("abc")), QStringLiteral("abc"));
}

// The filter is read as description|pattern pairs, with the ";" of a pattern turned into a space.
// A description without a pattern, or an empty filter, gives no name filters.
TEST(OpenFileDialog, TheFilterPairsBecomeNameFilters) {
    const std::vector<std::pair<QString, QStringList>> cases = {
        {QStringLiteral("(*.mdb, *.txt)|*.mdb;*.txt"), {QStringLiteral("(*.mdb, *.txt) (*.mdb *.txt)")}},
        {QStringLiteral("Pictures|*.gif|All files|*.*"), {QStringLiteral("Pictures (*.gif)"), QStringLiteral("All files (*.*)")}},
        {QStringLiteral("Only a description"), {}},
        {QString(), {}},
    };
    for (const auto& [filter, expected] : cases) EXPECT_EQ(win::openFileNameFilters(filter), expected) << filter.toStdString();
}

}  // namespace
