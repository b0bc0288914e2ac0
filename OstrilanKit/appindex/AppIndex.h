#pragma once
// The installed apps, and which app owns a folder found in a Library folder.
//
// An index is built once (blocking file-system work, off the main thread) and then only read; the one
// mutable part is the answer cache behind `resolve`, so a shared index may be asked from any thread.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/CommandSpec.h"
#include "platform/DesktopApps.h"

namespace ostrilan {

class AppIndex {
  public:
    struct Entry {
        std::string name;                      // display name without ".app"
        std::optional<std::string> bundleID;   // CFBundleIdentifier
        std::string path;                      // bundle path, symbolic links resolved
        std::optional<std::string> executable; // CFBundleExecutable
        std::optional<std::string> bundleName; // CFBundleDisplayName, else CFBundleName

        // Where the app came from. Bundles are read from their Info.plist; the others come from the
        // platform, with what their files tell and how they are removed.
        enum class Source { bundle, flatpakUser, flatpakSystem, appImage, homeInstall, package };
        Source source = Source::bundle;
        std::optional<std::string> version{};
        std::optional<std::string> program{};          // the file that is run, when the platform found it
        std::optional<CommandSpec> uninstallCommand{}; // Flatpak's; otherwise `path` goes to the Trash
        std::vector<std::string> launchers{};          // desktop entries trashed together with `path`

        // A packaged app is known (owners are named after it) but the package manager removes it.
        bool isRemovable() const { return source != Source::package; }
        // The entry of an app the platform found.
        static Entry from(const platform::DesktopApp& app);

        bool operator==(const Entry&) const = default;
    };

    // The answer for one folder name.
    struct Resolution {
        std::string name;                    // the owner as the user is shown it
        std::optional<bool> installed;       // true: installed (or macOS); false: known owner, not
                                             // installed; absent: no owner identified
        std::optional<std::string> bundleID; // the owner's identifier, when known
        std::optional<std::string> appPath;  // the owner's bundle path, when known
        bool isApple = false;
        bool operator==(const Resolution&) const = default;
    };

    // The platform's "application for this bundle identifier": a bundle path or nothing. Linux keeps
    // no such database, so the default answers nothing; tests pass their own.
    using ApplicationLookup = std::function<std::optional<std::string>(const std::string& bundleID)>;

    // Indexes the bundles in `searchFolders()`, then the apps the platform finds on this machine.
    static std::shared_ptr<AppIndex> build();
    // Indexes the bundles in the given folders (in order), then the platform's apps under `desktop`
    // when given, asking `lookup` for apps by identifier.
    static std::shared_ptr<AppIndex> build(const std::vector<std::string>& folders,
                                           ApplicationLookup lookup = {},
                                           const std::optional<platform::DesktopAppRoots>& desktop = {});

    explicit AppIndex(std::vector<Entry> entries, ApplicationLookup lookup = {});
    AppIndex(const AppIndex&) = delete;
    AppIndex& operator=(const AppIndex&) = delete;

    // Reads one ".app" bundle; always gives an entry (a bundle without a readable Info.plist keeps its
    // name and no identifier). Optional for the sake of callers that treat it as a lookup.
    static std::optional<Entry> entry(const std::string& bundlePath);

    // Who owns the folder (or file) of this name; cached; safe from any thread.
    Resolution resolve(const std::string& folderName) const;

    const std::vector<Entry>& entries() const { return entries_; }
    // Whether `path` is an indexed app itself or the file it runs (an AppImage a desktop entry starts).
    bool holdsApp(const std::string& path) const;

    // The application folders, "~" taken from Paths::home() (built once) or from the given home.
    static const std::vector<std::string>& searchFolders();
    static std::vector<std::string> searchFolders(const std::string& home);

    // The Library folders whose first level is named after an owner, then this system's per-user
    // data folders (platform::appDataRoots); every root ends in "/".
    static const std::vector<std::string>& ownerRoots();
    static std::vector<std::string> ownerRoots(const std::string& home);

    // The folder name to pass to `resolve` for a path under one of the owner roots, or nothing.
    // A UUID-named container answers with its metadata's identifier when it has one.
    static std::optional<std::string> ownerKey(const std::string& path);
    static std::optional<std::string> ownerKey(const std::string& path,
                                               const std::vector<std::string>& roots);

    // At least three dot-separated pieces of letters, numbers, "-" and "_", and no space.
    static bool looksLikeBundleID(std::string_view text);
    // Exactly ten characters, each a number or an uppercase letter.
    static bool looksLikeTeamID(std::string_view text);
    // A readable name from a reverse-DNS identifier: com.acme.widget.mac gives "Widget".
    static std::string prettyName(std::string_view bundleID);

  private:
    Resolution computeResolution(const std::string& folderName) const;
    std::string appleName(const std::string& lowercasedID) const;

    std::vector<Entry> entries_;
    std::map<std::string, size_t> byBundleID_; // lowercased identifier → index into entries_
    std::map<std::string, size_t> byName_;     // lowercased name, bundle name, executable → index
    ApplicationLookup lookup_;
    mutable std::mutex lock_; // guards cache_ only
    mutable std::map<std::string, Resolution> cache_;
};

} // namespace ostrilan
