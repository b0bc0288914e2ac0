#pragma once
// The one reader of the kernel's per-process files (a folder laid out like /proc). Every call
// opens what it reads and closes it again; nothing is cached here, so any thread may use it.
// An absent result means the file could not be read: the process exited, belongs to another
// user, or is a kernel thread.
#include "foundation/Checked.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrilan {

class ProcFs {
  public:
    explicit ProcFs(std::string root = "/proc");
    ~ProcFs();
    ProcFs(const ProcFs& other);
    ProcFs& operator=(const ProcFs& other);
    const std::string& root() const { return root_; }

    // The numeric entries of the root, ascending; empty when the root cannot be listed.
    std::vector<int32_t> pids() const;

    // Fields of <pid>/stat. Times are clock ticks (see clockTicksPerSecond); `started` is the
    // start time since boot, which together with the pid tells a process from a later one.
    struct Stat {
        int32_t pid = 0;
        std::string comm; // the kernel's short name, changed by exec
        char state = '?';
        int32_t parent = 0;
        uint64_t userTicks = 0;
        uint64_t systemTicks = 0;
        uint64_t started = 0;
        int64_t residentPages = 0;
        int64_t threads = 0;       // 0 when the line doesn't say
        bool kernelThread = false; // the kernel's own thread: it never runs a program
        // A thread other than its process's first (the exit signal of field 38 is -1): its id opens
        // as <id>/stat, but it is not a process. False when the line stops before that field.
        bool thread = false;
        bool operator==(const Stat&) const = default;
    };
    static std::optional<Stat> parseStat(std::string_view text);
    std::optional<Stat> stat(int32_t pid) const;

    // A <pid>/stat held open. On the kernel's /proc it stays bound to that very process: once it
    // has exited, reading fails even when a later process has the same pid. Reading it again
    // costs one call instead of an open, a read and a close.
    class StatFile {
      public:
        StatFile() = default;
        explicit StatFile(int fd) : fd_(fd) {}
        ~StatFile();
        StatFile(StatFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
        StatFile& operator=(StatFile&& other) noexcept;
        StatFile(const StatFile&) = delete;
        StatFile& operator=(const StatFile&) = delete;
        explicit operator bool() const { return fd_ >= 0; }
        // Moves the descriptor to `lowest` or above when it is below; unchanged when that fails.
        void moveAbove(int lowest);

      private:
        friend class ProcFs;
        int fd_ = -1;
    };
    StatFile openStat(int32_t pid) const;
    // The file's current fields, read from its start.
    static std::optional<Stat> stat(const StatFile& file);

    // Of <pid>/schedstat: the processor time of the process's first thread and how many times it
    // was given a processor. For a process of one thread both stand still exactly while it doesn't
    // run, and reading them costs a third of reading the stat file.
    struct Schedstat {
        uint64_t runtime = 0; // nanoseconds
        uint64_t timesRun = 0;
        bool operator==(const Schedstat&) const = default;
    };
    // Held open like a stat file, bound to the process.
    StatFile openSchedstat(int32_t pid) const;
    // Nothing when unreadable, or when the kernel keeps no such figures (it then shows zeros).
    static std::optional<Schedstat> schedstat(const StatFile& file);
    // Whether the root is the kernel's process file system (not a fixture folder).
    bool isKernelProcFs() const;

    // Fields of <pid>/status; byte counts are 0 when the line is missing (a kernel thread).
    struct Status {
        int32_t tgid = 0; // the process the task belongs to (its own id for a process); 0 when missing
        uint32_t uid = 0; // real user id
        int64_t vmRss = 0;
        int64_t vmHwm = 0; // the resident size's peak
        int64_t rssAnon = 0;
        int64_t rssShmem = 0;
        int64_t vmSwap = 0;
        int64_t footprint() const {
            return Checked::saturatedSum(Checked::saturatedSum(rssAnon, rssShmem), vmSwap);
        }
    };
    static std::optional<Status> parseStatus(std::string_view text);
    std::optional<Status> status(int32_t pid) const;

    // The zero-separated arguments of <pid>/cmdline; an empty list for a kernel thread; a final
    // piece without its zero byte still counts (a process may rewrite its own arguments).
    static std::vector<std::string> splitCommandLine(std::string_view text);
    std::optional<std::vector<std::string>> arguments(int32_t pid) const;

    // The target of <pid>/exe, with the kernel's " (deleted)" mark of a replaced file removed.
    std::optional<std::string> executable(int32_t pid) const;
    // Device and inode of the executable, through <pid>/exe (the file itself, even if replaced).
    struct FileIdentity {
        uint64_t device = 0;
        uint64_t inode = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    std::optional<FileIdentity> executableIdentity(int32_t pid) const;

    // A process's name: the base name of its executable, else of argv[0], else "pid " and the id.
    std::string name(int32_t pid) const;
    // The last component of a path ("/" stays "/").
    static std::string baseName(std::string_view path);

    // The target of <pid>/cwd; a directory that was removed gives nothing.
    std::optional<std::string> workingDirectory(int32_t pid) const;

    // The files <pid>/fd holds open: the absolute targets of its links (sockets, pipes and other
    // kernel objects left out), a removed file's only while a file of that very name exists.
    std::vector<std::string> openFiles(int32_t pid) const;
    // The files <pid>/maps shows mapped (the program and its libraries among them), each once.
    std::vector<std::string> mappedFiles(int32_t pid) const;
    static std::vector<std::string> parseMappedFiles(std::string_view maps);

    // Inodes of the sockets among <pid>/fd ("socket:[inode]" links), ascending.
    std::vector<uint64_t> socketInodes(int32_t pid) const;
    // Listening TCP sockets of net/tcp and net/tcp6 (state 0A): inode → local port.
    std::map<uint64_t, int> listeningTcpPorts() const;
    static void parseListeningTcp(std::string_view table, std::map<uint64_t, int>& into);

    // Reads a whole small file with one open; absent when it cannot be opened or read.
    static std::optional<std::string> readFile(const std::string& path, size_t cap = size_t(1) << 20);
    static std::optional<std::string> readLink(const std::string& path);

    // Calls `visit` with each line of a kernel text file, without its line feed.
    template <typename Visit> static void forEachLine(std::string_view text, Visit&& visit) {
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string_view::npos) end = text.size();
            visit(text.substr(at, end - at));
            at = end + 1;
        }
    }
    // The words of a line, split at spaces and tabs; the views point into `line`.
    static std::vector<std::string_view> words(std::string_view line);

    static uint64_t clockTicksPerSecond();
    static int64_t pageSize();

    std::string pidPath(int32_t pid, std::string_view leaf) const;

  private:
    // Reads <pid>/<leaf> into `buffer` through the root's descriptor; the text is cut at `size`.
    std::optional<std::string_view> readPidFile(int32_t pid, const char* leaf, char* buffer,
                                                size_t size) const;

    std::string root_;
    int rootFd_ = -1; // the root opened once, so a per-process read walks only "<pid>/<leaf>"
};

} // namespace ostrilan
