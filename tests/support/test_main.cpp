// The main of every test program: offscreen windows unless told otherwise, a Qt
// application, and a home folder of its own so that nothing touches the user's folders.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <clocale>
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
    // A run in a named locale is a user's whose LANG names it, for the programs it starts too.
    // A run without one is the en_US user's that the sandbox makes, whatever the locale of the
    // shell it was started from (the plain C locale stays as it is): a program a test starts
    // then speaks and writes numbers as the test expects.
    if (qEnvironmentVariableIsEmpty("HL_TEST_LOCALE")) {
        QByteArray own;
        for (const char* n : {"LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LC_TIME", "LANG"})
            if (own.isEmpty()) own = qgetenv(n);
        if (!own.isEmpty() && own != "C" && own != "POSIX" && !own.startsWith("C.") && !own.startsWith("en_US"))
            qputenv("HL_TEST_LOCALE", "en_US.UTF-8");
    }
    if (const QByteArray wanted = qgetenv("HL_TEST_LOCALE"); !wanted.isEmpty()) {
        for (const char* n : {"LC_ALL", "LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LC_COLLATE", "LC_MONETARY", "LC_MESSAGES"}) qunsetenv(n);
        qputenv("LANG", wanted);
    }
    QApplication app(argc, argv);  // takes the C library's locale from the environment
    QApplication::setApplicationName(QStringLiteral("horalind-tests"));
    // A run in a named locale runs in it or not at all: a locale that is not installed would
    // leave the C library in "C" and the run would test nothing of it.
    if (const QByteArray wanted = qgetenv("HL_TEST_LOCALE"); !wanted.isEmpty() && !std::setlocale(LC_ALL, wanted.constData())) {
        std::fprintf(stderr, "the locale %s is not installed (scripts/install-deps.sh installs locales-all)\n", wanted.constData());
        return 2;
    }
    return RUN_ALL_TESTS();
}
