#pragma once
// The hidden settings appointment "Outlook Horalind 3 Personal Settings" on 1 January 2050,
// which carries the personal settings from one computer to another, and the long user
// properties it stores them in.
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace outlook {
class AppointmentItem;
class Folder;
}

namespace hl {

extern const QString kSettingsSubject;

using AppointmentPtr = std::shared_ptr<outlook::AppointmentItem>;

// The program's finder of the settings appointment (each program installs its variant;
// none is found until one is installed).
using SettingsAppointmentFinder = std::function<AppointmentPtr()>;
void setSettingsAppointmentFinder(SettingsAppointmentFinder finder);
AppointmentPtr fncGetSettingsAppointment();

// The finder of the reporting program: the subject look-up in a folder, with a scan of
// small folders when the look-up fails with a server fault. Never fails.
AppointmentPtr findSettingsAppointmentIn(const std::shared_ptr<outlook::Folder>& folder);

// Typed reading of one user property (type codes: 2 integer, 7 date, 8 text, 11 Boolean).
QVariant fncGetUserProperty(const AppointmentPtr& item, const QString& name, qint16 type, const QVariant& defaultValue);
// Stores a text as a long user property: parts of 1000 characters and a count. Returns false
// when a part could not be written (the warning has been shown unless noWarning).
bool subFixLongProperty(const AppointmentPtr& item, const QString& value, const QString& name, bool noWarning);
QString fncGetLongProperty(const AppointmentPtr& item, const QString& name);
// The index of the last part of a long property of a text of this length.
int longPropertyLastIndex(qsizetype length);

// What the settings read takes from the appointment.
struct AppointmentSettings {
    QString settingsText;
    bool convert24 = false;
    QVariant convert24Hours;
    bool removeLunch = false;
    QVariant removeLunchHours;
    bool createLocalCube = false;
    bool startGrid = false;
    bool writeSubject = false;
};
std::optional<AppointmentSettings> readSettingsAppointment();
// Writes body, long property and categories into the appointment, when there is one, and
// saves it; a failure leaves the appointment as it was saved before. False when the long
// property could not be written (already said); a failed save is thrown.
bool writeSettingsAppointment(const QString& settingsText, const QString& metadataList);

}  // namespace hl
