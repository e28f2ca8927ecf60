#pragma once
// The base of the object model's objects and items.
//
// Items are handed out as std::shared_ptr, as freely as the object model hands out
// references. OutlookItem carries every item member the system uses; a member that an item
// kind does not have raises vb::Error 438, as a late-bound call on such an item does.
#include "platform/outlook/constants.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <memory>

namespace outlook {

class AppointmentItem;
class Folder;
class OutlookItem;
class UserProperties;

class OutlookObject : public std::enable_shared_from_this<OutlookObject> {
public:
    virtual ~OutlookObject() = default;
    virtual OlObjectClass Class() const = 0;

    // The object as a folder or an item, or nullptr when it is none.
    std::shared_ptr<Folder> asFolder();
    std::shared_ptr<OutlookItem> asItem();
};

using ItemPtr = std::shared_ptr<OutlookItem>;

class OutlookItem : public OutlookObject {
public:
    // Members of every item.
    virtual QString MessageClass() const = 0;
    virtual void setMessageClass(const QString& messageClass);
    virtual QString Subject() const = 0;
    virtual void setSubject(const QString& subject) = 0;
    virtual QString Body() const = 0;
    virtual void setBody(const QString& body) = 0;
    virtual QString EntryID() const = 0;
    // The folder that holds the item; for a changed occurrence of a series, the series.
    virtual std::shared_ptr<OutlookObject> Parent() const = 0;
    virtual outlook::UserProperties& UserProperties();
    virtual void Save() = 0;
    virtual void Close(int saveMode) = 0;
    virtual void Delete() = 0;
    virtual void Display(bool modal = false);
    virtual QString Categories() const;
    virtual void setCategories(const QString& categories);
    virtual QString BillingInformation() const;
    virtual void setBillingInformation(const QVariant& value);
    virtual int Sensitivity() const;
    virtual void setSensitivity(int sensitivity);
    // Whether the item was changed since it was read or saved.
    virtual bool Saved() const = 0;

    // Appointment members.
    virtual QDateTime Start() const;
    virtual void setStart(const QDateTime& start);
    virtual QDateTime End() const;
    virtual void setEnd(const QDateTime& end);
    virtual int Duration() const;
    virtual void setDuration(int minutes);
    virtual bool AllDayEvent() const;
    virtual void setAllDayEvent(bool allDay);
    virtual bool IsRecurring() const;
    virtual bool ReminderSet() const;
    virtual void setReminderSet(bool set);
    virtual std::shared_ptr<AppointmentItem> GetAssociatedAppointment(bool addToCalendar);

    // Mail members.
    virtual QString To() const;
    virtual void setTo(const QString& to);

    // A property's value for filters and sorting (see Filter::Lookup).
    virtual QVariant filterValue(const QString& property) const = 0;

protected:
    [[noreturn]] static void notSupported(const char* member);
};

}  // namespace outlook
