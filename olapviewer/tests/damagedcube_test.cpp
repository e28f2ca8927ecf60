// The viewer on a folder whose cube file is damaged or no cube at all: one plain message naming
// the file, shown at once (not after seconds of reading) and left for the user to read (the
// window's timers do not end the program meanwhile), then the end of the program. A damaged
// cube beside good ones is named once and passed over.
#include "olapviewer/tests/fixture.h"

#include "common/runtime/errorhandling.h"
#include "platform/olap/tests/damagedcubes.h"
#include "platform/win/dialogs.h"
#include "tests/e2e/eventwait.h"

#include <QDir>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>

#include <sqlite3.h>

namespace {

// Answers a box only after the user has read it for a while, the event loop running meanwhile
// as it does under a real box.
class ReadingDialogs : public hltest::ScriptedDialogs {
public:
    QElapsedTimer sinceStart;
    qint64 firstShownAt = -1;
    int read = 0;  // boxes read to their end
    int messageBox(const win::MessageBoxRequest& r) override {
        if (firstShownAt < 0) firstShownAt = sinceStart.elapsed();
        const int answer = ScriptedDialogs::messageBox(r);
        QTest::qWait(500);
        ++read;
        return answer;
    }
};

class DamagedCube : public cvtest::ViewerTest {
protected:
    // Starts the viewer on the folder with these dialogs, answering No to the error mail;
    // true when the start-up returned.
    bool startWith(const std::shared_ptr<ReadingDialogs>& dialogs, const QString& folder) {
        dialogs->answers.push_back(win::vbNo);  // no error mail
        win::setDialogProvider(dialogs);
        dialogs->sinceStart.start();
        const bool returned = start(QLatin1Char('"') + folder + QLatin1Char('"'));
        win::setDialogProvider(std::shared_ptr<win::DialogProvider>(&box.dialogs(), [](win::DialogProvider*) {}));
        return returned;
    }
};

}  // namespace

TEST_F(DamagedCube, EachIsRefusedByOneMessageNamingItAtOnce) {
    const auto damaged = olaptest::makeDamagedCubes(buildCube(), box.root());
    ASSERT_FALSE(damaged.empty());
    for (const olaptest::DamagedCube& c : damaged) {
        SCOPED_TRACE(c.name.toStdString());
        hl::cv::resetViewer();
        hl::resetErrorState();
        const QString folder = box.root() + QStringLiteral("/cubes of ") + c.name;
        QDir().mkpath(folder);
        QFile::rename(c.path, folder + QStringLiteral("/Work.cub"));
        auto dialogs = std::make_shared<ReadingDialogs>();
        EXPECT_FALSE(startWith(dialogs, folder)) << "the program ends after the report";
        ASSERT_EQ(dialogs->shown.size(), 1u);
        EXPECT_EQ(dialogs->read, 1) << "the program ended while the message was read";
        const QString prompt = dialogs->shown[0].prompt;
        EXPECT_TRUE(prompt.contains(QDir::toNativeSeparators(folder + QStringLiteral("/Work.cub")))) << prompt.toStdString();
        EXPECT_TRUE(prompt.contains(c.why)) << prompt.toStdString();
        EXPECT_LT(dialogs->firstShownAt, 5000) << "a file read without end";
    }
}

