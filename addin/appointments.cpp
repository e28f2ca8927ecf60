#include "addin/appointments.h"

#include "addin/globals.h"
#include "common/runtime/errorhandling.h"
#include "common/settings/settingsappointment.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/constants.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/outlook/userproperties.h"

namespace hl {

namespace {
const QDateTime kNotPosted(QDate(4501, 1, 1), QTime(0, 0));
}

cAppointments::cAppointments() {
    if (!gDefaultCalendar) return;
    ouiApps = gDefaultCalendar->Items();
    connect(ouiApps.get(), &outlook::Items::ItemAdd, this, [this](outlook::ItemPtr item) { ouiApps_ItemAdd(item); });
}

cAppointments::~cAppointments() = default;

void cAppointments::ouiApps_ItemAdd(const outlook::ItemPtr& item) {
    bool reset = false;
    resumeNext([&] {
        if (!item) return;
        auto prop = item->UserProperties().Find(QStringLiteral("strPosted"));
        if (!prop) return;
        if (prop->Value().toDateTime() == kNotPosted) return;
        prop->setValue(kNotPosted);
        reset = true;
    });
    if (!reset) return;
    // A copy whose mark could not be saved still counts as reported: that is said, not passed over.
    try {
        item->Save();
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("ouiApps_ItemAdd"));
    }
}

std::shared_ptr<outlook::AppointmentItem> fncFindSettingsAppointment() {
    try {
        subLogStep(QStringLiteral("Trying to find appointment ") + kSettingsSubject);
        if (!gDefaultCalendar) return nullptr;
        auto items = gDefaultCalendar->Items();
        outlook::ItemPtr item;
        try {
            item = items->Item(kSettingsSubject);
        } catch (const vb::Error& e) {
            // Only a calendar that has no such appointment gets one; any other failure of the
            // look-up creates nothing, so no second appointment comes about.
            if (e.number() != outlook::err::ServerFault) return nullptr;
            return fncAddSettingsAppointment();
        }
        if (item && item->Subject() != kSettingsSubject) {
            // Another spelling of the subject: the filter's match if it finds one, else that item.
            if (auto exact = items->Find(QStringLiteral("[Subject]='") + kSettingsSubject + QLatin1Char('\''))) item = exact;
        }
        return std::dynamic_pointer_cast<outlook::AppointmentItem>(item);
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        return nullptr;
    }
}

std::shared_ptr<outlook::AppointmentItem> fncAddSettingsAppointment() {
    subLogStep(QStringLiteral("Adding a new appointmant at Jan 1 2050"));
    auto item = std::dynamic_pointer_cast<outlook::AppointmentItem>(gDefaultCalendar->Items()->Add(QStringLiteral("IPM.Appointment")));
    if (!item) throw vb::Error(outlook::err::OperationFailed, QStringLiteral("The calendar gave no appointment."));
    item->setStart(QDateTime(QDate(2050, 1, 1), QTime(0, 1)));
    item->setSubject(kSettingsSubject);
    item->setEnd(QDateTime(QDate(2050, 1, 1), QTime(0, 2)));
    item->setReminderSet(false);
    item->UserProperties().Add(QStringLiteral("SettingsCount"), outlook::olNumber, false);
    item->Save();
    return item;
}

}  // namespace hl
