// The viewer on a folder whose cube file is damaged or no cube at all: one message naming the
// file, shown at once (not after seconds of reading) and left for the user to read (the window's timers do not end the
// program meanwhile), then the end of the program.
#include "olapviewer/tests/fixture.h"

#include "common/runtime/errorhandling.h"
#include "platform/olap/tests/damagedcubes.h"
#include "platform/win/dialogs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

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

class DamagedCube : public cvtest::ViewerTest {};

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
        dialogs->answers.push_back(win::vbNo);  // no error mail
        win::setDialogProvider(dialogs);
        dialogs->sinceStart.start();
        const bool returned = start(QLatin1Char('"') + folder + QLatin1Char('"'));
        win::setDialogProvider(std::shared_ptr<win::DialogProvider>(&box.dialogs(), [](win::DialogProvider*) {}));
        EXPECT_FALSE(returned) << "the program ends after the report";
        ASSERT_EQ(dialogs->shown.size(), 1u);
        EXPECT_EQ(dialogs->read, 1) << "the program ended while the message was read";
        const QString prompt = dialogs->shown[0].prompt;
        EXPECT_TRUE(prompt.contains(QDir::toNativeSeparators(folder + QStringLiteral("/Work.cub")))) << prompt.toStdString();
        EXPECT_TRUE(prompt.contains(c.why)) << prompt.toStdString();
        EXPECT_LT(dialogs->firstShownAt, 5000) << "a file read without end";
    }
}
