#include "reporting/reportjournal.h"

#include "common/runtime/errorhandling.h"
#include "common/settings/dbcode.h"
#include "common/settings/globalsettings.h"
#include "platform/ado/command.h"
#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"
#include "platform/outlook/appointmentitem.h"
#include "platform/outlook/folder.h"
#include "platform/outlook/items.h"
#include "platform/vb/error.h"
#include "platform/vb/variant.h"
#include "platform/win/folders.h"
#include "platform/win/process.h"
#include "reporting/globals.h"
#include "reporting/partner/qbdirect.h"
#include "reporting/partner/qdclient.h"
#include "common/runtime/program.h"
#include "platform/vb/conversions.h"
#include "platform/win/dialogs.h"
#include "platform/win/filelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <map>
#include <cstring>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace hl {

namespace {

const QString kSuffix = QStringLiteral(".journal");
const QString kLockSuffix = QStringLiteral(".lock");
// Left beside a lock file by earlier versions of the program, which took over the lock of a
// program that had ended in several steps; nothing reads it.
const QString kOldTakeOverSuffix = QStringLiteral(".rmlock");

}  // namespace

// The lock of a journal: win::FileLock on its lock file, which the operating system drops when
// the program that holds it ends, however it ends. Whatever the file holds, however old it is,
// only a living holder keeps another program out; a second lock of the same file within one
// program is refused as well.
class JournalLock {
public:
    JournalLock() = default;
    JournalLock(const JournalLock&) = delete;
    JournalLock& operator=(const JournalLock&) = delete;
    ~JournalLock() { release(false); }

    // Takes the lock without waiting; false when a living program holds it (or the file
    // cannot be made).
    bool tryLock(const QString& path) {
        release(false);
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (!m_lock.open(path, win::FileLock::Create, 0600)) return false;
            if (m_lock.lock(win::FileLock::Exclusive) != win::FileLock::Locked) {
                m_lock.release();
                return false;
            }
            // The holder before us may have removed the file after we opened it: the lock is
            // then on a file nobody else opens, so it is taken again on the file in its place.
            if (m_lock.onFileAt(path)) {
                m_path = path;
                return true;
            }
            m_lock.release();
        }
        return false;
    }
    // Lets the lock go; with removeFile the lock file goes first, while it is still held.
    void release(bool removeFile) {
        if (!m_lock.held()) return;
        if (removeFile) {
            QFile::remove(m_path);
            QFile::remove(m_path + kOldTakeOverSuffix);
        }
        m_lock.release();
    }

private:
    win::FileLock m_lock;
    QString m_path;
};

const QString kHeldByRunningReport = QStringLiteral("another report of it is still running (in this program or another one); "
                                                   "it can be reported once that report has ended");
const QString kHeldUnsettled = QStringLiteral("an earlier report of it ended half-way, and whether it arrived cannot be checked "
                                              "now (the report target cannot be reached or the appointment cannot be saved)");

