#include "SystemUnits.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "OstrilanPrivileged/Descriptor.h"
#include "OstrilanPrivileged/PrivilegedRules.h"
#include "SystemTool.h"

namespace ostrilan::SystemUnits {

namespace {

// A chain of links longer than systemd follows can't be shown to end at the machine's own file.
constexpr int linkLimit = 40;

// The name itself and, for an instance ("getty@tty1.service"), the template it comes from.
std::vector<std::string> withTemplates(const std::vector<std::string>& names) {
    std::vector<std::string> all = names;
    for (const auto& name : names) {
        auto at = name.find('@');
        auto dot = name.rfind('.');
        if (at != std::string::npos && dot != std::string::npos && dot > at + 1)
            all.push_back(name.substr(0, at + 1) + name.substr(dot));
    }
    return all;
}

std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// A unit file's lines as systemd reads them: a line ends at "\n", "\r", "\r\n" or a NUL; one
// that ends in an unescaped backslash goes on with the next (the backslash a blank), and comment
// lines are skipped, those between continued lines too. Each is trimmed of surrounding blanks.
std::vector<std::string> logicalLines(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r";
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<std::string> lines;
    std::string pending;
    bool continued = false;
    auto finish = [&] {
        size_t first = pending.find_first_not_of(blanks);
        if (first != std::string::npos)
            lines.push_back(pending.substr(first, pending.find_last_not_of(blanks) - first + 1));
        pending.clear();
        continued = false;
    };
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of(std::string_view("\n\r\0", 3), at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + (text.substr(end).starts_with("\r\n") ? 2 : 1);
        size_t first = line.find_first_not_of(blanks);
        if (first != std::string_view::npos && (line[first] == '#' || line[first] == ';')) continue;
        bool escaped = false;
        for (char c : line)
            escaped = !escaped && c == '\\';
        pending += line;
        if (escaped) {
            pending.back() = ' ';
            continued = true;
            continue;
        }
        finish();
    }
    if (continued) finish();
    return lines;
}

// The words of one key of a unit file's [Install] section ("Alias", "Also"), over all its lines.
std::vector<std::string> installList(const std::string& text, std::string_view key) {
    std::vector<std::string> words;
    bool install = false;
    for (const auto& line : logicalLines(text)) {
        if (line.starts_with("[")) {
            install = line.starts_with("[Install]");
            continue;
        }
        if (!install || !line.starts_with(key)) continue;
        auto equals = line.find('=');
        if (equals == std::string::npos || line.find_first_not_of(" \t", key.size()) != equals) continue;
        std::string value = line.substr(equals + 1);
        for (size_t word = value.find_first_not_of(" \t\r"); word != std::string::npos;) {
            size_t stop = value.find_first_of(" \t\r", word);
            words.push_back(value.substr(word, stop == std::string::npos ? std::string::npos : stop - word));
            word = stop == std::string::npos ? stop : value.find_first_not_of(" \t\r", stop);
        }
    }
    return words;
}

std::vector<std::string> aliasesIn(const std::string& text) {
    return installList(text, "Alias");
}

// Whether a vendor unit file names one of `names` as an alias of its own.
bool isVendorAlias(const std::vector<std::string>& names) {
    for (const auto& vendor : PrivilegedRules::vendorFolders()) {
        const std::string folder = vendor + "/system";
        Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir) continue;
        DIR* listing = ::fdopendir(::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0));
        if (!listing) continue;
        while (const dirent* entry = ::readdir(listing)) {
            std::string name = entry->d_name;
            if (!PrivilegedRules::isUnitName(name)) continue;
            Descriptor file(
                ::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            struct stat info {};
            if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
                info.st_size > (1 << 20))
                continue;
            std::string text(size_t(info.st_size), '\0');
            ssize_t got = ::pread(file.get(), text.data(), text.size(), 0);
            if (got <= 0) continue;
            text.resize(size_t(got));
            for (const auto& alias : aliasesIn(text))
                if (std::find(names.begin(), names.end(), alias) != names.end()) {
                    ::closedir(listing);
                    return true;
                }
        }
        ::closedir(listing);
    }
    return false;
}

