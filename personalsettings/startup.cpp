/*
 * Starts the personal settings program and takes it down again. Main creates the personal
 * settings, runs start steps whose errors are passed over, attaches to the calendar application
 * and settles the working calendar. It then installs fncGetSettingsAppointment as the finder of
 * the hidden settings appointment, reads the personal settings and loops: it reads the common
 * settings and shows the window, and while they cannot be read it offers a browse whose result
 * becomes the report target for the next pass. gPersonal, gWorkingFolder and gPersForm are shared
 * with the window and with subReleaseProgram, which unloads windows and the calendar before it
 * drops the finder, the settings and the connection.
 */
#include "personalsettings/startup.h"

#include "common/runtime/api.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/languages.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "common/runtime/assistant.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/outlookcode.h"
#include "common/settings/personalsettings.h"
#include "common/settings/settingsappointment.h"
#include "personalsettings/settingsform.h"
#include "platform/outlook/application.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/constants.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/outlook/namespace.h"
#include "platform/win/dialogs.h"

#include <QApplication>

namespace hl::ps {

std::shared_ptr<cPersonalSettings> gPersonal;
std::shared_ptr<outlook::Folder> gWorkingFolder;
// A QPointer, so it turns null by itself once the window object is deleted.
QPointer<frmHLPersSettings> gPersForm;

namespace {
// Joins the parts of a message box text.
const QString CRLF = QStringLiteral("\r\n");
}  // namespace

// Makes the window on the first call and hands back the same one after that; once it is deleted or
// gPersForm is cleared, the next call makes a new one.
frmHLPersSettings* settingsForm() {
    if (!gPersForm) gPersForm = new frmHLPersSettings();
    return gPersForm;
}

// Three steps, each run through resumeNext: a failing step sets failed, but the later steps still
// run, and one message at the end covers any number of failures.
void subGetCurrentFolder(qint16 intFolderType) {
    bool failed = false;
    auto step = [&](auto&& statement) {
        if (!resumeNext(statement)) failed = true;
    };
    step([&] {
        if (!gOutlookApp) subStartOutlook(outlook::olFolderInbox);
    });
    step([&] {
        // Throwing here, rather than touching a null application, turns a missing application into
        // a failed step.
        if (!gOutlookApp) throw vb::Error(vb::err::ObjectVariableNotSet, QStringLiteral("Object variable not set"));
        auto explorer = gOutlookApp->ActiveExplorer();
        // A new window on the default folder of intFolderType opens when the application has no
        // windows, no active one, or an active one without a folder.
        if (gOutlookApp->Explorers()->Count() == 0 || !explorer || !explorer->CurrentFolder()) {
            const auto folder = gOutlookApp->GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(intFolderType);
            gOutlookApp->Explorers()->Add(folder, 0)->Display();
        }
    });
    step([&] {
        if (!gOutlookApp) throw vb::Error(vb::err::ObjectVariableNotSet, QStringLiteral("Object variable not set"));
        auto explorer = gOutlookApp->ActiveExplorer();
        // Without an active window, gWorkingFolder keeps its earlier value and the step counts as
        // failed.
        if (!explorer) throw vb::Error(vb::err::ObjectVariableNotSet, QStringLiteral("The calendar shows no window"));
        gWorkingFolder = explorer->CurrentFolder();
    });
    if (failed) subShowAssistantMessage(gOutlookApp.get(), QStringLiteral("Unable to connect to current Outlook folder!"));
}

// Any error, a null working folder, or a found item that is not an appointment gives nullptr;
// dynamic_pointer_cast yields null for other item types.
std::shared_ptr<outlook::AppointmentItem> fncGetSettingsAppointment() {
    std::shared_ptr<outlook::AppointmentItem> found;
    resumeNext([&] {
        if (!gWorkingFolder) return;
        found = std::dynamic_pointer_cast<outlook::AppointmentItem>(gWorkingFolder->Items()->Item(kSettingsSubject));
    });
    return found;
}

void subUnloadAllForms() {
    resumeNext([] {
        if (gPersForm) {
            // gPersForm is cleared before unload, so a call that reaches here again from inside
            // unload finds no window and does not unload it twice.
            frmHLPersSettings* f = gPersForm;
            gPersForm = nullptr;
            f->unload();
        }
    });
    gMAPINameSpace.reset();
    gWorkingFolder.reset();
    releaseOutlook();
}

// Windows and the calendar application go first, then the finder, both settings objects and the
// database connection.
void subReleaseProgram() {
    subUnloadAllForms();
    setSettingsAppointmentFinder(nullptr);
    gPersonal.reset();
    gGlobal.reset();
    subCloseConnection();
}

void Main() {
    gPersonal = std::make_shared<cPersonalSettings>();

    // The start steps pass over their errors; the program's end passes through.
    resumeNext([] { subInitCommonControls(); });
    resumeNext([] { LoadLanguages(fncGetlocalLanguage()); });
    resumeNext([] { subStartOutlook(outlook::olFolderInbox); });
    resumeNext([] { subGetCurrentFolder(outlook::olFolderCalendar); });

    // A missing calendar application is the only case that stops Main before anything is shown:
    // one critical message and no window.
    if (!gOutlookApp) {
        win::MsgBox(LNGO2KNEEDED, win::vbCritical, program().title);
        return;
    }

    try {
        // The working folder: the calendar on show, of any store; else the default calendar.
        if (!gWorkingFolder || gWorkingFolder->DefaultItemType() != outlook::olAppointmentItem)
            gWorkingFolder = gOutlookApp->GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(outlook::olFolderCalendar);
        // From here on, the settings appointment is looked for in whatever gWorkingFolder holds at
        // the time of the lookup.
        setSettingsAppointmentFinder([] { return fncGetSettingsAppointment(); });

        if (!gPersonal->GetValuesFromSettings()) {
            win::MsgBox(phrase("LNGNOPERSONALSETTINGS"), win::vbCritical, program().title);
            // The return is only reached if subEndProgram comes back.
            subEndProgram();
            return;
        }
        gDBFolder = gPersonal->ReportValue;
        gGlobal = std::make_shared<cGlobalSettings>();

        // Each pass reads the common settings again for the current report target and fills the
        // same window anew. The loop ends with the window online, or returns when the user
        // declines or cancels the browse.
        for (;;) {
            gGlobal->ReportToValue = gPersonal->ReportValue;
            frmHLPersSettings* form = settingsForm();
            form->blnNoCommonSettings = false;
            // A database that is there but cannot be opened (damaged, refused) is said so and
            // leaves the window offline, as one that is not there does.
            // (a server target without a connection string is looked for in its folder, as the
            // reading does)
            const int choice = gPersonal->ReportChoice;
            const QString& value = gPersonal->ReportValue;
            // For example, choice 3 with value "C:\db\" is checked as a folder (2), while choice 3
            // with "Provider=..." stays 3. Choice 1 gives 1, so no check runs at all.
            const int where = choice == 3 && !value.startsWith(QLatin1String("Pro")) ? 2 : choice;
            // blnNoneIsProblem is false: a folder without a database is not reported here, and the
            // read below decides.
            const auto problem = where == 2 || where == 3 ? fncDatabaseProblem(where, value, false) : std::nullopt;
            if (problem) {
                win::MsgBox(phrase("LNGCOMMONSETTINGSUNREADABLE") + CRLF + *problem, win::vbExclamation,
                            program().title);
                form->blnNoCommonSettings = true;
            } else {
                // Both held while the settings are read: a failure that ends the program
                // releases them on its way.
                const std::shared_ptr<cGlobalSettings> global = gGlobal;
                const std::shared_ptr<cPersonalSettings> personal = gPersonal;
                // The read gets the stored choice, not the adjusted where.
                if (!global->ReadGlobalSettings(choice, personal->ReportValue)) form->blnNoCommonSettings = true;
            }
            form->subSetCaptions();
            form->subSetValues();
            form->show();
            subEnsureVisibleTaskBar(form, QString());
            if (!form->blnNoCommonSettings) break;

            // Offline: offer the browse until the user stops or a database is found. A try
            // that gives nothing usable says why and asks again.
            bool browsed = false;
            while (!browsed) {
                const int answer = win::MsgBox(
                    phrase("LNGNODATABASESETTINGS") + CRLF + phrase("LNGBROWSEFORDATABASE") + CRLF + CRLF + phrase("LNGBROWSEDATABASENOTE"),
                    win::vbYesNo | win::vbInformation, program().title);
                // Any answer but Yes ends Main with the offline window left on show.
                if (answer != win::vbYes) return;
                const QString result = form->fncBrowseForSettings();
                if (result == QLatin1String("NULL")) return;
                // Choice 0 means the browse already said why it found nothing usable, and a failed
                // check has said why too. Either way the question is asked again.
                if (form->intBrowsedChoice == 0 || !form->fncCheckBrowsedDatabase(form->intBrowsedChoice, result)) continue;
                // The found target replaces the report target in gPersonal, and the outer loop
                // then reads the common settings from it.
                gDBFolder = result;
                gPersonal->ReportValue = result;
                gPersonal->ReportChoice = form->intBrowsedChoice;
                browsed = true;
            }
        }
    } catch (...) {
        // Any error thrown inside the try goes to the error handler under the name "Main".
        HL_HANDLE_ERROR(QStringLiteral("Main"));
    }
}

}  // namespace hl::ps
