// The cost of building the whole briefing set, as every redraw does: 300 samples of history, 300
// apps, a scan outcome, a swap report and a volume record. Prints the mean and the slowest build
// of warm runs, then counts the files opened and the programs started while building it, with a
// seccomp filter that traps those system calls (each trapped call fails, and is counted). Fails
// when a build takes 2 ms or more on average, or when anything is opened or started.
//
// Usage: briefings_bench [runs]   (default 500). Scratch files go to a temporary folder.
#include "briefings/SystemBriefings.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <QCoreApplication>

#include "concurrency/MainClock.h"
#include "memory/MemoryMonitor.h"
#include "memory/OllamaMonitor.h"
#include "scan/ScanOutcome.h"

using namespace ostrilan;

namespace {

// Stands in for the application as the source the briefings read. Main fills the public fields
// directly, and memory_ and ollama_ must both be set before the first build because their
// accessors dereference them unchecked.
class BenchModel final : public BriefingSource {
  public:
    MachineInfo machine_;
    std::optional<VolumeInfo> volume_;
    std::shared_ptr<ScanOutcome> outcome_;
    std::unique_ptr<MemoryMonitor> memory_;
    std::unique_ptr<OllamaMonitor> ollama_;

    const MachineInfo& machine() const override { return machine_; }
    const std::optional<VolumeInfo>& volume() const override { return volume_; }
    const ScanOutcome* outcome() const override { return outcome_.get(); }
    MemoryMonitor& memory() const override { return *memory_; }
    OllamaMonitor& ollama() const override { return *ollama_; }
    TelemetryMonitor& telemetry() const override { unread(); }
    DuplicatesModel& duplicates() const override { unread(); }
    AppsModel& apps() const override { unread(); }
    TrashLedger& ledger() const override { unread(); }
    std::optional<std::string> preferredAIModel() const override { return std::nullopt; }

  private:
    // Ends the run as soon as a briefing asks for a model this bench does not provide. Being
    // noreturn, it also lets the accessors above return a reference type without having an object
    // to refer to.
    [[noreturn]] static void unread() {
        std::fprintf(stderr, "briefings_bench: the briefings read a model they should not\n");
        std::abort();
    }
};

// Makes a repeatable sample whose values drift or cycle with different periods, so the history is
// not flat. Sample 299, the last one main makes, has cpu 0.599, pressure at warning, swapOutRate
// 29e6 (299 % 30 is 29) and swapInRate 2.5e6 (299 % 7 is 5).
TelemetrySample sampleNumber(int i) {
    TelemetrySample s;
    s.cpu = 0.3 + 0.001 * i;
    s.gpu = 0.2;
    s.memory.physical = 32LL << 30;
    s.memory.appMemory = (12LL << 30) + i * (1LL << 20);
    s.memory.wired = 3LL << 30;
    s.memory.compressed = 2LL << 30;
    s.memory.cached = 6LL << 30;
    s.memory.free = 4LL << 30;
    s.memory.swapUsed = 3LL << 30;
    s.memory.swapTotal = 8LL << 30;
    s.memory.pressure = i % 2 ? MemoryPressure::warning : MemoryPressure::normal;
    s.swapOutRate = 1e6 * (i % 30);
    s.swapInRate = 5e5 * (i % 7);
    s.diskReadRate = 4e7;
    s.diskWriteRate = 2e7;
    s.power = PowerReading{std::nullopt, i % 3 != 0, 40 + i % 50, true};
    s.systemWatts = 18.5 + i % 10;
    s.temperatures.soc = 55 + i % 20;
    s.temperatures.hottest = 70 + i % 20;
    s.temperatures.battery = 33;
    s.fans = {{2000.0 + i, 6000}, {1800.0 + i, 5800}};
    s.thermalState = ThermalState::fair;
    return s;
}

// Counted system calls: each one fails with EACCES instead of running.
volatile sig_atomic_t opens = 0;
// The counters are volatile sig_atomic_t because onTrap changes them from a signal handler, in the
// middle of the code that later reads them.
volatile sig_atomic_t launches = 0;
volatile sig_atomic_t lookups = 0;

// Handles the SIGSYS that the filter raises in place of a listed call, and sorts it by call
// number. The last branch takes whatever the first two do not name, so a call added to the filter
// counts as an open unless it is also added here.
void onTrap(int, siginfo_t* info, void* context) {
    const int call = info->si_syscall;
    if (call == __NR_execve || call == __NR_execveat || call == __NR_fork || call == __NR_vfork)
        launches = launches + 1;
    else if (call == __NR_stat || call == __NR_lstat || call == __NR_newfstatat || call == __NR_statx ||
             call == __NR_access || call == __NR_faccessat || call == __NR_faccessat2 ||
             call == __NR_readlink || call == __NR_readlinkat)
        lookups = lookups + 1;
    else
        opens = opens + 1;
#if defined(__x86_64__)
    // The kernel skipped the call, so the handler has to supply its result. Writing -EACCES to the
    // saved RAX makes the C library return -1 with errno set to EACCES; without it the caller
    // would take whatever the register held as the answer.
    static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RAX] = -EACCES;
#else
    (void)context;
#endif
}

