/*
 * Loads and saves cPersonalSettings through two stores: the registry section "Settings", and the
 * settings appointment, which holds a CRLF-joined settings text. The constructor chooses the
 * report target from ReportPath.txt and an optional connection file. GetValuesFromSettings reads
 * the registry and falls back to the appointment when the registry has no report choice. Both
 * readers convert every value before assigning any member, so a value that does not convert leaves
 * the members unchanged. SaveSettings writes each registry value while remembering the old one,
 * then writes the appointment, and restores the registry if any step fails. Meta lists travel as
 * "Caption:key;key;" lines.
 */
#include "common/settings/personalsettings.h"

#include "common/runtime/api.h"
#include "common/runtime/databasefolder.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/filehandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "common/runtime/registryentry.h"
#include "common/settings/settingsappointment.h"
#include "platform/ado/connectionstring.h"
#include "platform/vb/conversions.h"
#include "platform/win/dialogs.h"
#include "platform/win/folders.h"
#include "platform/win/process.h"

#include <QFile>
#include <QFileInfo>

#include <vector>

namespace hl {
namespace {
const QString CRLF = QStringLiteral("\r\n");
const QString kSection = QStringLiteral("Settings");

// Every flag is stored as one of these two texts and read back with vb::CBool.
QString boolText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

QString readWholeFile(const QString& path) {
    QFile f(path);
    // A missing or unreadable file reads as empty text.
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

bool isNumeric(const QString& s) { return vb::ParseNumber(s).has_value(); }

// Rounds half to even before the range check: "2.5" gives 2, "3.5" gives 4, and "40000" throws
// Overflow.
qint16 toInt16(const QString& s) {
    const auto d = vb::ParseNumber(s);
    if (!d) throw vb::Error(vb::err::TypeMismatch, QStringLiteral("Type mismatch: \"%1\" is not a number").arg(s));
    const qint64 r = vb::RoundHalfEven(*d);
    if (r < -32768 || r > 32767) throw vb::Error(vb::err::Overflow, QStringLiteral("Overflow: ") + s);
    return static_cast<qint16>(r);
}

// Hours as they are stored: the stored number form, whatever the locale they were typed in.
// A text that is no number is kept as it stands.
QString hoursText(const QVariant& v) {
    const auto d = fncHoursNumber(v);
    // Example: the default qint16 8 is stored as the number text for 8. A text such as "abc" is
    // written unchanged.
    return d ? vb::StoredNumberText(*d) : v.toString();
}

// The stored rate: a text that is no number is a type mismatch, as a currency conversion gives.
double rateOf(const QString& text) {
    // The text must be in the stored number form; the result is then rounded as a currency value.
    const auto d = vb::ReadStoredNumber(text);
    if (!d) throw vb::Error(vb::err::TypeMismatch, QStringLiteral("Type mismatch: \"%1\" is not a number").arg(text));
    return vb::CCur(*d);
}
}  // namespace

std::optional<double> fncHoursNumber(const QVariant& v) {
    if (v.typeId() == QMetaType::QString) return vb::ReadStoredNumber(v.toString());
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok) return std::nullopt;
    return d;
}

QString fncRedactConnectionString(const QString& connection) {
    return ado::ConnectionString::withoutPassword(connection);
}

cPersonalSettings::cPersonalSettings() {
    try {
        subSetupFS();
        subLogStep(QStringLiteral("Checking for HoralindConnection.txt"));
        // The trailing slash is dropped so that "/HoralindConnection.txt" can be appended. When
        // that file exists, choice 3 holds the file's text as a connection string; otherwise
        // choice 2 holds the folder with a slash.
        const QString base = fncRemoveTrailingSlash(fncReadReportPath());
        const QString connectionFile = base + QStringLiteral("/HoralindConnection.txt");
        if (QFileInfo(connectionFile).isFile()) {
            ReportChoice = 3;
            ReportValue = readWholeFile(connectionFile);
        } else {
            subLogStep(QStringLiteral("Assuming Access database"));
            ReportChoice = 2;
            ReportValue = base + QLatin1Char('/');
        }
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("cPersonalSettings.Class_Initialize"));
    }
}

