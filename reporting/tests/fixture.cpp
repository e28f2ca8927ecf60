/*
 * Sets up and drives the reporting program inside each test's sandbox. SetUp resets program-wide
 * state, attaches the calendar application and shows its default calendar. The settings writers
 * then put personal settings in the registry and, optionally, a hidden settings appointment, and
 * common settings in a freshly built file database. Appointments go in either as items or as
 * iCalendar files in the calendar's folder. startProgram runs hl::Main(), and the sheet readers
 * then read the form's spreadsheet, so form(), cell() and the readers below need a form that
 * startProgram returned.
 */
#include "reporting/tests/fixture.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/globals.h"
#include "common/settings/globalsettings.h"
#include "common/settings/outlookcode.h"
#include "common/settings/personalsettings.h"
#include "common/settings/schema.h"
#include "common/settings/settingsappointment.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/outlook/application.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/outlook/namespace.h"
#include "platform/outlook/userproperties.h"
#include "platform/owc/address.h"
#include "platform/owc/installed.h"
#include "platform/owc/spreadsheet.h"
#include "platform/win/locale.h"
#include "platform/win/registry.h"
#include "reporting/globals.h"
#include "reporting/reportform.h"
#include "reporting/reportops.h"
#include "tests/support/commonrows.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

namespace rtest {

// PersonalSetup and CommonSetup both default to this, so the personal and common lists match
// unless a test changes one of them.
QList<MetaList> defaultLists() {
    return {{QStringLiteral("Customer"), {QStringLiteral("Acme"), QStringLiteral("Beta"), QStringLiteral("Gamma")}},
            {QStringLiteral("Task"), {QStringLiteral("Design"), QStringLiteral("Build")}}};
}

namespace {

// An iCalendar text value with its special characters escaped.
QString icalText(const QString& s) {
    // The backslash goes first; otherwise the backslashes added before ";" and "," would be
    // doubled again, turning "a;b" into "a\\;b" instead of "a\;b".
    QString out = s;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char(';'), QStringLiteral("\\;"));
    out.replace(QLatin1Char(','), QStringLiteral("\\,"));
    out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return out;
}

// No zone suffix is written, so the time is a floating local time: 2024-01-10 09:00 gives
// "20240110T090000".
QString icalLocal(const QDateTime& dt) { return dt.toString(QStringLiteral("yyyyMMdd'T'HHmmss")); }

// The filter's bound of a day (ISO, which every locale's filter reads).
QString filterDay(const QDate& d, const char* time) {
    // QDate(2024, 1, 8) with "00:00" gives '2024-01-08 00:00', quotes included.
    return QLatin1Char('\'') + d.toString(Qt::ISODate) + QLatin1Char(' ') + QLatin1String(time) + QLatin1Char('\'');
}

}  // namespace

void ReportingTest::SetUp() {
    // The mailbox folder lies under the sandbox root and is set in the environment before the
    // application is attached.
    const QString mailbox = box.root() + QStringLiteral("/mailbox");
    qputenv("HORALIND_MAILBOX_DIR", mailbox.toUtf8());
    resetProgramState();
    hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
    hl::gListSeparator = QStringLiteral(",");
    owc::setInstalledVersions(QList<int>{9, 10, 11});
    m_app = outlook::Application::attachOrStart();
    m_calendar = m_app->GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(outlook::olFolderCalendar);
    showFolder(m_calendar);
    // The report folder must exist, since an empty reportValue points report choice 2 at it.
    QDir().mkpath(dbFolder());
}

void ReportingTest::TearDown() {
    // State is reset while m_app is still held; the application is released only afterwards,
    // followed by the environment variable.
    resetProgramState();
    owc::setInstalledVersions(std::nullopt);
    m_calendar.reset();
    m_app.reset();
    qunsetenv("HORALIND_MAILBOX_DIR");
}

void ReportingTest::resetProgramState() {
    // The global is cleared before the delete, so it never points at a form that is being
    // destroyed.
    if (hl::ReportForm* f = hl::gReportForm) {
        hl::gReportForm = nullptr;
        delete f;
    }
    hl::resetReportingState();
    hl::releaseOutlook();
    hl::subCloseConnection();
    hl::gGlobal.reset();
    hl::gDBFolder.clear();
    hl::blnMayCreateDB = false;
    hl::setSettingsAppointmentFinder(nullptr);
    hl::setErrorMailHost(nullptr);
    hl::resetErrorState();
}

QString ReportingTest::dbFolder() const { return box.root() + QStringLiteral("/My Horalinds"); }
QString ReportingTest::databasePath() const { return dbFolder() + QStringLiteral("/Horalind3.mdb"); }