// Traps the calls that open a file or start a program in the calling thread, for good.
bool trapOpensAndLaunches() {
#if defined(__x86_64__)
    const unsigned calls[] = {__NR_open,         __NR_openat,    __NR_creat,     __NR_open_by_handle_at,
                              437 /* openat2 */, __NR_execve,    __NR_execveat,  __NR_fork,
                              __NR_vfork,        __NR_stat,      __NR_lstat,     __NR_newfstatat,
                              __NR_statx,        __NR_access,    __NR_faccessat, __NR_faccessat2,
                              __NR_readlink,     __NR_readlinkat};
    // The jump distances below are computed from this count. They are stored in eight bits, so the
    // list must stay under 256 entries.
    constexpr unsigned k = sizeof(calls) / sizeof(calls[0]);
    // Call numbers mean something only for one architecture, so that is checked first. On x86-64
    // the jump skips the allow instruction and loads the call number; for another architecture the
    // call is allowed.
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    // A match jumps over the remaining comparisons and the allow instruction to land on the trap.
    // With 18 calls, the first comparison is instruction 4 and jumps 18 past instruction 5, to 23,
    // which is the trap. Each later comparison sits one further on and jumps one less. A mismatch
    // goes on to the next comparison.
    for (unsigned i = 0; i < k; ++i)
        program.push_back(
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, calls[i], static_cast<unsigned char>(k - i), 0));
    // Allow must come directly before trap: a call that matched nothing falls through to it, and
    // the jumps above count on this order.
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
    // This only points into the vector, so `program` must not change or go away before the filter
    // is installed.
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};

    struct sigaction action {};
    action.sa_sigaction = onTrap;
    action.sa_flags = SA_SIGINFO;
    // The handler goes in before the filter, because an unhandled SIGSYS would end the process at
    // the first trapped call. SA_SIGINFO is what gives the handler the call number and the saved
    // registers.
    if (::sigaction(SIGSYS, &action, nullptr) != 0) return false;
    // Without this flag the kernel refuses a filter from a process that lacks administrator
    // rights.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
#else
    // On other processors nothing is trapped, and main then reports that it cannot count and exits
    // with 1.
    return false;
#endif
}

} // namespace

