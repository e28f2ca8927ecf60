/*
 * Implements the down-casts of the object base and the default bodies of OutlookItem's optional
 * members. Each of these bodies throws vb::Error with err::NotSupported and names the member, so
 * an item kind overrides only the members it really has.
 */
#include "platform/outlook/outlookobject.h"

#include "platform/outlook/folder.h"
#include "platform/vb/error.h"

namespace outlook {

// dynamic_pointer_cast yields nullptr when the object is not of that kind. shared_from_this
// requires that the object is already owned by a std::shared_ptr.
std::shared_ptr<Folder> OutlookObject::asFolder() { return std::dynamic_pointer_cast<Folder>(shared_from_this()); }
std::shared_ptr<OutlookItem> OutlookObject::asItem() { return std::dynamic_pointer_cast<OutlookItem>(shared_from_this()); }

// The function always throws, and it is declared [[noreturn]], which is why the non-void bodies
// below need no return statement.
void OutlookItem::notSupported(const char* member) {
    throw vb::Error(err::NotSupported,
                    QStringLiteral("Object doesn't support this property or method: %1").arg(QLatin1String(member)));
}

// A getter and its setter report the same member name: Categories and setCategories both give
// "Categories" in the message.
void OutlookItem::setMessageClass(const QString&) { notSupported("MessageClass"); }
UserProperties& OutlookItem::UserProperties() { notSupported("UserProperties"); }
void OutlookItem::Display(bool) { notSupported("Display"); }
QString OutlookItem::Categories() const { notSupported("Categories"); }
void OutlookItem::setCategories(const QString&) { notSupported("Categories"); }
QString OutlookItem::BillingInformation() const { notSupported("BillingInformation"); }
void OutlookItem::setBillingInformation(const QVariant&) { notSupported("BillingInformation"); }
int OutlookItem::Sensitivity() const { notSupported("Sensitivity"); }
void OutlookItem::setSensitivity(int) { notSupported("Sensitivity"); }
QDateTime OutlookItem::Start() const { notSupported("Start"); }
void OutlookItem::setStart(const QDateTime&) { notSupported("Start"); }
QDateTime OutlookItem::End() const { notSupported("End"); }
void OutlookItem::setEnd(const QDateTime&) { notSupported("End"); }
int OutlookItem::Duration() const { notSupported("Duration"); }
void OutlookItem::setDuration(int) { notSupported("Duration"); }
bool OutlookItem::AllDayEvent() const { notSupported("AllDayEvent"); }
void OutlookItem::setAllDayEvent(bool) { notSupported("AllDayEvent"); }
bool OutlookItem::IsRecurring() const { notSupported("IsRecurring"); }
bool OutlookItem::ReminderSet() const { notSupported("ReminderSet"); }
void OutlookItem::setReminderSet(bool) { notSupported("ReminderSet"); }
std::shared_ptr<AppointmentItem> OutlookItem::GetAssociatedAppointment(bool) { notSupported("GetAssociatedAppointment"); }
QString OutlookItem::To() const { notSupported("To"); }
void OutlookItem::setTo(const QString&) { notSupported("To"); }

}  // namespace outlook
