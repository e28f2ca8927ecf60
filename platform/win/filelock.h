#pragma once
// The one lock of a file between programs: flock on an open file or folder, shared or
// exclusive, taken at once or within a wait. The system drops it when the holder closes the
// file or ends, however it ends, so whatever a lock file holds and however old it is, only a
// living holder keeps another program out. The lock is on the open file, so a second lock of
// the same file within one program is refused as well.
//
// The calendar store and the registry take it exclusively on the folder of the shared files
// (so that nothing is added to it) around a read, change and write back; the file database's
// connections share it on the database's lock file and compaction takes it alone; the report
// journal, the cube builder's temporary file and the single-instance programs hold it for as
// long as they run.
#include <QString>

namespace win {

class FileLock {
public:
    enum Mode { Shared, Exclusive };
    enum State {
        Locked,       // held until released or the object goes
        Unavailable,  // nothing to lock at path, or no locks on its file system: go on without
        TimedOut,     // another program held it for the whole wait
    };
    // How the file is opened.
    enum Opening {
        Existing = 0,        // for reading, as it is: a folder, or a file of another user, can be locked too
        Create = 1,          // for writing, made when it is not there
        CreateNew = 2,       // made, never one that is there
        NoSymlink = 0x100,   // with one of the above: a symbolic link is not followed
    };

    FileLock() = default;
    // Opens the existing file or folder at path and waits up to waitMs for the lock.
    FileLock(const QString& path, Mode mode, int waitMs);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens the file the lock is taken on (any file held before is let go); false when it
    // cannot be opened, error() telling why. Made files get these permissions.
    bool open(const QString& path, int opening, int permissions = 0600);
    // Takes the lock on the open file, waiting up to waitMs (0: not at all) while another
    // holds it. Unavailable when no file is open or its file system has no locks (error()).
    State lock(Mode mode, int waitMs = 0);
    // Lets the lock go and closes the file.
    void release();

    State state() const { return m_state; }
    bool held() const { return m_state == Locked; }
    // Locked or Unavailable: the caller may go on.
    bool mayProceed() const { return m_state != TimedOut; }
    // The system's error number of the last open or lock that failed.
    int error() const { return m_error; }
    // Whether the path still names the file that is open: a holder before us may have removed
    // it, and a lock on a file nobody else opens keeps nobody out.
    bool onFileAt(const QString& path) const;

private:
    int m_fd = -1;
    State m_state = Unavailable;
    int m_error = 0;
};

}  // namespace win
