/*
 * Reads facts about processes from a proc-style tree under a given root. Frequent reads go through
 * a directory descriptor opened at construction and into buffers on the stack; the others build
 * full paths from the root's text. Parsing sits in functions that take text, apart from the
 * reading. A StatFile keeps one process's file open so that stat() or schedstat() can read it
 * again and again. A process may end between any two calls, so a failed read gives an absent or
 * empty answer, not an error.
 */
#include "platform/ProcFs.h"

#include "OstrilanPrivileged/ProcMaps.h"
#include "foundation/Checked.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace ostrilan {

namespace {

// The kernel adds this to a link's target when the file is gone. A file's real name may end the
// same way, so the mark alone proves nothing.
constexpr std::string_view deletedMark = " (deleted)";

// The words are views into `line` and last only as long as its text. Runs of blanks give no empty
// words.
std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> result;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t')
            ++end;
        if (end > at) result.push_back(line.substr(at, end - at));
        at = end;
    }
    return result;
}

using Checked::number;

// "VmRSS:\t  1234 kB" → bytes.
int64_t kilobytes(std::string_view rest) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    int64_t value = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // No number, or one too large for 64 bits, counts as 0.
    if (error != std::errc()) return 0;
    rest.remove_prefix(size_t(end - rest.data()));
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    // 1234 kB gives 1263616 bytes; without the unit the number stays as it is. The product stops
    // at the type's limit and doesn't wrap.
    return rest.starts_with("kB") ? Checked::saturatedProduct(value, 1024) : value;
}

} // namespace

std::vector<std::string_view> ProcFs::words(std::string_view line) {
    return splitWords(line);
}

// O_PATH gives a descriptor that serves only as a starting point for openat and for fstatfs. When
// the open fails it stays negative, and readers fall back to full paths. Opening reads root_, so
// root_ must be declared before rootFd_.
ProcFs::ProcFs(std::string root)
    : root_(std::move(root)), rootFd_(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

ProcFs::~ProcFs() {
    if (rootFd_ >= 0) ::close(rootFd_);
}

// Each object closes its own descriptor, so a copy needs a duplicate. If duplicating fails, the
// copy works by path.
ProcFs::ProcFs(const ProcFs& other) : root_(other.root_), rootFd_(-1) {
    if (other.rootFd_ >= 0) rootFd_ = ::fcntl(other.rootFd_, F_DUPFD_CLOEXEC, 0);
}

ProcFs& ProcFs::operator=(const ProcFs& other) {
    if (this != &other) {
        // After the swap, `copy` holds the old descriptor and closes it when it goes out of scope.
        ProcFs copy(other);
        std::swap(root_, copy.root_);
        std::swap(rootFd_, copy.rootFd_);
    }
    return *this;
}

// Reads "<root>/<pid>/<leaf>" without allocating when the root descriptor is open. The result is a
// view into the caller's buffer, and a file longer than `size` is cut there without a sign.
std::optional<std::string_view> ProcFs::readPidFile(int32_t pid, const char* leaf, char* buffer,
                                                    size_t size) const {
    char relative[64];
    // An int32_t takes at most 11 characters, so 16 suffice and the error can be ignored.
    auto [end, error] = std::to_chars(relative, relative + 16, pid);
    (void)error;
    *end++ = '/';
    const size_t leafLength = std::strlen(leaf);
    // The last byte is kept for the NUL: after "1234/", 58 of the 64 bytes are left for the name.
    if (leafLength > sizeof relative - size_t(end - relative) - 1) return std::nullopt;
    std::memcpy(end, leaf, leafLength + 1);
    int fd = rootFd_ >= 0 ? ::openat(rootFd_, relative, O_RDONLY | O_CLOEXEC)
                          : ::open((root_ + "/" + relative).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    size_t filled = 0;
    while (filled < size) {
        ssize_t got = ::read(fd, buffer + filled, size - filled);
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        // With a buffer of 16384, a first read of 1400 bytes ends the loop after one call; a read
        // that fills the buffer ends it through the loop's condition.
        filled += size_t(got);
        // The kernel hands over a whole per-process file in one read when the buffer has room,
        // so a short read is the end; asking again would only cost a call.
        if (size_t(got) < size - (filled - size_t(got))) break;
    }
    ::close(fd);
    return std::string_view(buffer, filled);
}

std::string ProcFs::pidPath(int32_t pid, std::string_view leaf) const {
    std::string path;
    // 13 is the two slashes and the 11 characters of the longest int32_t, so the string allocates
    // once at most.
    path.reserve(root_.size() + leaf.size() + 13);
    path += root_;
    path += '/';
    path += std::to_string(pid);
    path += '/';
    path += leaf;
    return path;
}

std::vector<int32_t> ProcFs::pids() const {
    std::vector<int32_t> pids;
    DIR* dir = ::opendir(root_.c_str());
    if (!dir) return pids;
    while (const dirent* item = ::readdir(dir)) {
        std::string_view name = item->d_name;
        // The kernel writes process numbers without leading zeros, so such a name is no process.
        if (name.empty() || name.front() == '0') continue;
        // Names such as "self" fail to parse, as do numbers too large for a pid.
        if (auto pid = number<int32_t>(name); pid && *pid > 0) pids.push_back(*pid);
    }
    ::closedir(dir);
    // readdir promises no order; callers get the numbers ascending.
    std::sort(pids.begin(), pids.end());
    return pids;
}

// Reads to the end of the file because files in /proc report no useful size beforehand. Text
// beyond `cap` is dropped without a sign, while a read error discards what was already read.
std::optional<std::string> ProcFs::readFile(const std::string& path, size_t cap) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        text.append(buffer, size_t(got));
        // The last block may overshoot: with a cap of 5000, two full reads give 8192 bytes, which
        // are cut back.
        if (text.size() >= cap) {
            text.resize(cap);
            break;
        }
    }
    ::close(fd);
    return text;
}

