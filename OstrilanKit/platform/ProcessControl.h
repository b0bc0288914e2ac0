#pragma once
// Starting a long-running program on its own and ending another process safely: signals go through
// a pidfd opened while the process's start time still matched, so a reused pid is never signalled.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ProcFs.h"

namespace ostrilan::platform {

// Starts `program` (an absolute path) with `arguments` in a process group of its own, with standard
// input, output and error on the null device and exactly `environment`. A background thread reaps
// it when it ends. False when it could not be started.
bool launchDetached(const std::string& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment);

// Starts `program` with `arguments` and exactly `environment`, standard input on the null device and
// standard output and error shared with this process and every signal at its default, and waits until
// it has ended. Its wait status (as waitpid gives it), or the error's sentence when it could not be
// started.
std::expected<int, std::string> runSharingOutput(const std::string& program,
                                                 const std::vector<std::string>& arguments,
                                                 const std::map<std::string, std::string>& environment);

class HeldProcess {
  public:
    // Holds `pid` when it still runs and started at `started` (ticks since boot, from ProcFs::Stat).
    static std::optional<HeldProcess> open(int32_t pid, uint64_t started, const ProcFs& proc);

    HeldProcess(HeldProcess&& other) noexcept : pidfd_(other.pidfd_) { other.pidfd_ = -1; }
    HeldProcess& operator=(HeldProcess&&) = delete;
    HeldProcess(const HeldProcess&) = delete;
    ~HeldProcess();

    // A normal quit request (SIGTERM); false when it could not be sent.
    bool terminate() const;
    // Sends `signal`; false when it could not be sent.
    bool signal(int signal) const;
    // True once the process has ended.
    bool hasEnded() const;

  private:
    explicit HeldProcess(int pidfd) : pidfd_(pidfd) {}
    int pidfd_ = -1;
};

} // namespace ostrilan::platform
