/*
 * Implements the personal settings test fixture. SetUp points the mailbox and database folders at
 * the sandbox, clears what earlier tests left, selects the personal settings program with
 * subReleaseProgram as its end procedure, and attaches a calendar application. TearDown undoes
 * this in the other direction and leaves the Reporting profile selected. The helpers put common
 * settings into a new file or server database, personal settings into the registry, and settings
 * appointments into a calendar. startProgram runs hl::ps::Main and records a program end thrown as
 * ProgramEnded.
 */
#include "personalsettings/tests/fixture.h"

#include "common/runtime/errorhandling.h"
#include "common/runtime/program.h"
#include "common/runtime/registryentry.h"
#include "common/settings/connectiondialogs.h"
#include "common/settings/dbcode.h"
#include "common/settings/globals.h"
#include "common/settings/globalsettings.h"
#include "common/settings/outlookcode.h"
#include "common/settings/personalsettings.h"
#include "common/settings/schema.h"
#include "common/settings/settingsappointment.h"
#include "personalsettings/settingsform.h"
#include "personalsettings/startup.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/ado/tests/dbtest.h"
#include "platform/outlook/application.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/constants.h"
#include "platform/outlook/explorers.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/outlook/namespace.h"
#include "tests/support/commonrows.h"
#include "tests/support/settingsdatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>

