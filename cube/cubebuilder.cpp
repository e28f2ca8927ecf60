/*
 * Builds a local OLAP cube file from the reports database and returns the process's exit status.
 * CubeMain fills gGlobal and gCubeRun, settles the database and cube folders, checks that an
 * existing database file is an SQLite reports database, reads the common settings and closes their
 * connection. It then composes three texts from the first three meta lists and the run flags: the
 * CREATE CUBE body (fncGetCubeDimensions), the INSERT INTO statement (fncGetCubeInsertInto) and
 * the ODBC source. SubCreateCube wraps them into one provider connection string, whose opening
 * makes the cube. The phrase variables must be loaded first, since they are the cube's dimension,
 * level and measure names.
 */
#include "cube/cubebuilder.h"

#include "common/runtime/api.h"
#include "common/runtime/databasefolder.h"
#include "common/runtime/errorhandling.h"
#include "common/runtime/filehandling.h"
#include "common/runtime/languages.h"
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "platform/olap/connection.h"
#include "platform/olap/errors.h"
#include "platform/win/dialogs.h"
#include "platform/win/folders.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <cstdio>

namespace hl {

// The same name is used as the Initial Catalog, in CREATE CUBE and in INSERT INTO, so all three
// agree.
const QString kCubeName = QStringLiteral("OutlookHoralindCube");
const QString kCubeFileName = QStringLiteral("OutlookHoralind.cub");

// Filled through cubePhraseKeys; the other LNG variables used here belong to the shared table.
QString LNGMVCLIENTTOOLS;
QString LNGSENDMEEMAIL;

// Reset at the start of each CubeMain, then read by the text builders and fncGetCubeParameters.
CubeRun gCubeRun;

namespace {

// The order is the phrase table's order, and cubePhraseKeys keeps it; a key found in neither the
// shared keys nor the two own variables is paired with a null pointer.
const char* const kCubeKeys[] = {
    "LNGABOUT", "LNGADD", "LNGADDEPARTMENT", "LNGADDING2050", "LNGADDTOANOTHER", "LNGADVANCED", "LNGALL",
    "LNGALLVALUESNOTFILLEDOUT", "LNGANALYZE", "LNGANOTHERWEEK", "LNGAPPOINTMENTS", "LNGAPPSCREATED", "LNGBY", "LNGCANCEL",
    "LNGCATEGORY", "LNGCHECKPERM", "LNGCHOOSECONNECTION", "LNGCONFLICTEXTRAVALUE", "LNGCONFLICTVALUE",
    "LNGCONNECTIONFAILED", "LNGCONNECTIONSUCCEEDED", "LNGCONVERTFULLDAYSTOHOURS", "LNGCOSTCARRIER",
    "LNGCREATELOCALCUBE", "LNGCREATENEWACCESSDATABASE", "LNGCREATESQLDATABASE", "LNGCUSTOMER", "LNGDATABASE", "LNGDATE",
    "LNGDATERANGE", "LNGDAY", "LNGDAYSBEFORE", "LNGDEPARTMENT", "LNGDLL", "LNGEDIT", "LNGENABLE", "LNGENABLEITEMS",
    "LNGENDAPP", "LNGERRCHART", "LNGERRCONNECTIONFAILED", "LNGERREDITFAILS", "LNGERRINAPP", "LNGERRLINE",
    "LNGERRMISSINGSTATS", "LNGERROREXECUTE", "LNGERRROWFUNC", "LNGERRROWHOURS", "LNGERRROWREAD", "LNGERRSENDREPORT",
    "LNGERRSYSTEMERROR", "LNGERRTHISERROR", "LNGERRTOMANYROWS", "LNGEVENTS", "LNGEXCELPATH", "LNGEXTRAFIELD",
    "LNGEXTRAFIELDDESC", "LNGFAILEDSAVESETTINGS", "LNGFAILEDSAVEVALUE", "LNGFETCHINGAPPS", "LNGFILTEROPTIONS",
    "LNGFILTERS", "LNGFOLDERHOMEPAGE", "LNGFROM", "LNGGETVALUES", "LNGGRID", "LNGMVCLIENTTOOLS", "LNGHIDEPERSONALMORE",
    "LNGHOURS", "LNGINSTALLATIONTYPE", "LNGINSTALLCOMPLETE", "LNGINSTALLLOCALFILES", "LNGINSTALLNOW",
    "LNGINTEGRATEDSECURITY", "LNGLESS", "LNGLOGFILESFOUND", "LNGLOGFILESPATH", "LNGMETA", "LNGMETACATEGORY",
    "LNGMETASUPERCATEGORY", "LNGMISSINGVALUE", "LNGMONTH", "LNGMORE", "LNGNAME", "LNGNAMEFORREPORT", "LNGNOAPPSFOUND",
    "LNGNODOUBLES", "LNGNONE", "LNGNOTPOSTED", "LNGNOWEBCOMPONENTS", "LNGO2KNEEDED", "LNGOFFLINE", "LNGOK",
    "LNGPASSWORD", "LNGPATH", "LNGPERSON", "LNGPICKFOLDER", "LNGPOSTED", "LNGPRINT", "LNGPRIVATE", "LNGQUARTER",
    "LNGRATE", "LNGRECURRING", "LNGREMOVELUNCH", "LNGREMOVEREPORTS", "LNGREPORT", "LNGREPORTDATE", "LNGREPORTINGDONE",
    "LNGREPORTTOACCESS", "LNGREPORTTOASP", "LNGREPORTTOEMAIL", "LNGREPORTTOSQL", "LNGREPORTTT", "LNGRESTARTOUTLOOK",
    "LNGRUNFROMFILESERVER", "LNGSAVE", "LNGSELECTDATABASECONNECTION", "LNGSELECTEXISTINGSQLDB", "LNGSENDMEEMAIL",
    "LNGSERVER", "LNGSETTINGS", "LNGSETTINGSTT", "LNGSHOW", "LNGSTATISTICS", "LNGSTATSTT", "LNGSUBJECT",
    "LNGSUBROUTINE", "LNGSUM", "LNGSUPERCATEGORY", "LNGTASK", "LNGHLREPORTSURE1", "LNGTEST", "LNGTIMEMANIPULATION",
    "LNGTO", "LNGUNINSTALLDESC2", "LNGUSEDEFAULTCALENDAR", "LNGUSERNAME", "LNGWEEK", "LNGWEEKDAY", "LNGWEEKDEF",
    "LNGWHICHDEPARTMENT", "LNGWORKING1", "LNGWRITESUBJECT", "LNGYEAR", "LNGYEARDEF"};

// The name goes in as it stands, e.g. Hours gives [Hours].
QString bracket(const QString& name) { return QLatin1Char('[') + name + QLatin1Char(']'); }

// How a meta list enters the cube, by its captions: 3 levels (super-category, category,
// name), 2, 1 or none.
int levelsOf(const cMetaDictionary& list) {
    // The highest non-empty caption decides: a list with a super-category caption counts as 3
    // levels even when its category caption is empty.
    if (!list.SuperCategoryCaption.isEmpty()) return 3;
    if (!list.CategoryCaption.isEmpty()) return 2;
    if (!list.Caption.isEmpty()) return 1;
    return 0;
}

// With n = Subject and LNGALL = All this gives "DIMENSION [Subject], LEVEL [All] TYPE ALL, LEVEL
// [Subject],". Each clause ends in a comma, and fncGetCubeDimensions chops the last one.
QString fncOneLevelDimension(const QString& n) {
    return QStringLiteral("DIMENSION [") + n + QStringLiteral("], LEVEL [") + LNGALL + QStringLiteral("] TYPE ALL, LEVEL [") + n +
           QStringLiteral("],");
}
// Levels run from a at the top down to b; the callers pass the category first and the caption
// second.
QString fncTwoLevelDimension(const QString& a, const QString& b) {
    return QStringLiteral("DIMENSION [") + a + QStringLiteral("], LEVEL [") + LNGALL + QStringLiteral("] TYPE ALL, LEVEL [") + a +
           QStringLiteral("],LEVEL [") + b + QStringLiteral("],");
}
// a is the super-category, b the category and c the caption, top to bottom.
QString fncThreeLevelDimension(const QString& a, const QString& b, const QString& c) {
    return QStringLiteral("DIMENSION [") + a + QStringLiteral("], LEVEL [") + LNGALL + QStringLiteral("] TYPE ALL, LEVEL [") + a +
           QStringLiteral("],LEVEL [") + b + QStringLiteral("], LEVEL [") + c + QStringLiteral("],");
}
// The clause ends in ", " rather than ",", so it must never be the last clause; the measures
// always follow it.
QString fncTimeDimension(const QString& d) {
    return QStringLiteral("DIMENSION [") + d + QStringLiteral("] TYPE TIME, LEVEL [") + LNGALL + QStringLiteral("] TYPE ALL, LEVEL [") +
           LNGYEAR + QStringLiteral("] TYPE YEAR, LEVEL [") + LNGQUARTER + QStringLiteral("] TYPE QUARTER, LEVEL [") + LNGMONTH +
           QStringLiteral("] TYPE MONTH, LEVEL [") + LNGDAY + QStringLiteral("] TYPE DAY, ");
}
// The same as the time dimension, with a week level in place of the month. Both dimensions are fed
// from tblReports.dtmDate.
QString fncWeekDimension(const QString& d) {
    return QStringLiteral("DIMENSION [") + d + QStringLiteral("] TYPE TIME, LEVEL [") + LNGALL + QStringLiteral("] TYPE ALL, LEVEL [") +
           LNGYEAR + QStringLiteral("] TYPE YEAR, LEVEL [") + LNGQUARTER + QStringLiteral("] TYPE QUARTER, LEVEL [") + LNGWEEK +
           QStringLiteral("] TYPE WEEK, LEVEL [") + LNGDAY + QStringLiteral("] TYPE DAY, ");
}
// ("Hours", "SUM") gives "MEASURE [Hours] FUNCTION SUM,".
QString fncMeasureClause(const QString& m, const QString& f) {
    return QStringLiteral("MEASURE [") + m + QStringLiteral("] FUNCTION ") + f + QLatin1Char(',');
}

// Returns null when there are no settings or the list does not exist, and every caller skips such
// an index.
const cMetaDictionary* listAt(int i) {
    if (!gGlobal || i >= gGlobal->MetaDataLists.Count()) return nullptr;
    return &gGlobal->MetaDataLists.ItemAt(i);
}

// An ODBC value as the driver manager reads it: in braces when it would end or split the
// string, a closing brace doubled inside.
QString odbcValue(const QString& v) {
    // "srv" stays as it is; "a;b" becomes "{a;b}"; " x}y" (leading space) becomes "{ x}}y}".
    const bool plain = !v.contains(QLatin1Char(';')) && !v.startsWith(QLatin1Char('{')) && v.trimmed() == v;
    if (plain) return v;
    return QLatin1Char('{') + QString(v).replace(QLatin1String("}"), QLatin1String("}}")) + QLatin1Char('}');
}

// The parts of an old-style connection string: split at ";" outside quoted values; empty
// parts are passed over; a value in double or single quotes loses them (a doubled quote
// inside stands for one).
QList<QPair<QString, QString>> oleDbParts(const QString& text) {
    QList<QPair<QString, QString>> parts;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        qsizetype end = i;
        QString name, value;
        bool inValue = false;
        // A part runs to the next ";" that is not inside a quoted value, or to the end of the
        // text.
        while (end < n && text[end] != QLatin1Char(';')) {
            const QChar c = text[end];
            if (!inValue) {
                // Only the first "=" separates name from value; any later "=" is appended to the
                // value.
                if (c == QLatin1Char('=')) {
                    inValue = true;
                    ++end;
                    // a quoted value
                    qsizetype q = end;
                    while (q < n && text[q] == QLatin1Char(' ')) ++q;
                    // Spaces between "=" and an opening quote are skipped. Without a quote the
                    // scan goes on from just after "=", so an unquoted value keeps its leading
                    // spaces.
                    if (q < n && (text[q] == QLatin1Char('"') || text[q] == QLatin1Char('\''))) {
                        const QChar quote = text[q];
                        ++q;
                        while (q < n) {
                            if (text[q] == quote) {
                                // A doubled quote inside the value, e.g. 'O''Brien', yields one
                                // quote: O'Brien.
                                if (q + 1 < n && text[q + 1] == quote) {
                                    value += quote;
                                    q += 2;
                                    continue;
                                }
                                ++q;
                                break;
                            }
                            value += text[q++];
                        }
                        while (q < n && text[q] != QLatin1Char(';')) ++q;
                        end = q;
                        break;
                    }
                    continue;
                }
                name += c;
            } else {
                value += c;
            }
            ++end;
        }
        // A part with only blanks and no "=" (e.g. from ";;") is skipped; "=x" is kept with an
        // empty name.
        if (!name.trimmed().isEmpty() || inValue) parts.append({name, value});
        // Skips the ";" that ended the part; at the end of the text this puts i past n and stops
        // the loop.
        i = end + 1;
    }
    return parts;
}

// A file database of reports: an SQLite file with the reports table, looked at read-only. A
// file that another program holds locked past the wait counts as one (its reader will say).
bool isReportsDatabase(const QString& path) {
    sqlite3* db = nullptr;
    bool found = false;
    // SQLITE_OPEN_READONLY without SQLITE_OPEN_CREATE: a missing file is not created, and nothing
    // is written.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // Waits up to 5000 ms on a lock before the query reports busy.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = nullptr;
        // The table name is matched in any case, so TBLREPORTS or tblReports both count.
        int rc = sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND lower(name) = 'tblreports'", -1, &st, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(st);
        // Extended result codes are masked to their primary code in the low byte, so every busy or
        // locked variant counts as found. A file that is not SQLite fails to prepare and gives
        // false; an empty file has no tables and also gives false.
        found = rc == SQLITE_ROW || (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
        sqlite3_finalize(st);
    }
    // Called whether or not the open succeeded: sqlite3_open_v2 can hand back a handle even on
    // failure, and closing a null handle does nothing.
    sqlite3_close(db);
    return found;
}

// After trimming, only SSPI, True and Yes, in any case, count as true; anything else, "1"
// included, is false.
bool isTrue(const QString& v) {
    const QString t = v.trimmed();
    return t.compare(QLatin1String("SSPI"), Qt::CaseInsensitive) == 0 || t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ||
           t.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0;
}

}  // namespace

