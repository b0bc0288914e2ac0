/*
 * Decides whether the helper may carry out an operation, and gives the sentence of refusal when it
 * may not. refusal picks the check by kind: a path, a unit name or a snapshot name. Paths are
 * judged as text first: validity, then the normalized form, then the protected places, then a
 * short list of permitted ones. verifyOnDisk is a separate step that looks at the file system;
 * refusal doesn't call it, so its consent says nothing about links. The tables are constant and
 * built on first use.
 */
#include "OstrilanPrivileged/PrivilegedRules.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <sys/stat.h>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace ostrilan {

namespace {

constexpr const char* topLevelSentence = "This is a system or top-level folder. Ostrilan never removes it.";
constexpr const char* invalidPathSentence = "Not a valid path.";
constexpr const char* unnamedSentence = "The helper only moves named items out of /Library/LaunchAgents, "
                                        "/Library/LaunchDaemons and /Library/Caches.";
constexpr const char* elsewhereSentence =
    "It isn't in one of the places the helper may touch: a plist in /Library/LaunchAgents or "
    "/Library/LaunchDaemons, a folder in /Library/Caches, or the shared simulator caches.";
constexpr const char* notInTrashSentence = "It isn't in your Trash, so the helper won't move it.";
constexpr const char* unnamedJobSentence =
    "The helper only moves named items out of /etc/systemd/system and /etc/xdg/autostart.";
constexpr const char* vendorSentence = "The helper never touches the system's own services.";

struct Alias {
    const char* alias;
    const char* target;
};
// Used in both directions: normalize turns an alias into its target, and systemProtectedPrefixes
// turns targets back into aliases.
constexpr Alias aliases[] = {{"/tmp", "/private/tmp"}, {"/var", "/private/var"}, {"/etc", "/private/etc"}};

// The aliases are links of macOS's own; elsewhere /tmp, /var and /etc are folders of their own and
// /private names nothing.
#if defined(__APPLE__)
constexpr bool aliasesAreReal = true;
#else
constexpr bool aliasesAreReal = false;
#endif

// Compiled once; a pattern that does not compile is a programming error.
std::unique_ptr<icu::RegexPattern> compile(const char* pattern) {
    // ICU does nothing when handed a status that already holds a failure, so it must start at
    // zero.
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, parseError, status));
    if (U_FAILURE(status) || !compiled) std::abort();
    return compiled;
}

// The static pattern is compiled on the first call and outlives the matchers, which refer to it.
const icu::RegexPattern& snapshotDatePattern() {
    static const auto pattern = compile("^\\d{4}-\\d{2}-\\d{2}-\\d{6}$");
    return *pattern;
}

// A std::string can hold a NUL but the system calls stop at it: "/a\0b" would be judged as a whole
// and opened as "/a".
bool hasNul(const std::string& s) {
    return s.find('\0') != std::string::npos;
}

} // namespace

// PATH_MAX counts the final NUL.
bool PrivilegedRules::isValidPath(const std::string& path) {
    // With a PATH_MAX of 4096 the longest valid path has 4095 bytes.
    return path.starts_with("/") && !hasNul(path) && path.size() < PATH_MAX;
}

// Only these folders themselves, not what is in them: "/Library" is refused here and
// "/Library/Caches/x" is not. "/tmp" and "/private/tmp" both stand because normalize joins them
// only where the aliases are real.
const std::set<std::string>& PrivilegedRules::systemProtectedExact() {
    static const std::set<std::string> paths = {"/",       "/Users",        "/Applications", "/Library",
                                                "/System", "/private",      "/private/tmp",  "/private/var",
                                                "/tmp",    "/var",          "/usr",          "/usr/local",
                                                "/opt",    "/opt/homebrew", "/bin",          "/sbin",
                                                "/cores",  "/Volumes",      "/etc"};
    return paths;
}

