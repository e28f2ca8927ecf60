/*
 * Tests a registry kept in files: values set on a key come back with their type and data, names
 * match without regard to case, and missing keys and values, a ".." path and a damaged values file
 * each give their own error code. Under REGISTRY_WRITER, two processes that write one key at once
 * must lose no value. Each test holds an hltest::Sandbox for its whole length.
 */
#include "platform/win/registry.h"

#include "tests/support/seams.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <memory>
#include <vector>
#include <gtest/gtest.h>

using namespace win;

namespace {
// The key path uses backslash separators, as registry paths do, and every test shares it.
const QString kKey = QStringLiteral("Software\\Veltrani\\Horalind for Outlook\\Settings");
}

TEST(Registry, TypedValuesRoundTrip) {
    hltest::Sandbox box;
    RegKey key;
    ASSERT_EQ(RegCreateKey(RegRoot::CurrentUser, kKey, &key), ERROR_SUCCESS);
    // Edge values of each type: an empty string, the largest DWORD 4294967295, a QWORD of 2^40
    // that does not fit 32 bits, binary data with a zero byte and 0xff, and "%HOME%", which must
    // come back unexpanded.
    const std::vector<RegValue> values = {
        {REG_SZ, QStringLiteral("Grüße, Ωmega")}, {REG_SZ, QString()}, {REG_DWORD, 4294967295u},
        {REG_QWORD, quint64(1) << 40}, {REG_BINARY, QByteArray("\x00\x01\xff", 3)},
        {REG_MULTI_SZ, QStringList{QStringLiteral("a"), QStringLiteral("b")}}, {REG_EXPAND_SZ, QStringLiteral("%HOME%")},
    };
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(RegSetValue(key, QStringLiteral("v%1").arg(i), values[i]), ERROR_SUCCESS);
    RegKey again;
    // The key is opened again upper-cased, and the values are read as "V0"… after being written as
    // "v0"…, so both key paths and value names match without regard to case.
    ASSERT_EQ(RegOpenKey(RegRoot::CurrentUser, kKey.toUpper(), &again), ERROR_SUCCESS);
    for (size_t i = 0; i < values.size(); ++i) {
        RegValue v;
        ASSERT_EQ(RegQueryValue(again, QStringLiteral("V%1").arg(i), &v), ERROR_SUCCESS);
        EXPECT_EQ(v.type, values[i].type);
        EXPECT_EQ(v.data, values[i].data) << i;
    }
}

TEST(Registry, MissingKeysAndValuesAndDamagedFiles) {
    hltest::Sandbox box;
    RegKey key;
    EXPECT_EQ(RegOpenKey(RegRoot::CurrentUser, kKey, &key), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegCreateKey(RegRoot::CurrentUser, kKey, &key), ERROR_SUCCESS);
    RegValue v;
    EXPECT_EQ(RegQueryValue(key, QStringLiteral("none"), &v), ERROR_FILE_NOT_FOUND);
    // A ".." part in the path is refused rather than resolved.
    EXPECT_EQ(RegCreateKey(RegRoot::CurrentUser, QStringLiteral("Software\\..\\x"), &key), ERROR_INVALID_PARAMETER);

    // Creating a key that already exists succeeds and opens it.
    ASSERT_EQ(RegCreateKey(RegRoot::CurrentUser, kKey, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValue(key, QStringLiteral("a"), {REG_SZ, QStringLiteral("1")}), ERROR_SUCCESS);
    // The values of a key live in values.json in its folder; overwriting it with text that is not
    // JSON makes the key damaged.
    QFile f(key.folder + QStringLiteral("/values.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ not json");
    f.close();
    EXPECT_EQ(RegQueryValue(key, QStringLiteral("a"), &v), ERROR_REGISTRY_CORRUPT);
    // A damaged file is never overwritten by a write.
    EXPECT_EQ(RegSetValue(key, QStringLiteral("b"), {REG_SZ, QStringLiteral("2")}), ERROR_REGISTRY_CORRUPT);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The bytes still match, so the failed write left the damaged file as it was.
    EXPECT_EQ(f.readAll(), QByteArray("{ not json"));
}

#ifdef REGISTRY_WRITER
// Two programs setting values of one key at the same time: each reads the values file,
// adds its value and writes the file back; without a lock between them one program's
// write replaces the file that holds the other's value.
TEST(Registry, TwoProgramsSettingValuesOfOneKeyKeepEveryValue) {
    hltest::Sandbox box;
    // Each writer sets kCount values of its own plus "shared" each time, so 400 values must
    // survive.
    constexpr int kCount = 200;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable points both writers at this sandbox's store.
    env.insert(QStringLiteral("HORALIND_REGISTRY_DIR"), box.registryFolder());
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const char* prefix : {"a", "b"}) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Both writers start before either is awaited, so their writes overlap.
        p->start(QStringLiteral(REGISTRY_WRITER), {kKey, QLatin1String(prefix), QString::number(kCount)});
        writers.push_back(std::move(p));
    }
    for (auto& p : writers) {
        // Each writer gets up to 120000 ms, two minutes.
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }
    RegKey key;
    ASSERT_EQ(RegOpenKey(RegRoot::CurrentUser, kKey, &key), ERROR_SUCCESS);
    int missing = 0;
    for (const char* prefix : {"a", "b"}) {
        for (int i = 0; i < kCount; ++i) {
            RegValue v;
            const QString name = QLatin1String(prefix) + QString::number(i);
            if (RegQueryValue(key, name, &v) != ERROR_SUCCESS || v.data.toString() != QStringLiteral("value %1").arg(i)) {
                ++missing;
                ADD_FAILURE() << "lost: " << name.toStdString();
            }
        }
    }
    EXPECT_EQ(missing, 0);
    RegValue shared;
    ASSERT_EQ(RegQueryValue(key, QStringLiteral("shared"), &shared), ERROR_SUCCESS);
    // "shared" holds whichever writer wrote it last, so either prefix is accepted.
    EXPECT_TRUE(shared.data.toString() == QLatin1String("a") || shared.data.toString() == QLatin1String("b"));
    // Only the owner may read and write the values file after concurrent writes.
    EXPECT_EQ(QFile::permissions(key.folder + QStringLiteral("/values.json")),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}
#endif