const PhraseKeyList& cubePhraseKeys() {
    // Built on the first call only; later calls return the same list.
    static const PhraseKeyList keys = [] {
        QHash<QString, QString*> shared;
        // Maps each shared key to its variable, so a cube key that is also a shared key fills the
        // shared variable.
        for (const auto& [key, variable] : mainPhraseKeys()) shared.insert(QString::fromLatin1(key), variable);
        // QHash::insert replaces an existing entry, so these two keys always point at the cube
        // builder's own variables.
        shared.insert(QStringLiteral("LNGMVCLIENTTOOLS"), &LNGMVCLIENTTOOLS);
        shared.insert(QStringLiteral("LNGSENDMEEMAIL"), &LNGSENDMEEMAIL);
        PhraseKeyList list;
        for (const char* key : kCubeKeys) list.emplace_back(key, shared.value(QString::fromLatin1(key)));
        return list;
    }();
    return keys;
}

void LoadCubeLanguages(qint16 column) {
    // The order matters: the phrases are read into colPhrases, copied into the variables, and only
    // then is the collection cleared.
    subReadPhrases(column, false);
    subLogStep(QStringLiteral("Reading phrases from collection into variables"));
    fillPhraseVariables(cubePhraseKeys(), QStringLiteral("LoadLanguages"));
    colPhrases.clear();
}

