#pragma once
// An exclusive lock between programs: flock on an existing file or folder (the folder of the
// shared files, so that nothing is added to it). Programs of ours that read, change and
// write back a shared file take the lock around it, so that one never writes over what the
// other wrote in between.
#include <QString>

namespace win {

class ExclusiveFileLock {
public:
    enum State {
        Locked,       // held until the object goes
        Unavailable,  // nothing to lock at path, or no locks on its file system: go on without
        TimedOut,     // another program held it for the whole wait
    };

    // Waits up to timeoutMs for the lock on the file or folder at path.
    explicit ExclusiveFileLock(const QString& path, int timeoutMs = 10000);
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
