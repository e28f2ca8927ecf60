#pragma once
// The journal of report rows in flight to the reports database.
//
// A row reported to the database and the report date in its appointment live in two
// stores that share no transaction. The delivery therefore writes a journal entry for each
// row before the row is stored (made durable before the database sees the row), and
// finishes the entry once the appointment carries its report date. An entry left open by a
// program that ended half-way (killed, crashed, a database that went away) is settled by the
// next reading of a period or the next report:
//   - the row is in the database: the appointment gets the entry's report date (when it has
//     none yet); when the appointment cannot be saved, the row is taken out again, so the
//     appointment is reported again later;
//   - the row is not in the database: nothing was delivered; the appointment stays to be
//     reported.
// A row is found again by what the delivery wrote into it: the person, the report time (each
// row of a program has its own, fncNextReportTime), the subject and the day. The database
// layout stays as it is.
//
// Report target 4 keeps the same journal, the entry written before the row goes out and
// finished once the target's answer is in and the appointment carries its report date:
//   - QuickBooks (road "qb"): every entry is posted with the entry's id as its reference;
//     the settling asks the company whether an entry with that reference arrived and stamps
//     the appointment, or leaves the row to be posted again, without asking the user;
//   - the partner service (road "qd") cannot be asked: a row whose answer never came is put
//     to the user, who chooses for each row, or for all at once, to send it again or to take
//     it as sent (it gets its report date). Until then it is held back from a report.
//
// Each delivery has a journal file of its own in the journal folder (beside the user's
// data, see folder()), locked while the delivery runs; the settling takes the files of
// deliveries whose program is gone. The lock is the operating system's (win::FileLock on the file
// beside the journal): it goes with the program that holds it, however that program ends,
// and the lock file's content and age mean nothing. An entry line is one JSON object:
// {"begin": id, ...} or {"done": id}; a line cut short by the end of the program is no entry.
#include "platform/ado/connection.h"
#include "platform/outlook/outlookobject.h"
#include "platform/vb/error.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

namespace hl {

// Where an appointment is: its calendar folder, its file there and its start (for an
// occurrence of a series, the occurrence's).
struct JournalAppointment {
    QString folder;
    QString file;
    QDateTime start;

    // Where an item of a calendar folder is; an empty file when the item is none.
    static JournalAppointment of(const outlook::ItemPtr& item);
    bool isSameAs(const outlook::ItemPtr& item) const;
    bool operator==(const JournalAppointment& other) const;
};

// A file of a report that cannot be written: the journal's or the appointment's. Says what the
// user can mend: the disk full, the folder read-only, the folder gone; Other for the rest.
enum class FileFault { Other, Full, ReadOnly, Gone };

// The fault of an errno of a failed write (Other where it says nothing the user can mend).
FileFault fileFaultOf(int error);
// The fault that the folder shows now: gone, read-only (also a read-only mount), or its disk
// without room for a file; Other when it looks writable.
FileFault folderFault(const QString& folder);

class ReportFileError : public vb::Error {
public:
    enum Place { Journal, Calendar };
    ReportFileError(Place place, FileFault fault, QString folder, const QString& description)
        : vb::Error(vb::err::PathFileAccess, description), m_place(place), m_fault(fault), m_folder(std::move(folder)) {}
    Place place() const { return m_place; }
    FileFault fault() const { return m_fault; }
    const QString& folder() const { return m_folder; }

private:
    Place m_place;
    FileFault m_fault;
    QString m_folder;
};

struct JournalEntry {
    QString id;    // for QuickBooks also the entry's reference at the company
    QString road;  // empty: the reports database; "qb": QuickBooks; "qd": the partner service
    JournalAppointment appointment;
    qint32 personID = 0;
    QDateTime reported;  // dteReported of the row
    QDate day;           // dtmDate of the row
    QString subject;     // strSubject of the row
    QString stamp;       // the report date for the appointment
    QString person;      // QuickBooks: the employee the entry was posted for
};

class JournalLock;

class ReportJournal {
public:
    // A new journal for one delivery, locked for this program. Throws ReportFileError when the
    // journal folder cannot be written.
    static std::unique_ptr<ReportJournal> create();
    // Removes the file when every entry was finished; open entries stay for the settling.
    ~ReportJournal();
    ReportJournal(const ReportJournal&) = delete;
    ReportJournal& operator=(const ReportJournal&) = delete;

    // Writes the entry and makes it durable; throws ReportFileError when it cannot (also when
    // an earlier line could not be written), and the file keeps no part of it.
    void begin(JournalEntry& entry);
    // The entry's row and report date are both in place, or both absent: written and made
    // durable. When that fails the entry stays open for the settling (which finds both in
    // place, or both absent), and the next begin() says why.
    void finish(const QString& id);

    // The journal folder: "Horalind/ReportJournal" in the user's local data folder.
    static QString folder();

private:
    ReportJournal() = default;
    // Writes a line and makes it durable: 0, or the errno of the failure, after which the file
    // is cut back to where it was.
    int append(const QByteArray& line);
    [[noreturn]] void fail(int error, const QString& what) const;

    QString m_path;
    int m_fd = -1;
    int m_open = 0;
    int m_failed = 0;  // the errno of a line that could not be written
    std::unique_ptr<JournalLock> m_lock;
};

struct SettleOutcome {
    int stamped = 0;    // appointments that got the report date of their stored row
    int withdrawn = 0;  // stored rows taken out because their appointment could not be saved
    int dropped = 0;    // entries whose row was not stored, or settled otherwise
    int again = 0;      // partner rows of unknown fate the user chose to send again
    int takenAsSent = 0;  // partner rows of unknown fate the user took as sent
    // Appointments of entries that could not be settled now (no reports database reachable,
    // another program's delivery still running): their rows are held back from a report.
    QList<JournalAppointment> pending;
    // Why each of pending waits, in the same order, in words for the user.
    QStringList pendingReasons;
};

// Settles the open entries of earlier deliveries: against the reports database of gGlobal
// (targets 2 and 3), on a connection of its own; against the QuickBooks company of the
// partner settings; by asking the user about partner-service rows of unknown fate. Appointments listed in colRowItems are
// stamped through those items, so the listed rows see their report dates. Never throws; what
// cannot be settled now stays in the journal and is given back as pending.
SettleOutcome subSettleReportJournal();
// The identifiers of the rows of tblReports that the entry's row was stored as (none when it
// was not stored), read on the connection given. Throws vb::Error when they cannot be read.
QList<QVariant> fncStoredRowsOf(const ado::ConnectionPtr& connection, const JournalEntry& e);
// Why an item is held back; empty when it is not one of the pending appointments.
QString fncPendingReason(const SettleOutcome& outcome, const outlook::ItemPtr& item);

// The texts of pendingReasons.
extern const QString kHeldByRunningReport;
extern const QString kHeldUnsettled;

// A seam for tests that end the program at a chosen point: called with the name of each
// step of the settling ("taken" after it locked an earlier delivery's journal, "stamped"
// after an appointment was stamped, "withdrawn", "dropped", "asked" after the user decided
// about the rows of unknown fate, "cleared" after a settled journal was removed, its lock
// still held) and of the delivery ("locked" after its journal's lock was taken, before the
// journal is made; "begun" after an entry was written, "stored" after its row was stored or
// target 4 answered that it has it, "accepted" after its appointment was stamped,
// "finished", "cleared" after its finished journal was removed). nullptr removes it.
void setJournalStepHook(std::function<void(const char* step)> hook);
void journalStep(const char* step);

}  // namespace hl