// Each prefix must end in a slash, as the matching relies on it: "/bin/" covers "/bin/ls" but not
// "/binary".
const std::vector<PrivilegedRules::ProtectedPrefix>& PrivilegedRules::systemProtectedPrefixes() {
    static const std::vector<ProtectedPrefix> prefixes = {
        {"/System/", "macOS system files"},
        {"/bin/", "macOS system files"},
        {"/sbin/", "macOS system files"},
        {"/usr/bin/", "macOS system files"},
        {"/usr/sbin/", "macOS system files"},
        {"/usr/lib/", "macOS system files"},
        {"/usr/libexec/", "macOS system files"},
        {"/usr/share/", "macOS system files"},
        {"/private/etc/", "macOS settings"},
        {"/private/var/db/", "macOS databases"},
        {"/private/var/vm/", "virtual memory"},
        {"/private/var/protected/", "protected system data"},
        {"/.Spotlight-V100/", "the Spotlight index"},
        {"/.fseventsd/", "the file-change log"},
        {"/.DocumentRevisions-V100/", "document version history"},
        {"/Library/Apple/", "Apple system files"},
        {"/Library/Keychains/", "keychains"},
    };
    // Where the aliases are not real, the rows written for their /private targets also stand under the
    // plain names, each right after its own row, so what they protected stays protected.
    static const std::vector<ProtectedPrefix> here = [] {
        if (aliasesAreReal) return prefixes;
        // The refusal names the system this is, not macOS.
        auto linuxLabel = [](const std::string& label) -> std::string {
            // The labels are compared as whole texts, so rewording one in the table above without
            // changing it here brings the macOS wording back into the refusals.
            if (label == "macOS system files") return "the system's own files";
            if (label == "macOS settings") return "the system's settings";
            if (label == "macOS databases") return "the system's databases";
            return label;
        };
        std::vector<ProtectedPrefix> out;
        for (const auto& row : prefixes) {
            out.push_back({row.prefix, linuxLabel(row.label)});
            // "/private/var/db/" begins with the target "/private/var", 12 characters long; what
            // is left, "/db/", goes behind the alias and gives the extra row "/var/db/".
            for (const auto& [alias, target] : aliases)
                if (row.prefix.starts_with(std::string(target) + "/"))
                    out.push_back(
                        {alias + row.prefix.substr(std::string_view(target).size()), linuxLabel(row.label)});
        }
        return out;
    }();
    return here;
}

// The flag says whether only .plist files may leave the folder. trashablePath compares the parent
// exactly, so deeper items don't qualify.
const std::vector<PrivilegedRules::TrashableParent>& PrivilegedRules::trashableParents() {
    static const std::vector<TrashableParent> parents = {
        {"/Library/LaunchAgents", true},
        {"/Library/LaunchDaemons", true},
        {"/Library/Caches", false},
    };
    return parents;
}

// Items permitted by their full path, though their parent isn't among the trashable ones.
const std::set<std::string>& PrivilegedRules::trashableExact() {
    static const std::set<std::string> paths = {"/Library/Developer/CoreSimulator/Caches"};
    return paths;
}

// Each row holds the folder, the words that the refusal puts after "Only", and the test for a
// file's name.
const std::vector<PrivilegedRules::JobFolder>& PrivilegedRules::jobFolders() {
    static const std::vector<JobFolder> folders = {
        {"/etc/systemd/system", ".service, .timer, .socket and .path files",
         [](const std::string& name) { return isUnitName(name); }},
        {"/etc/xdg/autostart", ".desktop files",
         [](const std::string& name) {
             // The size test demands something before the suffix, so ".desktop" alone fails.
             return name.size() > std::string_view(".desktop").size() && name.ends_with(".desktop");
         }},
    };
    return folders;
}

// Both spellings are needed because the comparison is by text and doesn't follow a link from /lib
// to /usr/lib.
const std::vector<std::string>& PrivilegedRules::vendorFolders() {
    static const std::vector<std::string> folders = {"/usr/lib/systemd", "/lib/systemd"};
    return folders;
}

// Ordered from the folder that wins to the one that loses: a unit in /etc/systemd/system hides one
// of the same name in /usr/lib/systemd/system. Keep the order when adding a folder.
const std::vector<std::string>& PrivilegedRules::unitSearchPath() {
    static const std::vector<std::string> folders = {
        "/etc/systemd/system.control",   "/run/systemd/system.control",  "/run/systemd/transient",
        "/run/systemd/generator.early",  "/etc/systemd/system",          "/etc/systemd/system.attached",
        "/run/systemd/system",           "/run/systemd/system.attached", "/run/systemd/generator",
        "/usr/local/lib/systemd/system", "/lib/systemd/system",          "/usr/lib/systemd/system",
        "/run/systemd/generator.late"};
    return folders;
}