namespace {

std::function<void(const char*)>& stepHook() {
    static std::function<void(const char*)> hook;
    return hook;
}

// How far a stored report time may lie from the one the entry holds: databases that keep
// dates to about a millisecond (or to 1/300 s) round it.
constexpr qint64 kReportTimeSlackMs = 4;

QString cleanPath(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

QString isoUtc(const QDateTime& dt) { return dt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")); }

QByteArray entryLine(const JournalEntry& e) {
    QJsonObject o;
    o.insert(QStringLiteral("begin"), e.id);
    o.insert(QStringLiteral("folder"), e.appointment.folder);
    o.insert(QStringLiteral("file"), e.appointment.file);
    o.insert(QStringLiteral("start"), isoUtc(e.appointment.start));
    o.insert(QStringLiteral("person"), e.personID);
    o.insert(QStringLiteral("reported"), double(e.reported.toMSecsSinceEpoch()));
    o.insert(QStringLiteral("day"), e.day.toString(Qt::ISODate));
    o.insert(QStringLiteral("subject"), e.subject);
    o.insert(QStringLiteral("stamp"), e.stamp);
    if (!e.road.isEmpty()) o.insert(QStringLiteral("road"), e.road);
    if (!e.person.isEmpty()) o.insert(QStringLiteral("person_name"), e.person);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<JournalEntry> entryOf(const QJsonObject& o) {
    JournalEntry e;
    e.id = o.value(QStringLiteral("begin")).toString();
    e.appointment.folder = o.value(QStringLiteral("folder")).toString();
    e.appointment.file = o.value(QStringLiteral("file")).toString();
    e.appointment.start = QDateTime::fromString(o.value(QStringLiteral("start")).toString(), Qt::ISODate);
    e.personID = o.value(QStringLiteral("person")).toInt();
    e.reported = QDateTime::fromMSecsSinceEpoch(qint64(o.value(QStringLiteral("reported")).toDouble()));
    e.day = QDate::fromString(o.value(QStringLiteral("day")).toString(), Qt::ISODate);
    e.subject = o.value(QStringLiteral("subject")).toString();
    e.stamp = o.value(QStringLiteral("stamp")).toString();
    e.road = o.value(QStringLiteral("road")).toString();
    e.person = o.value(QStringLiteral("person_name")).toString();
    if (e.id.isEmpty() || e.appointment.file.isEmpty() || !e.appointment.start.isValid() ||
        (e.road.isEmpty() && e.personID <= 0) || !e.day.isValid() || e.stamp.isEmpty())
        return std::nullopt;
    return e;
}

// The entries of a journal file that were begun and not finished, in the order begun. A
// line that is no complete entry (the program ended while writing it) is passed over.
QList<JournalEntry> openEntries(const QString& path) {
    QList<JournalEntry> entries;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return entries;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.trimmed().isEmpty()) continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) continue;
        const QJsonObject o = doc.object();
        if (o.contains(QStringLiteral("done"))) {
            const QString id = o.value(QStringLiteral("done")).toString();
            entries.removeIf([&](const JournalEntry& e) { return e.id == id; });
        } else if (auto e = entryOf(o)) {
            entries << *e;
        }
    }
    return entries;
}

void writeAll(int fd, const QByteArray& data, const QString& path) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw vb::Error(vb::err::PathFileAccess,
                            QStringLiteral("The report journal %1 cannot be written: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        done += n;
    }
}

void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void appendLine(const QString& path, const QByteArray& line) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;
    try {
        // A line cut short by the end of a program stays a line of its own.
        writeAll(fd, '\n' + line, path);
    } catch (const vb::Error&) {
    }
    ::close(fd);
}

