#pragma once
// An exclusive lock between programs: flock on a small lock file, or on a folder. Programs
// of ours that read, change and write back one shared file take one lock around it, so that
// one never writes over what the other wrote in between. A lock file holds no data and
// stays after use (removing it would open a race between two programs).
#include <QString>

namespace win {

class ExclusiveFileLock {
public:
    enum State {
        Locked,       // held until the object goes
        Unavailable,  // no lock file can be made or locked here (a read-only folder...): go on without
        TimedOut,     // another program held it for the whole wait
    };

    // Waits up to timeoutMs for the lock on the file or folder at path, making a file when
    // nothing is there (with the given mode, before the umask).
    explicit ExclusiveFileLock(const QString& path, int timeoutMs = 10000, int mode = 0666);
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    State state() const { return m_state; }
    // Locked or Unavailable: the caller may go on.
    bool mayProceed() const { return m_state != TimedOut; }

private:
    int m_fd = -1;
    State m_state = Unavailable;
};

}  // namespace win
