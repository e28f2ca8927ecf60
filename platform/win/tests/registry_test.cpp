#include "platform/win/registry.h"

#include "tests/support/seams.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace win;

namespace {
const QString kKey = QStringLiteral("Software\\Veltrani\\Horalind for Outlook\\Settings");
}

TEST(Registry, TypedValuesRoundTrip) {
    hltest::Sandbox box;
    RegKey key;
    ASSERT_EQ(RegCreateKey(RegRoot::CurrentUser, kKey, &key), ERROR_SUCCESS);
    const std::vector<RegValue> values = {
        {REG_SZ, QStringLiteral("Grüße, Ωmega")}, {REG_SZ, QString()}, {REG_DWORD, 4294967295u},
        {REG_QWORD, quint64(1) << 40}, {REG_BINARY, QByteArray("\x00\x01\xff", 3)},
        {REG_MULTI_SZ, QStringList{QStringLiteral("a"), QStringLiteral("b")}}, {REG_EXPAND_SZ, QStringLiteral("%HOME%")},
    };
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(RegSetValue(key, QStringLiteral("v%1").arg(i), values[i]), ERROR_SUCCESS);
    RegKey again;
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
    EXPECT_EQ(RegCreateKey(RegRoot::CurrentUser, QStringLiteral("Software\\..\\x"), &key), ERROR_INVALID_PARAMETER);

    ASSERT_EQ(RegCreateKey(RegRoot::CurrentUser, kKey, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValue(key, QStringLiteral("a"), {REG_SZ, QStringLiteral("1")}), ERROR_SUCCESS);
    QFile f(key.folder + QStringLiteral("/values.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ not json");
    f.close();
    EXPECT_EQ(RegQueryValue(key, QStringLiteral("a"), &v), ERROR_REGISTRY_CORRUPT);
    // A damaged file is never overwritten by a write.
    EXPECT_EQ(RegSetValue(key, QStringLiteral("b"), {REG_SZ, QStringLiteral("2")}), ERROR_REGISTRY_CORRUPT);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("{ not json"));
}
