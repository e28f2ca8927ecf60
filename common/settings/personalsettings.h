#pragma once
// One user's personal settings: where reports go, the user's rate, which appointments the
// report leaves out, the hour conversions, the cube, grid, subject and task-pane settings,
// and the meta values the user chose per meta list. They live in the registry section
// "Settings" (read first) and in the hidden settings appointment (read when the registry
// holds no report choice); both are written on every save.
#include "common/settings/metadata.h"

#include <QDateTime>
#include <QList>
#include <QVariant>
#include <optional>

namespace hl {

class cPersonalSettings {
public:
    cPersonalSettings();

    QList<cMetaDictionary> MetaDataLists;
    double PersonalRate = 0.0;  // currency
    bool FilterPrivate = true;
    bool FilterRecurring = true;
    bool FilterEvents = true;
    QDateTime DateLastReport;
    qint32 ReportChoice = 2;
    QString ReportValue;
    bool Convert24 = false;
    QVariant Convert24Hours = qint16(8);
    bool RemoveLunch = false;
    QVariant RemoveLunchHours = 0.75;
    bool CreateLocalCube = false;
    bool StartGrid = false;
    bool WriteSubject = false;
    qint16 PaneWidth = 185;
    qint16 PaneHeight = 600;
    qint16 PaneDockPos = 2;

    // Saves to the registry and the settings appointment, both or neither; false (the failure
    // said) when nothing was saved.
    bool SaveSettings();
    bool GetValuesFromSettings();
    void FromString(const QString& strToRead);
    // The settings text. For the calendar (which travels and syncs), forCalendar leaves
    // the password out of a server connection string.
    QString fncBuildBody(bool forCalendar = false) const;
    static QString fncJoinDic(const Dictionary<cMetaData>& dic, const QString& delimiter);
    QString fncMetadataList() const;
    void subPopulateMetadataList(const QString& text);
    static QString fncReadReportPath();

private:
    // Reads the six value lines and the list lines of a settings text (seven pieces or more).
    // Returns false, changing nothing, when checkNumeric is set and line 0 is no number.
    bool readLines(const QStringList& lines, bool checkNumeric);
    void readListLine(const QString& line);
    void subReadExistingSettingAppointment2050();
};

// An hours value of the settings (Convert24Hours, RemoveLunchHours) as a number, whether it
// holds a number or a text in the stored form (or the locale form earlier versions wrote);
// nothing when it is no number.
std::optional<double> fncHoursNumber(const QVariant& v);

// A connection string without its password (for texts that leave the user's machine or
// are shown or logged).
QString fncRedactConnectionString(const QString& connection);

}  // namespace hl
