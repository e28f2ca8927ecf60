/*
 * Reads and writes the personal settings kept on one Outlook appointment, which a finder function
 * installed by the program or a test locates. Values live in the appointment's user properties.
 * fncGetUserProperty reads one by a type code with a default. A long text is split by
 * subFixLongProperty into pieces of up to 1000 characters plus a Count property, and
 * fncGetLongProperty joins them again. The read and write entry points build on these, and each
 * treats the appointment as absent until a finder is set.
 */
#include "common/settings/settingsappointment.h"

#include "common/runtime/assistant.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/settings/outlookcode.h"
#include "platform/outlook/application.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/constants.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/outlook/userproperties.h"
#include "platform/vb/conversions.h"
#include "platform/vb/variant.h"
#include "platform/win/process.h"

#include <algorithm>
#include <cmath>

namespace hl {

const QString kSettingsSubject = QStringLiteral("Outlook Horalind 3 Personal Settings");

namespace {
// One finder for the program, empty at first; an empty finder means no appointment is found.
SettingsAppointmentFinder& finder() {
    static SettingsAppointmentFinder f;
    return f;
}

// The OLE date zero, returned for a date property that is missing or cannot be read.
const QDateTime kZeroDate(QDate(1899, 12, 30), QTime(0, 0));

// Nothing for a missing, null or unhandled value; true counts as -1 and false as 0, and text goes
// through vb::ParseNumber.
std::optional<double> numeric(const QVariant& v) {
    if (!v.isValid() || vb::IsNull(v)) return std::nullopt;
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? -1.0 : 0.0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: return v.toDouble();
    case QMetaType::QString: return vb::ParseNumber(v.toString());
    default: return std::nullopt;
    }
}

// A value CBool refuses reads as false instead of raising an error.
QVariant asBoolean(const QVariant& v) {
    try {
        return vb::CBool(v);
    } catch (const vb::Error&) {
        return false;
    }
}
}  // namespace

void setSettingsAppointmentFinder(SettingsAppointmentFinder f) { finder() = std::move(f); }

// Any failure of the finder counts as no appointment, except the process ending, which must reach
// the top.
AppointmentPtr fncGetSettingsAppointment() {
    if (!finder()) return nullptr;
    try {
        return finder()();
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        return nullptr;
    }
}

AppointmentPtr findSettingsAppointmentIn(const std::shared_ptr<outlook::Folder>& folder) {
    if (!folder) return nullptr;
    try {
        auto items = folder->Items();
        try {
            // The subject is tried as the item's key first; a non-appointment item found this way
            // casts to null.
            const auto item = items->Item(kSettingsSubject);
            return std::dynamic_pointer_cast<outlook::AppointmentItem>(item);
        } catch (const vb::Error& e) {
            // Only a server fault falls back to scanning; any other lookup error means no
            // appointment.
            if (e.number() != outlook::err::ServerFault) return nullptr;
        }
        const int count = items->Count();
        // The scan is skipped for folders of 500 items or more, which then report no appointment.
        if (count >= 500) return nullptr;
        for (int i = 1; i <= count; ++i) {
            auto appointment = std::dynamic_pointer_cast<outlook::AppointmentItem>(items->Item(i));
            if (appointment && appointment->Subject() == kSettingsSubject) return appointment;
        }
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
    }
    return nullptr;
}

QVariant fncGetUserProperty(const AppointmentPtr& item, const QString& name, qint16 type, const QVariant& defaultValue) {
    try {
        subLogStep(QStringLiteral("Reading the value of the Outlook property ") + name);
        const auto property = item ? item->UserProperties().Find(name) : nullptr;
        // Type 2 gives a 16-bit integer, 7 a date, 8 text and 11 a boolean; any other code, or any
        // error, gives an invalid QVariant.
        switch (type) {
        case 2: {
            if (!property) {
                const auto d = numeric(defaultValue);
                // A missing property falls back to the default rounded half-even, so "2.5" gives
                // 2; a non-numeric default gives 0.
                return d ? QVariant(static_cast<qint16>(vb::RoundHalfEven(*d))) : QVariant(qint16(0));
            }
            const auto v = numeric(property->Value());
            // A numeric stored value is returned as stored, not narrowed to 16 bits.
            return v ? property->Value() : QVariant(qint16(0));
        }
        case 7: {
            if (!property) return kZeroDate;
            const QVariant v = property->Value();
            if (v.typeId() == QMetaType::QDateTime && v.toDateTime().isValid()) return v;
            try {
                return vb::CDate(v.toString());
            } catch (const vb::Error&) {
                return kZeroDate;
            }
        }
        case 8: {
            if (!property) return defaultValue.toString();
            const QString text = property->Value().toString();
            // A stored empty text yields to a non-empty default.
            if (text.isEmpty() && !defaultValue.toString().isEmpty()) return defaultValue.toString();
            return text;
        }
        case 11: {
            if (!property) {
                const auto d = numeric(defaultValue);
                // A missing boolean is true only for a numeric, non-zero default, so the empty
                // default gives false.
                return d ? QVariant(*d != 0.0) : QVariant(false);
            }
            return asBoolean(property->Value());
        }
        default: return QVariant();
        }
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        return QVariant();
    }
}

