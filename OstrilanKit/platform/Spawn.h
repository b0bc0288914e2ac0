#pragma once
// Starts a program as posix_spawn does (the calling thread waits only until the program runs), and
// gives it the open-file limit this program started with, which posix_spawn cannot: the limit is
// set in the child before it runs the program, so no instant passes with the raised one.
#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace ostrilan::platform::Spawn {

// What one of the child's descriptors 0, 1 and 2 is.
inline constexpr int nullDevice = -1; // the null device (read for 0, written for 1 and 2)
inline constexpr int inherited = -2;  // this program's own
// Any other value: that descriptor of this program, copied there.

struct Plan {
    int input = nullDevice;
    int output = inherited;
    int error = inherited;
    int passed = -1; // a descriptor the program gets under the same number; -1 for none
    std::optional<std::string> directory;
    bool ownGroup = false;   // a process group of its own
    bool ownSession = false; // a session of its own (and so a group)
    // Every signal at its default and none blocked; otherwise the ignored ones stay ignored and the
    // calling thread's blocked ones stay blocked.
    bool defaultSignals = true;
    // The child's limit on open files; absent for OpenFileLimit::forChildren().
    std::optional<rlimit> openFiles;
};

// 0 and the child's pid in `pid`, or the error number (from the start or from running the program,
// in which case the child has been reaped). `argv` and `envp` end with a null pointer.
int start(pid_t& pid, const std::string& path, char* const argv[], char* const envp[], const Plan& plan);

} // namespace ostrilan::platform::Spawn