QByteArray doneLine(const QString& id) {
    QJsonObject o;
    o.insert(QStringLiteral("done"), id);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

// The connection string of the reports database of the current settings; empty when the
// report goes elsewhere (web server, partner service) or the database is not known yet.
QString reportsDatabase() {
    if (!gGlobal) return {};
    const QString value = gGlobal->ReportToValue;
    if (gGlobal->ReportTo == 2) {
        if (value.isEmpty()) return {};
        QString path = value;
        if (QFileInfo(path).isDir()) path = QDir(path).filePath(kDatabaseFileName);
        if (!QFileInfo(path).isFile()) return {};
        return fncAccessConnectionString(path);
    }
    if (gGlobal->ReportTo == 3 && value.startsWith(QLatin1String("Pro"))) return value;
    return {};
}

class Settler {
public:
    explicit Settler(SettleOutcome& outcome) : m_outcome(outcome) {}
    ~Settler() {
        if (m_connection) {
            try {
                m_connection->Close();
            } catch (...) {
            }
        }
    }

    // Settles the entries of one journal file that need no question; partner-service rows
    // of unknown fate are kept in unknown() for the user. False when some must wait.
    bool settleFile(const QString& path) {
        bool all = true;
        for (const JournalEntry& e : openEntries(path)) {
            try {
                if (e.road == QLatin1String("qd")) {
                    if (settledWithoutQuestion(e)) appendLine(path, doneLine(e.id));
                    else m_unknown.append({path, e});
                    continue;
                }
                if (e.road == QLatin1String("qb")) settleQuickBooks(e);
                else settleDatabase(e);
                appendLine(path, doneLine(e.id));
            } catch (const win::ProcessEnding&) {
                throw;
            } catch (...) {
                subLogStep(QStringLiteral("The report journal entry of \"%1\" waits: %2").arg(e.subject, describeCurrent()));
                m_outcome.pending << e.appointment;
                m_outcome.pendingReasons << kHeldUnsettled;
                all = false;
            }
        }
        return all;
    }

    struct Unknown {
        QString path;
        JournalEntry entry;
    };
    const QList<Unknown>& unknown() const { return m_unknown; }

    // The user's choice for a partner-service row of unknown fate: sent again (nothing to
    // do here, the row stays to be reported) or taken as sent (its appointment gets the
    // report date). Throws when the appointment cannot be saved.
    void decide(const JournalEntry& e, bool sendAgain) {
        if (sendAgain) {
            subLogStep(QStringLiteral("Report journal: \"%1\" is sent to the partner service again, as the user chose").arg(e.subject));
            ++m_outcome.again;
            return;
        }
        const outlook::ItemPtr item = findAppointment(e.appointment);
        if (item && item->BillingInformation().isEmpty()) saveStamp(item, e.stamp);
        subLogStep(QStringLiteral("Report journal: \"%1\" is taken as sent to the partner service, as the user chose").arg(e.subject));
        ++m_outcome.takenAsSent;
    }

private:
    static QString describeCurrent() {
        try {
            throw;
        } catch (const vb::Error& e) {
            return e.description();
        } catch (const std::exception& e) {
            return QString::fromLocal8Bit(e.what());
        } catch (...) {
            return QStringLiteral("unknown error");
        }
    }

    ado::ConnectionPtr connection() {
        if (m_connection) return m_connection;
        if (m_tried) return nullptr;
        m_tried = true;
        const QString text = reportsDatabase();
        if (text.isEmpty()) return nullptr;
        auto c = ado::Connection::create();
        c->Open(text);
        m_connection = c;
        return m_connection;
    }

    // The entry's appointment: the listed item when the window lists it, else the item read
    // from its folder; nullptr when the folder no longer holds it. Throws when the folder
    // cannot be read.
    static outlook::ItemPtr findAppointment(const JournalAppointment& a) {
        for (const auto& item : colRowItems)
            if (a.isSameAs(item)) return item;
        std::shared_ptr<outlook::Folder> folder;
        if (gCurrentFolder && cleanPath(gCurrentFolder->path()) == cleanPath(a.folder)) folder = gCurrentFolder;
        else folder = outlook::Folder::openCalendar(a.folder);
        auto items = folder->Items();
        items->Sort(QStringLiteral("[Start]"));
        items->setIncludeRecurrences(true);
        const QDateTime local = a.start.toLocalTime();
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm");
        const QString filter = QStringLiteral("[Start] >= \"%1\" and [Start] <= \"%2\"")
                                   .arg(local.toString(format), local.addSecs(60).toString(format));
        for (auto item = items->Find(filter); item; item = items->FindNext())
            if (a.isSameAs(item)) return item;
        return nullptr;
    }

    static void saveStamp(const outlook::ItemPtr& item, const QString& stamp) {
        try {
            item->setBillingInformation(stamp);
            item->Save();
        } catch (...) {
            item->setBillingInformation(QString());
            throw;
        }
    }

    // A partner-service row whose appointment got its report date (after the service's
    // answer) or is gone needs no question.
    bool settledWithoutQuestion(const JournalEntry& e) {
        const outlook::ItemPtr item = findAppointment(e.appointment);
        if (item && item->BillingInformation().isEmpty()) return false;
        ++m_outcome.dropped;
        journalStep("dropped");
        return true;
    }

    // A QuickBooks entry: the company is asked whether it holds the entry's reference.
    void settleQuickBooks(const JournalEntry& e) {
        if (!quickBooks()) throw vb::Error(vb::err::ObjectVariableNotSet, QStringLiteral("QuickBooks cannot be asked now"));
        const std::optional<bool> arrived = fncQBEntryArrived(e.id, e.person, e.day);
        if (!arrived) throw vb::Error(vb::err::ObjectVariableNotSet, QStringLiteral("QuickBooks cannot be asked now"));
        if (!*arrived) {
            subLogStep(QStringLiteral("Report journal: \"%1\" did not reach QuickBooks; it stays to be reported").arg(e.subject));
            ++m_outcome.dropped;
            journalStep("dropped");
            return;
        }
        const outlook::ItemPtr item = findAppointment(e.appointment);
        if (!item || !item->BillingInformation().isEmpty()) {
            ++m_outcome.dropped;
            journalStep("dropped");
            return;
        }
        // An appointment that cannot be saved keeps the entry open: the entry is in the
        // company, so the row must not be posted again.
        saveStamp(item, e.stamp);
        subLogStep(QStringLiteral("Report journal: \"%1\" is in QuickBooks; its appointment got its report date").arg(e.subject));
        ++m_outcome.stamped;
        journalStep("stamped");
    }

    // A session with the company of the partner settings, opened once per settling.
    bool quickBooks() {
        if (m_qbTried) return fncQBSessionOpen();
        m_qbTried = true;
        if (fncQBSessionOpen()) return true;
        cOHLQDUploadUtility client;
        if (!client.GetQZParameters()) return false;
        const QString server = client.ServerName;
        if (server != QLatin1String("1") && server != QLatin1String("2")) return false;
        subOpenQBSession(server.toInt(), vb::Trim(client.QZLocation));
        return fncQBSessionOpen();
    }

    void settleDatabase(const JournalEntry& e) {
        if (!connection()) throw vb::Error(vb::err::ObjectVariableNotSet, QStringLiteral("no reports database"));
        // a server process whose connection fell silent may still store what it was sent
        if (m_connection->abandonedWorkMayRun())
            throw vb::Error(vb::err::ObjectVariableNotSet, QStringLiteral("the reports database may still store earlier work"));
        const QList<QVariant> ids = fncStoredRowsOf(m_connection, e);
        if (ids.isEmpty()) {
            subLogStep(QStringLiteral("Report journal: \"%1\" was not stored; it stays to be reported").arg(e.subject));
            ++m_outcome.dropped;
            journalStep("dropped");
            return;
        }
        const outlook::ItemPtr item = findAppointment(e.appointment);
        if (!item) {
            subLogStep(QStringLiteral("Report journal: the appointment of the stored row \"%1\" is gone").arg(e.subject));
            ++m_outcome.dropped;
            journalStep("dropped");
            return;
        }
        if (!item->BillingInformation().isEmpty()) {
            ++m_outcome.dropped;  // stamped before the program ended
            journalStep("dropped");
            return;
        }
        try {
            saveStamp(item, e.stamp);
        } catch (const vb::Error& error) {
            // The appointment cannot carry its report date: its row goes, so that it is
            // reported again once it can be saved.
            subLogStep(QStringLiteral("Report journal: \"%1\" cannot be saved (%2); its stored row is taken out")
                           .arg(e.subject, error.description()));
            auto cmd = ado::Command::create();
            cmd->setActiveConnection(m_connection);
            cmd->setCommandText(QStringLiteral("DELETE FROM tblReports WHERE intReportID = ?"));
            for (const QVariant& id : ids) cmd->Execute(nullptr, {id});
            ++m_outcome.withdrawn;
            journalStep("withdrawn");
            return;
        }
        subLogStep(QStringLiteral("Report journal: \"%1\" was stored; its appointment got its report date").arg(e.subject));
        ++m_outcome.stamped;
        journalStep("stamped");
    }

    SettleOutcome& m_outcome;
    ado::ConnectionPtr m_connection;
    bool m_tried = false;
    bool m_qbTried = false;
    QList<Unknown> m_unknown;
};

QString rowName(const JournalEntry& e) {
    return QStringLiteral("\"") + e.subject + QStringLiteral("\" of ") + vb::FormatShortDate(e.day);
}

// Asks the user about the partner-service rows of unknown fate: all at once, or row by row.
// The answer for each row: true to send it again.
QList<bool> askAboutUnknownRows(const QList<JournalEntry>& rows) {
    const QString CRLF = QStringLiteral("\r\n");
    QList<bool> again;
    if (rows.size() > 1) {
        QString list;
        for (const JournalEntry& e : rows) list += QStringLiteral("  ") + rowName(e) + CRLF;
        const int all = win::MsgBox(
            QStringLiteral("%1 rows were sent to the Quendrazone, but no answer came back for them:").arg(rows.size()) + CRLF + CRLF +
                list + CRLF + QStringLiteral("They may already be at the Quendrazone; please check there.") + CRLF + CRLF +
                QStringLiteral("Yes: send them all again.") + CRLF +
                QStringLiteral("No: take them all as sent (they get their report date and are not sent again).") + CRLF +
                QStringLiteral("Cancel: choose for each row."),
            win::vbYesNoCancel | win::vbQuestion, program().title);
        if (all == win::vbYes || all == win::vbNo) {
            for (qsizetype i = 0; i < rows.size(); ++i) again << (all == win::vbYes);
            return again;
        }
    }
    for (const JournalEntry& e : rows) {
        const int one = win::MsgBox(QStringLiteral("The row ") + rowName(e) +
                                        QStringLiteral(" was sent to the Quendrazone, but no answer came back. It may already be "
                                                       "at the Quendrazone; please check there.") +
                                        CRLF + CRLF + QStringLiteral("Yes: send it again.") + CRLF +
                                        QStringLiteral("No: take it as sent (it gets its report date and is not sent again)."),
                                    win::vbYesNo | win::vbQuestion, program().title);
        again << (one == win::vbYes);
    }
    return again;
}

}  // namespace

