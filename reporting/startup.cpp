// The reporting program's start-up: attach to the calendar application, check that the
// active folder is a calendar, read the personal and then the common settings, and show the
// report window of the installed component version.
#include "common/runtime/api.h"
#include "common/runtime/assistant.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/languages.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/filehandling.h"
#include "common/runtime/program.h"
#include "common/runtime/registryentry.h"
#include "common/settings/dbcode.h"
#include "common/settings/globals.h"
#include "common/settings/globalsettings.h"
#include "common/settings/outlookcode.h"
#include "common/settings/personalsettings.h"
#include "common/settings/settingsappointment.h"
#include "platform/ado/connectionstring.h"
#include "platform/outlook/application.h"
#include "platform/outlook/constants.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/win/dialogs.h"
#include "platform/win/folders.h"
#include "reporting/globals.h"
#include "reporting/gridview.h"
#include "reporting/reportform.h"
#include "reporting/reportops.h"

#include <QCheckBox>
#include <QFileInfo>

namespace hl {
namespace {

const QString CRLF = QStringLiteral("\r\n");

// What the failure box names as the unreachable database: the report value (a connection
// string without its password) and the database file.
QString unreachableText(const QString& reportValue) {
    QString where = ado::ConnectionString::redact(reportValue);
    while (where.endsWith(QLatin1Char('/')) || where.endsWith(QLatin1Char('\\'))) where.chop(1);
    return phrase("LNGUNABLETOREACH") + QStringLiteral(" ") + CRLF + where + QLatin1Char('/') + kDatabaseFileName;
}

// Whether the user has personal settings anywhere: in the registry or in the calendar's
// settings appointment.
bool personalSettingsSaved() {
    bool saved = false;
    resumeNext([&] {
        saved = fncReadRegistryValue(QStringLiteral("Settings"), QStringLiteral("ReportChoice"), QString()) != QString() ||
                readSettingsAppointment().has_value();
    });
    return saved;
}

// What a user without personal settings runs to make them: the personal settings program
// beside this program.
QString firstSetupHint() {
    const QString tool = fncRemoveTrailingSlash(win::programFolder()) + QStringLiteral("/HLPersonalSettings");
    const QString command = QFileInfo(tool).isFile() ? tool : QStringLiteral("HLPersonalSettings");
    return phrase("LNGRUNPERSONALSETTINGS").arg(command);
}

// The program's clean-up before it ends.
void releaseProgramObjects() {
    subCloseConnection();
    releaseOutlook();
}

}  // namespace

void Main() {
    // The phrases come first, so that every message of the start-up (the error report's
    // included) shows its texts.
    try {
        LoadLanguages(fncGetlocalLanguage());
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("Main"));
        return;
    }

    gPersonal = std::make_shared<cPersonalSettings>();
    gListSeparator = fncGetListSeparator();

    // Until the calendar application is attached, errors are passed over.
    resumeNext([] { subInitCommonControls(); });
    resumeNext([] { subStartOutlook(outlook::olFolderCalendar); });

    try {
        setEndProcedure(releaseProgramObjects);

        if (!gOutlookApp) {
            win::MsgBox(LNGO2KNEEDED, win::vbOKOnly | win::vbCritical, program().title);
            return;
        }

        auto explorer = gOutlookApp->ActiveExplorer();
        if (!explorer) throw vb::Error(outlook::err::ObjectNotFound, QStringLiteral("The application shows no folder."));
        gCurrentFolder = explorer->CurrentFolder();
        if (gCurrentFolder->DefaultItemType() != outlook::olAppointmentItem) return;

        gPersonal = std::make_shared<cPersonalSettings>();
        const bool read = gPersonal->GetValuesFromSettings();
        if (!read || gPersonal->MetaDataLists.isEmpty()) {
            QString text = phrase("LNGNOSETTINGSFORFOLDER");
            if (!personalSettingsSaved()) text += CRLF + CRLF + firstSetupHint();
            win::MsgBox(text, win::vbCritical, program().title);
            return;
        }
        gDBFolder = gPersonal->ReportValue;

        gGlobal = std::make_shared<cGlobalSettings>();
        gGlobal->ReportTo = gPersonal->ReportChoice;
        gGlobal->ReportToValue = gPersonal->ReportValue;
        const bool ok = gGlobal->ReadGlobalSettings(gPersonal->ReportChoice, gPersonal->ReportValue);
        if (!ok) {
            win::MsgBox(unreachableText(gPersonal->ReportValue), win::vbCritical, program().title);
            subEndProgram();
            return;
        }

        gUserName = fncGetUserName();
        gOWCVersion = fncGetOWCVersion(gOutlookApp.get());
        gGridView = std::make_shared<cGridView>();

        gReportForm = new ReportForm(gOWCVersion);
        gReportForm->Form_Load();
        gReportForm->show();
        if (gPersonal->StartGrid) gReportForm->chkGrid->setChecked(true);
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        if (!gCurrentFolder) {
            win::MsgBox(phrase("LNGNOCALENDARFOLDER"), win::vbCritical,
                        program().title);
            subEndProgram();
            return;
        }
        HL_HANDLE_ERROR(QStringLiteral("Main"));
    }
}

}  // namespace hl