int main(int argc, char** argv) {
    // At least one run is kept, since the mean divides by the number of times and the slowest is
    // read from a list that must not be empty.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    char pattern[] = "/tmp/ostrilan-briefings-bench-XXXXXX";
    const char* scratch = ::mkdtemp(pattern);
    if (!scratch) {
        std::perror("briefings_bench: mkdtemp");
        return 1;
    }
    // The home and XDG variables are pointed at the scratch folder before Qt and the monitors are
    // created, so paths they derive from those variables fall inside it.
    const std::string root = scratch;
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    QCoreApplication app(argc, argv);

    BenchModel model;
    model.machine_.memory = 32LL << 30;
    model.volume_ = VolumeInfo{1'000'000'000'000, 180'000'000'000, 0, {}, 200'000'000'000};

    std::vector<AppMemoryUsage> apps;
    // Memory falls evenly from 1,200 MiB for app 0 to 4 MiB for app 299, while cpu jumps about (0,
    // 37, 74, 111, 148, 5), so ranking by one gives a different order from ranking by the other.
    for (int i = 0; i < 300; ++i) {
        AppMemoryUsage entry;
        entry.id = "app." + std::to_string(i);
        entry.name = "App " + std::to_string(i);
        entry.memory = int64_t(300 - i) << 22;
        entry.cpu = (i * 37) % 180;
        entry.processCount = 1 + i % 9;
        apps.push_back(entry);
    }
    MemoryMonitor::Dependencies memory;
    memory.sample = [apps] { return MemoryMonitor::Sample{MemorySnapshot{}, apps}; };
    memory.swapReport = [](const SwapInspector::Groups&) { return std::optional<SwapReport>(); };
    model.memory_ = std::make_unique<MemoryMonitor>(std::move(memory));
    // The builds read what this refresh stores, so it has to finish before the first of them.
    auto sampled = model.memory_->refresh();
    while (!sampled.isFinished())
        MainClock::sleep(0.01);

    // Never refreshed: the server reads as not running, as it does on a machine without it.
    OllamaMonitor::Dependencies ollama;
    ollama.setup.configHome = root + "/config";
    ollama.physicalMemory = model.machine_.memory;
    model.ollama_ = std::make_unique<OllamaMonitor>(std::move(ollama));
    model.ollama_->setGuardEnabled(true); // the guard's settings file exists, as it does once used

    ScanOutcome::Totals totals;
    int64_t size = 1'000'000'000;
    // The running size is raised first and then stored, so the first category gets 8,000,000,000
    // and each later one 7,000,000,000 more.
    for (StorageCategory category : StorageCategories::allCases)
        totals[category] = size += 7'000'000'000;
    std::vector<Finding> findings;
    // Makes 1,000 items of 10,000,000 bytes, split evenly: the 25 odd findings are
    // SafetyLevel::safe and the 25 even ones are for review, 5 GB each.
    for (int i = 0; i < 50; ++i) {
        Finding finding;
        finding.id = "finding-" + std::to_string(i);
        finding.safety = i % 2 ? SafetyLevel::safe : SafetyLevel::review;
        for (int j = 0; j < 20; ++j) {
            FindingItem item;
            item.id = finding.id + "-" + std::to_string(j);
            item.path = "/home/someone/item-" + item.id;
            item.size = 10'000'000;
            item.safety = finding.safety;
            finding.items.push_back(item);
        }
        findings.push_back(finding);
    }
    model.outcome_ = std::make_shared<ScanOutcome>(
        ScanNode::make("/", "Disk", true), std::move(findings), std::move(totals), VolumeInfo{},
        std::chrono::system_clock::now() - std::chrono::hours(2), 1.0, std::vector<ScanNode::Ptr>{}, 0);

    std::vector<TelemetrySample> history;
    for (int i = 0; i < 300; ++i)
        history.push_back(sampleNumber(i));
    SwapReport report;
    for (int i = 0; i < 300; ++i)
        report.holders.push_back({"h" + std::to_string(i), "Holder " + std::to_string(i), std::nullopt,
                                  int64_t(300 - i) << 20, 1 + i % 4});
    report.writtenSinceBoot = 40'000'000'000;
    report.readSinceBoot = 9'000'000'000;
    // This refers to an element inside the vector, so history must not grow or be replaced from
    // here on.
    const TelemetrySample& latest = history.back();

    // Warm: the shared formatters and the category titles are made on first use.
    size_t count = SystemBriefings::all(model, latest, history, report).size();

    std::vector<double> times;
    times.reserve(size_t(runs));
    for (int i = 0; i < runs; ++i) {
        // The clock is read again before `set` goes out of scope, so the figure covers building
        // the briefings but not destroying them.
        const auto start = std::chrono::steady_clock::now();
        auto set = SystemBriefings::all(model, latest, history, report);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        count = std::max(count, set.size());
    }
    double total = 0;
    for (double t : times)
        total += t;
    const double mean = total / double(times.size());
    const double slowest = *std::max_element(times.begin(), times.end());
    std::printf(
        "briefing set (%zu briefings, 300 samples, 300 apps): mean %.3f ms, slowest %.3f ms over %d runs\n",
        count, mean, slowest, runs);

    // Counted in a child of one thread, so that the filter, which cannot be taken back, ends with it.
    int channel[2];
    if (::pipe(channel) != 0) {
        std::perror("briefings_bench: pipe");
        return 1;
    }
    // The child inherits a copy of the filled model and repeats the builds on it. The parent never
    // gets the filter, so it can still delete the scratch folder afterwards.
    const pid_t child = ::fork();
    if (child == 0) {
        // The value -1 means that no count was made. It stays in place when the filter cannot be
        // installed, and the parent checks for it.
        int counts[3] = {-1, -1, -1};
        if (trapOpensAndLaunches()) {
            for (int i = 0; i < 20; ++i)
                SystemBriefings::all(model, latest, history, report);
            // The counts are copied before the test open below, which raises `opens` by one and
            // would otherwise be reported as a briefing's own.
            counts[0] = int(opens);
            counts[1] = int(launches);
            counts[2] = int(lookups);
            // The counter itself: one open of our own must be seen.
            if (::open("/proc/self/status", O_RDONLY) >= 0 || opens != counts[0] + 1) counts[0] = -1;
        }
        // The three numbers go through the pipe because the child's counters are its own copies.
        // Leaving with _exit afterwards skips flushing stdout, so a timing line still in the
        // inherited buffer is not printed twice.
        [[maybe_unused]] auto written = ::write(channel[1], counts, sizeof counts);
        ::_exit(0);
    }
    ::close(channel[1]);
    int counts[3] = {-1, -1, -1};
    // With the parent's write end closed, a child that dies early gives an end of file here
    // instead of a wait without end. A failed fork skips the read altogether.
    const bool read = child > 0 && ::read(channel[0], counts, sizeof counts) == ssize_t(sizeof counts);
    if (child > 0) ::waitpid(child, nullptr, 0);
    // The folder is removed before the results are judged, so it goes on the failing path as well,
    // and the error code keeps a failed removal from throwing.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    if (!read || counts[0] < 0) {
        std::fprintf(stderr, "briefings_bench: cannot count file opens (no seccomp filter)\n");
        return 1;
    }
    std::printf("while building it 20 times: %d files opened, %d looked up, %d programs started\n", counts[0],
                counts[2], counts[1]);

    // The set must also hold exactly nine briefings, so a build that is quick because it left some
    // out does not pass. A briefing added or dropped means changing this number.
    const bool ok = mean < 2.0 && counts[0] == 0 && counts[1] == 0 && counts[2] == 0 && count == 9;
    std::printf("%s\n", ok ? "briefings: within bounds" : "briefings: OUT OF BOUNDS");
    return ok ? 0 : 1;
}