namespace pstest {

// These 17 names are what registry() reads; a name that is missing is read as "NULL".
const QStringList kRegistryNames = {
    QStringLiteral("ReportChoice"), QStringLiteral("ReportValue"),     QStringLiteral("PersonalRate"),
    QStringLiteral("FilterEvents"), QStringLiteral("FilterPrivate"),   QStringLiteral("FilterRecurring"),
    QStringLiteral("MetadataList"), QStringLiteral("Convert24"),       QStringLiteral("Convert24Hours"),
    QStringLiteral("StartGrid"),    QStringLiteral("RemoveLunch"),     QStringLiteral("RemoveLunchHours"),
    QStringLiteral("CreateLocalCube"), QStringLiteral("WriteSubject"), QStringLiteral("PaneWidth"),
    QStringLiteral("PaneHeight"),   QStringLiteral("PaneDockPos"),
};

namespace {
// Each value goes in with empty texts, a rate of 0.0 and its enabled mark. reportTo is 2 for a
// folder target and 3 for a connection text, matching what the callers pass.
void fill(const QString& connection, const CommonSetup& c, const QString& reportToValue, int reportTo) {
    hltest::CommonRows rows{c.costCarrier, reportTo, reportToValue, {}, c.other};
    for (const CommonList& list : c.lists) {
        hltest::CommonRowList l{list.caption};
        for (const Value& v : list.values) l.values << hltest::CommonRowValue{v.name, {}, {}, 0.0, v.enabled};
        rows.lists << l;
    }
    auto conn = ado::Connection::create();
    conn->Open(connection);
    hltest::replaceCommonRows(conn, rows);
    conn->Close();
}
}  // namespace

QStringList tabs(const hl::ps::frmHLPersSettings* f) {
    QStringList out;
    for (int i = 0; i < f->tbsLists->count(); ++i) out << f->tbsLists->tabText(i);
    return out;
}

QStringList entries(const hl::ps::frmHLPersSettings* f) {
    QStringList out;
    for (int i = 0; i < f->lstMeta->count(); ++i)
        out << (f->lstMeta->item(i)->checkState() == Qt::Checked ? QStringLiteral("+") : QString()) + f->lstMeta->item(i)->text();
    return out;
}

PersonalSettingsTest::PersonalSettingsTest() = default;
PersonalSettingsTest::~PersonalSettingsTest() = default;

void PersonalSettingsTest::SetUp() {
    // Set before anything is attached, so the calendar application and the database folder are the
    // sandbox's own.
    qputenv("HORALIND_MAILBOX_DIR", (box.root() + QStringLiteral("/mailbox")).toUtf8());
    qputenv("HORALIND_DATABASE_DIR", dbFolder().toUtf8());
    QDir().mkpath(dbFolder());
    // Clears whatever a failed earlier test left behind, before the program profile is chosen.
    resetProgramState();
    hl::setProgram(hl::profileFor(hl::Deliverable::PersonalSettings));
    hl::setEndProcedure(hl::ps::subReleaseProgram);
    // Fixed, so list texts read the same on every machine.
    hl::gListSeparator = QStringLiteral(",");
    m_app = outlook::Application::attachOrStart();
}

void PersonalSettingsTest::TearDown() {
    // Program state is reset while m_app still holds the application; the test's own handle is
    // dropped after that.
    resetProgramState();
    m_app.reset();
    hl::setEndProcedure(nullptr);
    hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
    qunsetenv("HORALIND_MAILBOX_DIR");
    qunsetenv("HORALIND_DATABASE_DIR");
    server.reset();
}

void PersonalSettingsTest::resetProgramState() {
    // gPersForm is cleared before the delete, so nothing reached from the delete can find a
    // half-destroyed window.
    if (hl::ps::frmHLPersSettings* f = hl::ps::gPersForm) {
        hl::ps::gPersForm = nullptr;
        delete f;
    }
    // Carries out pending deleteLater requests, so a window whose deletion was only scheduled is
    // gone before the next step.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    hl::ps::gPersonal.reset();
    hl::ps::gWorkingFolder.reset();
    hl::gRunModal = nullptr;
    hl::releaseOutlook();
    hl::subCloseConnection();
    hl::gGlobal.reset();
    hl::gDBFolder.clear();
    hl::blnMayCreateDB = false;
    hl::setSettingsAppointmentFinder(nullptr);
    hl::setErrorMailHost(nullptr);
    hl::resetErrorState();
}

// An empty folder means dbFolder(). The old file is removed first, so the upgraded database is
// always new. The report target written into it is the folder with "/" and choice 2.
void PersonalSettingsTest::writeFileDatabase(const CommonSetup& c, const QString& folder) {
    const QString where = folder.isEmpty() ? dbFolder() : folder;
    QDir().mkpath(where);
    const QString path = where + QStringLiteral("/Horalind3.mdb");
    QFile::remove(path);
    // ASSERT_TRUE returns from this void function when the database cannot be made, so fill never
    // runs on a missing file.
    ASSERT_TRUE(hltest::makeUpgradedFileDatabase(path));
    fill(hl::fncAccessConnectionString(path), c, where + QLatin1Char('/'), 2);
}

bool PersonalSettingsTest::writeServerDatabase(const CommonSetup& c) {
    server = hltest::makeUpgradedServerDatabase();
    // A non-empty problem means no test server: nothing is written and the caller gets false.
    if (!server->problem().isEmpty()) return false;
    fill(server->connectionString(), c, server->connectionString(), 3);
    return true;
}

void PersonalSettingsTest::writePersonalSettings(const PersonalSetup& p) {
    hl::cPersonalSettings s;
    // Cleared first, so only the lists of p are stored; their values go in with empty texts and a
    // rate of 0.
    s.MetaDataLists.clear();
    for (const PersonalList& l : p.lists) {
        hl::cMetaDictionary d;
        d.Caption = l.caption;
        for (const QString& v : l.values) d.AddMeta(v, QString(), 0.0, 0, QString(), false);
        s.MetaDataLists << d;
    }
    s.ReportChoice = p.reportChoice;
    // An empty reportValue becomes dbFolder() with a trailing "/", the folder that
    // writeFileDatabase uses by default.
    s.ReportValue = p.reportValue.isEmpty() ? dbFolder() + QLatin1Char('/') : p.reportValue;
    s.PersonalRate = p.rate;
    s.FilterEvents = p.filterEvents;
    s.FilterPrivate = p.filterPrivate;
    s.FilterRecurring = p.filterRecurring;
    s.Convert24 = p.convert24;
    s.Convert24Hours = p.convert24Hours;
    s.RemoveLunch = p.removeLunch;
    s.RemoveLunchHours = p.removeLunchHours;
    s.CreateLocalCube = p.createLocalCube;
    s.WriteSubject = p.writeSubject;
    // With no finder set, the save is not given a settings appointment to write to.
    hl::setSettingsAppointmentFinder(nullptr);
    s.SaveSettings();
}

Registry PersonalSettingsTest::registry() const {
    Registry r;
    for (const QString& name : kRegistryNames) r[name] = hl::fncReadRegistryValue(QStringLiteral("Settings"), name, QStringLiteral("NULL"));
    return r;
}

QMap<QString, QByteArray> PersonalSettingsTest::registryFiles() const {
    QMap<QString, QByteArray> files;
    // The const_cast is there because registryFolder is called on a const fixture. Hidden files
    // and subfolders are included, and files that cannot be opened are left out.
    QDirIterator it(const_cast<hltest::Sandbox&>(box).registryFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) files[path] = f.readAll();
    }
    return files;
}

