// A program's start on the reports database, without window, for the tests that start
// several programs at once: finds the database in FOLDER as every program does (a file
// database is upgraded, a connection file's server database too) and reads the common
// settings from it.
//
//   hl_settings_start_driver FOLDER
//
// Prints "lists N" (the lists read) and ends with 0 when the settings were read; every
// message box is printed as "message: TEXT" and answered No, Cancel or OK; a program end
// after an error prints "ended N" and ends with N.
#include "common/runtime/languages.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "platform/win/dialogs.h"
#include "platform/win/process.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

namespace {

class ConsoleDialogs : public win::DialogProvider {
public:
    int messageBox(const win::MessageBoxRequest& r) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(QString(r.prompt).replace(QStringLiteral("\r\n"), QStringLiteral(" | "))));
        switch (r.style & 0x7) {
        case win::vbYesNo:
        case win::vbYesNoCancel: return win::vbNo;
        case win::vbOKCancel:
        case win::vbRetryCancel: return win::vbCancel;
        default: return win::vbOK;
        }
    }
    QString inputBox(const win::InputBoxRequest&) override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: hl_settings_start_driver FOLDER\n");
        return 2;
    }
    hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
    win::setDialogProvider(std::make_shared<ConsoleDialogs>());
    win::setEndProcessHandler([](int code) {
        std::fprintf(stderr, "ended %d\n", code);
        std::fflush(nullptr);
        std::_Exit(code == 0 ? 4 : code);
    });
    hl::LoadLanguages(4);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    hl::gDBFolder = folder;
    hl::gGlobal = std::make_shared<hl::cGlobalSettings>();
    const bool read = hl::gGlobal->ReadGlobalSettings(2, folder);
    std::printf("lists %d\n", int(hl::gGlobal->MetaDataLists.Count()));
    std::fflush(nullptr);
    hl::subCloseConnection();
    return read ? 0 : 3;
}
