// Report targets 2 (the file database) and 3 (the server database): one row of tblReports
// per report row whose meta values are all known, for the reporting person of tblPersons.
#include "common/runtime/errorhandling.h"
#include "common/runtime/filehandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "common/settings/othersettings.h"
#include "common/settings/outlookcode.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/ado/connectionstring.h"
#include "platform/ado/errors.h"
#include "platform/ado/recordset.h"
#include "platform/vb/variant.h"
#include "platform/win/dialogs.h"
#include "platform/win/locale.h"
#include "platform/win/process.h"
#include "reporting/heldrows.h"
#include "reporting/reportjournal.h"
#include "reporting/reportrows.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <functional>
#include <limits>
#include <optional>
#include <set>

#include <unistd.h>

namespace hl {

namespace {

bool hasValue(const QVariant& v) { return v.isValid() && !vb::IsNull(v); }

bool askForDepartment() {
    return gGlobal && gGlobal->OtherSettings.GetValue(QStringLiteral("ADDepartment"), 2).toInt() == 1;
}

// Takes a stored row out of tblReports again; false when it cannot.
bool removeStoredRow(const QVariant& reportID) {
    if (!reportID.isValid() || vb::IsNull(reportID) || !gConnection) return false;
    try {
        auto cmd = ado::Command::create();
        cmd->setActiveConnection(gConnection);
        cmd->setCommandText(QStringLiteral("DELETE FROM tblReports WHERE intReportID = ?"));
        cmd->Execute(nullptr, {reportID});
        return true;
    } catch (...) {
        return false;
    }
}

// Whether a value that the settings read at the start still named is gone from its list
// table: the administrator took it out while this report ran.
bool valueRemoved(int list, const QVariant& id) {
    if (!id.isValid() || vb::IsNull(id) || !gConnection) return false;
    auto cmd = ado::Command::create();
    cmd->setActiveConnection(gConnection);
    cmd->setCommandText(QStringLiteral("SELECT count(*) FROM tblMeta%1 WHERE intMeta%1ID = ?").arg(list));
    auto rs = cmd->Execute(nullptr, {id});
    return rs && !rs->Eof() && rs->Fields().Item(0).Value().toLongLong() == 0;
}

// Why a row waits whose value was taken out of its list during the report.
QString removedValueReason(const QString& value, const QString& list) {
    const QString where = list.isEmpty() ? QStringLiteral("its list") : QStringLiteral("the list \"%1\"").arg(list);
    return QStringLiteral("the value \"%1\" was taken out of %2 while the report ran (%3): choose another value and "
                          "report again")
        .arg(value, where, LNGMISSINGVALUE);
}

// Why a row waits whose value was no longer in its list when the program read the settings.
QString missingValueReason(const QString& value, const QString& list) {
    const QString where = list.isEmpty() ? QStringLiteral("its list") : QStringLiteral("the list \"%1\"").arg(list);
    return QStringLiteral("the value \"%1\" is no longer in %2 (%3): choose another value and report again")
        .arg(value, where, LNGMISSINGVALUE);
}

}  // namespace

QString fncAskDepartment() {
    // One question: Cancel (or an empty answer) leaves the department open, and it is asked
    // again at the next report.
    return win::InputBox(LNGWHICHDEPARTMENT, program().title).trimmed();
}

qint32 fncGetPersonID() {
    const QString name = gUserName;
    try {
        subLogStep(QStringLiteral("Trying to find user ") + name);
        // a failure the user can act on (a full disk, a read-only database, a lost
        // connection) goes to the report, which says it
        auto persons = fncOpenRecordset(QStringLiteral("tblPersons"), false, false);
        if (!persons) return 0;
        if (persons->RecordCount() > 0) {
            persons->MoveFirst();
            // The criterion is read by the record set, not run as SQL; quotes in the name are
            // doubled inside it.
            persons->Find(QStringLiteral("strPersonName = ") + criterionText(name));
        }
        if (persons->RecordCount() > 0 && !persons->Eof()) {
            if (askForDepartment()) {
                const QVariant category = persons->Fields(QStringLiteral("strPersonCategory")).Value();
                if (!hasValue(category) || category.toString().isEmpty()) {
                    const QString department = fncAskDepartment();
                    if (!department.isEmpty()) {
                        persons->Fields(QStringLiteral("strPersonCategory")).setValue(department);
                        persons->Update();
                    }
                }
            }
        } else {
            subLogStep(QStringLiteral("Adding user ") + name);
            persons->AddNew();
            persons->Fields(QStringLiteral("strPersonName")).setValue(name);
            if (askForDepartment()) {
                const QString department = fncAskDepartment();
                if (!department.isEmpty()) persons->Fields(QStringLiteral("strPersonCategory")).setValue(department);
            }
            persons->Update();
        }
        const qint64 id = persons->Fields(QStringLiteral("intPersonID")).Value().toLongLong();
        return (id > 0 && id <= std::numeric_limits<qint32>::max()) ? qint32(id) : 0;
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (const vb::Error& e) {
        if (ado::openFailureOf(e) != ado::OpenFailure::None) throw;
        subLogStep(QStringLiteral("Error in fncGetPersonID \r\n") + e.description());
    } catch (const std::exception& e) {
        subLogStep(QStringLiteral("Error in fncGetPersonID \r\n") + QString::fromLocal8Bit(e.what()));
    }
    return 0;
}

namespace {

// The reports database may not be written where it is a file that is read-only, or whose
// folder (where each write puts its journal) is: said before anything is written.
void requireWritableFile() {
    const QString file = gConnection ? gConnection->databasePath() : QString();
    if (file.isEmpty()) return;
    const QString folder = QFileInfo(file).absolutePath();
    if (!QFileInfo::exists(file))
        throw ado::OpenError(ado::OpenFailure::FileGone, ado::err::Unspecified,
                             QStringLiteral("The database file %1 is no longer there.").arg(file));
    const bool markedReadOnly = !(QFile::permissions(file) & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther));
    if (markedReadOnly || ::access(QFile::encodeName(file).constData(), W_OK) != 0)
        throw ado::OpenError(ado::OpenFailure::FileReadOnly, ado::err::Unspecified,
                             QStringLiteral("The database file %1 is read-only.").arg(file));
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        throw ado::OpenError(ado::OpenFailure::FileReadOnly, ado::err::Unspecified,
                             QStringLiteral("The folder %1 of the database file is read-only.").arg(folder));
}

// The file database the settings name (the database folder's Horalind3.mdb unless the
// target names the file); empty for a server database.
QString fileDatabaseNamed() {
    if (!gGlobal || gGlobal->ReportTo == 3) return QString();
    if (gGlobal->ReportToValue.endsWith(kDatabaseFileName)) return gGlobal->ReportToValue;
    const QString folder = fncRemoveTrailingSlash(gDBFolder.isEmpty() ? gGlobal->ReportToValue : gDBFolder);
    if (folder.isEmpty() || QFileInfo::exists(folder + QLatin1Char('/') + kConnectionFileName)) return QString();
    return folder + QLatin1Char('/') + kDatabaseFileName;
}

// Opens the program's connection again after a failure, without a message: throws the
// condition that keeps it closed (the one met before, when the opening names none).
void reconnect(ado::OpenFailure before) {
    if (gConnection && gConnection->State() == ado::adStateOpen) return;
    QString why;
    ado::OpenFailure condition = ado::OpenFailure::None;
    if (fncTryConnection(&why, &condition)) return;
    throw ado::OpenError(condition == ado::OpenFailure::None ? before : condition, ado::err::Unspecified, why);
}

// A failure during a report that the user can act on: what happened, in words without the
// program's statements, and the database's own reason where it is one.
struct ReportFailure {
    QString heading;
    QString condition;
    QString reason;
    ado::OpenFailure database = ado::OpenFailure::None;
};

QString fileFaultCondition(const ReportFileError& e) {
    const QString folder = QDir::toNativeSeparators(e.folder());
    const bool journal = e.place() == ReportFileError::Journal;
    switch (e.fault()) {
    case FileFault::Full:
        return journal ? QStringLiteral("The disk of the report journal's folder %1 is full. Free space on it, or ask your "
                                        "administrator to.").arg(folder)
                       : QStringLiteral("The disk of the calendar folder %1 is full, so the appointments cannot be marked as "
                                        "reported. Free space on it, or ask your administrator to.").arg(folder);
    case FileFault::ReadOnly:
        return journal ? QStringLiteral("The report journal's folder %1 is read-only. Ask your administrator for the right "
                                        "to write it.").arg(folder)
                       : QStringLiteral("The calendar folder %1 or its appointment is read-only, so the appointments cannot "
                                        "be marked as reported. Ask your administrator for the right to write it.").arg(folder);
    case FileFault::Gone:
        return journal ? QStringLiteral("The report journal's folder %1 was deleted or moved while the report ran.").arg(folder)
                       : QStringLiteral("The calendar folder %1 was deleted or moved while the report ran. Put it back.").arg(folder);
    case FileFault::Other: break;
    }
    return journal ? QStringLiteral("The report journal in the folder %1 cannot be written.").arg(folder)
                   : QStringLiteral("The appointments in the calendar folder %1 cannot be marked as reported.").arg(folder);
}

// Whether the user can act on a failure during a report, and how it is said; nullopt for a
// failure of the program itself (the error report).
std::optional<ReportFailure> classifyReportFailure(const vb::Error& e) {
    const QString stored = QStringLiteral("The report cannot be stored in the reports database.");
    if (const auto* file = dynamic_cast<const ReportFileError*>(&e))
        return ReportFailure{QStringLiteral("The report cannot go on."), fileFaultCondition(*file), QString()};
    if (e.number() == ado::err::NoTable)
        return ReportFailure{stored,
                             QStringLiteral("The table of the reports (tblReports) is missing from the reports database: an "
                                            "administrator renamed or deleted it. Ask your administrator to put it back."),
                             QString()};
    const ado::OpenFailure condition = ado::openFailureOf(e);
    if (condition == ado::OpenFailure::None) return std::nullopt;
    return ReportFailure{stored, fncWorkFailureCondition(condition), fncDatabaseFault(e), condition};
}

// Says a failure during a report: what happened, what was stored, and that Retry goes on with
// the other rows. True for Retry.
bool retryAfterFailure(const ReportFailure& f, const vb::Error& e, int stored) {
    const QString CRLF = QStringLiteral("\r\n");
    QString text = f.heading + CRLF + CRLF + f.condition + CRLF + CRLF;
    if (!f.reason.isEmpty()) text += f.reason + CRLF + CRLF;
    text += stored == 1 ? QStringLiteral("1 row was stored and marked as reported. ")
                        : QStringLiteral("%1 rows were stored and marked as reported. ").arg(stored);
    text += QStringLiteral("Press Retry to report the rows not yet stored, or Cancel to keep them in this window and report "
                           "them later.");
    subLogStep(ado::ConnectionString::redact(e.description()));
    return win::MsgBox(text, win::vbRetryCancel | win::vbExclamation, program().title) == win::vbRetry;
}

// Runs the report's work until it is done: a failure the user can act on is said, failed()
// having been told first; Retry runs the work again (it goes on with the rows not yet
// stored), Cancel calls cancelled() and ends. Any other failure goes on to the error report.
void untilDoneOrCancelled(const std::function<void()>& work, const std::function<void(const ReportFailure&)>& failed,
                          const std::function<void()>& cancelled, const int& stored) {
    for (;;) {
        try {
            work();
            return;
        } catch (const vb::Error& e) {
            const std::optional<ReportFailure> failure = classifyReportFailure(e);
            if (!failure) throw;
            failed(*failure);
            if (!retryAfterFailure(*failure, e, stored)) {
                cancelled();
                return;
            }
        }
    }
}

// The failure of an appointment's report date that the user can mend (its folder full,
// read-only or gone) as such; else the failure as it is.
[[noreturn]] void throwStampFailure(const JournalAppointment& appointment) {
    try {
        throw;
    } catch (const vb::Error& e) {
        FileFault fault = folderFault(appointment.folder);
        const QString file = QDir(appointment.folder).filePath(appointment.file);
        if (fault == FileFault::Other && QFileInfo::exists(file) && ::access(QFile::encodeName(file).constData(), W_OK) != 0)
            fault = FileFault::ReadOnly;
        if (fault == FileFault::Other) throw;
        throw ReportFileError(ReportFileError::Calendar, fault, appointment.folder, e.description());
    }
}

}  // namespace

std::shared_ptr<ado::Recordset> fncReportToAccess(const std::shared_ptr<ado::Recordset>& rs, bool blnInPlace,
                                                  const RowStamp* stamp) {
    std::shared_ptr<ado::Recordset> returned = blnInPlace ? rs : nullptr;
    try {
        subLogStep(QStringLiteral("Reporting to the reports database"));
        const qint32 costCarrier = gGlobal ? gGlobal->CostCarrier : 0;
        const QLocale locale = win::timeLocale();
        if (rs->RecordCount() > 0) rs->MoveFirst();

        std::shared_ptr<ado::Recordset> table;
        bool hasBody = false;
        bool personKnown = false;
        qint32 personID = 0;
        // The journal of the rows in flight; removed again when every row got its stamp.
        std::unique_ptr<ReportJournal> journal;
        // Values of each list found taken out of the list while this report ran, and the
        // rows that wait because of them.
        std::set<qint64> removed[3];
        QList<HeldRow> waiting;
        // The row whose write failed: whether the database has it is asked again before it
        // is written again or left.
        struct InFlight {
            qint64 n = 0;
            JournalEntry entry;
            QDateTime reported;
            // Its write broke off with the connection: whether the commit was done is not
            // known. Any other failure of a write leaves nothing stored.
            bool uncertain = false;
        };
        std::optional<InFlight> inFlight;
        int stored = 0;
        // The condition of the last failure (to name it again when the database stays away).
        ado::OpenFailure lastCondition = ado::OpenFailure::None;

        // The stored rows of the row in flight; nullopt when the database cannot say.
        auto storedRowsOfInFlight = [&]() -> std::optional<QList<QVariant>> {
            try {
                reconnect(lastCondition);
                if (inFlight->entry.personID <= 0 || gConnection->abandonedWorkMayRun()) return std::nullopt;
                return fncStoredRowsOf(gConnection, inFlight->entry);
            } catch (const vb::Error&) {
                return std::nullopt;
            }
        };

        // The reports table, the connection and the person (again after a failure).
        auto openTarget = [&] {
            if (!table) {
                if (lastCondition != ado::OpenFailure::None) reconnect(lastCondition);
                table = fncOpenRecordset(QStringLiteral("Select* from tblReports where intReportID = 0"), false, false);
                if (!table || !gConnection) {
                    // the file database the settings name is gone from its folder
                    if (const QString file = fileDatabaseNamed(); !file.isEmpty() && !QFileInfo::exists(file))
                        throw ado::OpenError(ado::OpenFailure::FileGone, ado::err::Unspecified,
                                             QStringLiteral("The database file %1 is no longer there.").arg(file));
                    throw vb::Error(vb::err::ObjectVariableNotSet, QStringLiteral("The reports database cannot be reached."));
                }
                requireWritableFile();
                hasBody = table->Fields().contains(QStringLiteral("strBody"));
                if (!blnInPlace && !returned) returned = fncSetupReturRS();
            }
            if (!personKnown) {
                personID = fncGetPersonID();
                personKnown = true;
            }
        };
        // The current row: stored, its appointment stamped; the row set moves to the next.
        auto reportRow = [&] {
            ado::Recordset& target = blnInPlace ? *rs : *returned;
            const qint64 n = rs->Fields(QStringLiteral("intRowCounter")).Value().toLongLong();
            // A row whose write failed: stored after all (its commit was done when the
            // connection broke), or written again now.
            const bool again = inFlight && inFlight->n == n;
            if (!blnInPlace && !again) {
                target.AddNew();
                target.Fields(QStringLiteral("intRowCounter")).setValue(rs->Fields(QStringLiteral("intRowCounter")).Value());
            }
            qint64 code = personID > 0 ? result::Reported : result::PersonFailed;
            // Stored and taken out again: its appointment went while the report ran.
            bool withdrawn = false;
            const double hours = rs->Fields(QStringLiteral("intHours")).Value().toDouble();
            QVariant metaIds[3];
            QString names[3];
            QVariant cost;
            // The first value of the row found taken out of its list during the report, and the
            // first one no longer in its list when the settings were read.
            int goneList = 0;
            int missingList = 0;
            for (int i = 1; i <= 3; ++i) {
                const QVariant v = rs->Fields(QStringLiteral("strMeta%1").arg(i)).Value();
                if (!hasValue(v) || v.toString().isEmpty()) continue;
                const QString name = v.toString();
                names[i - 1] = name;
                if (gGlobal && gGlobal->MetaDataLists.Count() >= i && gGlobal->MetaDataLists.ItemAt(i - 1).MetaDic.Exists(name)) {
                    const cMetaData& m = gGlobal->MetaDataLists.ItemAt(i - 1).MetaDic.Item(name);
                    if (costCarrier == i + 1) cost = m.HourlyRate * hours;
                    metaIds[i - 1] = m.ID;
                    if (removed[i - 1].count(m.ID)) {
                        code = result::MissingValue;
                        if (!goneList) goneList = i;
                    }
                } else {
                    // taken out of its list before this program read the settings
                    code = result::MissingValue;
                    if (!missingList) missingList = i;
                }
            }

            if (code == result::Reported) {
                const QDate day = rs->Fields(QStringLiteral("dteStartDate")).Value().toDate();
                const QString subject = rs->Fields(QStringLiteral("strSubject")).Value().toString();
                QVariant reportID;
                bool storedBefore = false;
                QDateTime reported;
                JournalEntry entry;
                if (again) {
                    reported = inFlight->reported;
                    entry = inFlight->entry;
                    if (inFlight->uncertain) {
                        // the server may still run what it was sent before it fell silent
                        if (gConnection->abandonedWorkMayRun())
                            throw ado::OpenError(ado::OpenFailure::ConnectionLost, ado::err::Unspecified,
                                                 QStringLiteral("The database server still runs the work of the connection that "
                                                                "fell silent, so whether report row %1 was stored is not known yet.")
                                                     .arg(n));
                        const QList<QVariant> ids = fncStoredRowsOf(gConnection, entry);
                        if (!ids.isEmpty()) {
                            storedBefore = true;
                            reportID = ids.first();
                        }
                        inFlight->uncertain = false;
                    }
                } else {
                    reported = fncNextReportTime();
                    // what finds the row in the database again
                    entry.personID = personID;
                    entry.reported = reported;
                    entry.day = day;
                    entry.subject = subject;
                    // The row in flight goes into the journal before the database sees it.
                    if (stamp) {
                        const outlook::ItemPtr item = stamp->appointment ? stamp->appointment(n) : nullptr;
                        entry.appointment = JournalAppointment::of(item);
                        if (entry.appointment.file.isEmpty())
                            throw vb::Error(vb::err::ObjectVariableNotSet,
                                            QStringLiteral("Report row %1 has no appointment to mark as reported.").arg(n));
                        entry.stamp = fncReportDateText(reported);
                        if (!journal) journal = ReportJournal::create();
                        journal->begin(entry);
                    }
                    inFlight = InFlight{n, entry, reported};
                }

                bool refused = false;
                if (!storedBefore) {
                    try {
                        table->AddNew();
                        table->Fields(QStringLiteral("numHours")).setValue(hours);
                        table->Fields(QStringLiteral("dtmDate")).setValue(day);
                        table->Fields(QStringLiteral("strSubject")).setValue(subject);
                        table->Fields(QStringLiteral("strMonthName")).setValue(locale.standaloneMonthName(day.month(), QLocale::LongFormat));
                        table->Fields(QStringLiteral("strWeekdayName")).setValue(locale.standaloneDayName(day.dayOfWeek(), QLocale::LongFormat));
                        if (hasBody) {
                            const QString body = rs->Fields(QStringLiteral("strBody")).Value().toString();
                            table->Fields(QStringLiteral("strBody")).setValue(body.isEmpty() ? QStringLiteral(" ") : body);
                        }
                        table->Fields(QStringLiteral("intPersonID")).setValue(personID);
                        for (int i = 1; i <= 3; ++i)
                            if (metaIds[i - 1].isValid()) table->Fields(QStringLiteral("intMeta%1ID").arg(i)).setValue(metaIds[i - 1]);
                        if (costCarrier == 1)
                            cost = rs->Fields(QStringLiteral("curPersonalRate")).Value().toDouble() * hours;
                        if (cost.isValid()) table->Fields(QStringLiteral("curCost")).setValue(cost);
                        table->Fields(QStringLiteral("dteReported")).setValue(reported);
                        table->Update();
                        reportID = table->Fields(QStringLiteral("intReportID")).Value();
                    } catch (...) {
                        try {
                            if (table->EditMode() != ado::adEditNone) table->CancelUpdate();
                        } catch (...) {
                        }
                        // A value taken out of its list since the settings were read: the
                        // database refuses the row, which is then a row with a value no longer
                        // in the list, and the report goes on with the next row.
                        try {
                            throw;
                        } catch (const vb::Error& e) {
                            if (e.number() == ado::err::IntegrityViolation) {
                                for (int i = 1; i <= 3; ++i) {
                                    if (valueRemoved(i, metaIds[i - 1])) {
                                        removed[i - 1].insert(metaIds[i - 1].toLongLong());
                                        if (!refused) goneList = i;
                                        refused = true;
                                    }
                                }
                            }
                        } catch (...) {
                        }
                        // Otherwise whether the database kept the row is not known here (a
                        // connection may break after the commit): the row stays in flight,
                        // and its journal entry stays for the settling.
                        if (!refused) throw;
                        code = result::MissingValue;
                        if (journal) journal->finish(entry.id);
                    }
                }
                inFlight.reset();

                if (stamp && !refused) {
                    journalStep("stored");
                    try {
                        stamp->accept(n, reported);
                    } catch (const RowAppointmentGone& gone) {
                        // Its appointment went from the calendar while the report ran: its
                        // row goes out again, it keeps no result, and the report goes on with
                        // the next row. When the row cannot go, the entry stays for the
                        // settling.
                        if (!removeStoredRow(reportID))
                            throw vb::Error(vb::err::ObjectVariableNotSet,
                                            QStringLiteral("The appointment of report row %1").arg(n) + gone.why + QStringLiteral("."));
                        journal->finish(entry.id);
                        withdrawn = true;
                    } catch (...) {
                        // The appointment cannot carry its report date: its row goes out
                        // again, so that it is reported once it can be saved. When even that
                        // fails, the row stays in flight: Retry finds it stored and stamps it,
                        // else the settling takes it out later.
                        if (removeStoredRow(reportID)) journal->finish(entry.id);
                        else inFlight = InFlight{n, entry, reported, true};
                        throwStampFailure(entry.appointment);
                    }
                    if (!withdrawn) {
                        journalStep("accepted");
                        journal->finish(entry.id);
                    }
                }
                if (!refused && !withdrawn) ++stored;
            }

            if (goneList || missingList) {
                const int list = missingList ? missingList : goneList;
                const QString caption = gGlobal && gGlobal->MetaDataLists.Count() >= list ? gGlobal->MetaDataLists.ItemAt(list - 1).Caption
                                                                                            : QString();
                waiting.append({rs->Fields(QStringLiteral("strSubject")).Value().toString(),
                                rs->Fields(QStringLiteral("dteStartDate")).Value().toDate(),
                                missingList ? missingValueReason(names[list - 1], caption)
                                            : removedValueReason(names[list - 1], caption)});
            }
            target.Fields(QStringLiteral("intResult")).setValue(withdrawn ? QVariant() : QVariant(code));
            target.Update();
            rs->MoveNext();
        };
        // After a failure the user can act on: the connection is made again at Retry.
        auto failed = [&](const ReportFailure& f) {
            lastCondition = f.database;
            // a write that broke off with the connection may have been committed
            if (inFlight && lastCondition == ado::OpenFailure::ConnectionLost) inFlight->uncertain = true;
            table.reset();
            subCloseConnection();
        };
        // Cancel: the rows not yet stored keep no result, so they stay to be reported.
        auto keepRestForLater = [&] {
            // The row in flight: when the database can say that it was not stored, its
            // journal entry is done; when it says that it was, its appointment is
            // stamped now; else the entry waits for the settling.
            if (inFlight) {
                const auto ids = inFlight->uncertain ? storedRowsOfInFlight() : std::optional(QList<QVariant>());
                if (ids && ids->isEmpty() && journal) journal->finish(inFlight->entry.id);
                if (ids && !ids->isEmpty()) {
                    bool done = !stamp;
                    if (stamp) {
                        try {
                            stamp->accept(inFlight->n, inFlight->reported);
                            if (journal) journal->finish(inFlight->entry.id);
                            done = true;
                        } catch (const win::ProcessEnding&) {
                            throw;
                        } catch (...) {
                        }
                    }
                    if (done) {
                        ++stored;
                        ado::Recordset& target = blnInPlace ? *rs : *returned;
                        if (!blnInPlace && target.EditMode() == ado::adEditNone) {
                            target.AddNew();
                            target.Fields(QStringLiteral("intRowCounter")).setValue(inFlight->n);
                        }
                        target.Fields(QStringLiteral("intResult")).setValue(result::Reported);
                        target.Update();
                    }
                }
                inFlight.reset();
            }
            if (!blnInPlace && returned && returned->EditMode() != ado::adEditNone) returned->CancelUpdate();
            subCloseConnection();
        };

        untilDoneOrCancelled(
            [&] {
                openTarget();
                while (!rs->Eof()) reportRow();
            },
            failed, keepRestForLater, stored);
        journal.reset();  // open entries stay for the settling
        subCloseConnection();  // the file database is compacted next
        subTellHeldRows(waiting);
        return returned;
    } catch (...) {
        HL_HANDLE_ERROR(QStringLiteral("fncReportToAccess"));
    }
    return returned;
}

}  // namespace hl