void ReportingTest::showFolder(const std::shared_ptr<outlook::Folder>& folder) {
    if (auto explorer = m_app->ActiveExplorer()) explorer->setCurrentFolder(folder);
    else m_app->Explorers()->Add(folder, 0)->Activate();
}

// Builds the settings object from p and saves it. When p asks for it, the same values also go into
// the calendar's hidden settings appointment, which is created if missing.
void ReportingTest::writePersonalSettings(const PersonalSetup& p) {
    hl::cPersonalSettings s;
    s.MetaDataLists.clear();
    for (const MetaList& l : p.lists) {
        hl::cMetaDictionary d;
        d.Caption = l.caption;
        // Only the value text is given; the other fields of each meta entry stay empty or zero.
        for (const QString& v : l.values) d.AddMeta(v, QString(), 0.0, 0, QString(), false);
        s.MetaDataLists << d;
    }
    s.FilterEvents = p.filterEvents;
    s.FilterPrivate = p.filterPrivate;
    s.FilterRecurring = p.filterRecurring;
    s.Convert24 = p.convert24;
    s.Convert24Hours = p.convert24Hours;
    s.RemoveLunch = p.removeLunch;
    s.RemoveLunchHours = p.removeLunchHours;
    s.StartGrid = p.startGrid;
    s.PersonalRate = p.personalRate;
    s.ReportChoice = p.reportChoice;
    // An empty value becomes the report folder with a trailing slash, for example "<sandbox>/My
    // Horalinds/".
    s.ReportValue = p.reportValue.isEmpty() ? dbFolder() + QLatin1Char('/') : p.reportValue;

    std::shared_ptr<outlook::AppointmentItem> appointment;
    if (p.settingsAppointment) {
        appointment = hl::findSettingsAppointmentIn(m_calendar);
        if (!appointment) {
            appointment = std::dynamic_pointer_cast<outlook::AppointmentItem>(m_calendar->Items()->Add());
            appointment->setSubject(hl::kSettingsSubject);
            // A far-future all-day item from 2050-01-01 to 2050-01-02 keeps the settings out of
            // any period a test shows.
            appointment->setStart(QDateTime(QDate(2050, 1, 1), QTime(0, 0)));
            appointment->setEnd(QDateTime(QDate(2050, 1, 2), QTime(0, 0)));
            appointment->setAllDayEvent(true);
        }
        // What the settings programs keep in the appointment's own properties.
        auto& props = appointment->UserProperties();
        props.Add(QStringLiteral("blnConvert24"), outlook::olYesNo)->setValue(p.convert24);
        props.Add(QStringLiteral("intConvert24Hours"), outlook::olNumber)->setValue(p.convert24Hours);
        props.Add(QStringLiteral("blnRemoveLunch"), outlook::olYesNo)->setValue(p.removeLunch);
        props.Add(QStringLiteral("intRemoveLunchHours"), outlook::olNumber)->setValue(p.removeLunchHours);
        props.Add(QStringLiteral("blnCreateLocalCube"), outlook::olYesNo)->setValue(false);
        props.Add(QStringLiteral("blnStartGrid"), outlook::olYesNo)->setValue(p.startGrid);
        props.Add(QStringLiteral("blnWriteSubject"), outlook::olYesNo)->setValue(false);
        appointment->Save();
        // The finder is installed only for SaveSettings, so the save reaches this appointment; it
        // is cleared right after, and startProgram installs its own.
        hl::setSettingsAppointmentFinder([appointment] { return appointment; });
    }
    s.SaveSettings();
    hl::setSettingsAppointmentFinder(nullptr);
    // The registry tree is deleted after the save, so a later start can find the settings only in
    // the appointment.
    if (p.onlyInAppointment)
        win::RegDeleteTree(win::RegRoot::CurrentUser, QStringLiteral("Software\\Veltrani\\Horalind for Outlook\\Settings"));
}

void ReportingTest::writeCommonSettings(const CommonSetup& c) {
    QDir().mkpath(dbFolder());
    // Any earlier database is removed, so each call builds a new one.
    QFile::remove(databasePath());
    // The globals are set before the database is created and upgraded, and they are cleared again
    // once the rows are in. startProgram therefore begins with none of them.
    hl::gGlobal = std::make_shared<hl::cGlobalSettings>();
    hl::gDBFolder = dbFolder();
    // A failed create or a missing connection after the upgrade throws, which ends the test with
    // that message.
    if (!hl::subCreateHLDatabase(databasePath())) throw std::runtime_error("the test database could not be made");
    hl::subCheckUpgrade(databasePath());
    if (!hl::gConnection) throw std::runtime_error("the test database could not be opened");
    hltest::CommonRows rows{c.costCarrier, 2, dbFolder() + QLatin1Char('/'), {}};
    for (const MetaList& list : c.lists) {
        hltest::CommonRowList l{list.caption};
        for (const QString& v : list.values) {
            double rate = 0;
            // No break, so the last matching pair wins: with ("Acme", 80) and ("Acme", 90), Acme
            // gets 90. Values without a pair get 0.
            for (const auto& [name, r] : c.rates)
                if (name == v) rate = r;
            l.values << hltest::CommonRowValue{v, {}, {}, rate};
        }
        rows.lists << l;
    }
    hltest::insertCommonRows(hl::gConnection, rows);
    hl::subCloseConnection();
    hl::gGlobal.reset();
    hl::gDBFolder.clear();
}

