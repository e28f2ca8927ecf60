// The main of every test program: offscreen windows unless told otherwise, a Qt
// application, and a home folder of its own so that nothing touches the user's folders.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Points the home folder, the XDG folders and the ODBC driver manager's files into a
// throw-away folder. The driver manager finds the user's home through the password
// database, not $HOME, and creates ~/.odbc.ini there unless ODBCINI names the file.
void sandboxHome(const QString& home) {
    const QString runtime = home + QStringLiteral("/runtime");
    for (const char* d : {"/.config", "/.local/share", "/.local/state", "/.cache", "/odbc", "/runtime"})
        QDir().mkpath(home + QLatin1String(d));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const std::pair<const char*, QString> variables[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + QStringLiteral("/.config")},
        {"XDG_DATA_HOME", home + QStringLiteral("/.local/share")},
        {"XDG_STATE_HOME", home + QStringLiteral("/.local/state")},
        {"XDG_CACHE_HOME", home + QStringLiteral("/.cache")},
        {"XDG_RUNTIME_DIR", runtime},
        {"ODBCINI", home + QStringLiteral("/odbc/odbc.ini")},
        {"ODBCSYSINI", home + QStringLiteral("/odbc")},
    };
    for (const auto& [name, value] : variables) qputenv(name, QFile::encodeName(value));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/horalind-test-home-XXXXXX"));
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot make a home folder for the tests: %s\n", qPrintable(home.errorString()));
        return 2;
    }
    sandboxHome(home.path());
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("horalind-tests"));
    return RUN_ALL_TESTS();
}