// The folders of the search path that systemd's generators fill anew at start and on reload, so a
// file removed there doesn't stay away.
const std::vector<std::string>& PrivilegedRules::generatorFolders() {
    static const std::vector<std::string> folders = {"/run/systemd/generator.early", "/run/systemd/generator",
                                                     "/run/systemd/generator.late"};
    return folders;
}

// "/a/b/" gives "/a" and "b", "/a" gives "/" and "a", and a bare "a" gives an empty folder. The
// root gives "/" for both parts, so callers have to tell that name from a real one.
std::pair<std::string, std::string> PrivilegedRules::splitPath(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p == "/") return {"/", "/"};
    auto slash = p.rfind('/');
    if (slash == std::string::npos) return {"", p};
    if (slash == 0) return {"/", p.substr(1)};
    return {p.substr(0, slash), p.substr(slash + 1)};
}

// The root needs its own case: "//x" would not equal "/x" in the text comparisons.
std::string PrivilegedRules::joinPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

namespace {
// True when `path` (absolute) is its own lexical form already: no empty, "." or ".." component and
// no slash at its end. Most paths are, and need no taking apart.
bool isPlain(std::string_view path) {
    if (path.size() > 1 && path.back() == '/') return false;
    // Starts behind the leading slash, so "/" skips the loop and counts as plain. In "/a//b" the
    // second component is empty, which makes the path not plain.
    for (size_t start = 1; start < path.size();) {
        size_t end = std::min(path.find('/', start), path.size());
        std::string_view component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == "..") return false;
        start = end + 1;
    }
    return true;
}
} // namespace

// Works on the text alone: "/a/./b/../c/" becomes "/a/c" even if b is a link to elsewhere.
// verifyOnDisk is what compares a path with the real folders. A relative path comes back
// unchanged.
std::string PrivilegedRules::lexical(const std::string& path) {
    if (!path.starts_with("/")) return path;
    if (isPlain(path)) return path;
    std::vector<std::string> stack;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string component = path.substr(start, end - start);
        if (component.empty() || component == ".") {
        } else if (component == "..") {
            // At the root ".." has nothing to remove, as in the kernel: "/../etc" is "/etc".
            if (!stack.empty()) stack.pop_back();
        } else {
            stack.push_back(std::move(component));
        }
        start = end + 1;
    }
    std::string result;
    for (const auto& component : stack)
        result += "/" + component;
    if (result.empty()) result = "/";
    return result;
}

std::string PrivilegedRules::normalize(const std::string& path) {
    return normalize(path, aliasesAreReal);
}

// The order matters. The lexical form comes first so that "." or ".." can't hide the data volume's
// root, and the aliases come last because taking that root away can bring one to the front.
std::string PrivilegedRules::normalize(const std::string& path, bool applyAliases) {
    if (!path.starts_with("/")) return path;
    std::string result = lexical(path);

    // A plain text prefix, as the data volume's root is stripped however the path goes on.
    const std::string_view dataRoot = dataVolumeRoot;
    if (result.starts_with(dataRoot)) {
        result.erase(0, dataRoot.size());
        if (result.empty()) result = "/";
    }
    if (!applyAliases) return result;
    for (const auto& [alias, target] : aliases) {
        std::string a = alias;
        // Whole components only: "/tmp/x" becomes "/private/tmp/x" and "/tmpfoo" stays. A
        // rewritten path begins with "/private", which matches no alias, so at most one row
        // applies.
        if (result == a || result.starts_with(a + "/")) result = target + result.substr(a.size());
    }
    return result;
}

// Expects a normalized path; with another spelling, such as "/usr//bin/x", the text comparisons
// would miss. The exact folders go first and have their own sentence.
std::optional<std::string> PrivilegedRules::systemProtectionReason(const std::string& normalizedPath) {
    if (systemProtectedExact().contains(normalizedPath)) return topLevelSentence;
    for (const auto& [prefix, label] : systemProtectedPrefixes()) {
        // The second test catches the folder itself, which lacks the final slash: "/usr/lib" is
        // refused like "/usr/lib/x".
        if (normalizedPath.starts_with(prefix) || normalizedPath + "/" == prefix)
            return "It's inside " + label + ". Ostrilan never touches that.";
    }
    return std::nullopt;
}

