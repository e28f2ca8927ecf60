#pragma once
// Numbers of the mail and calendar object model: default folders, item types, property
// types, sensitivity, save modes, object classes and the error numbers its calls raise.
#include <QtGlobal>

namespace outlook {

enum OlDefaultFolders {
    olFolderDeletedItems = 3,
    olFolderOutbox = 4,
    olFolderSentMail = 5,
    olFolderInbox = 6,
    olFolderCalendar = 9,
    olFolderContacts = 10,
    olFolderJournal = 11,
    olFolderNotes = 12,
    olFolderTasks = 13,
    olFolderDrafts = 16,
};

enum OlItemType {
    olMailItem = 0,
    olAppointmentItem = 1,
};

// What the items of a folder are (Folder.DefaultItemType uses the item type numbers).
enum OlUserPropertyType {
    olText = 1,
    olNumber = 3,
    olDateTime = 5,
    olYesNo = 6,
    olDuration = 7,
    olKeywords = 11,
    olPercent = 12,
    olCurrency = 14,
    olInteger = 20,
};

enum OlSensitivity {
    olNormal = 0,
    olPersonal = 1,
    olPrivate = 2,
    olConfidential = 3,
};

enum OlInspectorClose {
    olSave = 0,
    olDiscard = 1,
    olPromptForSave = 2,
};

enum OlObjectClass {
    olApplication = 0,
    olNamespace = 1,
    olFolder = 2,
    olAppointment = 26,
    olMail = 43,
    olMeetingRequest = 53,
    olFolders = 15,
    olItems = 16,
    olUserProperties = 38,
    olUserProperty = 39,
    olExplorer = 34,
    olInspector = 35,
};

// Message classes the system tells apart.
inline constexpr const char* kClassAppointment = "IPM.Appointment";
inline constexpr const char* kClassMeetingRequest = "IPM.Schedule.Meeting.Request";
// The class of a changed occurrence of a recurring series (its Parent is the series).
inline constexpr const char* kClassException = "IPM.OLE.CLASS.{00061055-0000-0000-C000-000000000046}";
inline constexpr const char* kClassNote = "IPM.Note";

// Error numbers raised through vb::Error.
namespace err {
// "The operation failed. An object could not be found." (folders, names, ids)
constexpr qint32 ObjectNotFound = static_cast<qint32>(0x8004010Fu);
// What a look-up of an item by its subject raises when no item has that subject.
constexpr qint32 ServerFault = static_cast<qint32>(0x80010105u);
// A window (and the item open in it) that has been closed meanwhile.
constexpr qint32 WindowClosed = static_cast<qint32>(0x8004010Au);
// A write or another operation that failed (the description says why).
constexpr qint32 OperationFailed = static_cast<qint32>(0x80004005u);
// A filter that cannot be parsed, or names a property the items do not have.
constexpr qint32 InvalidCondition = static_cast<qint32>(0x80020009u);
// Index out of range of a collection.
constexpr qint32 ArrayIndexOutOfBounds = static_cast<qint32>(0x8002000Bu);
// A member the object does not have (an appointment member asked of a mail item...).
constexpr qint32 NotSupported = 438;
// A value that does not fit the property's type.
constexpr qint32 TypeMismatch = 13;
}  // namespace err

}  // namespace outlook
