#pragma once
// The lock every fold of the history holds: one holder at a time, among the threads of a process and
// among processes sharing the history's folder.
//
// Who may hold what: a fold holds it from before it reads the history file and the journal until
// the history file it wrote is in place and the lines it took are dropped; nothing else holds it.
// It is flock on "<lock>" (a file never moved or replaced) where the file system has flock, and
// beside it a lock file "<lock>.held" made over nothing (O_CREAT | O_EXCL) that names its holder:
// that file alone locks where the file system has no flock (NFS without its lock service, some FUSE
// file systems), and it keeps a process that has flock and one that hasn't from folding at once.
//
// A lock file is never removed by name once it has been judged: one found stale is moved aside to a
// name of the breaker's own and removed only when what was moved is the file judged (the same device
// and inode), and only by the one process that made the breaker named after that very file
// ("<lock>.held.break.<file>.<n>", over nothing); anything else moved so is put back. The holder
// lets its own lock go the same way.
//
// What a waiter sees: a lock file naming a live holder on this computer is held; one written on
// another computer sharing the folder can't be asked about and counts as held until it is ten minutes
// old. A lock file whose line isn't written yet, or whose line can't be true (text that doesn't
// parse, a pid of 0 or less or above this computer's pid_max, a date ahead of the clock), counts as
// held for a few seconds only (for a date ahead of the clock, counted from when this process first
// saw it), and is stale after.
#include <chrono>
#include <cstdint>
#include <string>

#include "OstrilanPrivileged/Descriptor.h"

namespace ostrilan {

class FoldLock {
  public:
    // How long a fold waits on a live holder: an opening, far beyond any fold; the end of a run,
    // which would rather leave its lines for the next fold than keep the run from ending.
    static constexpr std::chrono::milliseconds patient{std::chrono::seconds(60)};
    static constexpr std::chrono::milliseconds brief{std::chrono::seconds(5)};

    FoldLock() = default;
    FoldLock(FoldLock&& other) noexcept;
    FoldLock& operator=(FoldLock&&) = delete;
    // Lets the lock go.
    ~FoldLock();
    explicit operator bool() const { return !held_.empty(); }

    // Waits for the lock at `path`, at most `wait`; an empty lock (errno set) when it can't be had:
    // the folder can't take the lock file, or a live holder kept it longer than that.
    static FoldLock hold(const std::string& path, std::chrono::milliseconds wait = patient);

  private:
    Descriptor flock_;
    Descriptor file_; // the lock file this holder made
    std::string held_;
};

// Whether process `pid` of this computer may still be running; a pid this computer can't have
// (0 or less, above pid_max) never is.
bool processIsRunning(int64_t pid);

} // namespace ostrilan
