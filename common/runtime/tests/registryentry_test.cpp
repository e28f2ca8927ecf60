/*
 * Tests reading and writing string values in the program's registry section. It covers defaults
 * for absent keys, trimming of section names but not key names, empty values, non-Latin text, and
 * the error numbers and texts for empty names, a non-string value and a damaged store. The
 * sandboxed registry keeps each key's values in a values.json file inside a folder, which the last
 * part overwrites directly.
 */
#include "runtime_fixture.h"

#include "common/runtime/registryentry.h"
#include "platform/win/registry.h"

#include <QFile>

using namespace hl;

class RegistryValues : public RuntimeTest {};

TEST_F(RegistryValues, RoundTripsAndDefaults) {
    EXPECT_EQ(fncReadRegistryValue(QStringLiteral("Settings"), QStringLiteral("ReportChoice"), QStringLiteral("dflt")),
              QStringLiteral("dflt")) << "a key never written";
    // The section is written with surrounding blanks and read back without them, so section names
    // are trimmed.
    subSaveRegistryValue(QStringLiteral(" Settings "), QStringLiteral("ReportChoice"), QStringLiteral("2"));
    EXPECT_EQ(fncReadRegistryValue(QStringLiteral("Settings"), QStringLiteral("ReportChoice"), QString()), QStringLiteral("2"));
    EXPECT_EQ(fncReadRegistryValue(QStringLiteral("Settings"), QStringLiteral("Missing"), QStringLiteral("d")), QStringLiteral("d"));
    // An empty saved value differs from an absent one: the read returns empty text, not the
    // default.
    subSaveRegistryValue(QStringLiteral("Settings"), QStringLiteral("Empty"), QString());
    EXPECT_EQ(fncReadRegistryValue(QStringLiteral("Settings"), QStringLiteral("Empty"), QStringLiteral("d")), QString());
    // The key is stored with its blanks, so reading the trimmed name finds nothing and returns the
    // default.
    subSaveRegistryValue(QStringLiteral("Settings"), QStringLiteral(" Blank key "), QStringLiteral("b"));
    EXPECT_EQ(fncReadRegistryValue(QStringLiteral("Settings"), QStringLiteral("Blank key"), QStringLiteral("d")), QStringLiteral("d"))
        << "key names keep their blanks";
    subSaveRegistryValue(QStringLiteral("Settings"), QStringLiteral("Name"), QStringLiteral("Łukasz Żółć 日本"));
    EXPECT_EQ(fncReadRegistryValue(QStringLiteral("Settings"), QStringLiteral("Name"), QString()), QStringLiteral("Łukasz Żółć 日本"));
}

TEST_F(RegistryValues, ErrorsCarryTheirNumbers) {
    struct Case {
        const char* section;
        const char* key;
        qint32 number;
        const char* text;
    };
    const Case cases[] = {
        {"  ", "k", kErrSectionEmpty, "Section may not be empty"},
        {"Settings", " ", kErrKeyEmpty, "Key may not be empty"},
    };
    for (const Case& c : cases) {
        // Each bad name is tried once by reading (write 0) and once by saving (write 1); both must
        // raise the same number and text.
        for (int write = 0; write < 2; ++write) {
            try {
                if (write) subSaveRegistryValue(QString::fromLatin1(c.section), QString::fromLatin1(c.key), QStringLiteral("v"));
                else fncReadRegistryValue(QString::fromLatin1(c.section), QString::fromLatin1(c.key), QString());
                // Reached only when no error was thrown.
                ADD_FAILURE() << "no error for " << c.section << "/" << c.key;
            } catch (const vb::Error& e) {
                EXPECT_EQ(e.number(), c.number);
                EXPECT_EQ(e.description(), QString::fromLatin1(c.text));
            }
        }
    }
    // A number value under the same name.
    win::RegKey k;
    // Writes a DWORD straight through the registry layer, under the same section path the reader
    // uses.
    ASSERT_EQ(win::RegCreateKey(win::RegRoot::CurrentUser, QStringLiteral("Software\\Veltrani\\Horalind for Outlook\\Settings"), &k), 0);
    ASSERT_EQ(win::RegSetValue(k, QStringLiteral("Count"), {win::REG_DWORD, 7u}), 0);
    try {
        fncReadRegistryValue(QStringLiteral("Settings"), QStringLiteral("Count"), QString());
        ADD_FAILURE() << "no error for a DWORD";
    } catch (const vb::Error& e) {
        EXPECT_EQ(e.number(), static_cast<qint32>(0x800407D0u + 4));
        EXPECT_EQ(e.description(), QStringLiteral("Registry data not a string"));
    }
    // A damaged store is an error with a clear text, and is left as it was.
    QFile f(k.folder + QStringLiteral("/values.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("garbage");
    f.close();
    try {
        fncReadRegistryValue(QStringLiteral("Settings"), QStringLiteral("Count"), QString());
        ADD_FAILURE() << "no error for a damaged store";
    } catch (const vb::Error& e) {
        // The number is kErrRegistryBase plus the platform's corrupt-registry code.
        EXPECT_EQ(e.number(), kErrRegistryBase + static_cast<qint32>(win::ERROR_REGISTRY_CORRUPT));
        EXPECT_TRUE(e.description().startsWith(QStringLiteral("Could not open registry section")));
    }
    // Saving into the damaged section must also fail, and the file must still hold exactly the
    // bytes written above.
    EXPECT_THROW(subSaveRegistryValue(QStringLiteral("Settings"), QStringLiteral("X"), QStringLiteral("1")), vb::Error);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("garbage"));
}
