// hl-settings-saved: exits 0 when the common settings were saved in the reports database of
// the database folder (HORALIND_DATABASE_DIR, else "My Horalinds" in the documents), else 1
// with the reason on standard error. The first-run script goes on to the personal settings
// only then. Opens the database read-only in spirit: makes, upgrades and changes nothing.
#include "common/runtime/program.h"
#include "commonsettings/saved.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    hl::setProgram(hl::profileFor(hl::Deliverable::CommonSettings));
    QString why;
    if (hl::cs::fncCommonSettingsSaved(&why)) return 0;
    std::fprintf(stderr, "The common settings are not saved: %s\n", why.toLocal8Bit().constData());
    return 1;
}
