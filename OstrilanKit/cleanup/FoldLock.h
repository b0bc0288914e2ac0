#pragma once
// The lock every fold of the history holds: one holder at a time, among the threads of a process and
// among processes sharing the history's folder.
//
// Who may hold what: a fold holds it from before it reads the history file and the journal until
// the history file it wrote is in place and the lines it took are dropped; nothing else holds it.
// It is flock on "<lock>" (a file never moved or replaced) where the file system has flock, and
// beside it a lock file "<lock>.held" made over nothing (O_CREAT | O_EXCL) that names its holder:
// that file alone locks where the file system has no flock (NFS without its lock service, some
// FUSE file systems), and it keeps a process that has flock and one that hasn't from folding at once.
// A lock file whose holder is gone is removed, by one process at a time ("<lock>.break", itself
// such a file), and only while it is still the one found gone.
//
// What a waiter sees: a lock file that names a live holder on this computer is held; one written on
// another computer sharing the folder can't be asked about and counts as held until it is ten
// minutes old; one whose line isn't written yet (or is damaged) counts as held for a few seconds.
#include <cstdint>
#include <string>

#include "OstrilanPrivileged/Descriptor.h"

namespace ostrilan {

class FoldLock {
  public:
    FoldLock() = default;
    FoldLock(FoldLock&& other) noexcept;
    FoldLock& operator=(FoldLock&&) = delete;
    // Lets the lock go.
    ~FoldLock();
    explicit operator bool() const { return !held_.empty(); }

    // Waits for the lock at `path`; an empty lock (errno set) when it can't be had: the folder can't
    // take the lock file, or a live holder kept it for longer than a fold takes.
    static FoldLock hold(const std::string& path);

  private:
    Descriptor flock_;
    std::string held_;
};

// Whether process `pid` of this computer may still be running.
bool processIsRunning(int64_t pid);

} // namespace ostrilan