// Nothing means that the path is no job file's and the general rules go on; a verdict, good or
// bad, is final. The path is made lexical but not normalized, so /etc keeps its name on every
// system.
std::optional<PrivilegedRules::Verdict> PrivilegedRules::jobFileVerdict(const std::string& path) {
    if (!isValidPath(path)) return std::nullopt;
    std::string plain = lexical(path);
    for (const auto& vendor : vendorFolders())
        if (plain == vendor || plain.starts_with(vendor + "/")) return Verdict::refused(vendorSentence);
    auto [parent, name] = splitPath(plain);
    for (const auto& job : jobFolders()) {
        // Only files directly in the folder: "/etc/systemd/system/a.service.d/b.conf" has another
        // parent, matches no row and is left to the general rules, which protect /etc.
        if (parent != job.folder) continue;
        if (name.empty() || name.starts_with(".")) return Verdict::refused(unnamedJobSentence);
        if (!job.accepts(name))
            return Verdict::refused("Only " + job.files + " are moved out of " + job.folder + ".");
        return Verdict::ok(plain);
    }
    return std::nullopt;
}

// Works from refusals to permissions, and what matches nothing is refused. The verdict carries the
// cleaned path: "/Library/LaunchDaemons/../Caches/x" is judged, and returned, as
// "/Library/Caches/x".
PrivilegedRules::Verdict PrivilegedRules::trashablePath(const std::string& path) {
    if (!isValidPath(path)) return Verdict::refused(invalidPathSentence);
    // Must come before the protected prefixes, since /etc is among them and would refuse every job
    // file.
    if (auto verdict = jobFileVerdict(path)) return *verdict;
    std::string normalized = normalize(path);
    if (auto reason = systemProtectionReason(normalized)) return Verdict::refused(*reason);
    if (trashableExact().contains(normalized)) return Verdict::ok(normalized);
    auto [parent, name] = splitPath(normalized);
    if (name.empty() || name == "/" || name.starts_with(".")) return Verdict::refused(unnamedSentence);
    for (const auto& [folder, plistOnly] : trashableParents()) {
        // An exact match again, so "/Library/Caches/a" may go but "/Library/Caches/a/b" falls
        // through to the last refusal.
        if (parent != folder) continue;
        if (plistOnly && !name.ends_with(".plist"))
            return Verdict::refused("Only .plist files are moved out of " + folder + ".");
        return Verdict::ok(normalized);
    }
    return Verdict::refused(elsewhereSentence);
}

// The item must lie directly in the Trash folder, and its old place must pass the same rule as a
// move to the Trash, so nothing is put where the helper couldn't have taken it from. On success
// the verdict holds the trashed path, not the original one.
PrivilegedRules::Verdict PrivilegedRules::restorablePaths(const std::string& trashedPath,
                                                          const std::string& originalPath,
                                                          const std::string& trashFolder) {
    if (!isValidPath(trashedPath)) return Verdict::refused(invalidPathSentence);
    std::string trashed = normalize(trashedPath);
    // Both sides are normalized, so another spelling of the Trash folder or a slash at its end
    // still compares equal.
    std::string folder = normalize(trashFolder);
    auto [parent, name] = splitPath(trashed);
    if (parent != folder || name.empty() || trashed == "/") return Verdict::refused(notInTrashSentence);
    auto original = trashablePath(originalPath);
    if (!original.isOk()) return original;
    return Verdict::ok(trashed);
}