// Half-even rounding still covers the whole text: length 2500 gives 2 and pieces 0 to 2, while
// 1500 gives 2 with an empty third piece.
int longPropertyLastIndex(qsizetype length) { return static_cast<int>(vb::RoundHalfEven(length / 1000.0)); }

bool subFixLongProperty(const AppointmentPtr& item, const QString& value, const QString& name, bool noWarning) {
    try {
        subLogStep(QStringLiteral("Entering subFixLongProperty to save ") + name);
        // A missing appointment goes through the same failure path as a failed write: a warning
        // and false.
        if (!item) throw vb::Error(vb::err::ObjectVariableNotSet, QStringLiteral("Object variable not set"));
        const int last = longPropertyLastIndex(value.size());
        for (int i = 0; i <= last; ++i)
            item->UserProperties().Add(name + QString::number(i), outlook::olText)->setValue(value.mid(i * 1000, 1000));
        item->UserProperties().Add(name + QStringLiteral("Count"), outlook::olNumber)->setValue(last);
        // Pieces past the count, left by a longer value, go: they are no part of this one.
        auto& properties = item->UserProperties();
        // Walks backwards so a removal does not shift the indexes still to be visited.
        for (int i = properties.Count(); i >= 1; --i) {
            const QString piece = properties.Item(i)->Name();
            if (!piece.startsWith(name, Qt::CaseInsensitive)) continue;
            bool number = false;
            const int n = QStringView(piece).mid(name.size()).toInt(&number);
            // Both checks are needed: the Count property and the bare name have no digits after
            // the name and so are kept.
            const bool digits = std::all_of(piece.begin() + name.size(), piece.end(), [](QChar c) { return c.isDigit(); });
            if (number && digits && n > last) properties.Remove(i);
        }
        return true;
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        if (!noWarning)
            subShowAssistantMessage(gOutlookApp.get(), QStringLiteral("Failed to save ") + name + QLatin1Char(' ') + LNGCHECKPERM);
        return false;
    }
}

QString fncGetLongProperty(const AppointmentPtr& item, const QString& name) {
    try {
        subLogStep(QStringLiteral("Entering fncGetLongProperty"));
        // A missing Count reads as 0, so only piece 0 is read.
        const int last = fncGetUserProperty(item, name + QStringLiteral("Count"), 2, QString()).toInt();
        QString result;
        for (int i = 0; i <= last; ++i) result += fncGetUserProperty(item, name + QString::number(i), 8, QString()).toString();
        return result;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("fncGetLongProperty"));
        return QString();
    }
}

std::optional<AppointmentSettings> readSettingsAppointment() {
    const AppointmentPtr appointment = fncGetSettingsAppointment();
    if (!appointment) return std::nullopt;
    AppointmentSettings s;
    s.settingsText = fncGetLongProperty(appointment, QStringLiteral("Settings"));
    s.convert24 = fncGetUserProperty(appointment, QStringLiteral("blnConvert24"), 11, QString()).toBool();
    s.convert24Hours = fncGetUserProperty(appointment, QStringLiteral("intConvert24Hours"), 2, QString());
    s.removeLunch = fncGetUserProperty(appointment, QStringLiteral("blnRemoveLunch"), 11, QString()).toBool();
    s.removeLunchHours = fncGetUserProperty(appointment, QStringLiteral("intRemoveLunchHours"), 2, QString());
    s.createLocalCube = fncGetUserProperty(appointment, QStringLiteral("blnCreateLocalCube"), 11, QString()).toBool();
    s.startGrid = fncGetUserProperty(appointment, QStringLiteral("blnStartGrid"), 11, QString()).toBool();
    s.writeSubject = fncGetUserProperty(appointment, QStringLiteral("blnWriteSubject"), 11, QString()).toBool();
    return s;
}

bool writeSettingsAppointment(const QString& settingsText, const QString& metadataList) {
    const AppointmentPtr appointment = fncGetSettingsAppointment();
    // With no appointment there is nothing to write, and this counts as success.
    if (!appointment) return true;
    appointment->setBody(settingsText);
    // A long property that could not be written whole is not saved at all: the appointment
    // keeps the settings it was last saved with (the user has been told).
    if (!subFixLongProperty(appointment, settingsText, QStringLiteral("Settings"), false)) return false;
    // Categories are cut to their first 4000 characters.
    appointment->setCategories(metadataList.left(4000));
    // A save that fails (a full disk) reaches the caller, which keeps the registry in step.
    appointment->Save();
    return true;
}

}  // namespace hl