std::shared_ptr<outlook::Folder> PersonalSettingsTest::calendar() const {
    return m_app->GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(outlook::olFolderCalendar);
}

std::shared_ptr<outlook::Folder> PersonalSettingsTest::inbox() const {
    return m_app->GetNamespace(QStringLiteral("MAPI"))->GetDefaultFolder(outlook::olFolderInbox);
}

void PersonalSettingsTest::showFolder(const std::shared_ptr<outlook::Folder>& folder) {
    m_app->Explorers()->Add(folder, 0)->Activate();
}

std::shared_ptr<outlook::AppointmentItem> PersonalSettingsTest::addSettingsAppointment(const std::shared_ptr<outlook::Folder>& folder,
                                                                                     const QString& settingsText) {
    auto appointment = std::dynamic_pointer_cast<outlook::AppointmentItem>(folder->Items()->Add());
    appointment->setSubject(hl::kSettingsSubject);
    appointment->setStart(QDateTime(QDate(2050, 1, 1), QTime(0, 0)));
    appointment->setEnd(QDateTime(QDate(2050, 1, 2), QTime(0, 0)));
    appointment->setAllDayEvent(true);
    appointment->setBody(settingsText);
    // Saved once before the long property is written and once after it, so the item holds both the
    // body and the "Settings" property.
    appointment->Save();
    hl::subFixLongProperty(appointment, settingsText, QStringLiteral("Settings"), true);
    appointment->Save();
    return appointment;
}

void PersonalSettingsTest::dropApplication() {
    hl::releaseOutlook();
    m_app.reset();
}

void PersonalSettingsTest::useMailbox(const QString& root) {
    // The old application is let go before the mailbox folder changes, so the next attach opens
    // over the new root.
    dropApplication();
    qputenv("HORALIND_MAILBOX_DIR", root.toUtf8());
    m_app = outlook::Application::attachOrStart();
}

hl::ps::frmHLPersSettings* PersonalSettingsTest::startProgram() {
    // Reset for each start, so programEnded() speaks only of the latest one.
    m_ended = false;
    try {
        hl::ps::Main();
    } catch (const hltest::ProgramEnded&) {
        m_ended = true;
    }
    return hl::ps::gPersForm;
}

QStringList PersonalSettingsTest::prompts() const {
    QStringList out;
    for (const auto& r : const_cast<hltest::Sandbox&>(box).dialogs().shown) out << r.prompt;
    return out;
}

bool PersonalSettingsTest::pressOK(hl::ps::frmHLPersSettings* f) {
    QPointer<hl::ps::frmHLPersSettings> form(f);
    f->cmdOK->click();
    // Judged right after the click: an OK that stored the settings unloads the window and clears
    // gPersForm. Pending deletions run only after that.
    const bool unloaded = !hl::ps::gPersForm;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return unloaded;
}

}  // namespace pstest