void setJournalStepHook(std::function<void(const char* step)> hook) { stepHook() = std::move(hook); }

void journalStep(const char* step) {
    if (stepHook()) stepHook()(step);
}

JournalAppointment JournalAppointment::of(const outlook::ItemPtr& item) {
    JournalAppointment a;
    auto appointment = std::dynamic_pointer_cast<outlook::AppointmentItem>(item);
    if (!appointment || !appointment->folder()) return a;
    a.folder = cleanPath(appointment->folder()->path());
    a.file = appointment->fileName();
    a.start = appointment->Start().toUTC();
    return a;
}

bool JournalAppointment::isSameAs(const outlook::ItemPtr& item) const {
    auto appointment = std::dynamic_pointer_cast<outlook::AppointmentItem>(item);
    if (!appointment || !appointment->folder() || appointment->fileName() != file) return false;
    return appointment->Start().toSecsSinceEpoch() == start.toSecsSinceEpoch() &&
           cleanPath(appointment->folder()->path()) == cleanPath(folder);
}

bool JournalAppointment::operator==(const JournalAppointment& other) const {
    return file == other.file && cleanPath(folder) == cleanPath(other.folder) &&
           start.toSecsSinceEpoch() == other.start.toSecsSinceEpoch();
}

QString ReportJournal::folder() {
    QString base = win::specialFolderPath(win::CSIDL_LOCAL_APPDATA).value_or(QString());
    if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("Horalind/ReportJournal"));
}