// Whether `path`, as written or with every link resolved, lies in a vendor tree or a generator's
// folder (each of those too as written or resolved: the generators' come and go with systemd).
bool isForeign(const std::string& path) {
    std::vector<std::string> roots = PrivilegedRules::vendorFolders();
    for (const auto& folder : PrivilegedRules::generatorFolders())
        roots.push_back(folder);
    for (size_t i = 0, written = roots.size(); i < written; ++i)
        if (auto real = realPath(roots[i]); !real.empty() && real != roots[i]) roots.push_back(real);
    std::string plain = PrivilegedRules::lexical(path), real = realPath(path);
    for (const auto& root : roots)
        if (plain.starts_with(root + "/") || (!real.empty() && real.starts_with(root + "/"))) return true;
    return false;
}

// The entry systemd loads for `name`: the first of that name on its search path; empty for none.
std::string firstEntry(const std::string& name) {
    struct stat info {};
    for (const auto& folder : PrivilegedRules::unitSearchPath())
        if (std::string path = folder + "/" + name; ::lstat(path.c_str(), &info) == 0) return path;
    return {};
}

struct Resolution {
    bool found = false;   // the name has an entry on the search path
    bool ownFile = false; // that entry is a regular file, no link, and neither vendor's nor generated
    bool foreign = false; // a step on the way is a vendor's or a generator's, or can't be followed
};

// Follows the entry of `name` link by link; every other name a link on the way gives the unit is
// added to `names`.
Resolution resolve(const std::string& name, std::vector<std::string>& names) {
    Resolution result;
    std::string path = firstEntry(name);
    if (path.empty()) return result;
    result.found = true;
    for (int hop = 0;; ++hop) {
        struct stat info {};
        if (isForeign(path)) {
            result.foreign = true;
            return result;
        }
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            result.ownFile = hop == 0 && S_ISREG(info.st_mode);
            return result;
        }
        char target[PATH_MAX];
        ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
        if (hop == linkLimit || length <= 0) {
            result.foreign = true;
            return result;
        }
        std::string next(target, size_t(length));
        path = next.starts_with("/") ? next : PrivilegedRules::splitPath(path).first + "/" + next;
        std::string alias = PrivilegedRules::splitPath(path).second;
        if (std::find(names.begin(), names.end(), alias) == names.end()) names.push_back(alias);
    }
}

// Where systemd runs (its runtime folder says so), whether the unit it has loaded for the name is a
// vendor unit or one a generator made from another file. Nothing when it gives no answer.
std::optional<bool> systemdSaysForeign(const std::string& unit) {
    struct stat info {};
    if (::lstat("/run/systemd/system", &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    auto result =
        SystemTool::run("/usr/bin/systemctl", {"show", "-p", "FragmentPath,SourcePath", "--", unit}, 30);
    if (result.status != 0) return std::nullopt;
    std::string fragment, source;
    for (size_t at = 0; at < result.output.size();) {
        size_t end = std::min(result.output.find('\n', at), result.output.size());
        std::string line = result.output.substr(at, end - at);
        at = end + 1;
        if (line.starts_with("FragmentPath=")) fragment = line.substr(13);
        if (line.starts_with("SourcePath=")) source = line.substr(11);
    }
    return !source.empty() || (!fragment.empty() && isForeign(fragment));
}

// A unit file's text, when it is a regular file of a sane size.
std::optional<std::string> unitText(const std::string& path) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > (1 << 20))
        return std::nullopt;
    std::string text(size_t(info.st_size), '\0');
    ssize_t got = ::pread(file.get(), text.data(), text.size(), 0);
    if (got < 0) return std::nullopt;
    text.resize(size_t(got));
    return text;
}

// The file whose [Install] section systemctl reads for `unit`: its first entry on the search path
// with every link resolved or, for an instance without one, its template's; empty for none.
std::string installFile(const std::string& unit) {
    for (const auto& name : withTemplates({unit}))
        if (std::string entry = firstEntry(name); !entry.empty()) return realPath(entry);
    return {};
}

