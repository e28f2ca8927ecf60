/*
 * Defines the program-wide values that globals.h declares, each starting empty, false or null, and
 * two functions that answer from the running program's profile rather than from any of these
 * values.
 */
#include "addin/globals.h"

#include "addin/appointments.h"
#include "addin/calendarreactions.h"
#include "addin/toolbaritem.h"
#include "common/runtime/program.h"
#include "common/settings/personalsettings.h"
#include "platform/outlook/folder.h"

namespace hl {

std::shared_ptr<cCalendarReactions> gCalendarReactions;
std::shared_ptr<cToolBarItem> gToolBarItem;
std::shared_ptr<cPersonalSettings> gPersonal;
std::shared_ptr<cAppointments> gAppointments;
std::shared_ptr<outlook::Folder> gDefaultCalendar;
QString gCalendarEntryID;
QString gCalendarStoreID;
bool gIsAddin = false;
bool gSettingsStarted = false;
bool gClosingDown = false;
outlook::CTPFactory* gCTPFactory = nullptr;

const QString kExceptionClass = QStringLiteral("IPM.OLE.CLASS.{00061055-0000-0000-C000-000000000046}");

// The name is read from the profile on each call, so it follows whichever profile the connection
// set.
QString fncBarName() { return program().title; }

bool fncIsToolbarProgram() { return program().deliverable == Deliverable::Toolbar; }

}  // namespace hl