std::unique_ptr<ReportJournal> ReportJournal::create() {
    const QString dir = folder();
    auto failed = [&](int error, const QString& what) {
        FileFault fault = fileFaultOf(error);
        if (fault == FileFault::Other) fault = folderFault(dir);
        return ReportFileError(ReportFileError::Journal, fault, dir,
                               QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error))));
    };
    if (!QDir().mkpath(dir)) throw failed(errno ? errno : EACCES, QStringLiteral("The report journal folder %1 cannot be made").arg(dir));
    std::unique_ptr<ReportJournal> j(new ReportJournal());
    j->m_path = QDir(dir).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + kSuffix);
    j->m_lock = std::make_unique<JournalLock>();
    errno = 0;
    if (!j->m_lock->tryLock(j->m_path + kLockSuffix))
        throw failed(errno ? errno : EACCES, QStringLiteral("The report journal %1 cannot be locked").arg(j->m_path));
    journalStep("locked");
    j->m_fd = ::open(QFile::encodeName(j->m_path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (j->m_fd < 0) throw failed(errno, QStringLiteral("The report journal %1 cannot be made").arg(j->m_path));
    syncFolder(dir);
    return j;
}

ReportJournal::~ReportJournal() {
    if (m_fd >= 0) ::close(m_fd);
    const bool whole = m_open == 0 && !m_path.isEmpty();
    if (whole) {
        QFile::remove(m_path);
        journalStep("cleared");
    }
    // The lock goes last: a settling never sees the file of a running delivery unlocked.
    if (m_lock) m_lock->release(whole);
}

void ReportJournal::fail(int error, const QString& what) const {
    FileFault fault = fileFaultOf(error);
    const QString dir = QFileInfo(m_path).absolutePath();
    if (fault == FileFault::Other) fault = folderFault(dir);
    throw ReportFileError(ReportFileError::Journal, fault, dir,
                          QStringLiteral("The report journal %1 cannot be written (%2): %3")
                              .arg(m_path, what, QString::fromLocal8Bit(std::strerror(error))));
}

int ReportJournal::append(const QByteArray& line) {
    const off_t before = ::lseek(m_fd, 0, SEEK_END);
    int error = 0;
    for (qsizetype done = 0; done < line.size() && !error;) {
        const ssize_t n = ::write(m_fd, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno != EINTR) error = errno;
        if (n > 0) done += n;
    }
    if (!error && ::fdatasync(m_fd) != 0) error = errno;
    // no part of the line stays, so the next line starts a line of its own
    if (error && before >= 0 && ::ftruncate(m_fd, before) == 0) ::fdatasync(m_fd);
    return error;
}

void ReportJournal::begin(JournalEntry& entry) {
    // a "done" line that could not be written is said once (its entry stays for the settling)
    if (const int failed = std::exchange(m_failed, 0)) fail(failed, QStringLiteral("an earlier line"));
    if (entry.id.isEmpty()) entry.id = QUuid::createUuid().toString(QUuid::Id128);
    if (const int error = append(entryLine(entry))) fail(error, QStringLiteral("an entry"));
    ++m_open;
    journalStep("begun");
}

void ReportJournal::finish(const QString& id) {
    // when the line cannot be written the entry stays open: the settling finds its row and
    // its report date both in place, or both absent
    if (const int error = append(doneLine(id))) m_failed = error;
    else --m_open;
    journalStep("finished");
}

FileFault fileFaultOf(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return FileFault::Full;
    case EROFS:
    case EACCES:
    case EPERM: return FileFault::ReadOnly;
    case ENOENT:
    case ENOTDIR:
    case ESTALE: return FileFault::Gone;
    default: return FileFault::Other;
    }
}

