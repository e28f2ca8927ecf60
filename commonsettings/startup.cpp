#include "commonsettings/startup.h"

#include "common/runtime/api.h"
#include "common/runtime/databasefolder.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/filehandling.h"
#include "common/runtime/languages.h"
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "commonsettings/phrases.h"
#include "commonsettings/settingsform.h"
#include "platform/win/dialogs.h"

namespace hl::cs {

void subReleaseProgram() {
    gGlobal.reset();
    subCloseConnection();
}

void Main() {
    try {
        subInitCommonControls();
        LoadLanguages(fncGetlocalLanguage());
        gGlobal = std::make_shared<cGlobalSettings>();
        blnMayCreateDB = true;
        gDBFolder = fncRemoveTrailingSlash(fncDatabaseFolder());
        // Held while they are read: a failure that ends the program releases gGlobal on its way.
        const std::shared_ptr<cGlobalSettings> reading = gGlobal;
        if (reading->ReadGlobalSettings(2, QString())) {
            // A database is made at start only: one that goes while the window is open is
            // said to be gone at OK, never made anew under the other programs.
            blnMayCreateDB = false;
            auto* form = new frmSettingsXP();
            gSettingsForm = form;
            form->show();
            subEnsureVisibleTaskBar(form, QString());
            return;
        }
        // Every error of the reading ends the program in its own handler, so no run-time
        // error is left to show here: its text is empty and its line 0.
        const QString description;
        const int line = 0;
        win::MsgBox(phrase("LNGNOGLOBALSETTINGSDATABASE") + QStringLiteral("\r\n") + description +
                        QStringLiteral("\r\n") + QString::number(line),
                    win::vbCritical, program().title);
        subNoteFailure();  // a script that started the program must not take this for done
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("Main"));
    }
}

}  // namespace hl::cs
