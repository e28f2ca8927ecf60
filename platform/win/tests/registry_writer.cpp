// registry-writer: a second program for the registry tests.
//
//   registry-writer KEY PREFIX COUNT
//
// sets the text values PREFIX0 ... PREFIX<COUNT-1> of KEY under HKEY_CURRENT_USER (the
// store named by HORALIND_REGISTRY_DIR), one call each, opening the key every time, and
// the value "shared" to PREFIX after each of them. Exits with 1 at the first call that fails.
#include "platform/win/registry.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: registry-writer KEY PREFIX COUNT\n");
        return 2;
    }
    const QString prefix = args[2];
    const int count = args[3].toInt();
    for (int i = 0; i < count; ++i) {
        win::RegKey key;
        long rc = win::RegCreateKey(win::RegRoot::CurrentUser, args[1], &key);
        if (rc == win::ERROR_SUCCESS)
            rc = win::RegSetValue(key, prefix + QString::number(i), {win::REG_SZ, QStringLiteral("value %1").arg(i)});
        if (rc == win::ERROR_SUCCESS) rc = win::RegSetValue(key, QStringLiteral("shared"), {win::REG_SZ, prefix});
        if (rc != win::ERROR_SUCCESS) {
            std::fprintf(stderr, "registry-writer: %s%d: %s\n", qPrintable(prefix), i,
                         qPrintable(win::registryErrorText(rc)));
            return 1;
        }
    }
    return 0;
}