FileFault folderFault(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    struct statvfs fs {};
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || ::statvfs(native.constData(), &fs) != 0) return FileFault::Gone;
    if ((fs.f_flag & ST_RDONLY) || ::access(native.constData(), W_OK) != 0) return FileFault::ReadOnly;
    // room for less than a small file: what the user sees as a full disk
    const unsigned long long free = (::geteuid() == 0 ? fs.f_bfree : fs.f_bavail) * static_cast<unsigned long long>(fs.f_frsize);
    if (free < 64 * 1024) return FileFault::Full;
    return FileFault::Other;
}

QList<QVariant> fncStoredRowsOf(const ado::ConnectionPtr& connection, const JournalEntry& e) {
    auto cmd = ado::Command::create();
    cmd->setActiveConnection(connection);
    cmd->setCommandText(QStringLiteral(
        "SELECT intReportID, strSubject, dtmDate, dteReported FROM tblReports "
        "WHERE intPersonID = ? AND dteReported >= ? AND dteReported <= ?"));
    auto rs = cmd->Execute(nullptr, {e.personID, e.reported.addSecs(-1), e.reported.addSecs(1)});
    QList<QVariant> ids;
    while (!rs->Eof()) {
        const QDateTime stored = rs->Fields(3).Value().toDateTime();
        const QDateTime day = rs->Fields(2).Value().toDateTime();
        if (rs->Fields(1).Value().toString() == e.subject && day.date() == e.day && stored.isValid() &&
            std::abs(stored.msecsTo(e.reported)) <= kReportTimeSlackMs)
            ids << rs->Fields(0).Value();
        rs->MoveNext();
    }
    return ids;
}

