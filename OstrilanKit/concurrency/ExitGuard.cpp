#include "concurrency/ExitGuard.h"

#include <cstdio>
#include <cstdlib>

namespace ostrilan::ExitGuard {

namespace {

void endNow(int status, void*) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

// An exit() destroys the calling thread's thread_local objects before any static one. While armed,
// this one registers an exit handler there, the last one and so the first to run, which is given
// exit's status and ends the process with it.
struct Guard {
    bool armed = false;
    ~Guard() {
        if (armed && ::on_exit(endNow, nullptr) != 0) endNow(EXIT_FAILURE, nullptr);
    }
};

thread_local Guard guard;

} // namespace

void arm(bool armed) {
    guard.armed = armed;
}

} // namespace ostrilan::ExitGuard