QString fncGetCubeDimensions() {
    QString text;
    // Only the first three meta lists take part; a list without any caption adds no dimension.
    for (int i = 0; i < 3; ++i) {
        const cMetaDictionary* list = listAt(i);
        if (!list) continue;
        // A list with Caption Project and CategoryCaption Area gives "DIMENSION [Area], LEVEL
        // [All] TYPE ALL, LEVEL [Area],LEVEL [Project],".
        switch (levelsOf(*list)) {
        case 3: text += fncThreeLevelDimension(list->SuperCategoryCaption, list->CategoryCaption, list->Caption); break;
        case 2: text += fncTwoLevelDimension(list->CategoryCaption, list->Caption); break;
        case 1: text += fncOneLevelDimension(list->Caption); break;
        default: break;
        }
    }
    // The common cube gets a person dimension, with a department level above it when
    // departmentFlag is set; a personal cube has none.
    if (!gCubeRun.personFlag)
        text += gCubeRun.departmentFlag ? fncTwoLevelDimension(LNGDEPARTMENT, LNGPERSON) : fncOneLevelDimension(LNGPERSON);
    text += fncOneLevelDimension(LNGSUBJECT);
    text += fncOneLevelDimension(LNGMONTH);
    text += fncOneLevelDimension(LNGWEEKDAY);
    text += fncTimeDimension(LNGDATE);
    text += fncWeekDimension(LNGDATE + QStringLiteral(" - ") + LNGWEEK);
    text += fncMeasureClause(LNGAPPOINTMENTS, QStringLiteral("COUNT"));
    text += fncMeasureClause(LNGHOURS, QStringLiteral("SUM"));
    text += fncMeasureClause(LNGRATE, QStringLiteral("SUM"));
    // Removes the comma after the last measure, which always ends the text.
    text.chop(1);
    return text;
}