outlook::ItemPtr ReportingTest::addAppointment(const Appt& a) {
    // Only single, non-meeting appointments go through the item collection; series and meeting
    // requests are written as files below.
    if (a.rrule.isEmpty() && !a.meetingRequest) {
        auto item = m_calendar->Items()->Add();
        item->setSubject(a.subject);
        item->setStart(a.start);
        // Minutes are widened to qint64 before the multiplication, so 90 minutes end 5400 seconds
        // after start.
        item->setEnd(a.start.addSecs(qint64(a.minutes) * 60));
        if (a.allDay) item->setAllDayEvent(true);
        // joined as the user's locale lists them (";" where the decimal separator is a comma)
        if (!a.categories.isEmpty())
            item->setCategories(a.categories.join(win::GetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_SLIST).value_or(QStringLiteral(","))));
        if (!a.billing.isEmpty()) item->setBillingInformation(a.billing);
        if (a.sensitivity) item->setSensitivity(a.sensitivity);
        item->Save();
        return item;
    }
    // Series and meeting requests are written as the files other calendar programs leave.
    const QString uid = QStringLiteral("reporting-test-%1").arg(++m_fileCounter);
    QStringList lines{QStringLiteral("BEGIN:VCALENDAR"), QStringLiteral("VERSION:2.0"),
                      QStringLiteral("PRODID:-//Horalind//Reporting tests//EN")};
    if (a.meetingRequest) lines << QStringLiteral("METHOD:REQUEST");
    lines << QStringLiteral("BEGIN:VEVENT") << QStringLiteral("UID:") + uid << QStringLiteral("DTSTAMP:20240101T000000Z");
    if (a.allDay) {
        lines << QStringLiteral("DTSTART;VALUE=DATE:") + a.start.date().toString(QStringLiteral("yyyyMMdd"));
        // DTEND is exclusive. With minutes 2880 the event starts on the 10th and DTEND is the
        // 12th; integer division drops any remainder under 1440.
        lines << QStringLiteral("DTEND;VALUE=DATE:") + a.start.date().addDays(a.minutes / 1440).toString(QStringLiteral("yyyyMMdd"));
    } else {
        lines << QStringLiteral("DTSTART:") + icalLocal(a.start);
        lines << QStringLiteral("DTEND:") + icalLocal(a.start.addSecs(qint64(a.minutes) * 60));
    }
    lines << QStringLiteral("SUMMARY:") + icalText(a.subject);
    if (!a.categories.isEmpty()) {
        QStringList cats;
        for (const QString& c : a.categories) cats << icalText(c);
        lines << QStringLiteral("CATEGORIES:") + cats.join(QLatin1Char(','));
    }
    if (!a.billing.isEmpty()) lines << QStringLiteral("X-HORALIND-BILLING-INFORMATION:") + icalText(a.billing);
    static const char* classes[] = {"PUBLIC", "X-PERSONAL", "PRIVATE", "CONFIDENTIAL"};
    // Sensitivity is clamped to 0..3, so 5 writes CONFIDENTIAL and -1 writes PUBLIC.
    lines << QStringLiteral("CLASS:") + QLatin1String(classes[qBound(0, a.sensitivity, 3)]);
    if (!a.rrule.isEmpty()) lines << QStringLiteral("RRULE:") + a.rrule;
    lines << QStringLiteral("END:VEVENT") << QStringLiteral("END:VCALENDAR");
    QFile f(m_calendar->path() + QLatin1Char('/') + uid + QStringLiteral(".ics"));
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("the test calendar cannot be written");
    // Every line ends in CRLF, the last one included.
    f.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    f.close();
    // The returned item is read back from the folder by subject and start day. It is nullptr if
    // the calendar does not list it on that day.
    return findItem(a.subject, a.start.date(), a.start.date());
}

void ReportingTest::clearCalendar() {
    // Only the .ics files in the calendar's folder are removed.
    QDir dir(m_calendar->path());
    for (const QString& name : dir.entryList({QStringLiteral("*.ics")}, QDir::Files)) dir.remove(name);
}