std::optional<std::string> ProcFs::readLink(const std::string& path) {
    std::string buffer(4096, '\0');
    for (;;) {
        ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) return std::nullopt;
        // Only the text is kept: the sampler holds one of these for every process.
        if (size_t(length) < buffer.size()) return std::string(buffer.data(), size_t(length));
        // readlink cuts a long target silently, so a full buffer may hold only part of it. The
        // buffer doubles from 4096 bytes up to 1 MiB, and a target that fills even that is given
        // up.
        if (buffer.size() >= (size_t(1) << 20)) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

uint64_t ProcFs::clockTicksPerSecond() {
    static const uint64_t ticks = [] {
        long value = ::sysconf(_SC_CLK_TCK);
        // sysconf returns -1 on failure; the fallback keeps the result above zero for callers that
        // divide by it.
        return value > 0 ? uint64_t(value) : uint64_t(100);
    }();
    return ticks;
}

int64_t ProcFs::pageSize() {
    static const int64_t size = [] {
        long value = ::sysconf(_SC_PAGESIZE);
        return value > 0 ? int64_t(value) : int64_t(4096);
    }();
    return size;
}

std::optional<ProcFs::Stat> ProcFs::parseStat(std::string_view text) {
    // "pid (comm) state ppid …": the name may hold spaces and parentheses, so it ends at the last ")".
    size_t open = text.find(" (");
    // memrchr, not a byte loop: the name sits near the start of a line of some 300 bytes.
    const void* last = text.empty() ? nullptr : ::memrchr(text.data(), ')', text.size());
    size_t close = last ? size_t(static_cast<const char*>(last) - text.data()) : std::string_view::npos;
    // Also turns away text whose last ")" stands before the first " (".
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    Stat stat;
    auto pid = number<int32_t>(text.substr(0, open));
    if (!pid) return std::nullopt;
    stat.pid = *pid;
    // In "42 (a (b)) S 1" the opening is at 2 and the last ")" at 9, so the name is the 5
    // characters from 4: "a (b)".
    stat.comm = std::string(text.substr(open + 2, close - open - 2));
    // Fields 3 to 38 of the line, without allocating: this runs for every process every sample.
    std::string_view fields[36];
    size_t count = 0;
    // Begins just after the name, so fields[0] is field 3, the state.
    std::string_view rest = text.substr(close + 1);
    size_t at = 0;
    while (count < 36 && at < rest.size()) {
        while (at < rest.size() && (rest[at] == ' ' || rest[at] == '\n'))
            ++at;
        size_t end = at;
        while (end < rest.size() && rest[end] != ' ' && rest[end] != '\n')
            ++end;
        if (end > at) fields[count++] = rest.substr(at, end - at);
        at = end;
    }
    // 20 fields reach as far as field 22, the start time, which is the last one required.
    if (count < 20) return std::nullopt;
    // Takes the field number as proc's manual counts it: field 14 is fields[11]. Only 3 to 38 are
    // valid, and a field the line didn't have is an empty view, which fails to parse.
    auto field = [&](size_t n) { return fields[n - 3]; };
    if (field(3).size() != 1) return std::nullopt;
    stat.state = field(3)[0];
    auto parent = number<int32_t>(field(4));
    constexpr uint64_t kernelThreadFlag = 0x00200000;
    stat.kernelThread = (number<uint64_t>(field(9)).value_or(0) & kernelThreadFlag) != 0;
    auto user = number<uint64_t>(field(14));
    auto system = number<uint64_t>(field(15));
    auto started = number<uint64_t>(field(22));
    auto resident = number<int64_t>(field(24));
    // Without these four the line is rejected; the resident size, thread count and flags fall back
    // to 0.
    if (!parent || !user || !system || !started) return std::nullopt;
    stat.parent = *parent;
    stat.userTicks = *user;
    stat.systemTicks = *system;
    stat.started = *started;
    stat.residentPages = resident.value_or(0);
    stat.threads = number<int64_t>(field(20)).value_or(0);
    // Field 38 is the exit signal, which is -1 for a thread that doesn't lead its process. A
    // shorter line leaves this false.
    stat.thread = count == 36 && field(38) == "-1";
    return stat;
}

std::optional<ProcFs::Stat> ProcFs::stat(int32_t pid) const {
    // The temporary StatFile lives until the read is done, then closes its descriptor.
    return stat(openStat(pid));
}

ProcFs::StatFile::~StatFile() {
    if (fd_ >= 0) ::close(fd_);
}

ProcFs::StatFile& ProcFs::StatFile::operator=(StatFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        // The other object is left with -1, so its destructor closes nothing and the descriptor
        // has one owner.
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void ProcFs::StatFile::moveAbove(int lowest) {
    if (fd_ < 0 || fd_ >= lowest) return;
    // Takes the lowest free descriptor from `lowest` on, leaving the small numbers for other uses.
    // If none is free, the old descriptor stays in use.
    const int moved = ::fcntl(fd_, F_DUPFD_CLOEXEC, lowest);
    if (moved < 0) return;
    ::close(fd_);
    fd_ = moved;
}

namespace {
// "<pid>/<file>" in `out` (room for 32 bytes), for a file name of at most 10 bytes.
const char* pidFile(char* out, int32_t pid, std::string_view file) {
    auto [end, error] = std::to_chars(out, out + 16, pid);
    (void)error;
    *end++ = '/';
    // At the longest, 11 characters of pid, the slash, 10 of name and the NUL make 23 bytes,
    // within the 32.
    std::memcpy(end, file.data(), file.size());
    end[file.size()] = '\0';
    return out;
}
} // namespace

// A process that has already ended gives a StatFile with a negative descriptor, which stat() reads
// as absent.
ProcFs::StatFile ProcFs::openStat(int32_t pid) const {
    char relative[32];
    pidFile(relative, pid, "stat");
    return StatFile(rootFd_ >= 0 ? ::openat(rootFd_, relative, O_RDONLY | O_CLOEXEC)
                                 : ::open((root_ + "/" + relative).c_str(), O_RDONLY | O_CLOEXEC));
}

ProcFs::StatFile ProcFs::openSchedstat(int32_t pid) const {
    char relative[32];
    pidFile(relative, pid, "schedstat");
    return StatFile(rootFd_ >= 0 ? ::openat(rootFd_, relative, O_RDONLY | O_CLOEXEC)
                                 : ::open((root_ + "/" + relative).c_str(), O_RDONLY | O_CLOEXEC));
}

std::optional<ProcFs::Schedstat> ProcFs::schedstat(const StatFile& file) {
    if (file.fd_ < 0) return std::nullopt;
    char buffer[128];
    // pread from 0 leaves the file position alone, so each call on the same open file gets fresh
    // text. Once the process is gone the read fails.
    ssize_t got = ::pread(file.fd_, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    // "runtime wait timesRun\n", read without allocating: this runs for most processes every sample.
    uint64_t values[3] = {};
    const char* at = buffer;
    const char* end = buffer + got;
    for (uint64_t& value : values) {
        auto [next, error] = std::from_chars(at, end, value);
        // Each number must end at a blank, a newline or the end of the text, so "12x" is refused.
        // "500 20 7" fills the values 500, 20 and 7.
        if (error != std::errc() || (next != end && *next != ' ' && *next != '\n')) return std::nullopt;
        // Steps over exactly one separator; from_chars skips no blanks, so a second one would fail
        // the next round.
        at = next == end ? end : next + 1;
    }
    // A kernel that keeps no such accounting prints zeros, which must not pass for a measurement.
    // A process that hasn't run yet is absent as well.
    if (values[0] == 0) return std::nullopt;
    // The wait time in the middle is parsed only to get past it.
    return Schedstat{values[0], values[2]};
}

std::optional<ProcFs::Stat> ProcFs::stat(const StatFile& file) {
    if (file.fd_ < 0) return std::nullopt;
    char buffer[4096];
    // The kernel hands over the whole line in one read when the buffer has room.
    ssize_t got = ::pread(file.fd_, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    return parseStat(std::string_view(buffer, size_t(got)));
}

// Tells the kernel's own proc from an ordinary folder laid out like it. False as well when the
// root couldn't be opened.
bool ProcFs::isKernelProcFs() const {
    constexpr long procSuperMagic = 0x9fa0;
    struct statfs info {};
    return rootFd_ >= 0 && ::fstatfs(rootFd_, &info) == 0 && long(info.f_type) == procSuperMagic;
}

std::optional<ProcFs::Status> ProcFs::parseStatus(std::string_view text) {
    Status status;
    bool sawUid = false;
    forEachLine(text, [&](std::string_view line) {
        // Only seven of some fifty lines matter; they all begin with "T", "U", "V" or "R".
        if (line.empty() || (line[0] != 'T' && line[0] != 'U' && line[0] != 'V' && line[0] != 'R')) return;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        std::string_view key = line.substr(0, colon);
        std::string_view rest = line.substr(colon + 1);
        if (key == "Tgid") {
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
                rest.remove_prefix(1);
            status.tgid = number<int32_t>(rest).value_or(0);
        } else if (key == "Uid") {
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
                rest.remove_prefix(1);
            // The line lists the real, effective, saved and file system user; only the first, the
            // real one, is taken.
            size_t stop = 0;
            while (stop < rest.size() && rest[stop] != ' ' && rest[stop] != '\t')
                ++stop;
            if (auto uid = number<uint32_t>(rest.substr(0, stop))) {
                status.uid = *uid;
                sawUid = true;
            }
        } else if (key == "VmRSS") {
            status.vmRss = kilobytes(rest);
        } else if (key == "VmHWM") {
            status.vmHwm = kilobytes(rest);
        } else if (key == "RssAnon") {
            status.rssAnon = kilobytes(rest);
        } else if (key == "RssShmem") {
            status.rssShmem = kilobytes(rest);
        } else if (key == "VmSwap") {
            status.vmSwap = kilobytes(rest);
        }
    });
    // The user is the one value that must be there. Kernel threads have no memory lines, so their
    // sizes keep the initial values.
    if (!sawUid) return std::nullopt;
    return status;
}

std::optional<ProcFs::Status> ProcFs::status(int32_t pid) const {
    char buffer[16384];
    auto text = readPidFile(pid, "status", buffer, sizeof buffer);
    if (!text) return std::nullopt;
    return parseStatus(*text);
}

// A NUL ends an argument and doesn't separate two: "ls\0-l\0" gives "ls" and "-l" with no empty
// one after them, while "a\0\0" gives "a" and an empty argument.
std::vector<std::string> ProcFs::splitCommandLine(std::string_view text) {
    std::vector<std::string> arguments;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\0', at);
        if (end == std::string_view::npos) end = text.size();
        arguments.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return arguments;
}

std::optional<std::vector<std::string>> ProcFs::arguments(int32_t pid) const {
    auto text = readFile(pidPath(pid, "cmdline"));
    if (!text) return std::nullopt;
    // An empty file, as kernel threads have, gives an empty list; absent means it couldn't be
    // read.
    return splitCommandLine(*text);
}

std::optional<std::string> ProcFs::executable(int32_t pid) const {
    auto path = readLink(pidPath(pid, "exe"));
    if (!path || path->empty()) return std::nullopt;
    // The mark is dropped unchecked, so a program replaced while running keeps its path. The file
    // now at that path may be another one; executableIdentity() tells them apart.
    if (path->ends_with(deletedMark)) path->resize(path->size() - deletedMark.size());
    return path;
}

std::optional<ProcFs::FileIdentity> ProcFs::executableIdentity(int32_t pid) const {
    struct stat info {};
    // Following the "exe" link leads to the running file itself, even when its path was removed or
    // reused.
    if (::stat(pidPath(pid, "exe").c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{uint64_t(info.st_dev), uint64_t(info.st_ino)};
}

std::string ProcFs::baseName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    // "/usr/bin/" has become "/usr/bin" by now and gives "bin". The size test keeps "/" from
    // turning into an empty name.
    if (slash != std::string_view::npos && path.size() > 1) path.remove_prefix(slash + 1);
    return std::string(path);
}

// The "exe" link can't be read for kernel threads and often not for other users' processes, so the
// first argument comes next, though a process may set that to what it likes. The number comes
// last, so the name is never empty.
std::string ProcFs::name(int32_t pid) const {
    if (auto path = executable(pid))
        if (auto base = baseName(*path); !base.empty()) return base;
    if (auto list = arguments(pid); list && !list->empty())
        if (auto base = baseName(list->front()); !base.empty()) return base;
    return "pid " + std::to_string(pid);
}

std::optional<std::string> ProcFs::workingDirectory(int32_t pid) const {
    const std::string link = pidPath(pid, "cwd");
    auto path = readLink(link);
    if (!path) return std::nullopt;
    // A removed directory reads "<path> (deleted)"; a real folder named that way is still the link's target.
    if (path->ends_with(deletedMark)) {
        // Compares the folder the link leads to with what lies at the marked path, by device and
        // inode. Only when both are the same folder is the mark part of its real name.
        struct stat first {
        }, second{};
        if (::stat(link.c_str(), &first) != 0 || ::stat(path->c_str(), &second) != 0 ||
            first.st_dev != second.st_dev || first.st_ino != second.st_ino)
            return std::nullopt;
    }
    return path;
}

std::vector<std::string> ProcFs::openFiles(int32_t pid) const {
    std::vector<std::string> files;
    const std::string folder = pidPath(pid, "fd");
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return files;
    // One buffer serves all descriptors; readlinkat writes no NUL, so the text is taken by length.
    std::string target(4096, '\0');
    while (const dirent* item = ::readdir(dir)) {
        if (item->d_name[0] == '.') continue;
        ssize_t length = ::readlinkat(::dirfd(dir), item->d_name, target.data(), target.size());
        // Sockets, pipes and kernel objects read "socket:[…]", "pipe:[…]", "anon_inode:…".
        if (length <= 0 || size_t(length) == target.size() || target[0] != '/') continue;
        std::string path(target.data(), size_t(length));
        if (path.ends_with(deletedMark)) {
            // Removed, unless a file by that very name is the one held open.
            struct stat held {
            }, named{};
            // Flag 0 follows the descriptor's link to the open file itself, which can still be
            // examined after its name is gone.
            if (::fstatat(::dirfd(dir), item->d_name, &held, 0) != 0 || ::stat(path.c_str(), &named) != 0 ||
                held.st_dev != named.st_dev || held.st_ino != named.st_ino)
                continue;
        }
        files.push_back(std::move(path));
    }
    ::closedir(dir);
    // std::unique drops only neighbours that are equal, so sorting must come first. A file opened
    // twice is listed once.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

std::vector<std::string> ProcFs::parseMappedFiles(std::string_view maps) {
    std::vector<std::string> files;
    forEachLine(maps, [&](std::string_view line) {
        std::string_view name = ProcMaps::mappedName(line);
        // Leaves out unnamed memory and names such as "[heap]".
        if (name.starts_with('/')) files.emplace_back(name);
    });
    // One library is usually mapped in several pieces, each with its own line, so its path
    // repeats.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

std::vector<std::string> ProcFs::mappedFiles(int32_t pid) const {
    // Reads at most 64 MiB; mappings beyond that are not listed.
    auto text = readFile(pidPath(pid, "maps"), size_t(64) << 20);
    if (!text) return {};
    auto files = parseMappedFiles(*text);
    // A removed file's mapping counts only while a file by that very name exists.
    std::erase_if(files, [](const std::string& path) {
        // The mark is tested first, so unmarked paths cost no stat call. Unlike openFiles(), this
        // compares no inodes.
        struct stat info {};
        return path.ends_with(deletedMark) && ::stat(path.c_str(), &info) != 0;
    });
    return files;
}

std::vector<uint64_t> ProcFs::socketInodes(int32_t pid) const {
    std::vector<uint64_t> inodes;
    const std::string folder = pidPath(pid, "fd");
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return inodes;
    // "socket:[", 20 digits and "]" take 29 bytes, so a socket's link always fits; longer paths
    // are cut, but they don't match the pattern anyway.
    char target[64];
    while (const dirent* item = ::readdir(dir)) {
        if (item->d_name[0] == '.') continue;
        ssize_t length = ::readlinkat(::dirfd(dir), item->d_name, target, sizeof target - 1);
        if (length <= 0) continue;
        std::string_view link(target, size_t(length));
        if (!link.starts_with("socket:[") || !link.ends_with("]")) continue;
        // The 9 is the 8 characters of "socket:[" and the closing bracket: "socket:[12345]" has 14
        // characters, which leaves the 5 digits.
        if (auto inode = number<uint64_t>(link.substr(8, link.size() - 9))) inodes.push_back(*inode);
    }
    ::closedir(dir);
    std::sort(inodes.begin(), inodes.end());
    inodes.erase(std::unique(inodes.begin(), inodes.end()), inodes.end());
    return inodes;
}

// Adds to `into` without clearing it, so several tables can fill one map. The inodes are those
// socketInodes() returns, which is how a port is tied to its process.
void ProcFs::parseListeningTcp(std::string_view table, std::map<uint64_t, int>& into) {
    forEachLine(table, [&](std::string_view line) {
        auto parts = splitWords(line);
        // sl local remote st tx:rx tr:when retransmits uid timeout inode
        if (parts.size() < 10 || parts[3] != "0A") return;
        // The port is hexadecimal after the last colon: "0100007F:1F90" listens on 8080. The
        // table's heading line has already failed the state test.
        size_t colon = parts[1].rfind(':');
        if (colon == std::string_view::npos) return;
        auto port = number<int>(parts[1].substr(colon + 1), 16);
        auto inode = number<uint64_t>(parts[9]);
        // Inode 0 stands for no socket that a process holds, so it could not be matched.
        if (!port || *port <= 0 || !inode || *inode == 0) return;
        into[*inode] = *port;
    });
}

std::map<uint64_t, int> ProcFs::listeningTcpPorts() const {
    std::map<uint64_t, int> ports;
    // IPv4 and IPv6 sockets have separate tables, and a table that can't be read is passed over.
    // In the kernel's proc, "net" leads to the reading process's own network namespace, so ports
    // of other namespaces don't appear.
    for (const char* table : {"/net/tcp", "/net/tcp6"})
        if (auto text = readFile(root_ + table, size_t(64) << 20)) parseListeningTcp(*text, ports);
    return ports;
}

} // namespace ostrilan
