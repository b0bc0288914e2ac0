#pragma once
// A check that a parse stays linear: the time of a text repeated eight times against the text once,
// on the thread's own processor clock (what other programs on a busy machine do costs it little).
// Linear work grows about 8 times and quadratic work 64 times. Inside a fuzzing run the linear
// parser measures 8 to 22 times (the larger text's caches, the sanitizers' bookkeeping), so the
// bound is 32 times, and a ratio past it is measured twice more before it counts.
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

namespace ostrilan::fuzz {

inline double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Seconds one call of `work(text)` takes, repeating it for at least `least` seconds.
template <typename Work> double secondsOf(Work& work, std::string_view text, double least) {
    int runs = 0;
    const double start = threadSeconds();
    double elapsed = 0;
    do {
        work(text);
        ++runs;
        elapsed = threadSeconds() - start;
    } while (elapsed < least);
    return elapsed / runs;
}

// Aborts when `work` on `text` repeated 8 times takes more than 32 times as long as on `text`.
// Each figure is the least of three rounds, the two taken in turn so that a busy moment slows both,
// and a ratio past the bound is measured twice more before it counts. Only the first `prefix`
// bytes are used, which keeps the check cheap and still shows a quadratic parse.
template <typename Work> void requireLinear(Work work, std::string_view text, size_t prefix = 2048) {
    text = text.substr(0, std::min(text.size(), prefix));
    if (text.size() < 512) return;
    std::string repeated;
    repeated.reserve(text.size() * 8);
    for (int i = 0; i < 8; ++i)
        repeated.append(text);
    work(repeated); // the first run's page faults are no part of the parse
    for (int attempt = 0; attempt < 3; ++attempt) {
        double once = 1e9, eight = 1e9;
        for (int round = 0; round < 3; ++round) {
            once = std::min(once, secondsOf(work, text, 0.0002));
            eight = std::min(eight, secondsOf(work, repeated, 0.0002));
        }
        if (eight <= 32 * once) return;
    }
    std::abort();
}

// Whether this input is checked: the first ones (the seeds come first), then one in 32.
inline bool checksThisOne() {
    static unsigned count = 0;
    ++count;
    return count <= 32 || count % 32 == 0;
}

} // namespace ostrilan::fuzz
