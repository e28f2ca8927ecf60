#include "platform/win/filewrite.h"

#include "tests/support/filetree.h"
#include "tests/support/fulldisk.h"
#include "tests/support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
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

// The program killed again and again at each step of a write in turn, up to the rename: the file
// is the old one whole each time, never anything between it and the new one; what the killed
// writes left is a hidden file of the writer's own, and the next whole write removes every one.
TEST_F(FileWrite, KilledWritesLeaveTheOldFileWholeAndTheNextWriteTidiesUp) {
    const int kills = qEnvironmentVariableIntValue("HL_FILEWRITE_KILLS") > 0 ? qEnvironmentVariableIntValue("HL_FILEWRITE_KILLS") : 100;
    const QByteArray oldContent(3000, 'o'), newContent(7000, 'n');
    // Files beside it that are not leftovers of this file's writes stay.
    const QStringList others = {QStringLiteral(".values.json.bak"), QStringLiteral(".other.json.new-1"),
                                QStringLiteral("values.json.new-2"), QStringLiteral(".values.json.old-3")};
    for (const QString& o : others) ASSERT_FALSE(win::tryWriteFile(dir.filePath(o), "not ours"));
    for (const FileWriteStep step : kSteps) {
        SCOPED_TRACE(int(step));
        ASSERT_FALSE(win::tryWriteFile(path(), oldContent));
        for (int k = 0; k < kills; ++k) {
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
            ASSERT_EQ(readFile(path()), oldContent);
        }
        for (const QString& e : entries(dir.path())) {
            if (e != QLatin1String("values.json") && !others.contains(e)) {
                EXPECT_TRUE(e.startsWith(QLatin1String(".values.json.new-"))) << e.toStdString();
            }
        }
        ASSERT_FALSE(win::tryWriteFile(path(), newContent));
        EXPECT_EQ(readFile(path()), newContent);
        QStringList expected = others;
        expected << QStringLiteral("values.json");
        expected.sort();
        EXPECT_EQ(entries(dir.path()), expected) << "no leftover remains";
    }
}

// A write that is under way when another write of the same file starts keeps its temporary
// file: the other write leaves it alone, and the first one ends with its own content in place.
TEST_F(FileWrite, AWriteUnderWayKeepsItsFileWhenAnotherWriteTidiesUp) {
    ASSERT_FALSE(win::tryWriteFile(path(), "old"));
    for (const FileWriteStep step : {FileWriteStep::Write, FileWriteStep::Sync, FileWriteStep::Close, FileWriteStep::Rename}) {
        SCOPED_TRACE(int(step));
        int toParent[2], toChild[2];
        ASSERT_EQ(::pipe(toParent), 0);
        ASSERT_EQ(::pipe(toChild), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            win::setFileWriteStepHook([&](FileWriteStep s) {
                if (s == step) {
                    char c = 'w';
                    (void)!::write(toParent[1], &c, 1);
                    (void)!::read(toChild[0], &c, 1);  // until the other write has ended
                }
                return 0;
            });
            ::_exit(win::tryWriteFile(path(), "from the first write") ? 1 : 0);
        }
        // The first write stands at its step (a limit on silence only, never a timing).
        pollfd p{toParent[0], POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 120000), 1) << "the first write did not reach its step";
        char c = 0;
        ASSERT_EQ(::read(toParent[0], &c, 1), 1);
        QStringList pending;
        for (const QString& e : entries(dir.path()))
            if (e.startsWith(QLatin1String(".values.json.new-"))) pending << e;
        ASSERT_EQ(pending.size(), 1);

        ASSERT_FALSE(win::tryWriteFile(path(), "from the second write"));
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(pending[0]))) << "the live write's file was taken";
        ASSERT_EQ(::write(toChild[1], "g", 1), 1);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(readFile(path()), "from the first write");
        EXPECT_EQ(entries(dir.path()), QStringList({QStringLiteral("values.json")}));
        for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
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

