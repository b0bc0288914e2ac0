#pragma once
// The installed copy the running program belongs to: a folder laid out like any Linux prefix
// (bin/, libexec/ostrilan/, share/…) whose share/ostrilan/install.json says how it was installed.
// Every path is found from the running program, so the whole tree can be moved. A program run
// from a build folder belongs to no tree.
#include <optional>
#include <string>

namespace ostrilan::platform::InstallTree {

// The manifest's place below the tree's folder.
inline constexpr const char* manifestPath = "share/ostrilan/install.json";
// The helper's folder below the tree's folder: its program, units and polkit actions.
inline constexpr const char* helperFolderPath = "libexec/ostrilan";

// How the tree came to be: by the package manager, or as a folder of its own that updates itself.
enum class Kind { package, selfContained };

struct Manifest {
    std::string version;
    std::string appID;
    std::string feed; // empty: the built-in feed
    Kind kind = Kind::selfContained;
    bool operator==(const Manifest&) const = default;
};

// The manifest's text, as the install step writes it.
std::string encode(const Manifest& manifest);
// Nothing for a text that isn't a manifest (not JSON, a field of the wrong type, an unknown kind).
std::optional<Manifest> decode(const std::string& text);
// The manifest of the tree at `tree`; nothing when it is missing, too big or unreadable.
std::optional<Manifest> manifest(const std::string& tree);

// The tree folder that holds `executable` (as <tree>/bin/<program>), links resolved: its program's
// folder's parent, when that holds a manifest.
std::optional<std::string> treeOf(const std::string& executable);
// The running program's tree, found once.
std::optional<std::string> running();
// The running tree's manifest.
std::optional<Manifest> runningManifest();

// Whether the package manager owns `file` (dpkg -S knows it).
bool ownedByPackage(const std::string& file);
// Whether the running copy's files belong to the package manager: its manifest says "package", or
// dpkg knows its program. Asked once; a program outside a tree is never managed.
bool managedByPackageManager();

// Whether the tree is a folder of Ostrilan's own (as /opt/ostrilan is, and /usr/local is not): it
// holds nothing but what an installation puts there, so an update may swap the folder as a whole.
bool isFolderOfItsOwn(const std::string& tree);

// Where a self-contained update leaves the copy it replaced, beside the tree, until the new copy
// starts: "<parent>/.<name>.previous".
std::string previousCopyOf(const std::string& tree);
// Removes the copy an update left beside the running tree (failures are ignored).
void removePreviousCopy();

} // namespace ostrilan::platform::InstallTree