std::vector<outlook::ItemPtr> ReportingTest::itemsBetween(const QDate& from, const QDate& to) const {
    // The folder is reopened from its path on each call, so files written since the fixture
    // attached are seen.
    auto folder = m_calendar->mailbox() ? outlook::Folder::inMailbox(m_calendar->mailbox(), m_calendar->path(), m_calendar->nameSpace())
                                        : outlook::Folder::openCalendar(m_calendar->path());
    auto items = folder->Items();
    // Sorting by start gives occurrences and single items in start order, which findItem relies on
    // for "first".
    items->Sort(QStringLiteral("[Start]"));
    items->setIncludeRecurrences(true);
    std::vector<outlook::ItemPtr> out;
    // Both days are included: from = to = 2024-01-10 matches starts from 00:00 through 23:59 of
    // that day.
    for (auto item = items->Find(QStringLiteral("[Start] >= ") + filterDay(from, "00:00") + QStringLiteral(" AND [Start] <= ") +
                                 filterDay(to, "23:59"));
         item; item = items->FindNext())
        out.push_back(item);
    return out;
}

outlook::ItemPtr ReportingTest::findItem(const QString& subject, const QDate& from, const QDate& to) const {
    for (const auto& item : itemsBetween(from, to))
        if (item->Subject() == subject) return item;
    return nullptr;
}

// Returns the window only when hl::Main() returned normally. ProgramEnded sets m_ended and yields
// nullptr; any other exception propagates to the test.
hl::ReportForm* ReportingTest::startProgram(std::optional<QList<int>> installedVersions) {
    resetProgramState();
    owc::setInstalledVersions(installedVersions ? *installedVersions : QList<int>{9, 10, 11});
    hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
    hl::installOutlookErrorMail();
    // The finder looks in hl::gCurrentFolder at the moment it is called, not in the folder current
    // at start-up.
    hl::setSettingsAppointmentFinder([] { return hl::findSettingsAppointmentIn(hl::gCurrentFolder); });
    if (m_holdApplication) hl::gOutlookApp = m_app;
    // holdApplication lasts for one start only.
    m_holdApplication = false;
    m_ended = false;
    try {
        hl::Main();
    } catch (const hltest::ProgramEnded&) {
        m_ended = true;
    }
    return m_ended ? nullptr : hl::gReportForm;
}

hl::ReportForm* ReportingTest::form() const { return hl::gReportForm; }

void ReportingTest::showPeriod(const QDate& start, const QDate& end) {
    hl::ReportForm* f = form();
    if (!f) throw std::runtime_error("no report window");
    // Both pickers are used when present; otherwise subSetDate sets the period before "Get values"
    // is clicked.
    if (f->dtpStartDate && f->dtpEndDate) {
        f->dtpStartDate->setDate(start);
        f->dtpEndDate->setDate(end);
    } else {
        hl::subSetDate(start, end);
    }
    QTest::mouseClick(f->cmdGetValues, Qt::LeftButton);
}

// Needs a form; no null check is made here.
QString ReportingTest::cell(const QString& address) const { return form()->exsThisWeek->Range(address).Text(); }

QStringList ReportingTest::row(int sheetRow) const {
    QStringList out;
    for (const char* c : {"A", "B", "C", "D", "E", "F", "G"}) out << cell(QLatin1String(c) + QString::number(sheetRow));
    return out;
}

QList<QStringList> ReportingTest::rows() const {
    QList<QStringList> out;
    // Reads rows 2 through hl::intLastRow inclusive; the list is empty when intLastRow is below 2.
    for (int r = 2; r <= hl::intLastRow; ++r) out << row(r);
    return out;
}

QStringList ReportingTest::column(const QString& letter) const {
    QStringList out;
    for (int r = 2; r <= hl::intLastRow; ++r) out << cell(letter + QString::number(r));
    return out;
}

bool ReportingTest::typeInto(const QString& address, const QString& text) {
    // A text that is not an address throws. For a range, the selection covers the whole area and
    // the text goes into its top-left cell.
    const auto area = owc::parseAddress(address);
    if (!area) throw std::runtime_error("not an address");
    owc::SheetModel* sheet = form()->exsThisWeek->ActiveSheet();
    sheet->userSelect(*area);
    // Returns what the sheet's user edit reports.
    return sheet->userEdit(area->row1, area->col1, text);
}

QStringList ReportingTest::prompts() {
    QStringList out;
    // Every message box recorded by the sandbox since SetUp, in the order it was shown.
    for (const auto& r : box.dialogs().shown) out << r.prompt;
    return out;
}

int ReportingTest::promptsContaining(const QString& text) {
    int n = 0;
    // Counts prompts, not occurrences: a prompt holding the text twice adds 1.
    for (const QString& p : prompts()) n += p.contains(text);
    return n;
}

// Clicked through QTest, so the button's normal click handling runs.
void ReportingTest::pressOK() { QTest::mouseClick(form()->cmdOK, Qt::LeftButton); }

}  // namespace rtest