// Two checks that text can't make: the item itself is no link, and no folder above it is one. With
// mustExist false a missing item passes, provided its folder can be resolved.
std::optional<std::string> PrivilegedRules::verifyOnDisk(const std::string& normalizedPath, bool mustExist) {
    struct stat info {};
    if (::lstat(normalizedPath.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) return "It's a link, not a real file or folder. Ostrilan won't move it.";
    } else if (mustExist) {
        return "It's not there anymore.";
    }
    // Only the folder is resolved, because the item may be missing and was tested for being a link
    // above. If /Library/Caches were a link to /data, "/Library/Caches/x" would come out as
    // "/data/x" and be refused.
    auto [parent, name] = splitPath(normalizedPath);
    char resolved[PATH_MAX];
    if (parent.empty() || ::realpath(parent.c_str(), resolved) == nullptr)
        return "The folder it's in can't be read.";
    // A job file's path keeps /etc as it is, so the real path itself must match it.
    if (joinPath(normalize(resolved), name) != normalizedPath && joinPath(resolved, name) != normalizedPath)
        return "A folder on the way to it is a link to somewhere else. Ostrilan won't move it.";
    return std::nullopt;
}

// Without slashes, spaces, backslashes or bytes beyond ASCII the label stays one plain word, never
// a path. This also turns away escaped unit names such as "a\x2db.service". A leading "-" passes
// here; isUnitName refuses it.
bool PrivilegedRules::isPlainLabel(const std::string& label) {
    if (label.empty() || label.size() > 200) return false;
    for (char c : label) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '_' || c == '@' || c == '-';
        if (!plain) return false;
    }
    return true;
}

// A name that begins with "-" could be read as an option by systemctl. The suffix needs something
// before it: "a.service" passes, ".service" doesn't.
bool PrivilegedRules::isUnitName(const std::string& name) {
    if (!isPlainLabel(name) || name.starts_with("-")) return false;
    for (std::string_view suffix : {".service", ".timer", ".socket", ".path"})
        if (name.size() > suffix.size() && name.ends_with(suffix)) return true;
    return false;
}

// Nothing means that the label may be used. Case is ignored for the Apple prefix, so "Com.Apple.x"
// is refused as well.
std::optional<std::string> PrivilegedRules::bootoutReason(const std::string& label) {
    if (!isPlainLabel(label))
        return "That isn't a plain launchd label, so the helper won't pass it to launchctl.";
    std::string lower;
    for (char c : label)
        lower += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (lower.starts_with("com.apple.")) return "The helper never touches Apple's own services.";
    return std::nullopt;
}

std::optional<std::string> PrivilegedRules::unitReason(const std::string& unit) {
    if (!isUnitName(unit)) return "That isn't a plain unit name, so the helper won't pass it to systemctl.";
    return std::nullopt;
}

// Checks the shape and not the calendar: "2024-99-99-000000" passes. matches wants the whole text,
// so nothing may stand before or after the date.
bool PrivilegedRules::isSnapshotDate(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(snapshotDatePattern().matcher(input, status));
    // Making the matcher and running it can each fail, hence the two looks at the status; a
    // failure counts as no date.
    return U_SUCCESS(status) && matcher && matcher->matches(status) && U_SUCCESS(status);
}

// Nothing means that no rule objects. For paths only the verdict's reason is passed on, not the
// cleaned path it holds.
std::optional<std::string> PrivilegedRules::refusal(const PrivilegedOperation& operation,
                                                    const std::optional<std::string>& trashFolder) {
    using Kind = PrivilegedOperation::Kind;
    switch (operation.kind()) {
    case Kind::trash:
        return PrivilegedRules::trashablePath(std::get<PrivilegedOperation::Trash>(operation.value).path)
            .reason();
    case Kind::restore: {
        // Without a Trash folder there is nothing to compare the item's parent with, so the
        // restore is refused before its paths are looked at.
        if (!trashFolder) return "The helper doesn't know whose Trash to look in.";
        const auto& restore = std::get<PrivilegedOperation::Restore>(operation.value);
        return PrivilegedRules::restorablePaths(restore.trashedPath, restore.originalPath, *trashFolder)
            .reason();
    }
    case Kind::bootout:
        // The label is judged as a systemd unit name: "example.service" passes, "org.example.job"
        // doesn't.
        return PrivilegedRules::unitReason(std::get<PrivilegedOperation::Bootout>(operation.value).label);
    case Kind::deleteSnapshot:
        if (!snapshotDate(std::get<PrivilegedOperation::DeleteSnapshot>(operation.value).name))
            return "That isn't one of Time Machine's local snapshots.";
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace ostrilan