// A large cube damaged at its end is found so only once it is read: meanwhile the window says
// what it reads, with the busy cursor, and both are gone when the message names the file.
TEST_F(DamagedCube, ALargeCubeIsReadWithANoteOnTheWindow) {
    const QString folder = box.root() + QStringLiteral("/large");
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/Work.cub");
    ASSERT_TRUE(QFile::copy(buildCube(), path));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        // facts enough for a file of some 10 MB, the last one holding text for a number
        const char* grow =
            "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 450000) "
            "INSERT INTO cube_facts SELECT f.* FROM n, (SELECT * FROM cube_facts LIMIT 1) f; "
            "UPDATE cube_facts SET m1 = 'lots' WHERE rowid = (SELECT max(rowid) FROM cube_facts); COMMIT";
        EXPECT_EQ(sqlite3_exec(db, grow, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    ASSERT_GT(QFileInfo(path).size(), 8 * 1024 * 1024);

    // what the window painted of the note, and whether it was gone under the message
    struct NoteWatch : QObject {
        QStringList painted;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Paint && o->objectName() == QLatin1String("readingNote"))
                if (auto* label = qobject_cast<QLabel*>(o)) painted << label->text();
            return false;
        }
    } watch;
    qApp->installEventFilter(&watch);
    struct Dialogs : ReadingDialogs {
        bool noteUnderMessage = false, busyUnderMessage = false;
        int messageBox(const win::MessageBoxRequest& r) override {
            for (QWidget* w : QApplication::allWidgets())
                noteUnderMessage = noteUnderMessage || (w->objectName() == QLatin1String("readingNote") && w->isVisible());
            busyUnderMessage = QGuiApplication::overrideCursor() != nullptr;
            return ReadingDialogs::messageBox(r);
        }
    };
    auto dialogs = std::make_shared<Dialogs>();
    const bool returned = startWith(dialogs, folder);
    qApp->removeEventFilter(&watch);
    EXPECT_FALSE(returned);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_TRUE(dialogs->shown[0].prompt.contains(QDir::toNativeSeparators(path))) << dialogs->shown[0].prompt.toStdString();
    ASSERT_FALSE(watch.painted.isEmpty()) << "nothing said while the cube was read";
    EXPECT_TRUE(watch.painted.first().startsWith(QStringLiteral("Reading ") + QDir::toNativeSeparators(path))) << watch.painted.first().toStdString();
    EXPECT_FALSE(dialogs->noteUnderMessage);
    EXPECT_FALSE(dialogs->busyUnderMessage);
}

// A damaged cube listed before a good one: named once in a plain message (not the error
// report), the good one shown and the window kept; a click on the damaged cube in the tree
// names it again and leaves the good one open.
TEST_F(DamagedCube, ADamagedCubeBeforeAGoodOneIsNamedOnceAndPassedOver) {
    const auto damaged = olaptest::makeDamagedCubes(buildCube(), box.root());
    ASSERT_FALSE(damaged.empty());
    const olaptest::DamagedCube& bad = damaged.front();
    const QString folder = cubeFolder({QStringLiteral("Work.cub")}, QStringLiteral("O'Neil & Co cubes"));
    const QString archive = folder + QStringLiteral("/Archive.cub");
    ASSERT_TRUE(QFile::rename(bad.path, archive));
    hl::cv::resetViewer();
    hl::resetErrorState();
    auto dialogs = std::make_shared<ReadingDialogs>();
    win::setDialogProvider(dialogs);
    dialogs->sinceStart.start();
    qputenv("HORALIND_OWC_VERSIONS", "11");
    const bool returned = start(QLatin1Char('"') + folder + QLatin1Char('"'));
    qunsetenv("HORALIND_OWC_VERSIONS");
    ASSERT_TRUE(returned) << "the program ended";
    ASSERT_TRUE(window());
    waitForFirstFill();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    const QString prompt = dialogs->shown[0].prompt;
    EXPECT_TRUE(prompt.contains(QDir::toNativeSeparators(archive))) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(bad.why)) << prompt.toStdString();
    EXPECT_FALSE(prompt.contains(QStringLiteral("Sub routine"))) << prompt.toStdString();
    EXPECT_FALSE(prompt.contains(QStringLiteral("Trying to"))) << prompt.toStdString();
    EXPECT_FALSE(prompt.contains(QStringLiteral("shut down"))) << prompt.toStdString();
    EXPECT_EQ(dialogs->shown[0].style & 0x0f, win::vbOKOnly);
    EXPECT_EQ(hl::cv::strCurrentCube, QStringLiteral("Work.cub"));
    const auto hours = hoursPerCustomer();
    EXPECT_EQ(hours.value(QStringLiteral("Acme")), 5.5);

    // the damaged cube in the tree, clicked
    QTreeWidget* tree = window()->treReports;
    const auto nodes = tree->findItems(QStringLiteral("Archive"), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(nodes.size(), 1);
    tree->scrollToItem(nodes.first());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(nodes.first()).center());
    (void)QTest::qWaitFor([&] { return dialogs->shown.size() >= 2; }, kEventWaitMs);
    ASSERT_EQ(dialogs->shown.size(), 2u);
    EXPECT_TRUE(dialogs->shown[1].prompt.contains(QDir::toNativeSeparators(archive))) << dialogs->shown[1].prompt.toStdString();
    ASSERT_TRUE(window()) << "the window closed";
    EXPECT_EQ(hl::cv::strCurrentCube, QStringLiteral("Work.cub"));
    EXPECT_EQ(hoursPerCustomer().value(QStringLiteral("Acme")), 5.5);
    win::setDialogProvider(std::shared_ptr<win::DialogProvider>(&box.dialogs(), [](win::DialogProvider*) {}));
}
