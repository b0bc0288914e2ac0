#pragma once
// The benchmark's readings and how a child turns them into its row: processor time of the process
// and of its main thread, instructions retired (a hardware counter; absent where the kernel
// refuses one), layout passes, the memory footprint and whether telemetry still samples. The
// micro-benchmark's lines are laid out here too.
#include <pthread.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Json.h"
#include "ui/snapshot/UIBenchmark.h"

namespace ostrilan::ui::UIBenchmark {

// Layout passes made in every hosted window since the process started; only grows. Main thread only.
int64_t& layouts();

// User plus system processor seconds of the whole process, every thread (its CPU clock).
double processCPU();
// The same for one thread, through its CPU clock; 0 when it cannot be read.
double threadCPU(pthread_t thread);

// The process's count of instructions retired, opened before any other thread starts so that every
// later thread is counted with it. Reads nothing where the kernel refuses the counter.
class InstructionCounter {
  public:
    static void open();
    static std::optional<uint64_t> read();
    // Whether the kernel gives this process a counter at all (opened, read once and closed).
    static bool available();
};

// One end of the measured period, read in this order.
struct Reading {
    uint64_t uptime = 0; // nanoseconds on the monotonic raw clock
    double processCPU = 0;
    double mainThreadCPU = 0;
    std::optional<uint64_t> instructions; // absent when the counter could not be read
    int64_t layouts = 0;
};
Reading takeReading(pthread_t mainThread);

// Millions of instructions per second (a cell shows "—" instead where it is none): 0 when either
// reading failed or the end lies below the start
// (a counter that failed at the end must not wrap around into an enormous rate).
double instructionRate(std::optional<uint64_t> start, std::optional<uint64_t> end, double elapsedSeconds);

// The process's footprint in bytes (resident anonymous and shared memory plus swap, from
// /proc/self/status); 0 when it cannot be read.
int64_t footprint();

// "running" when the newest telemetry sample is less than 3 s old at `now`, else "stopped".
std::string telemetryState(const std::optional<Date>& latest, Date now);

// The seven cells of a scenario's row; rates are 0 over a period that took no time.
std::vector<std::string> cells(Scenario scenario, const Reading& start, const Reading& end,
                               int64_t footprintBytes, const std::string& telemetry);

// The micro-benchmark's header line and one of its lines: the label padded or cut to 34 UTF-16 code
// units, then "%8.1f µs %8.1f µs" of the CPU and wall microseconds per call.
std::string microHeader();
std::string microLine(const std::string& label, double cpuMicros, double wallMicros);

} // namespace ostrilan::ui::UIBenchmark
