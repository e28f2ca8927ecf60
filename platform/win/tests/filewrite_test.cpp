#include "platform/win/filewrite.h"

#include "tests/support/fulldisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using win::FileWriteStep;

namespace {

const FileWriteStep kSteps[] = {FileWriteStep::Create, FileWriteStep::Permissions, FileWriteStep::Write,
                                FileWriteStep::Sync,   FileWriteStep::Close,       FileWriteStep::Rename};

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

class FileWrite : public ::testing::Test {
protected:
    void TearDown() override { win::setFileWriteStepHook(nullptr); }
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("values.json")); }
};

}  // namespace

// Each step of a write failing in turn, with each kind of error: the old file stays whole, no
// temporary file is left, and the failure names the file, the system's reason and a number
// that says what happened.
TEST_F(FileWrite, AFailureAtAnyStepKeepsTheOldFileAndSaysWhy) {
    struct Kind {
        int error;
        qint32 number;
    };
    const Kind kinds[] = {{ENOSPC, 61}, {EDQUOT, 61}, {EACCES, 70}, {EROFS, 70}, {EIO, 75}};
    for (const bool hadOld : {true, false}) {
        for (const FileWriteStep step : kSteps) {
            for (const Kind& k : kinds) {
                SCOPED_TRACE(::testing::Message() << "step " << int(step) << ", error " << k.error << ", old file " << hadOld);
                QFile::remove(path());
                if (hadOld) {
                    ASSERT_FALSE(win::tryWriteFile(path(), "old content"));
                }
                const QStringList before = entries(dir.path());
                win::setFileWriteStepHook([&](FileWriteStep s) { return s == step ? k.error : 0; });
                const auto failed = win::tryWriteFile(path(), QByteArray(5000, 'n'));
                ASSERT_TRUE(failed);
                EXPECT_EQ(failed->path, path());
                EXPECT_EQ(failed->error, k.error);
                EXPECT_EQ(failed->reason, QString::fromLocal8Bit(std::strerror(k.error)));
                EXPECT_TRUE(failed->text().contains(path()) && failed->text().contains(failed->reason)) << failed->text().toStdString();
                EXPECT_EQ(failed->number(), k.number);
                EXPECT_EQ(entries(dir.path()), before) << "nothing is left behind";
                EXPECT_EQ(readFile(path()), hadOld ? QByteArray("old content") : QByteArray("<none>"));
                try {
                    win::writeFile(path(), "other");
                    ADD_FAILURE() << "a failed write threw nothing";
                } catch (const win::Error& e) {
                    EXPECT_EQ(e.number(), k.number);
                    EXPECT_EQ(e.description(), failed->text());
                }
                win::setFileWriteStepHook(nullptr);
            }
        }
    }
}

// The program killed at each step of a write in turn, up to the rename: the file is the old one
// whole, never anything between it and the new one.
TEST_F(FileWrite, AKilledWriteLeavesTheOldFileOrTheNewOneWhole) {
    const QByteArray oldContent(3000, 'o'), newContent(7000, 'n');
    for (const FileWriteStep step : kSteps) {
        SCOPED_TRACE(int(step));
        ASSERT_FALSE(win::tryWriteFile(path(), oldContent));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            win::setFileWriteStepHook([step](FileWriteStep s) {
                if (s == step) ::raise(SIGKILL);
                return 0;
            });
            win::tryWriteFile(path(), newContent);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_EQ(readFile(path()), oldContent);
        // What a killed write left is a hidden file of its own, never the file itself.
        for (const QString& e : entries(dir.path())) {
            if (e != QLatin1String("values.json")) {
                EXPECT_TRUE(e.startsWith(QLatin1String(".values.json.new-"))) << e.toStdString();
            }
        }
    }
}

// The new file keeps the old one's permissions, takes those asked for, and a new file gets the
// usual ones; a symbolic link stays and the file it names is replaced.
TEST_F(FileWrite, PermissionsAndLinks) {
    ASSERT_FALSE(win::tryWriteFile(path(), "one"));
    ASSERT_TRUE(QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    ASSERT_FALSE(win::tryWriteFile(path(), "two"));
    auto mode = [this] {
        struct stat st {};
        return ::stat(QFile::encodeName(path()).constData(), &st) == 0 ? st.st_mode & 0777 : 07777u;
    };
    EXPECT_EQ(mode(), 0640u);
    ASSERT_FALSE(win::tryWriteFile(path(), "secret", {QFileDevice::ReadOwner | QFileDevice::WriteOwner}));
    EXPECT_EQ(mode(), 0600u);

    const QString target = dir.filePath(QStringLiteral("real.txt")), link = dir.filePath(QStringLiteral("link.txt"));
    ASSERT_FALSE(win::tryWriteFile(target, "old"));
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_FALSE(win::tryWriteFile(link, "new"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(target), "new");

    const auto intoFolder = win::tryWriteFile(dir.path(), "x");
    ASSERT_TRUE(intoFolder);
    EXPECT_EQ(intoFolder->error, EISDIR);
    const auto noFolder = win::tryWriteFile(dir.filePath(QStringLiteral("missing/file.txt")), "x");
    ASSERT_TRUE(noFolder);
    EXPECT_EQ(noFolder->error, ENOENT);
}

// A real full disk: the write fails with the system's own reason and the old file stays; a
// finished file does not replace another when it cannot be written out either.
TEST_F(FileWrite, ARealFullDisk) {
    hltest::FullDisk disk(dir.filePath(QStringLiteral("disk")), 256);
    if (!disk.whyNot().isEmpty()) GTEST_SKIP() << disk.whyNot().toStdString();
    const QString file = disk.folder() + QStringLiteral("/settings.conf");
    ASSERT_FALSE(win::tryWriteFile(file, QByteArray(1200, 'a')));
    disk.fill();
    const auto failed = win::tryWriteFile(file, QByteArray(1200, 'b'));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error, ENOSPC);
    EXPECT_EQ(failed->number(), 61);
    EXPECT_EQ(readFile(file), QByteArray(1200, 'a'));
    EXPECT_EQ(entries(disk.folder()), QStringList({QStringLiteral(".filler"), QStringLiteral("settings.conf")}));
    disk.free();
    ASSERT_FALSE(win::tryWriteFile(file, QByteArray(1200, 'c')));
    EXPECT_EQ(readFile(file), QByteArray(1200, 'c'));

    const QString finished = disk.folder() + QStringLiteral("/.settings.conf.built");
    ASSERT_FALSE(win::tryWriteFile(finished, "built"));
    win::setFileWriteStepHook([](FileWriteStep s) { return s == FileWriteStep::Sync ? ENOSPC : 0; });
    ASSERT_TRUE(win::tryReplaceFile(finished, file));
    EXPECT_EQ(readFile(file), QByteArray(1200, 'c'));
    win::setFileWriteStepHook(nullptr);
    ASSERT_FALSE(win::tryReplaceFile(finished, file));
    EXPECT_EQ(readFile(file), "built");
    EXPECT_FALSE(QFileInfo::exists(finished));
}