QString cPersonalSettings::fncReadReportPath() {
    QString folder = fncGetLocalCubePath(true);
    // ReportPath.txt sits in the cube folder with "OLAP Cubes" replaced. Its CRLFs are removed, so
    // a one-line file with a final line break gives just the path. Without the file, the result is
    // the database folder plus a slash.
    folder.replace(QStringLiteral("OLAP Cubes"), QStringLiteral("My Horalinds"));
    const QString file = fncRemoveTrailingSlash(folder) + QStringLiteral("/ReportPath.txt");
    if (QFileInfo(file).isFile()) return readWholeFile(file).remove(CRLF);
    return fncDatabaseFolder() + QLatin1Char('/');
}

QString cPersonalSettings::fncJoinDic(const Dictionary<cMetaData>& dic, const QString& delimiter) {
    try {
        QString out;
        // Every key is followed by the delimiter, the last one too: keys a and b give "a;b;". An
        // empty dictionary gives empty text.
        for (const QString& k : dic.Keys()) out += k + delimiter;
        return out;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("fncJoinDic"));
        return QString();
    }
}

QString cPersonalSettings::fncMetadataList() const {
    QString out;
    for (const cMetaDictionary& list : MetaDataLists) {
        // A list without a caption is left out; readListLine would skip such a line anyway.
        if (list.Caption.isEmpty()) continue;
        out += list.Caption + QLatin1Char(':') + fncJoinDic(list.MetaDic, QStringLiteral(";")) + CRLF;
    }
    return out;
}

QString cPersonalSettings::fncBuildBody(bool forCalendar) const {
    const QString value = forCalendar && ReportChoice == 3 ? fncRedactConnectionString(ReportValue) : ReportValue;
    // The line order is what readLines expects: 0 choice, 1 value, 2 rate, 3 to 5 the three
    // filters, then one line per list. Every list line ends with CRLF, so splitting leaves an
    // empty last piece.
    return QString::number(ReportChoice) + CRLF + value + CRLF + vb::StoredNumberText(PersonalRate) + CRLF + boolText(FilterEvents) +
           CRLF + boolText(FilterPrivate) + CRLF + boolText(FilterRecurring) + CRLF + fncMetadataList();
}

void cPersonalSettings::readListLine(const QString& line) {
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    // A line without a colon is a list with a caption only. Example: "Clients:a;b;" gives caption
    // Clients holding a and b; the empty piece after the last ";" is skipped.
    const QString caption = colon < 0 ? line : line.left(colon);
    if (caption.isEmpty()) return;
    cMetaDictionary list;
    list.Caption = caption;
    if (colon >= 0)
        for (const QString& piece : line.mid(colon + 1).split(QLatin1Char(';')))
            if (!piece.isEmpty()) list.AddMeta(piece, QString(), 0.0, 0, QString(), false);
    MetaDataLists << list;
}

bool cPersonalSettings::readLines(const QStringList& lines, bool checkNumeric) {
    const qsizetype u = lines.size() - 1;
    // u is the last index, so u <= 5 means fewer than seven pieces. Line u is never read as a
    // list: it is the empty piece after fncBuildBody's final CRLF.
    if (u <= 5) return false;
    const bool numeric = isNumeric(lines[0]);
    if (checkNumeric && !numeric) return false;
    // Convert everything first, so that a value that does not convert changes nothing.
    std::optional<qint16> choice;
    if (numeric) choice = toInt16(lines[0]);
    const double rate = rateOf(lines[2]);
    const bool events = vb::CBool(lines[3]);
    const bool priv = vb::CBool(lines[4]);
    const bool recurring = vb::CBool(lines[5]);
    if (choice) {
        ReportChoice = *choice;
        ReportValue = lines[1];
    }
    PersonalRate = rate;
    FilterEvents = events;
    FilterPrivate = priv;
    FilterRecurring = recurring;
    // The old lists are dropped only after every conversion above has succeeded.
    MetaDataLists.clear();
    for (qsizetype i = 6; i < u; ++i) readListLine(lines[i]);
    return true;
}

