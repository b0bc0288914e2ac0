#pragma once
// The soft limit on open files. At the usual 1,024 a program that watches thousands of processes
// cannot keep a file of each open, so such a program raises it to the hard limit at start. The
// programs it starts get back the soft limit it started with: some still wait on descriptors with
// select(), which takes none from 1,024 on, and rely on the limit to keep them there.
#include <sys/resource.h>

#include <optional>

namespace ostrilan::platform::OpenFileLimit {

// Raises the soft limit to the hard limit, at most `most`; a higher soft limit stays. Call at
// start, before other threads start programs.
void raise(rlim_t most = 65536);

// The limit a started program gets: the soft limit this program started with, under its hard
// limit now. Absent while raise() has changed nothing, so the program's own limit passes on.
std::optional<rlimit> forChildren();

} // namespace ostrilan::platform::OpenFileLimit
