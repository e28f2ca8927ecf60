// The temporary folder: a folder of the user's own in whatever folder it is asked for, and a new
// folder for each use.
#include "platform/win/error.h"
#include "platform/win/folders.h"

#include "tests/support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

}  // namespace

// The folder asked for is used as it is when it is the user's own and no one else may write it;
// in a folder others may write, the user's own folder is made in it; a folder that is missing
// is made; what another user could have placed or could move is refused with the folder named.
TEST(TemporaryFolder, OnlyAFolderOfTheUsersOwnIsUsed) {
    QTemporaryDir dir;
    const QString d = dir.path();
    ASSERT_EQ(::chmod(QFile::encodeName(d).constData(), 0755), 0);
    const bool root = hltest::runsAsRoot();
    const QString own = QStringLiteral("horalind-") + QString::number(::geteuid());
    struct Case {
        const char* name;
        std::function<void(const QString& base)> make;
        const char* used;  // below base: "" the base itself, else the folder; nullptr refused
        const char* says = nullptr;
    };
    auto folder = [](mode_t mode) { return [mode](const QString& b) { QDir().mkpath(b); ::chmod(QFile::encodeName(b).constData(), mode); }; };
    const Case cases[] = {
        {"the user's own folder", folder(0700), ""},
        {"the user's own folder others may read", folder(0755), ""},
        {"a missing folder", [](const QString&) {}, ""},
        {"the user's folder the group may write", folder(0770), nullptr, "other users may move"},
        {"a shared folder with the sticky bit", folder(01777), "/horalind-X"},
        {"a shared folder without the sticky bit", folder(0777), nullptr, "other users may move"},
        {"the user's folder in it is a link",
         [&](const QString& b) {
             folder(01777)(b);
             ::symlink(QFile::encodeName(d).constData(), QFile::encodeName(b + '/' + own).constData());
         },
         nullptr, "it is a link"},
        {"the user's folder in it is a file",
         [&](const QString& b) {
             folder(01777)(b);
             QFile f(b + '/' + own);
             f.open(QIODevice::WriteOnly);
         },
         nullptr, nullptr},
        {"the user's folder in it was left open to others",
         [&](const QString& b) {
             folder(01777)(b);
             ::mkdir(QFile::encodeName(b + '/' + own).constData(), 0777);
             ::chmod(QFile::encodeName(b + '/' + own).constData(), 0777);
         },
         "/horalind-X"},
        {"a file where the folder should be", [](const QString& b) { QFile f(b); f.open(QIODevice::WriteOnly); }, nullptr, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString base = d + QStringLiteral("/case%1/temp").arg(++n);
        QDir().mkpath(QFileInfo(base).path());
        c.make(base);
        try {
            const QString got = win::privateFolder(base, own);
            ASSERT_TRUE(c.used) << got.toStdString();
            EXPECT_EQ(got, base + QString::fromLatin1(c.used).replace(QStringLiteral("horalind-X"), own));
            const mode_t m = modeOf(got);
            EXPECT_TRUE(S_ISDIR(m));
            EXPECT_EQ(m & (S_IWGRP | S_IWOTH), 0u);
            if (*c.used) {
                EXPECT_EQ(m & 07777, 0700u);
            }
        } catch (const win::Error& e) {
            EXPECT_FALSE(c.used) << e.description().toStdString();
            EXPECT_TRUE(e.description().contains(base)) << e.description().toStdString();
            if (c.says) {
                EXPECT_TRUE(e.description().contains(QString::fromLatin1(c.says))) << e.description().toStdString();
            }
        }
    }
    if (!root) return;
    // Another user's folder at the user's folder's name.
    const QString base = d + QStringLiteral("/others");
    folder(01777)(base);
    ASSERT_EQ(hltest::runAsNobody([&] { return ::mkdir(QFile::encodeName(base + '/' + own).constData(), 0700) == 0 ? 0 : 1; }), 0);
    try {
        win::privateFolder(base, own);
        ADD_FAILURE() << "another user's folder was taken";
    } catch (const win::Error& e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("another user"))) << e.description().toStdString();
    }
}

// Each use gets a new folder; the earlier ones of its kind that this program or an ended one
// made are removed, those of a program still running and those of another kind stay.
TEST(TemporaryFolder, ANewFolderForEachUse) {
    QTemporaryDir dir;
    win::setTempFolder(dir.path());
    const QString first = win::freshTempFolder(QStringLiteral("page"));
    const QString other = win::freshTempFolder(QStringLiteral("pages"));
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith(QStringLiteral("page-%1-").arg(::getpid())));
    EXPECT_EQ(modeOf(first) & 07777, 0700u);
    // an ended program's folder and a running one's (this program's parent stands for it)
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const QString endedOnes = dir.path() + QStringLiteral("/page-%1-abcdef").arg(ended);
    const QString running = dir.path() + QStringLiteral("/page-%1-abcdef").arg(::getppid());
    QDir().mkpath(endedOnes + QStringLiteral("/inner"));
    QDir().mkpath(running);
    const QString second = win::freshTempFolder(QStringLiteral("page"));
    EXPECT_NE(second, first);
    EXPECT_TRUE(QFileInfo(second).isDir());
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(endedOnes));
    EXPECT_TRUE(QFileInfo(running).isDir());
    EXPECT_TRUE(QFileInfo(other).isDir());
    win::setTempFolder(std::nullopt);
}