// The texts of the drop-ins whose [Install] sections systemctl reads for the name `name`: the
// "<name>.d/*.conf" files, and an instance's template's, in each folder of the search path (not the
// type's "service.d" nor a prefix's "foo-.service.d": those only the service manager reads). One per
// file name, the earlier folder's, in the order of their names; an empty one or a device
// (/dev/null) masks that name. Nothing when one can't be read: what it says can't be known.
std::optional<std::vector<std::string>> dropInTexts(const std::string& name) {
    std::map<std::string, std::string> chosen; // file name, its path
    for (const auto& unitName : withTemplates({name}))
        for (const auto& folder : PrivilegedRules::unitSearchPath()) {
            const std::string dropIns = folder + "/" + unitName + ".d";
            DIR* listing = ::opendir(dropIns.c_str());
            if (!listing) {
                if (errno == ENOENT || errno == ENOTDIR) continue;
                return std::nullopt;
            }
            while (const dirent* entry = ::readdir(listing)) {
                std::string file = entry->d_name;
                if (!file.starts_with(".") && file.ends_with(".conf"))
                    chosen.emplace(file, dropIns + "/" + file);
            }
            ::closedir(listing);
        }
    std::vector<std::string> texts;
    for (const auto& [file, path] : chosen) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) return std::nullopt;
        if ((S_ISREG(info.st_mode) && info.st_size == 0) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
            continue;
        auto text = unitText(path);
        if (!text) return std::nullopt;
        texts.push_back(std::move(*text));
    }
    return texts;
}

// Every text whose [Install] section systemctl reads when it disables `unit`: for the name and each
// name a link on its way gives it, the file it loads and that name's drop-ins (where the name or its
// template has an entry at all, a dangling link too). Nothing when one can't be read.
std::optional<std::vector<std::string>> installTexts(const std::string& unit) {
    std::vector<std::string> names = {unit};
    resolve(unit, names);
    std::vector<std::string> texts;
    for (const auto& name : names) {
        const auto forms = withTemplates({name});
        if (std::all_of(forms.begin(), forms.end(),
                        [](const auto& form) { return firstEntry(form).empty(); }))
            continue;
        if (std::string file = installFile(name); !file.empty()) {
            auto text = unitText(file);
            if (!text) return std::nullopt;
            texts.push_back(std::move(*text));
        }
        auto dropIns = dropInTexts(name);
        if (!dropIns) return std::nullopt;
        for (auto& text : *dropIns)
            texts.push_back(std::move(text));
    }
    return texts;
}

// More names than any real chain of Also= holds can't be shown to stay the machine's own.
constexpr size_t alsoLimit = 256;

// Whether `unit` itself, as systemd finds it, is a vendor or generated unit.
bool isOwnedBySystem(const std::string& unit) {
    std::vector<std::string> names = {unit};
    Resolution first = resolve(unit, names);
    if (first.foreign) return true;
    if (!first.ownFile) {
        // Every other name on the way, and an instance's template, is looked up the same way.
        for (size_t i = 1; i < names.size(); ++i)
            if (resolve(names[i], names).foreign) return true;
        size_t linked = names.size();
        names = withTemplates(names);
        for (size_t i = linked; i < names.size(); ++i) {
            std::vector<std::string> ofTemplate;
            if (resolve(names[i], ofTemplate).foreign) return true;
        }
        struct stat info {};
        for (const auto& vendor : PrivilegedRules::vendorFolders())
            for (const auto& name : names)
                if (::lstat((vendor + "/system/" + name).c_str(), &info) == 0) return true;
        if (isVendorAlias(names)) return true;
    }
    return systemdSaysForeign(unit).value_or(false);
}

} // namespace

bool isSystemsOwn(const std::string& unit) {
    // Disabling a unit disables the units its [Install] Also= names too, in its own file or its
    // drop-ins, and theirs in turn.
    std::vector<std::string> reached = {unit};
    for (size_t i = 0; i < reached.size(); ++i) {
        if (isOwnedBySystem(reached[i])) return true;
        auto texts = installTexts(reached[i]);
        if (!texts) return true;
        for (const auto& text : *texts)
            for (const auto& also : installList(text, "Also")) {
                // A specifier stands for a name that is only known once systemctl expands it.
                if (also.find('%') != std::string::npos) return true;
                // systemctl ignores what can't be a unit name; an escaped one can't be judged here.
                if (also.find('/') != std::string::npos) continue;
                if (!PrivilegedRules::isPlainLabel(also)) return true;
                if (std::find(reached.begin(), reached.end(), also) != reached.end()) continue;
                if (reached.size() == alsoLimit) return true;
                reached.push_back(also);
            }
    }
    return false;
}

} // namespace ostrilan::SystemUnits
