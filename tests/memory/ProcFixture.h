#pragma once
// A fixture folder laid out like /proc (and /sys) for the memory readers, removed when it goes.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace ostrilan::testing {

struct ProcFixture {
    std::filesystem::path root;
    std::filesystem::path proc;
    std::filesystem::path sys;

    ProcFixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "proc-fixture-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        proc = root / "proc";
        sys = root / "sys";
        std::filesystem::create_directories(proc);
        std::filesystem::create_directories(sys);
    }
    ~ProcFixture() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    ProcFixture(const ProcFixture&) = delete;
    ProcFixture& operator=(const ProcFixture&) = delete;

    void write(const std::filesystem::path& relative, const std::string& text) const {
        const auto path = root / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    void link(const std::filesystem::path& relative, const std::string& target) const {
        const auto path = root / relative;
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::create_symlink(target, path);
    }

    struct Process {
        int32_t pid = 0;
        std::string exe{};  // link target; empty for none (a kernel thread)
        std::string comm{}; // defaults to the executable's base name
        char state = 'S';
        int32_t parent = 1;
        uint64_t user = 0, system = 0, started = 1000;
        int64_t rssAnon = 0, rssShmem = 0, vmSwap = 0, vmRss = 0; // kB
        uint32_t uid = 1000;
        std::string cmdline{}; // zero-separated
        std::optional<std::string> cwd{};
        int32_t process = 0; // for a thread, the process it belongs to; 0 for a process
    };

    // The kernel's task counters (/proc/stat "processes", /proc/loadavg, the pid limit): tasks
    // started since boot, the pid handed out last, tasks now.
    void counters(uint64_t started, int32_t lastPid, int32_t pidMax = 32768, uint64_t present = 100) const {
        write("proc/stat", "cpu  1 0 1 100\nprocesses " + std::to_string(started) + "\nprocs_running 1\n");
        write("proc/loadavg",
              "0.10 0.20 0.30 1/" + std::to_string(present) + " " + std::to_string(lastPid) + "\n");
        write("proc/sys/kernel/pid_max", std::to_string(pidMax) + "\n");
    }

    // Writes <pid>/{stat,status,cmdline,exe,cwd}. The exe link points anywhere: a fixture target
    // need not exist for the link to read.
    void add(const Process& p) const {
        const std::filesystem::path dir = std::filesystem::path("proc") / std::to_string(p.pid);
        std::string comm = p.comm;
        if (comm.empty() && !p.exe.empty()) comm = std::filesystem::path(p.exe).filename().string();
        std::string stat =
            std::to_string(p.pid) + " (" + comm + ") " + p.state + " " + std::to_string(p.parent);
        // fields 5..13, then 14 utime, 15 stime, 16..21, 22 starttime, 23 vsize, 24 rss, then a tail
        stat += " 0 0 0 -1 4194560 0 0 0 0 ";
        stat += std::to_string(p.user) + " " + std::to_string(p.system);
        stat += " 0 0 20 0 1 0 " + std::to_string(p.started) + " 1000000 " + std::to_string(p.vmRss / 4);
        // field 38, the exit signal: -1 for a thread other than its process's first
        stat += std::string(" 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 ") + (p.process ? "-1" : "17") +
                " 0 0 0 0 0 0\n";
        write(dir / "stat", stat);
        std::string status = "Name:\t" + comm + "\nState:\t" + p.state + "\nTgid:\t" +
                             std::to_string(p.process ? p.process : p.pid) + "\nPPid:\t" +
                             std::to_string(p.parent) + "\nUid:\t" + std::to_string(p.uid) + "\t" +
                             std::to_string(p.uid) + "\t" + std::to_string(p.uid) + "\t" +
                             std::to_string(p.uid) + "\n";
        if (p.state != 'Z') {
            status += "VmRSS:\t" + std::to_string(p.vmRss) + " kB\n";
            status += "RssAnon:\t" + std::to_string(p.rssAnon) + " kB\n";
            status += "RssFile:\t0 kB\n";
            status += "RssShmem:\t" + std::to_string(p.rssShmem) + " kB\n";
            status += "VmSwap:\t" + std::to_string(p.vmSwap) + " kB\n";
        }
        write(dir / "status", status);
        write(dir / "cmdline", p.cmdline);
        if (!p.exe.empty()) link(dir / "exe", p.exe);
        if (p.cwd) link(dir / "cwd", *p.cwd);
    }
};

} // namespace ostrilan::testing