// The INSERT column list and the SELECT list are built in the same order and under the same
// conditions, so they pair one to one; any change to one must be mirrored in the other.
QString fncGetCubeInsertInto() {
    QString s = QStringLiteral("INSERT INTO ") + kCubeName + QLatin1Char('(');
    for (int i = 0; i < 3; ++i) {
        const cMetaDictionary* list = listAt(i);
        if (!list) continue;
        const QString &n = list->Caption, &c = list->CategoryCaption, &sc = list->SuperCategoryCaption;
        switch (levelsOf(*list)) {
        // Columns go from the caption up to the super-category, matching strName, strCategory,
        // strSuperCategory in the SELECT.
        case 3: s += bracket(n) + QStringLiteral(", ") + bracket(c) + QStringLiteral(", ") + bracket(sc) + QLatin1Char('.') + bracket(sc) + QLatin1Char(','); break;
        case 2: s += bracket(n) + QStringLiteral(", ") + bracket(c) + QLatin1Char('.') + bracket(c) + QLatin1Char(','); break;
        case 1: s += bracket(n) + QLatin1Char('.') + bracket(n) + QLatin1Char(','); break;
        default: break;
        }
    }
    if (!gCubeRun.personFlag) {
        if (gCubeRun.departmentFlag)
            s += bracket(LNGPERSON) + QStringLiteral(", ") + bracket(LNGDEPARTMENT) + QLatin1Char('.') + bracket(LNGDEPARTMENT) + QLatin1Char(',');
        else
            s += bracket(LNGPERSON) + QLatin1Char('.') + bracket(LNGPERSON) + QLatin1Char(',');
    }
    s += bracket(LNGSUBJECT) + QLatin1Char('.') + bracket(LNGSUBJECT) + QStringLiteral(", ") + bracket(LNGMONTH) + QLatin1Char('.') +
         bracket(LNGMONTH) + QStringLiteral(", ") + bracket(LNGWEEKDAY) + QLatin1Char('.') + bracket(LNGWEEKDAY) + QStringLiteral(", ") +
         bracket(LNGDATE) + QStringLiteral(", ");
    s += bracket(LNGDATE + QStringLiteral(" - ") + LNGWEEK) + QStringLiteral(", ");
    // The measures pair with intReportID, numHours and curCost: counting report IDs gives the
    // number of appointments.
    s += bracket(LNGAPPOINTMENTS) + QStringLiteral(", ") + bracket(LNGHOURS) + QStringLiteral(" , ") + bracket(LNGRATE) +
         QStringLiteral(" )  OPTIONS ATTEMPT_ANALYSIS SELECT ");
    for (int i = 0; i < 3; ++i) {
        const cMetaDictionary* list = listAt(i);
        if (!list) continue;
        // List i reads from table tblMeta(i+1): tblMeta1 for the first list.
        const QString t = QStringLiteral("tblMeta") + QString::number(i + 1);
        switch (levelsOf(*list)) {
        case 3: s += t + QStringLiteral(".strName , ") + t + QStringLiteral(".strCategory, ") + t + QStringLiteral(".strSuperCategory, "); break;
        case 2: s += t + QStringLiteral(".strName , ") + t + QStringLiteral(".strCategory, "); break;
        case 1: s += t + QStringLiteral(".strName ,"); break;
        default: break;
        }
    }
    if (!gCubeRun.personFlag)
        s += gCubeRun.departmentFlag ? QStringLiteral("tblPersons.strPersonName, tblPersons.strPersonCategory, ")
                                     : QStringLiteral("tblPersons.strPersonName, ");
    s += QStringLiteral("tblReports.strSubject, tblReports.strMonthName, tblReports.strWeekdayName, tblReports.dtmDate, ");
    // dtmDate is selected a second time under an alias to feed the week dimension.
    s += QStringLiteral("tblReports.dtmDate as 'WeekDate', ");
    s += QStringLiteral("tblReports.intReportID,tblReports.numHours,tblReports.curCost  FROM ");
    // Every list that is a dimension of the cube has its table and its join.
    for (int i = 0; i < 3; ++i) {
        const cMetaDictionary* list = listAt(i);
        // Only lists with at least one level are joined, the same lists that add columns above.
        if (!list || levelsOf(*list) == 0) continue;
        s += QStringLiteral(" tblMeta%1 tblMeta%1,").arg(i + 1);
    }
    s += QStringLiteral(" tblPersons tblPersons, tblReports tblReports WHERE ");
    // In a personal cube the join conditions are put in parentheses so that the person filter at
    // the end applies to all of them.
    if (gCubeRun.personFlag) s += QLatin1Char('(');
    const cMetaDictionary* first = listAt(0);
    // The first list's join comes before the person join so that each later join can start with "
    // AND ".
    if (first && levelsOf(*first) > 0) s += QStringLiteral("tblMeta1.intMeta1ID = tblReports.intMeta1ID AND ");
    s += QStringLiteral("tblPersons.intPersonID = tblReports.intPersonID");
    for (int i = 1; i < 3; ++i) {
        const cMetaDictionary* list = listAt(i);
        if (!list || levelsOf(*list) == 0) continue;
        s += QStringLiteral(" AND tblMeta%1.intMeta%1ID = tblReports.intMeta%1ID").arg(i + 1);
    }
    subLogStep(QStringLiteral("Filtering cube for only the current user"));
    // The person is a bound parameter, so any name (O'Brien) is taken as it is.
    if (gCubeRun.personFlag) s += QStringLiteral(") And (tblPersons.strPersonName = ?)");
    return s;
}

