/*
 * Finds the installed tree that the running program sits in and answers questions from its
 * manifest and folders. treeOf() resolves /proc/self/exe and steps up two folders, running() keeps
 * that result for the life of the process, and manifest() reads and decodes the JSON below it.
 * removePreviousCopy() depends on this whole chain: without a tree and a manifest that says
 * self-contained, it deletes nothing.
 */
#include "platform/InstallTree.h"

#include "foundation/Json.h"
#include "platform/ProcFs.h"
#include "platform/Shell.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace ostrilan::platform::InstallTree {

namespace {

constexpr size_t manifestLimit = 1 << 16;

// These words are stored in manifests on disk and compared in decode(), so both places must change
// together.
const char* kindName(Kind kind) {
    return kind == Kind::package ? "package" : "self-contained";
}

// "/opt/ostrilan" gives "/opt", "/opt" gives "/", and a name without a slash gives an empty
// string, meaning no parent.
std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<std::string> realPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return std::nullopt;
    return std::string(resolved);
}

} // namespace

std::string encode(const Manifest& manifest) {
    Json json = {{"version", manifest.version},
                 {"appID", manifest.appID},
                 {"feed", manifest.feed},
                 {"installedBy", kindName(manifest.kind)}};
    return json.dump(2) + "\n";
}

std::optional<Manifest> decode(const std::string& text) {
    // With exceptions turned off, broken JSON yields a discarded value, which the object test
    // below turns away.
    Json json = Json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    Manifest manifest;
    for (auto [key, field] : {std::pair{"version", &manifest.version}, std::pair{"appID", &manifest.appID},
                              std::pair{"feed", &manifest.feed}}) {
        auto it = json.find(key);
        // A missing text field stays empty; one of the wrong type rejects the whole manifest.
        if (it == json.end()) continue;
        if (!it->is_string()) return std::nullopt;
        *field = it->get<std::string>();
    }
    auto how = json.find("installedBy");
    // Unlike the text fields this one is required: Manifest defaults to selfContained, so a
    // missing key would otherwise pass a package's tree off as self-contained.
    if (how == json.end() || !how->is_string()) return std::nullopt;
    if (*how == "package")
        manifest.kind = Kind::package;
    else if (*how == "self-contained")
        manifest.kind = Kind::selfContained;
    else
        return std::nullopt;
    return manifest;
}

std::optional<Manifest> manifest(const std::string& tree) {
    auto text = ProcFs::readFile(tree + "/" + manifestPath, manifestLimit);
    if (!text) return std::nullopt;
    return decode(*text);
}

std::optional<std::string> treeOf(const std::string& executable) {
    auto program = realPath(executable);
    if (!program) return std::nullopt;
    // /opt/ostrilan/bin/ostrilan gives /opt/ostrilan/bin, then /opt/ostrilan.
    std::string tree = parentOf(parentOf(*program));
    if (tree.empty()) return std::nullopt;
    struct stat st {};
    std::string file = (tree == "/" ? "" : tree) + "/" + manifestPath;
    // Only the file's presence is tested, so a tree can be found whose manifest() still gives
    // nothing.
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return tree;
}

std::optional<std::string> running() {
    // Initialised once even when threads race, and a result of nothing is kept too.
    static const std::optional<std::string> tree = treeOf("/proc/self/exe");
    return tree;
}

std::optional<Manifest> runningManifest() {
    auto tree = running();
    if (!tree) return std::nullopt;
    return manifest(*tree);
}

bool ownedByPackage(const std::string& file) {
    if (!Shell::which("dpkg")) return false;
    return Shell::run("dpkg", {"-S", file}, 30).status == 0;
}

bool managedByPackageManager() {
    static const bool managed = [] {
        auto tree = running();
        if (!tree) return false;
        auto own = manifest(*tree);
        // The manifest is asked first, which spares starting dpkg; a missing or self-contained one
        // does not settle it, so dpkg is asked about the program.
        if (own && own->kind == Kind::package) return true;
        auto program = realPath("/proc/self/exe");
        return program && ownedByPackage(*program);
    }();
    return managed;
}

// Compares the direct entries of each listed folder with the table, and one unknown name is enough
// for false: a "lib" beside "bin" marks a shared prefix. Whatever an installation newly puts into
// a listed folder must be added here, or its own tree no longer passes.
bool isFolderOfItsOwn(const std::string& tree) {
    // What an installation puts in each folder; anything else belongs to someone else.
    static const std::vector<std::pair<std::string, std::set<std::string>>> allowed = {
        {"", {"bin", "libexec", "share"}},
        {"/bin", {"ostrilan", "ostrilan-cli"}},
        {"/libexec", {"ostrilan"}},
        {"/share", {"applications", "doc", "icons", "man", "metainfo", "polkit-1", "ostrilan"}},
        {"/share/doc", {"ostrilan"}},
        {"/share/man", {"man1"}},
        {"/share/man/man1", {"ostrilan.1.gz", "ostrilan-cli.1.gz"}},
    };
    for (const auto& [folder, names] : allowed) {
        std::error_code error;
        std::filesystem::directory_iterator it(tree + folder, error);
        if (error) {
            // The tree folder itself must open, while a listed subfolder may be absent.
            if (folder.empty()) return false;
            continue;
        }
        for (const auto& entry : it)
            if (!names.contains(entry.path().filename().string())) return false;
    }
    return true;
}

std::string previousCopyOf(const std::string& tree) {
    std::string trimmed = tree;
    // Without trimming, "/opt/ostrilan/" would give an empty name; trimmed, it gives
    // "/opt/.ostrilan.previous". A bare "ostrilan" gives "./.ostrilan.previous".
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    auto slash = trimmed.rfind('/');
    std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    std::string parent = slash == std::string::npos ? "." : trimmed.substr(0, slash);
    return parent + "/." + name + ".previous";
}

void removePreviousCopy() {
    auto tree = running();
    if (!tree) return;
    auto own = manifest(*tree);
    if (!own || own->kind != Kind::selfContained) return;
    std::string previous = previousCopyOf(*tree);
    struct stat st {};
    // A real folder only: a link there is nobody's old copy.
    if (::lstat(previous.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    std::error_code ignored;
    std::filesystem::remove_all(previous, ignored);
}

} // namespace ostrilan::platform::InstallTree
