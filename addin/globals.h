#pragma once
// Program-wide values of the add-in and of the toolbar program, which links the same
// classes. Every one is empty, false or no object until the connection and the start-up set
// them; the close-down releases them again.
//
// What differs between the two comes from the running program's profile (hl::program()):
// the bar's name is the program's title, the toolbar program counts any calendar as its
// folder, and the end procedure returns in the add-in. gIsAddin is set only by the add-in's
// connection.
#include <QString>
#include <memory>

namespace outlook {
class CTPFactory;
class Folder;
}  // namespace outlook

namespace hl {

class cAppointments;
class cCalendarReactions;
class cPersonalSettings;
class cToolBarItem;

extern std::shared_ptr<cCalendarReactions> gCalendarReactions;
extern std::shared_ptr<cToolBarItem> gToolBarItem;
extern std::shared_ptr<cPersonalSettings> gPersonal;
extern std::shared_ptr<cAppointments> gAppointments;
// The default calendar (the toolbar program: the calendar it attached to).
extern std::shared_ptr<outlook::Folder> gDefaultCalendar;
extern QString gCalendarEntryID;
extern QString gCalendarStoreID;
extern bool gIsAddin;
extern bool gSettingsStarted;
extern bool gClosingDown;
extern outlook::CTPFactory* gCTPFactory;

// The name of the program's command bar: "Horalind for Outlook Addin v4" or
// "Horalind for Outlook Toolbar".
QString fncBarName();
// Whether the running program is the toolbar program.
bool fncIsToolbarProgram();

// The message class of a changed occurrence of a recurring series.
extern const QString kExceptionClass;

}  // namespace hl