QVariantList fncGetCubeParameters() {
    // Must agree with fncGetCubeInsertInto: one value when personFlag is set (one "?"), none
    // otherwise.
    if (!gCubeRun.personFlag) return {};
    return {gCubeRun.commandLine};
}

QString fncCubeConnectionString(const QString& insertInto, const QString& dimensions, const QString& cubeFile,
                                const QString& folder, const QString& sourceDSN) {
    // Wraps in double quotes, doubling the quotes inside, e.g. a"b becomes "a""b".
    auto quoted = [](const QString& v) -> QString { return QLatin1Char('"') + QString(v).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"'); };
    // A path that would end or split the value is quoted.
    QString path = fncRemoveTrailingSlash(folder) + QLatin1Char('/') + cubeFile;
    // Only a path with ";", a double quote, "[" or leading or trailing white space is quoted; the
    // INSERT statement and the source are always quoted.
    if (path.contains(QLatin1Char(';')) || path.contains(QLatin1Char('"')) || path.contains(QLatin1Char('[')) || path.trimmed() != path)
        path = quoted(path);
    // The dimensions go between the CREATE CUBE parentheses as they stand.
    return QStringLiteral("Provider=MSOLAP; Initial Catalog=[") + kCubeName + QStringLiteral("]; ") + QStringLiteral("Data Source=") +
           path + QStringLiteral("; ") + QStringLiteral("CreateCube=CREATE CUBE [") +
           kCubeName + QStringLiteral("] ( ") + dimensions + QStringLiteral(" ); ") + QStringLiteral("InsertInto=") + quoted(insertInto) +
           QLatin1Char(';') + QStringLiteral("Source_DSN=") + quoted(sourceDSN);
}

bool SubCreateCube(const QString& insertInto, const QString& dimensions, const QString& cubeFile, const QString& folder,
                   const QString& sourceDSN, const QVariantList& parameters) {
    try {
        olap::Connection connection;
        connection.setConnectionString(fncCubeConnectionString(insertInto, dimensions, cubeFile, folder, sourceDSN));
        connection.setSourceParameters(parameters);
        // Opening the connection is what makes the provider build the cube file.
        connection.Open(QString(), QString(), QString(), -1);
        return true;
    } catch (const vb::Error& e) {
        // A no-data error gets its own phrase; any other vb::Error shows the general phrase with
        // the provider's description on a new line. Other exceptions reach CubeMain's catch-all.
        const QString text = e.number() == olap::err::NoData
                                 ? phrase("LNGCUBENODATA")
                                 : QString(phrase("LNGCUBEFAILED") + QStringLiteral("\r\n") + e.description());
        win::MsgBox(text, win::vbCritical | win::vbOKOnly, program().title);
        return false;
    }
}

QString fncConvertToODBC(const QString& connection) {
    // Keys are matched exactly, case and spaces included, and appended in input order; unknown
    // keys such as Provider are dropped.
    QString result = QStringLiteral("DRIVER=SQL Server");
    for (const auto& [name, value] : oleDbParts(connection)) {
        if (name == QLatin1String("Integrated Security")) {
            // "Data Source=srv;Initial Catalog=hl;Integrated Security=SSPI" gives "DRIVER=SQL
            // Server;SERVER=srv;DATABASE=hl;Trusted_Connection=Yes". A false value adds nothing.
            if (isTrue(value)) result += QStringLiteral(";Trusted_Connection=Yes");
        } else if (name == QLatin1String("Data Source")) result += QStringLiteral(";SERVER=") + odbcValue(value);
        else if (name == QLatin1String("Initial Catalog")) result += QStringLiteral(";DATABASE=") + odbcValue(value);
        else if (name == QLatin1String("Password")) result += QStringLiteral(";PWD=") + odbcValue(value);
        else if (name == QLatin1String("User ID")) result += QStringLiteral(";UID=") + odbcValue(value);
        else if (name == QLatin1String("DSN")) result += QStringLiteral(";DSN=") + odbcValue(value);
        else if (name == QLatin1String("Trusted_Connection")) result += QStringLiteral(";Trusted_Connection=") + odbcValue(value);
        else if (name == QLatin1String("Server")) result += QStringLiteral(";Server=") + odbcValue(value);
        else if (name == QLatin1String("Database")) result += QStringLiteral(";Database=") + odbcValue(value);
    }
    return result;
}

QString fncGetAccessDriver() {
    subLogStep(QStringLiteral(" Trying to determine the Access ODBC driver installed"));
    SQLHENV env = SQL_NULL_HENV;
    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS) return QString();
    // The ODBC 3 version must be set on the environment before it can enumerate data sources; on
    // failure the handle is freed and "" returned.
    if (SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), SQL_IS_INTEGER) != SQL_SUCCESS) {
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return QString();
    }
    QString found;
    for (;;) {
        SQLCHAR name[32];
        SQLCHAR description[128];
        SQLSMALLINT nameLength = 0, descriptionLength = 0;
        // The buffers are filled with spaces before each call, so no earlier entry's bytes remain.
        std::fill(std::begin(name), std::end(name), SQLCHAR(' '));
        std::fill(std::begin(description), std::end(description), SQLCHAR(' '));
        // The buffer sizes include the terminator, so a name can use at most 31 bytes.
        const SQLRETURN rc = SQLDataSources(env, SQL_FETCH_NEXT, name, sizeof name, &nameLength, description, sizeof description,
                                           &descriptionLength);
        // Ends at SQL_NO_DATA (no more sources) and on any other result but SQL_SUCCESS.
        if (rc != SQL_SUCCESS) break;
        // nameLength is the full name's length and can exceed the buffer, so at most 31 bytes are
        // read.
        const QString dsn = QString::fromLocal8Bit(reinterpret_cast<const char*>(name), std::min<int>(nameLength, 31));
        // The match is case-sensitive, and the first matching source wins.
        if (dsn.contains(QLatin1String("Access"))) {
            found = dsn;
            break;
        }
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return found;
}

