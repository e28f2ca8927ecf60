#pragma once
// Start and end of the personal settings program: it attaches to the calendar application,
// settles the working calendar, reads the user's personal settings and then the common
// settings, and shows the settings window - offline, with the offer to browse for the
// database, when the common settings cannot be read.
#include <QPointer>
#include <QString>
#include <memory>

namespace outlook {
class AppointmentItem;
class Folder;
}

namespace hl {
class cPersonalSettings;
}

namespace hl::ps {

class frmHLPersSettings;

// The settings being edited.
extern std::shared_ptr<cPersonalSettings> gPersonal;
// The calendar in which the hidden settings appointment is looked for.
extern std::shared_ptr<outlook::Folder> gWorkingFolder;
// The settings window once it is loaded.
extern QPointer<frmHLPersSettings> gPersForm;

// The program entry. Returns with the window on show, or without a window when the program
// cannot run (no calendar application).
void Main();

// Makes sure the calendar application shows a window (on the default folder intFolderType
// when it has none) and takes the folder of its active window as the working folder.
void subGetCurrentFolder(qint16 intFolderType);

// The hidden settings appointment of the working folder, looked up by its subject only;
// nullptr when there is none.
std::shared_ptr<outlook::AppointmentItem> fncGetSettingsAppointment();

// Unloads every open window and lets go of the calendar application.
void subUnloadAllForms();

// The program's clean-up before the process ends (the end procedure's part).
void subReleaseProgram();

// The window loaded on first use.
frmHLPersSettings* settingsForm();

}  // namespace hl::ps