// Links to the file, however many in a row, relative or absolute, and files the user protected:
// the file at the end of the links holds the new content and every link stays as it was, or the
// write is refused with the file and the reason named, and everything is as it was byte for byte.
TEST_F(FileWrite, LinksInARowAndProtectedFiles) {
    const bool root = hltest::runsAsRoot();
    struct Case {
        const char* name;
        // name -> link text; the file written is "w", the file at the end "end" (when any)
        std::vector<std::pair<const char*, const char*>> links;
        const char* end;       // the file that should hold the new content; nullptr: refused
        mode_t endMode = 0644;
        bool nobodysEnd = false;   // the file at the end belongs to another user
        int error = 0;             // the refusal's error number
        const char* says = nullptr;  // and what its text says
    };
    const QString d = dir.path();
    const QByteArray abs = QFile::encodeName(d);
    std::vector<QByteArray> keep;  // absolute link texts live here
    auto absolute = [&](const char* rel) { keep.push_back(abs + '/' + rel); return keep.back().constData(); };
    keep.reserve(32);
    const Case cases[] = {
        {"no link", {}, "w"},
        {"one relative link", {{"w", "end"}}, "end"},
        {"one absolute link", {{"w", absolute("end")}}, "end"},
        {"two relative links", {{"w", "sub/b"}, {"sub/b", "../end"}}, "end"},
        {"two links, the second relative to its own folder", {{"w", "sub/b"}, {"sub/b", "c"}}, "sub/c"},
        {"two absolute links", {{"w", absolute("sub/b")}, {"sub/b", absolute("end")}}, "end"},
        {"three relative links", {{"w", "sub/b"}, {"sub/b", "deeper/c"}, {"sub/deeper/c", "../../end"}}, "end"},
        {"three links, absolute and relative", {{"w", absolute("sub/b")}, {"sub/b", "deeper/c"}, {"sub/deeper/c", absolute("end")}}, "end"},
        {"a link to nothing", {{"w", "missing"}}, nullptr, 0644, false, ENOENT, "which does not exist"},
        {"two links to nothing", {{"w", "sub/b"}, {"sub/b", absolute("sub/missing")}}, nullptr, 0644, false, ENOENT, "which does not exist"},
        {"links in a loop", {{"w", "sub/b"}, {"sub/b", "../w"}}, nullptr, 0644, false, ELOOP, nullptr},
        {"a read-only file", {}, nullptr, 0444, false, EACCES, "the file is read-only"},
        {"a read-only file behind two links", {{"w", "sub/b"}, {"sub/b", "../end"}}, nullptr, 0444, false, EACCES, "which is read-only"},
        {"a file the owner may not write, others may", {}, nullptr, 0466, false, EACCES, "read-only"},
        {"another user's file", {}, "w", 0644, true},
        {"another user's file behind a link", {{"w", "end"}}, "end", 0640, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.nobodysEnd && !root) continue;  // only the superuser can give a file away
        QDir(d).removeRecursively();
        QDir().mkpath(d + QStringLiteral("/sub/deeper"));
        const QString written = d + QStringLiteral("/w");
        bool endIsLinked = false;
        for (const auto& [from, to] : c.links) {
            ASSERT_EQ(::symlink(to, QFile::encodeName(d + '/' + QString::fromLatin1(from)).constData()), 0) << from;
            endIsLinked = true;
        }
        // The file at the end, whole and old.
        const QString end = d + '/' + QString::fromLatin1(c.end ? c.end : (endIsLinked ? "end" : "w"));
        if (!QFileInfo(end).isSymLink()) {
            ASSERT_FALSE(win::tryWriteFile(end, "old content")) << end.toStdString();
            ASSERT_EQ(::chmod(QFile::encodeName(end).constData(), c.endMode), 0);
            if (c.nobodysEnd) {
                ASSERT_EQ(::chown(QFile::encodeName(end).constData(), hltest::kNobodyId, hltest::kNobodyId), 0);
            }
        }
        struct stat before {};
        ::stat(QFile::encodeName(end).constData(), &before);
        const QStringList was = hltest::fileTree(d);

        const auto failed = win::tryWriteFile(written, "new content");
        if (c.end) {
            ASSERT_FALSE(failed) << failed->text().toStdString();
            EXPECT_EQ(readFile(end), "new content");
            struct stat after {};
            ASSERT_EQ(::lstat(QFile::encodeName(end).constData(), &after), 0);
            EXPECT_TRUE(S_ISREG(after.st_mode));
            EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777) << "the mode is kept";
            EXPECT_EQ(after.st_uid, before.st_uid) << "the owner is kept";
            for (const auto& [from, to] : c.links) {
                const QString link = d + '/' + QString::fromLatin1(from);
                EXPECT_TRUE(QFileInfo(link).isSymLink()) << from << " is no longer a link";
            }
            QStringList left = hltest::fileTree(d);
            EXPECT_EQ(left.size(), was.size()) << left.join('\n').toStdString();
        } else {
            ASSERT_TRUE(failed);
            EXPECT_EQ(failed->error, c.error) << failed->text().toStdString();
            EXPECT_TRUE(failed->text().contains(written)) << failed->text().toStdString();
            if (c.says) {
                EXPECT_TRUE(failed->text().contains(QString::fromLatin1(c.says))) << failed->text().toStdString();
            }
            EXPECT_EQ(hltest::fileTree(d), was) << "everything is as it was";
        }
    }
}

// A file this user may not write, in a folder the user may write, is not replaced, as the shell
// refuses to write it; a write as another user (nobody) shows it where the superuser would pass.
TEST_F(FileWrite, AFileOfAnotherUserThatThisUserMayNotWriteStays) {
    if (!hltest::runsAsRoot()) GTEST_SKIP() << "needs a second user: run as root";
    const QString shared = dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    const QString file = shared + QStringLiteral("/team.conf");
    ASSERT_FALSE(win::tryWriteFile(file, "the owner's content"));
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    const QStringList was = hltest::fileTree(shared);
    const int result = hltest::runAsNobody([&] {
        const auto failed = win::tryWriteFile(file, "nobody's content");
        return !failed ? 10 : failed->error == EACCES && failed->text().contains(file) ? 0 : 11;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(hltest::fileTree(shared), was);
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