int CubeMain(const QString& commandLine) {
    try {
        // A fresh settings object for this run; every return path below resets it.
        gGlobal = std::make_shared<cGlobalSettings>();
        // The phrases must be loaded before any text is built, as they supply the names of the
        // dimensions, levels and measures.
        LoadCubeLanguages(fncGetlocalLanguage());
        gCubeRun = CubeRun();
        gCubeRun.databaseFolder = fncDatabaseFolder();
        gCubeRun.cubeFolder = gCubeRun.databaseFolder;
        gCubeRun.commandLine = commandLine;
        subSetupFS();
        // A non-empty command line is a person's name: a personal cube, written to the user's
        // local cube folder.
        if (!commandLine.isEmpty()) {
            gCubeRun.personFlag = true;
            gCubeRun.cubeFolder = fncGetLocalCubePath(true);
        }
        // A database in the documents' "My Horalinds" wins over the database folder. A
        // personal cube still goes to "OLAP Cubes", where the viewer looks for it.
        QString own = fncGetLocalCubePath(false);
        // The local cube path is turned into the documents' database path, e.g. ".../OLAP Cubes"
        // becomes ".../My Horalinds/" followed by the database file name.
        own.replace(QStringLiteral("OLAP Cubes"), QStringLiteral("My Horalinds"));
        own += QLatin1Char('/') + kDatabaseFileName;
        if (QFileInfo(own).isFile()) {
            gCubeRun.databaseFolder = QFileInfo(own).absolutePath();
            if (!gCubeRun.personFlag) gCubeRun.cubeFolder = gCubeRun.databaseFolder;
        }
        // Publishes the chosen folder so that the settings reader uses the same database.
        gDBFolder = gCubeRun.databaseFolder;
        const QString database = fncRemoveTrailingSlash(gCubeRun.databaseFolder) + QLatin1Char('/') + kDatabaseFileName;
        // The settings reader would bring any file under that name up to date, tables and all:
        // one that is no reports database (empty, or another program's) is left as it is.
        if (QFileInfo(database).isFile() && !isReportsDatabase(database)) {
            win::MsgBox(phrase("LNGNOREPORTSDATABASE").arg(QDir::toNativeSeparators(database)),
                        win::vbCritical | win::vbOKOnly, program().title);
            gGlobal.reset();
            return 1;
        }
        if (!gGlobal->ReadGlobalSettings(2, gCubeRun.databaseFolder)) {
            // Silent as the program has always been, but for whoever started it by hand.
            const QString connectionFile = fncRemoveTrailingSlash(gCubeRun.databaseFolder) + QLatin1Char('/') + kConnectionFileName;
            // The console line appears only when neither the database nor the connection file
            // exists; any other read failure exits with 1 silently.
            if (!QFileInfo::exists(database) && !QFileInfo::exists(connectionFile))
                std::fprintf(stderr, "HLCube: no reports database: neither %s nor %s exists\n",
                             QFile::encodeName(QDir::toNativeSeparators(database)).constData(),
                             QFile::encodeName(QDir::toNativeSeparators(connectionFile)).constData());
            gGlobal.reset();
            // Closes whatever connection the failed read left open.
            subCloseConnection();
            return 1;
        }
        gCubeRun.dataSourceName = fncGetAccessDriver();
        // The department level is added only when the ADDepartment setting is exactly 1.
        gCubeRun.departmentFlag = gGlobal->OtherSettings.GetValue(QStringLiteral("ADDepartment"), 2).toInt() == 1;
        const QString dimensions = fncGetCubeDimensions();
        const QString insertInto = fncGetCubeInsertInto();
        QString source;
        // ReportTo 3 takes the settings' ReportToValue as a server connection string. Otherwise
        // the database file must exist and is reached through the Access data source found above.
        if (gGlobal->ReportTo == 3) {
            source = fncConvertToODBC(gGlobal->ReportToValue);
        } else {
            if (!QFileInfo(database).isFile()) {
                win::MsgBox(phrase("LNGUNABLETOFIND").arg(database), win::vbCritical | win::vbOKOnly, program().title);
                gGlobal.reset();
                subCloseConnection();
                return 1;
            }
            // An empty data source name still gives "DSN=;"; the DBQ path is braced by odbcValue
            // when it holds ";" or edge spaces.
            source = QStringLiteral("DSN=") + gCubeRun.dataSourceName + QStringLiteral(";DBQ=") + odbcValue(database) + QLatin1Char(';');
        }
        // The settings reader's connection is not needed while the cube is made.
        subCloseConnection();
        // The parameters are computed here from the same personFlag that decided the "?" in
        // insertInto.
        const bool made = SubCreateCube(insertInto, dimensions, kCubeFileName, gCubeRun.cubeFolder, source, fncGetCubeParameters());
        gGlobal.reset();
        return made ? 0 : 1;
    } catch (const win::ProcessEnding&) {
        // Rethrown so that ending the process is not swallowed by the catch-all below.
        throw;
    } catch (...) {
        // Any other error is reported through the shared error handler, and the function returns
        // 1.
        HL_HANDLE_ERROR(QStringLiteral("Main"));
    }
    return 1;
}

}  // namespace hl
