#pragma once
// Two services on the default calendar: the finder of the hidden settings appointment,
// which creates it when the calendar has none, and the watch on added items, which marks
// every added item that carries the posting date as not posted.
#include "platform/outlook/outlookobject.h"

#include <QObject>
#include <memory>

namespace outlook {
class AppointmentItem;
class Items;
}  // namespace outlook

namespace hl {

class cAppointments : public QObject {
    Q_OBJECT
public:
    cAppointments();
    ~cAppointments() override;
    std::shared_ptr<outlook::Items> ouiApps;
    void ouiApps_ItemAdd(const outlook::ItemPtr& item);
};

// The settings appointment of gDefaultCalendar, created when the look-up by subject finds
// none; nullptr when the look-up failed otherwise or the calendar cannot be written.
std::shared_ptr<outlook::AppointmentItem> fncFindSettingsAppointment();
// Creates and saves a new settings appointment in gDefaultCalendar; throws on failure.
std::shared_ptr<outlook::AppointmentItem> fncAddSettingsAppointment();

}  // namespace hl
