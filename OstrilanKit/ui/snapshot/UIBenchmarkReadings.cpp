/*
 * Takes the figures at both ends of a measured period and turns their differences into the text of
 * a row. takeReading gathers the clocks, the instruction count and the layout count; cells
 * subtracts two such readings and divides by the time between them. Two pieces of state last as
 * long as the process: the layout count and the descriptor of the instruction counter, which has
 * to be opened before it can be read. A figure that cannot be had becomes 0 or an absent value,
 * not an error.
 */
#include "ui/snapshot/UIBenchmarkReadings.h"

#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/ProcFs.h"

namespace ostrilan::ui::UIBenchmark {

namespace {

// Below 0 while there is no counter, either because open has not run or because the kernel refused
// it.
int instructionCounter = -1;

// The pattern must take exactly one double; a result longer than 63 characters is cut.
std::string format(const char* pattern, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

} // namespace

int64_t& layouts() {
    static int64_t count = 0;
    return count;
}

double processCPU() {
    // The process's CPU clock, in nanoseconds as the threads' clocks are: getrusage's microseconds
    // could read less than one thread's share of it.
    timespec t{};
    if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double threadCPU(pthread_t thread) {
    clockid_t clock{};
    if (::pthread_getcpuclockid(thread, &clock) != 0) return 0;
    timespec t{};
    if (::clock_gettime(clock, &t) != 0) return 0;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

namespace {

// The arguments 0 and -1 mean the calling thread on whichever processor it runs. Threads that
// already exist are not included, even with inherit, which is why the time of the call matters.
// Kernel and hypervisor work is excluded, so the figure is user-space instructions only.
long openCounter(bool inherit) {
    perf_event_attr attributes{};
    attributes.size = sizeof attributes;
    attributes.type = PERF_TYPE_HARDWARE;
    attributes.config = PERF_COUNT_HW_INSTRUCTIONS;
    attributes.inherit = inherit ? 1 : 0; // threads started later count into this one
    attributes.exclude_kernel = 1;
    attributes.exclude_hv = 1;
    return ::syscall(SYS_perf_event_open, &attributes, 0, -1, -1, PERF_FLAG_FD_CLOEXEC);
}

} // namespace

// Uses a counter of its own, so the one kept for the process is not touched. Opening can succeed
// where reading gives nothing, so both are tried.
bool InstructionCounter::available() {
    const long fd = openCounter(false);
    if (fd < 0) return false;
    uint64_t value = 0;
    const bool read = ::read(int(fd), &value, sizeof value) == ssize_t(sizeof value);
    ::close(int(fd));
    return read;
}

void InstructionCounter::open() {
    // A second call keeps the running counter and its count; after a refusal it tries again.
    if (instructionCounter >= 0) return;
    const long fd = openCounter(true);
    instructionCounter = fd >= 0 ? int(fd) : -1;
}

std::optional<uint64_t> InstructionCounter::read() {
    if (instructionCounter < 0) return std::nullopt;
    uint64_t value = 0;
    if (::read(instructionCounter, &value, sizeof value) != ssize_t(sizeof value)) return std::nullopt;
    return value;
}

Reading takeReading(pthread_t mainThread) {
    Reading reading;
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC_RAW, &t);
    reading.uptime = uint64_t(t.tv_sec) * 1'000'000'000 + uint64_t(t.tv_nsec);
    reading.processCPU = processCPU();
    reading.mainThreadCPU = threadCPU(mainThread);
    reading.instructions = InstructionCounter::read();
    reading.layouts = layouts();
    return reading;
}

double instructionRate(std::optional<uint64_t> start, std::optional<uint64_t> end, double elapsedSeconds) {
    // The negated comparison also turns away a NaN. As an example, 6,000,000,000 instructions over
    // 30 s give 200.
    if (!start || !end || *end < *start || !(elapsedSeconds > 0)) return 0;
    return double(*end - *start) / elapsedSeconds / 1'000'000;
}

int64_t footprint() {
    const auto status = ProcFs().status(int32_t(::getpid()));
    return status ? status->footprint() : 0;
}

std::string telemetryState(const std::optional<Date>& latest, Date now) {
    if (!latest) return "stopped";
    // A sample exactly 3 s old already counts as stopped; one dated after now counts as running.
    return now - *latest < std::chrono::seconds(3) ? "running" : "stopped";
}

std::vector<std::string> cells(Scenario scenario, const Reading& start, const Reading& end,
                               int64_t footprintBytes, const std::string& telemetry) {
    // The times are unsigned, so they are compared before subtracting; otherwise a reversed pair
    // would give an enormous period.
    const double elapsed = end.uptime > start.uptime ? double(end.uptime - start.uptime) / 1e9 : 0;
    auto perSecond = [&](double amount) { return elapsed > 0 ? amount / elapsed : 0; };
    // Where the counter was not read there is no figure, rather than a rate of 0.
    const bool counted =
        start.instructions && end.instructions && *end.instructions >= *start.instructions && elapsed > 0;
    return {std::string(toString(scenario)),
            format("%.2f%%", perSecond(end.processCPU - start.processCPU) * 100),
            format("%.2f%%", perSecond(end.mainThreadCPU - start.mainThreadCPU) * 100),
            counted ? format("%.0f M", instructionRate(start.instructions, end.instructions, elapsed))
                    : std::string("\u2014"),
            format("%.1f", perSecond(double(end.layouts - start.layouts))),
            format("%.1f MB", double(footprintBytes) / 1'048'576),
            telemetry};
}

std::string microHeader() {
    return std::string(34, ' ') + "cpu/call   wall/call";
}

std::string microLine(const std::string& label, double cpuMicros, double wallMicros) {
    char figures[64];
    std::snprintf(figures, sizeof figures, "%8.1f \u00b5s %8.1f \u00b5s", cpuMicros, wallMicros);
    // The label is padded by fit because a printf width counts bytes, and a label with a
    // multiplication sign would then shift the columns.
    return fit(label, 34) + figures;
}

} // namespace ostrilan::ui::UIBenchmark