void cPersonalSettings::FromString(const QString& strToRead) {
    try {
        // Any conversion error is handled here, so the caller cannot tell whether the text was
        // taken.
        readLines(strToRead.split(CRLF), false);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("FromString"));
    }
}

void cPersonalSettings::subPopulateMetadataList(const QString& text) {
    try {
        const QStringList lines = text.split(CRLF);
        // A text without any CRLF (an empty one too) keeps the current lists. As in readLines, the
        // last piece after the final CRLF is not read.
        if (lines.size() < 2) return;
        MetaDataLists.clear();
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) readListLine(lines[i]);
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subPopulateMetadataList"));
    }
}

bool cPersonalSettings::SaveSettings() {
    // The registry is written before the settings appointment, and every value written gets
    // back what it held when a later value or the appointment cannot be saved: a full disk
    // leaves the two as they were, in step, and the caller learns that nothing was saved.
    const QString absent = QStringLiteral("\x01absent\x01");
    std::vector<std::pair<QString, QString>> written;  // name, value before
    auto putBack = [&] {
        // Values are restored newest first. A failed restore is only logged, so the remaining
        // values are still tried.
        for (auto it = written.rbegin(); it != written.rend(); ++it) {
            try {
                if (it->second == absent)
                    subDeleteRegistryValue(kSection, it->first);
                else
                    subSaveRegistryValue(kSection, it->first, it->second);
            } catch (const vb::Error& e) {
                subLogStep(QStringLiteral("Could not put back the registry value ") + it->first + QStringLiteral(": ") + e.description());
            }
        }
    };
    try {
        // Built once: the same list text goes into the registry and, as its own argument, to the
        // appointment.
        const QString lists = fncMetadataList();
        subLogStep(QStringLiteral("Saving personal settings to registry"));
        const std::pair<const char*, QString> values[] = {
            {"ReportChoice", QString::number(ReportChoice)},
            {"ReportValue", ReportValue},
            {"PersonalRate", vb::StoredNumberText(PersonalRate)},
            {"FilterEvents", boolText(FilterEvents)},
            {"FilterPrivate", boolText(FilterPrivate)},
            {"FilterRecurring", boolText(FilterRecurring)},
            {"MetadataList", lists},
            {"Convert24", boolText(Convert24)},
            {"Convert24Hours", hoursText(Convert24Hours)},
            {"StartGrid", boolText(StartGrid)},
            {"RemoveLunch", boolText(RemoveLunch)},
            {"RemoveLunchHours", hoursText(RemoveLunchHours)},
            {"CreateLocalCube", boolText(CreateLocalCube)},
            {"WriteSubject", boolText(WriteSubject)},
            {"PaneWidth", QString::number(PaneWidth)},
            {"PaneHeight", QString::number(PaneHeight)},
            {"PaneDockPos", QString::number(PaneDockPos)},
        };
        for (const auto& [name, value] : values) {
            const QString key = QString::fromLatin1(name);
            QString before = fncReadRegistryValue(kSection, key, absent);
            subSaveRegistryValue(kSection, key, value);
            // A value is recorded only after its save returned, so putBack covers exactly the
            // values already written.
            written.emplace_back(key, std::move(before));
        }

        subLogStep(QStringLiteral("Saving personal settings to setting appointment of 1/1/2050"));
        // true makes fncBuildBody drop the password of a choice-3 connection string for the
        // calendar; the registry keeps ReportValue in full.
        if (!writeSettingsAppointment(fncBuildBody(true), lists)) {
            putBack();
            return false;
        }
        return true;
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (const vb::Error& e) {
        // A value or the appointment that could not be written (a full disk, a quota): the
        // user is told which file and why, and the program goes on with what was typed.
        putBack();
        win::MsgBox(LNGFAILEDSAVESETTINGS + CRLF + e.description(), win::vbOKOnly | win::vbCritical, program().title);
        return false;
    } catch (...) {
        putBack();
        HL_HANDLE_ERROR(QStringLiteral("SaveSettings"));
        return false;
    }
}

bool cPersonalSettings::GetValuesFromSettings() {
    try {
        subLogStep(QStringLiteral("Reading Horalind settings from Registry!"));
        // "NULL" as the default marks a missing value. Without ReportChoice the registry is taken
        // as never written, and the appointment is read instead.
        const QString choiceText = fncReadRegistryValue(kSection, QStringLiteral("ReportChoice"), QStringLiteral("NULL"));
        if (choiceText == QLatin1String("NULL")) {
            subReadExistingSettingAppointment2050();
            return true;
        }
        auto read = [](const char* name, const QString& dflt) {
            return fncReadRegistryValue(kSection, QString::fromLatin1(name), dflt);
        };
        // Every value is converted before any member changes, so that a value that does
        // not convert leaves the settings as they were.
        const qint16 choice = toInt16(choiceText);
        const QString value = read("ReportValue", QStringLiteral("NULL"));
        const double rate = rateOf(read("PersonalRate", QStringLiteral("0")));
        const bool events = vb::CBool(read("FilterEvents", QStringLiteral("true")));
        const bool priv = vb::CBool(read("FilterPrivate", QStringLiteral("true")));
        const bool recurring = vb::CBool(read("FilterRecurring", QStringLiteral("true")));
        const QString lists = read("MetadataList", QString());
        const bool convert24 = vb::CBool(read("Convert24", QStringLiteral("false")));
        // The hours stay texts; fncHoursNumber turns them into numbers where they are used.
        const QString convert24Hours = read("Convert24Hours", QStringLiteral("8"));
        const bool removeLunch = vb::CBool(read("RemoveLunch", QStringLiteral("false")));
        const QString removeLunchHours = read("RemoveLunchHours", QStringLiteral("0.75"));
        const bool localCube = vb::CBool(read("CreateLocalCube", QStringLiteral("false")));
        const bool startGrid = vb::CBool(read("StartGrid", QStringLiteral("false")));
        const bool writeSubject = vb::CBool(read("WriteSubject", QStringLiteral("false")));

        ReportChoice = choice;
        // A missing ReportValue keeps the value the constructor derived.
        if (value != QLatin1String("NULL")) ReportValue = value;
        PersonalRate = rate;
        FilterEvents = events;
        FilterPrivate = priv;
        FilterRecurring = recurring;
        // subPopulateMetadataList handles its own errors, so a broken list text does not undo the
        // members already assigned.
        subPopulateMetadataList(lists);
        Convert24 = convert24;
        Convert24Hours = convert24Hours;
        RemoveLunch = removeLunch;
        RemoveLunchHours = removeLunchHours;
        CreateLocalCube = localCube;
        StartGrid = startGrid;
        WriteSubject = writeSubject;
        return true;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("GetValuesFromSettings"));
        return false;
    }
}

void cPersonalSettings::subReadExistingSettingAppointment2050() {
    subLogStep(QStringLiteral("Getting settings from appointment on 1 jan 2050"));
    const auto appointment = readSettingsAppointment();
    if (!appointment) return;
    try {
        const QStringList lines = appointment->settingsText.split(CRLF);
        // A text of seven pieces or more must start with a number, or nothing is taken, not even
        // the appointment's other fields. A shorter text skips readLines but still takes those
        // fields.
        if (lines.size() - 1 > 5 && !readLines(lines, true)) return;
        Convert24 = appointment->convert24;
        Convert24Hours = appointment->convert24Hours;
        RemoveLunch = appointment->removeLunch;
        RemoveLunchHours = appointment->removeLunchHours;
        CreateLocalCube = appointment->createLocalCube;
        StartGrid = appointment->startGrid;
        WriteSubject = appointment->writeSubject;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("subReadExistingSettingAppointment2050"));
    }
}

}  // namespace hl