SettleOutcome subSettleReportJournal() {
    SettleOutcome outcome;
    try {
        const QDir dir(ReportJournal::folder());
        if (!dir.exists()) return outcome;
        const QFileInfoList files = dir.entryInfoList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Time | QDir::Reversed);
        Settler settler(outcome);
        // The files settled here stay locked until the user has decided about their rows.
        std::map<QString, std::unique_ptr<JournalLock>> locks;
        QStringList settled;
        for (const QFileInfo& file : files) {
            const QString path = file.absoluteFilePath();
            auto lock = std::make_unique<JournalLock>();
            if (!lock->tryLock(path + kLockSuffix)) {
                // A delivery that is still running (here or in another program).
                for (const JournalEntry& e : openEntries(path)) {
                    outcome.pending << e.appointment;
                    outcome.pendingReasons << kHeldByRunningReport;
                }
                continue;
            }
            journalStep("taken");
            if (settler.settleFile(path)) settled << path;
            locks[path] = std::move(lock);
        }
        if (!settler.unknown().isEmpty()) {
            QList<JournalEntry> rows;
            for (const auto& u : settler.unknown()) rows << u.entry;
            const QList<bool> again = askAboutUnknownRows(rows);
            journalStep("asked");
            for (qsizetype i = 0; i < rows.size(); ++i) {
                const QString& path = settler.unknown()[i].path;
                try {
                    settler.decide(rows[i], again.value(i));
                    appendLine(path, doneLine(rows[i].id));
                } catch (const win::ProcessEnding&) {
                    throw;
                } catch (...) {
                    subLogStep(QStringLiteral("The report journal entry of \"%1\" waits: its appointment cannot be saved").arg(rows[i].subject));
                    outcome.pending << rows[i].appointment;
                    outcome.pendingReasons << kHeldUnsettled;
                    settled.removeAll(path);
                }
            }
        }
        for (const QString& path : settled) {
            QFile::remove(path);
            journalStep("cleared");
            locks[path]->release(true);
        }
        locks.clear();
        // Lock files left behind by a program that ended after its journal was gone, and
        // what earlier versions left beside them.
        for (const QFileInfo& lockFile : dir.entryInfoList({QStringLiteral("*") + kSuffix + kLockSuffix}, QDir::Files)) {
            const QString journal = lockFile.absoluteFilePath().chopped(kLockSuffix.size());
            if (QFileInfo::exists(journal)) continue;
            JournalLock lock;
            if (lock.tryLock(lockFile.absoluteFilePath()) && !QFileInfo::exists(journal)) lock.release(true);
        }
        for (const QFileInfo& old : dir.entryInfoList({QStringLiteral("*") + kSuffix + kLockSuffix + kOldTakeOverSuffix}, QDir::Files)) {
            if (!QFileInfo::exists(old.absoluteFilePath().chopped(kOldTakeOverSuffix.size()))) QFile::remove(old.absoluteFilePath());
        }
    } catch (const win::ProcessEnding&) {
        throw;
    } catch (...) {
        subLogStep(QStringLiteral("The report journal cannot be settled now"));
    }
    return outcome;
}

QString fncPendingReason(const SettleOutcome& outcome, const outlook::ItemPtr& item) {
    for (qsizetype i = 0; i < outcome.pending.size(); ++i)
        if (outcome.pending[i].isSameAs(item)) return outcome.pendingReasons.value(i, kHeldUnsettled);
    return {};
}

}  // namespace hl
