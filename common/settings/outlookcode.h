#pragma once
// The one place where a program gets hold of the calendar application: attach to it or
// start it, check its version, keep the application and its "MAPI" namespace, and name
// the current user.
#include <QString>
#include <memory>

namespace outlook {
class Application;
class NameSpace;
}

namespace hl {

extern std::shared_ptr<outlook::Application> gOutlookApp;
extern std::shared_ptr<outlook::NameSpace> gMAPINameSpace;
extern QString gUserName;

void subStartOutlook(qint16 intFolderType);
QString fncGetUserName();
void subGetSafeMailboxName();
void fncGetUserNameFromEnvironment();
qint16 fncGetOutlookVersion();
// The whole number before the first "." (the argument is cut to it); throws when there is none.
qint16 fncMajorVersion(QString& strVersion);

// Plugs the calendar application into the error report's mail.
void installOutlookErrorMail();

// A program's main: the calendar application is the calendar host (hl-calendar beside the
// program, else the one on the search path), attached when it runs, else started. Without
// this call the program works on an application of its own process (tests).
void useCalendarHost();

// Forgets the application, the namespace, the user name and the version (program end; tests).
void releaseOutlook();

}  // namespace hl
