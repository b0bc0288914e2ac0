/*
 * Raises this process's soft limit on open files and remembers the earlier one, which
 * forChildren() puts into the limit for started programs.
 */
#include "platform/OpenFileLimit.h"

#include <algorithm>
#include <atomic>

namespace ostrilan::platform::OpenFileLimit {

namespace {

std::atomic<rlim_t> startedWith{0}; // 0: not raised

} // namespace

void raise(rlim_t most) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    // With a hard limit of 524288 and `most` at 65536 the target is 65536; with a hard limit of
    // 4096 it is 4096.
    const rlim_t target = limit.rlim_max == RLIM_INFINITY ? most : std::min(limit.rlim_max, most);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= target) return;
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = target;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    rlim_t unset = 0;
    startedWith.compare_exchange_strong(unset, before); // a second raise keeps the first limit
}

std::optional<rlimit> forChildren() {
    const rlim_t soft = startedWith.load();
    if (soft == 0) return std::nullopt;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
    // The hard limit may have dropped since, and a soft limit above it would be refused.
    if (limit.rlim_max != RLIM_INFINITY)
        limit.rlim_cur = std::min(soft, limit.rlim_max);
    else
        limit.rlim_cur = soft;
    return limit;
}

} // namespace ostrilan::platform::OpenFileLimit
