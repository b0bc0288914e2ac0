#pragma once
// The apps a user could remove, each with its size, last use and what it keeps in the user's folders.
// Every operation blocks its caller and keeps no state between calls; the apps model runs `scan` off
// the main thread. The index is shared read-only (only its own answer cache is locked).
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "appindex/AppIndex.h"
#include "appindex/InstalledApp.h"
#include "appindex/RelatedItem.h"

namespace ostrilan {

class AppInventory {
  public:
    // Called with (done, total) from the inspecting threads, possibly out of order and at once.
    using Progress = std::function<void(int done, int total)>;

    // The desktop's records of which application opened a file when (the XBEL file of recent
    // files), newest per application.
    struct RecentUses {
        std::map<std::string, Date> byName;    // the application's name, lowercased
        std::map<std::string, Date> byProgram; // the first word of its command line, as written
        // Nothing for a missing, unreadable or malformed file; the records read before a fault count.
        static RecentUses read(const std::string& path);
        // The newest record of the app: by its program's path or file name, its name or identifier.
        std::optional<Date> of(const AppIndex::Entry& entry) const;
    };

    // Where the search looks and how it asks the platform. `system()` is this machine's; tests point
    // the folders into a temporary root and answer the platform's questions themselves.
    struct Context {
        std::string home;                       // "~"
        std::string systemRoot;                 // prefixed to the machine-wide folders ("/Library/…")
        std::optional<std::string> ownBundleID; // the running program's; the command line has none
        std::function<std::optional<std::string>(const std::string& path)> teamID;
        std::function<std::optional<Date>(const std::string& path)> lastUsed;
        std::string recentlyUsed;                     // the recent-use records; empty: none
        std::shared_ptr<const RecentUses> recentUses; // read by `scan` from `recentlyUsed` when absent

        static Context system();
    };

    // The Apple apps that a user installs and may remove (lowercased identifiers).
    static const std::set<std::string>& removableAppleApps();

    // Every removable app of the index, largest (app and data) first. Inspects four apps at a time.
    static std::vector<InstalledApp> scan(const AppIndex& index, const Progress& progress);
    static std::vector<InstalledApp> scan(const AppIndex& index, const Progress& progress,
                                          const Context& context);

    // One app's record.
    static InstalledApp inspect(const AppIndex::Entry& entry, const std::optional<std::string>& teamID,
                                bool teamShared, const AppIndex& index, const Context& context);

    // The bundle's signing team. No code signatures here: always nothing.
    static std::optional<std::string> teamID(const std::string& bundlePath);
    // Spotlight's last-used date of a bundle, when a Spotlight tool answers; nothing here.
    static std::optional<Date> lastUsed(const std::string& bundlePath);
    // A bundle: the newest access time of its executable and modification time of its
    // high-confidence items. Any other app: the newest access time of its program and its desktop
    // entries, and of the desktop's recent-use records of it. Never a change time, which a copy,
    // a restore or a chmod sets without the app being opened.
    static std::optional<Date> estimatedLastActivity(const AppIndex::Entry& entry,
                                                     const std::vector<RelatedItem>& related,
                                                     const RecentUses* recent = nullptr);

    // What the app keeps outside itself, largest first. Names taken from the app's own files that
    // are not plain file names, and anything that resolves outside the folder searched, give nothing.
    static std::vector<RelatedItem> relatedItems(const AppIndex::Entry& entry,
                                                 const std::optional<std::string>& teamID,
                                                 const AppIndex& index);
    static std::vector<RelatedItem> relatedItems(const AppIndex::Entry& entry,
                                                 const std::optional<std::string>& teamID,
                                                 const AppIndex& index, const Context& context);
};

} // namespace ostrilan
