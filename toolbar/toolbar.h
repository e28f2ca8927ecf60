#pragma once
// HLToolbar: the add-in's bar in the calendar host's windows from a program of its own. Its
// start-up attaches to the running host (or starts it), takes the folder the user looks at
// as its working folder and hooks the host's windows with the add-in's classes; a one-second
// keep-alive check ends the program when no window shows a calendar any more.
#include <QString>

class QApplication;

namespace hl {

// The whole program once its application object is made: the program's profile and seams,
// the start-up, then the event loop while the keep-alive window is loaded. Gives the exit
// code.
int fncRunToolbar(QApplication& app);

// The program's start-up. Returns with the keep-alive window loaded while the program runs
// on, without it when the program ends at once (another instance, no calendar shown, the
// settings could not be read).
void Main();
// The keep-alive check of the hidden window, every second.
void timCheckSelected_Timer();
// Whether the keep-alive window is loaded (the program runs on).
bool fncToolbarRunning();

// The lock that lets one instance run per user and mailbox: true when this process holds it
// now (taken at the first call).
bool fncTakeInstanceLock();

}  // namespace hl
