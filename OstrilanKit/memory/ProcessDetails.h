#pragma once
// Questions about one process, answered from a /proc folder: its parent, owner and start date,
// its arguments, its working folder, the TCP ports it listens on and which app or agent started
// it. Nothing is kept between calls; any thread may ask. A process that cannot be read (exited,
// another user's) gives an absent value or an empty list.
#include "platform/ProcFs.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrilan::ProcessDetails {

struct Basics {
    int32_t pid = 0;
    int32_t parent = 0;
    uint32_t uid = 0;
    std::chrono::system_clock::time_point started{};
    bool operator==(const Basics&) const = default;
};

std::optional<Basics> basics(int32_t pid, const ProcFs& proc = ProcFs());
// argv[0] first; a kernel thread's list is empty.
std::optional<std::vector<std::string>> arguments(int32_t pid, const ProcFs& proc = ProcFs());
std::optional<std::string> workingDirectory(int32_t pid, const ProcFs& proc = ProcFs());
// The TCP ports the process listens on (IPv4 and IPv6 alike), ascending, each once.
std::vector<int> listeningPorts(int32_t pid, const ProcFs& proc = ProcFs());

// The name of an app bundle as a launcher: "Claude Code" for a path inside "/claude-code/",
// else the bundle's last component without its extension.
std::string launcherName(const std::string& bundle);

// What an agent process is called, when the describer says it is an agent; nothing otherwise.
using AgentName = std::function<std::optional<std::string>(int32_t pid)>;
// Walks up from `parent` (at most 16 processes, never to pid 1) to the first agent or app bundle;
// shells, login processes and tools on the way are passed over. Nothing when the walk ends.
std::optional<std::string> launcher(int32_t parent, const AgentName& agentName,
                                    const ProcFs& proc = ProcFs());

} // namespace ostrilan::ProcessDetails
