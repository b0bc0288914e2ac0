#include "scan/GitSafety.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "OstrilanPrivileged/Descriptor.h"
#include "scan/GitQuickStatus.h"

namespace ostrilan {

namespace {

constexpr double configTimeout = 10;
constexpr double listTimeout = 10;
constexpr double statusTimeout = 20;
constexpr int maxSubmoduleDepth = 8;
constexpr int maxSubmodules = 512;
constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";
constexpr std::string_view middleDot = "\xC2\xB7";

std::vector<std::string_view> nonEmptyLines(std::string_view text, char separator = '\n') {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string_view trimmed(std::string_view text) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A regular file's bytes; nothing when it cannot be read or holds more than `limit`.
std::optional<std::string> readText(const std::string& path, size_t limit = 1 << 16) {
    return readRegularFile(path, limit);
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string absolute(const std::string& path, const std::string& base) {
    std::filesystem::path p(path);
    if (p.is_relative()) p = std::filesystem::path(base) / p;
    return p.lexically_normal().string();
}

std::optional<std::string> realPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

std::vector<std::string> withHardening(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> arguments = GitSafety::hardening();
    for (const auto& part : parts)
        arguments.insert(arguments.end(), part.begin(), part.end());
    return arguments;
}

// What the filter-driver search found: the driver names, and whether it saw everything that git
// will read. A name holding "=" cannot be switched off with "-c" (git splits there), and a name that
// came back with a replacement character is not the name git uses.
struct DriverNames {
    std::set<std::string> names;
    bool complete = true;

    void addKey(std::string_view key) {
        constexpr std::string_view prefix = "filter.";
        if (!key.starts_with(prefix)) return;
        size_t lastDot = key.rfind('.');
        if (lastDot == std::string_view::npos || lastDot <= prefix.size()) return;
        std::string_view name = key.substr(prefix.size(), lastDot - prefix.size());
        if (name.find('=') != std::string_view::npos ||
            name.find(replacementCharacter) != std::string_view::npos)
            complete = false;
        else
            names.emplace(name);
    }
};

// `git config -z --name-only` prints keys ending in NUL; with --show-scope each is preceded by its
// scope and a NUL. Status 1 means no key matched.
void readConfigKeys(const Shell::Result& result, bool withScope, DriverNames& found) {
    if (result.status == 1 && result.stdoutText.empty()) return;
    if (result.status != 0 || result.truncated) {
        found.complete = false;
        return;
    }
    auto fields = nonEmptyLines(result.stdoutText, '\0');
    if (!withScope) {
        for (auto key : fields)
            found.addKey(key);
        return;
    }
    if (fields.size() % 2 != 0) {
        found.complete = false;
        return;
    }
    for (size_t i = 0; i + 1 < fields.size(); i += 2)
        if (fields[i] != "global" && fields[i] != "system") found.addKey(fields[i + 1]);
}

// The folder a ".git" entry stands for: the folder itself, or the target of a "gitdir:" file.
std::optional<std::string> gitDirectory(const std::string& worktree) {
    const std::string dotGit = worktree + "/.git";
    struct stat info {};
    if (::stat(dotGit.c_str(), &info) != 0) return std::nullopt;
    if (S_ISDIR(info.st_mode)) return dotGit;
    auto text = readText(dotGit);
    if (!text || !text->starts_with("gitdir:")) return std::nullopt;
    auto target = trimmed(std::string_view(*text).substr(7));
    if (target.empty()) return std::nullopt;
    return absolute(std::string(target), worktree);
}

// Environment that moves git's repository, index or configuration away from the checkout's own
// files: the shortcuts below then prove nothing, and git is asked.
bool gitEnvironmentMoved() {
    for (const char* name : {"GIT_DIR", "GIT_COMMON_DIR", "GIT_INDEX_FILE", "GIT_WORK_TREE", "GIT_CONFIG",
                             "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT"})
        if (std::getenv(name)) return true;
    return false;
}

bool containsFolded(std::string_view text, std::string_view lowerWord) {
    auto hit = std::search(text.begin(), text.end(), lowerWord.begin(), lowerWord.end(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
    });
    return hit != text.end();
}

// False only when the checkout's own configuration files (the repository's, its worktree's and the
// shared one of a linked worktree) cannot name a filter driver: none of them says "filter" or
// "include" in any case, so asking git for its filter keys would find none of that scope.
bool ownConfigMayNameFilters(const std::string& checkout) {
    if (gitEnvironmentMoved()) return true;
    auto gitDir = gitDirectory(checkout);
    if (!gitDir) return true;
    std::vector<std::string> files{*gitDir + "/config", *gitDir + "/config.worktree"};
    if (exists(*gitDir + "/commondir")) {
        auto common = readText(*gitDir + "/commondir");
        if (!common) return true;
        const std::string shared = absolute(std::string(trimmed(*common)), *gitDir);
        files.push_back(shared + "/config");
        files.push_back(shared + "/config.worktree");
    }
    for (const auto& file : files) {
        if (!exists(file)) continue;
        auto text = readText(file);
        if (!text || containsFolded(*text, "filter") || containsFolded(*text, "include")) return true;
    }
    return false;
}

// False only when the checkout's index holds no submodule entry: every entry stores its mode as a
// 32-bit big-endian number, a submodule's is 0160000, and those four bytes appear nowhere in the
// file. A split index keeps entries elsewhere, so git is asked then.
bool indexMayHoldSubmodules(const std::string& checkout) {
    if (gitEnvironmentMoved()) return true;
    auto gitDir = gitDirectory(checkout);
    if (!gitDir) return true;
    if (DIR* dir = ::opendir(gitDir->c_str())) {
        bool split = false;
        while (const dirent* item = ::readdir(dir))
            split |= std::string_view(item->d_name).starts_with("sharedindex.");
        ::closedir(dir);
        if (split) return true;
    } else {
        return true;
    }
    const std::string index = *gitDir + "/index";
    struct stat info {};
    if (::stat(index.c_str(), &info) != 0) return errno != ENOENT; // no index, no entries
    auto data = readText(index, size_t(64) << 20);
    if (!data) return true;
    constexpr std::string_view gitlinkMode("\x00\x00\xE0\x00", 4);
    return data->find(gitlinkMode) != std::string::npos;
}

// Submodule checkouts run git processes of their own that read their own configuration; -c values
// reach them, so their drivers are switched off from here too.
void collectSubmoduleDrivers(const std::string& checkout, int depth, int& budget, DriverNames& found) {
    if (!indexMayHoldSubmodules(checkout)) return;
    auto listing =
        Shell::run("git", withHardening({{"-C", checkout, "ls-files", "-z", "--stage"}}), listTimeout);
    if (listing.status != 0 || listing.truncated) {
        found.complete = false;
        return;
    }
    for (auto record : nonEmptyLines(listing.stdoutText, '\0')) {
        if (!record.starts_with("160000 ")) continue;
        auto tab = record.find('\t');
        if (tab == std::string_view::npos || record.find(replacementCharacter) != std::string_view::npos) {
            found.complete = false;
            return;
        }
        const std::string submodule = checkout + "/" + std::string(record.substr(tab + 1));
        if (!exists(submodule + "/.git")) continue; // not checked out: git does not visit it
        if (--budget < 0 || depth >= maxSubmoduleDepth) {
            found.complete = false;
            return;
        }
        auto gitDir = gitDirectory(submodule);
        if (!gitDir) {
            found.complete = false;
            return;
        }
        std::vector<std::string> files{*gitDir + "/config", *gitDir + "/config.worktree"};
        if (auto common = readText(*gitDir + "/commondir"))
            files.push_back(absolute(std::string(trimmed(*common)), *gitDir) + "/config");
        for (const auto& file : files) {
            if (!exists(file)) continue;
            auto keys = Shell::run("git",
                                   withHardening({{"config", "-z", "--name-only", "--includes", "--file",
                                                   file, "--get-regexp", "^filter\\."}}),
                                   configTimeout);
            readConfigKeys(keys, false, found);
        }
        collectSubmoduleDrivers(submodule, depth + 1, budget, found);
        if (!found.complete) return;
    }
}

DriverNames driverNames(const std::string& checkout) {
    DriverNames found;
    // Most checkouts name no driver of their own: one git process fewer for each of them.
    if (ownConfigMayNameFilters(checkout)) {
        auto own = Shell::run("git",
                              withHardening({{"-C", checkout, "config", "-z", "--show-scope", "--name-only",
                                              "--get-regexp", "^filter\\."}}),
                              configTimeout);
        readConfigKeys(own, true, found);
        if (!found.complete) return found;
    }
    int budget = maxSubmodules;
    collectSubmoduleDrivers(checkout, 0, budget, found);
    return found;
}

std::vector<std::string> overridesFor(const std::set<std::string>& names) {
    std::vector<std::string> arguments;
    for (const auto& name : names)
        for (const char* setting : {"clean=", "smudge=", "process=", "required=false"}) {
            arguments.push_back("-c");
            arguments.push_back("filter." + name + "." + setting);
        }
    return arguments;
}

bool ownedByMe(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

} // namespace

std::string GitRepoStatus::summary() const {
    std::string text;
    if (mainRepository)
        text = "Worktree of " + std::filesystem::path(*mainRepository).filename().string();
    else
        text = "Git repository";
    if (branch) text += " on " + *branch;
    text += " ";
    text += middleDot;
    if (changes.empty())
        text += " no uncommitted changes";
    else
        text +=
            " " + std::to_string(changes.size()) + " uncommitted change" + (changes.size() == 1 ? "" : "s");
    if (ahead && *ahead > 0) {
        text += " ";
        text += middleDot;
        text += " " + std::to_string(*ahead) + " unpushed commit" + (*ahead == 1 ? "" : "s");
        if (mainRepository) text += " (kept in the main repository)";
    }
    return text;
}

namespace GitSafety {

const std::vector<std::string>& hardening() {
    static const std::vector<std::string> arguments{"-c", "core.fsmonitor=false", "-c",
                                                    "core.hooksPath=/dev/null", "--no-optional-locks"};
    return arguments;
}

const std::vector<std::string>& skipNames() {
    static const std::vector<std::string> names{"node_modules", ".build", "target", "build",
                                                "dist",         "Pods",   ".venv",  "DerivedData"};
    return names;
}

Inspection inspect(const std::string& folder) {
    Inspection inspection;
    for (const auto& checkout : repositories(folder, 2)) {
        if (auto found = status(checkout))
            inspection.statuses.push_back(std::move(*found));
        else
            inspection.broken.push_back(checkout);
    }
    return inspection;
}

std::vector<std::string> repositories(const std::string& folder, int maxDepth) {
    if (exists(folder + "/.git")) return {folder};
    if (maxDepth < 1) return {};
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return {};
    // Only real folders are searched: the listing's own type says which names are plain files or
    // links, so a folder of thousands of files costs no look at each of them.
    std::vector<std::string> names;
    while (const dirent* item = ::readdir(dir))
        if (item->d_type == DT_DIR || item->d_type == DT_UNKNOWN) names.emplace_back(item->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());

    const auto& skipped = skipNames();
    std::vector<std::string> found;
    for (const auto& name : names) {
        if (name.starts_with(".") || std::find(skipped.begin(), skipped.end(), name) != skipped.end())
            continue;
        const std::string child = folder + "/" + name;
        struct stat info {};
        if (::lstat(child.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        auto inner = repositories(child, maxDepth - 1);
        found.insert(found.end(), inner.begin(), inner.end());
    }
    return found;
}

std::optional<GitRepoStatus> status(const std::string& checkout) {
    // A checkout whose own files prove it has nothing to report needs no git process.
    if (auto proven = provenClean(checkout)) {
        proven->path = checkout;
        proven->mainRepository = mainRepository(checkout);
        return proven;
    }
    auto result =
        git(checkout, {"status", "--porcelain=v1", "--branch", "--untracked-files=normal"}, statusTimeout);
    if (result.status != 0) return std::nullopt;
    GitRepoStatus found = parseStatus(result.stdoutText);
    found.path = checkout;
    found.mainRepository = mainRepository(checkout);
    return found;
}

Shell::Result git(const std::string& checkout, const std::vector<std::string>& arguments, double timeout) {
    DriverNames drivers = driverNames(checkout);
    if (!drivers.complete)
        return Shell::Result{
            126,
            {},
            "Ostrilan didn't run git in " + checkout +
                " because it couldn't make sure the checkout's own filter programs stay off.",
            false};
    auto fullArguments = withHardening({overridesFor(drivers.names), {"-C", checkout}, arguments});
    return Shell::run("git", fullArguments, timeout);
}

std::vector<std::string> filterOverrides(const std::string& checkout) {
    return overridesFor(driverNames(checkout).names);
}

GitRepoStatus parseStatus(const std::string& output) {
    GitRepoStatus found;
    auto lines = nonEmptyLines(output);
    if (lines.empty()) return found;
    size_t first = 0;
    if (lines[0].starts_with("## ")) {
        first = 1;
        std::string_view header = lines[0].substr(3);
        size_t dots = header.find("...");
        std::string_view head = header.substr(0, dots);
        // A repository without commits: "No commits yet on main" (older git: "Initial commit on main").
        for (std::string_view label : {"No commits yet on ", "Initial commit on "})
            if (head.starts_with(label)) {
                head.remove_prefix(label.size());
                break;
            }
        if (head.starts_with("HEAD")) {
            found.branch = "detached HEAD";
        } else {
            auto word = head.substr(0, head.find(' '));
            if (!word.empty()) found.branch = std::string(word);
        }
        if (dots != std::string_view::npos) {
            found.ahead = 0;
            constexpr std::string_view label = "ahead ";
            for (size_t at = header.find(label); at != std::string_view::npos;
                 at = header.find(label, at + 1)) {
                size_t digits = at + label.size(), end = digits;
                while (end < header.size() && header[end] >= '0' && header[end] <= '9')
                    ++end;
                if (end == digits) continue;
                int value = 0;
                for (size_t i = digits; i < end && value < 100'000'000; ++i)
                    value = value * 10 + (header[i] - '0');
                found.ahead = value;
                break;
            }
        }
    }
    for (size_t i = first; i < lines.size(); ++i)
        found.changes.emplace_back(lines[i]);
    return found;
}

std::optional<std::string> mainRepository(const std::string& checkout) {
    auto text = readText(checkout + "/.git");
    if (!text || !text->starts_with("gitdir:")) return std::nullopt;
    std::string_view target = trimmed(std::string_view(*text).substr(7));
    constexpr std::string_view marker = "/.git/worktrees/";
    size_t at = target.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view name = target.substr(at + marker.size());
    while (name.ends_with("/"))
        name.remove_suffix(1);
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    const std::string main = absolute(std::string(target.substr(0, at)), checkout);

    // The ".git" file is outside input: believe it only when the repository is ours and knows this
    // worktree as its own.
    if (!ownedByMe(main) || !ownedByMe(main + "/.git")) return std::nullopt;
    const std::string record = main + "/.git/worktrees/" + std::string(name);
    auto pointer = readText(record + "/gitdir");
    if (!pointer) return std::nullopt;
    auto recorded = realPath(absolute(std::string(trimmed(*pointer)), record));
    auto ours = realPath(checkout + "/.git");
    if (!recorded || !ours || *recorded != *ours) return std::nullopt;
    return main;
}

} // namespace GitSafety
} // namespace ostrilan

size_t std::hash<ostrilan::GitRepoStatus>::operator()(const ostrilan::GitRepoStatus& status) const noexcept {
    auto mix = [](size_t seed, size_t value) {
        return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    };
    std::hash<std::string> text;
    size_t seed = text(status.path);
    seed = mix(seed, status.mainRepository ? text(*status.mainRepository) : 1);
    seed = mix(seed, status.branch ? text(*status.branch) : 2);
    for (const auto& change : status.changes)
        seed = mix(seed, text(change));
    seed = mix(seed, status.ahead ? std::hash<int>{}(*status.ahead) : 3);
    return seed;
}
