// The one file lock: shared and exclusive, taken at once or within a wait, and what a
// caller sees where there is nothing to lock.
#include "platform/win/filelock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using win::FileLock;

namespace {

QString makeFile(const QTemporaryDir& dir, const QString& name) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    return f.fileName();
}

}  // namespace

// Each lock is on its own open file, so two in one program meet as two programs would.
TEST(FileLock, SharedHoldersKeepOutOnlyTheExclusive) {
    QTemporaryDir dir;
    const QString path = makeFile(dir, QStringLiteral("O'Neil & Co.lck"));
    FileLock a, b, c;
    ASSERT_TRUE(a.open(path, FileLock::Existing));
    ASSERT_TRUE(b.open(path, FileLock::Create));
    ASSERT_TRUE(c.open(path, FileLock::Existing));
    EXPECT_EQ(a.lock(FileLock::Shared), FileLock::Locked);
    EXPECT_EQ(b.lock(FileLock::Shared, 50), FileLock::Locked);
    EXPECT_EQ(c.lock(FileLock::Exclusive), FileLock::TimedOut);
    EXPECT_FALSE(c.mayProceed());
    a.release();
    EXPECT_EQ(c.lock(FileLock::Exclusive, 30), FileLock::TimedOut);
    b.release();
    EXPECT_EQ(c.lock(FileLock::Exclusive), FileLock::Locked);
    EXPECT_EQ(a.open(path, FileLock::Existing) ? a.lock(FileLock::Shared) : FileLock::Unavailable, FileLock::TimedOut);
}

TEST(FileLock, AWaitEndsWhenTheHolderLetsGo) {
    QTemporaryDir dir;
    FileLock holder(dir.path(), FileLock::Exclusive, 0);  // a folder is locked as it is
    ASSERT_EQ(holder.state(), FileLock::Locked);
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        holder.release();
    });
    const FileLock waiter(dir.path(), FileLock::Exclusive, 60000);
    letGo.join();
    EXPECT_EQ(waiter.state(), FileLock::Locked);
}

TEST(FileLock, NothingToLockLetsTheCallerGoOn) {
    QTemporaryDir dir;
    const FileLock missing(dir.filePath(QStringLiteral("not there")), FileLock::Exclusive, 1000);
    EXPECT_EQ(missing.state(), FileLock::Unavailable);
    EXPECT_TRUE(missing.mayProceed());
    EXPECT_EQ(missing.error(), ENOENT);
    FileLock fresh;
    EXPECT_EQ(fresh.lock(FileLock::Exclusive), FileLock::Unavailable);
}

TEST(FileLock, OpeningsAndTheFileThePathNames) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.lock"));
    FileLock made;
    ASSERT_TRUE(made.open(path, FileLock::CreateNew));
    EXPECT_TRUE(made.onFileAt(path));
    FileLock again;
    EXPECT_FALSE(again.open(path, FileLock::CreateNew));
    EXPECT_EQ(again.error(), EEXIST);
    ASSERT_TRUE(QFile::link(path, dir.filePath(QStringLiteral("link"))));
    EXPECT_FALSE(again.open(dir.filePath(QStringLiteral("link")), FileLock::Existing | FileLock::NoSymlink));
    EXPECT_TRUE(again.open(dir.filePath(QStringLiteral("link")), FileLock::Existing));
    // Removed and made again by another program: the lock held is on a file nobody opens.
    QFile::remove(path);
    EXPECT_FALSE(made.onFileAt(path));
    FileLock next;
    ASSERT_TRUE(next.open(path, FileLock::Create));
    EXPECT_FALSE(made.onFileAt(path));
    EXPECT_TRUE(next.onFileAt(path));
}
