#include "OstrilanPrivileged/MappedCode.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include "OstrilanPrivileged/ProcMaps.h"

namespace ostrilan::MappedCode {

namespace {

std::optional<uint64_t> hexNumber(std::string_view text) {
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The first line of a mapping's block in smaps, as maps prints it: range, perms, offset, device,
// inode and name. The lines of its counters begin with a capital letter.
struct Header {
    std::string_view range;
    bool executable = false;
    std::string_view path; // empty for memory without a file
    std::string_view name; // the whole name field
};

std::optional<Header> header(std::string_view line) {
    if (line.empty() || !((line[0] >= '0' && line[0] <= '9') || (line[0] >= 'a' && line[0] <= 'f')))
        return std::nullopt;
    size_t space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 5) return std::nullopt;
    Header parsed;
    parsed.range = line.substr(0, space);
    parsed.executable = line[space + 3] == 'x';
    parsed.name = ProcMaps::mappedName(line);
    if (parsed.name.starts_with('/')) parsed.path = parsed.name;
    return parsed;
}

// The kilobytes of a "Name:   12 kB" line; nothing for a line of another name.
std::optional<uint64_t> counter(std::string_view line, std::string_view name) {
    if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':')
        return std::nullopt;
    std::string_view rest = line.substr(name.size() + 1);
    size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(rest.data() + start, rest.data() + rest.size(), value);
    if (error != std::errc()) return std::nullopt;
    return value;
}

// An executable mapping of a file whose counters are being read.
struct CodeMapping {
    std::string_view range, path;
    bool inMemoryFile = false; // tmpfs or ramfs: its own pages are counted as swap once paged out
    uint64_t changed = 0;      // kilobytes written to since it was mapped
};

} // namespace

std::optional<std::string> mapFilesName(std::string_view range) {
    size_t dash = range.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto start = hexNumber(range.substr(0, dash)), end = hexNumber(range.substr(dash + 1));
    if (!start || !end) return std::nullopt;
    char name[40];
    std::snprintf(name, sizeof name, "%llx-%llx", (unsigned long long)*start, (unsigned long long)*end);
    return std::string(name);
}

std::optional<std::string> problem(const std::string& proc, std::string_view smaps) {
    auto found = examine(proc, smaps);
    if (!found) return std::nullopt;
    return found->why;
}

std::optional<Problem> examine(const std::string& proc, std::string_view smaps) {
    using Kind = Problem::Kind;
    std::optional<CodeMapping> code;
    // A private copy of a root's file that was written to still names that file: its written
    // pages are anonymous, or swap once paged out. (Dirty pages alone are no sign: a file written
    // moments ago, or one in memory, has its own pages dirty until they reach the disk.)
    auto changed = [&code]() -> std::optional<Problem> {
        if (!code || code->changed == 0) return std::nullopt;
        return Problem{Kind::changed,
                       "it runs code from " + std::string(code->path) + " that was changed in memory (at " +
                           std::string(code->range) + ")",
                       std::string(code->path)};
    };
    size_t at = 0;
    while (at < smaps.size()) {
        size_t end = smaps.find('\n', at);
        if (end == std::string_view::npos) end = smaps.size();
        std::string_view line = smaps.substr(at, end - at);
        at = end + 1;
        auto mapping = header(line);
        if (!mapping) {
            if (!code) continue;
            for (std::string_view name : {"Anonymous", "Swap"}) {
                if (name == "Swap" && code->inMemoryFile) continue;
                if (auto kilobytes = counter(line, name)) code->changed += *kilobytes;
            }
            continue;
        }
        if (auto problem = changed()) return problem;
        code.reset();
        if (!mapping->executable) continue;
        if (mapping->path.empty()) {
            // The trusted program and its libraries map no code without a file; the kernel's own
            // pages are the only such code they run. Anything else was written there at run time.
            if (mapping->name == "[vdso]" || mapping->name == "[vsyscall]") continue;
            return Problem{Kind::withoutFile,
                           "it runs code that wasn't loaded from any file (" +
                               std::string(mapping->name.empty() ? "anonymous" : mapping->name) + " at " +
                               std::string(mapping->range) + ")",
                           {}};
        }
        auto entry = mapFilesName(mapping->range);
        std::string mapped = proc + "/map_files/" + entry.value_or("");
        struct stat file {};
        struct statfs system {};
        if (!entry || ::stat(mapped.c_str(), &file) != 0 || ::statfs(mapped.c_str(), &system) != 0)
            return Problem{Kind::unexamined,
                           "its code from " + std::string(mapping->path) + " can't be examined",
                           std::string(mapping->path)};
        if (file.st_uid != 0 || (file.st_mode & (S_IWGRP | S_IWOTH)))
            return Problem{Kind::notRootsAlone,
                           "it runs code from " + std::string(mapping->path) + ", which isn't root's alone",
                           std::string(mapping->path)};
        bool inMemory = system.f_type == TMPFS_MAGIC || system.f_type == RAMFS_MAGIC;
        code = CodeMapping{mapping->range, mapping->path, inMemory, 0};
    }
    return changed();
}

} // namespace ostrilan::MappedCode
