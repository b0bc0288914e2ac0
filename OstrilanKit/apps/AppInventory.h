#pragma once
// The apps a user could remove, each with its size, last use and what it keeps in the user's folders.
// Every operation blocks its caller and keeps no state between calls; the apps model runs `scan` off
// the main thread. The index is shared read-only (only its own answer cache is locked).
#include <functional>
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

    // Where the search looks and how it asks the platform. `system()` is this machine's; tests point
    // the folders into a temporary root and answer the platform's questions themselves.
    struct Context {
        std::string home;                       // "~"
        std::string systemRoot;                 // prefixed to the machine-wide folders ("/Library/…")
        std::optional<std::string> ownBundleID; // the running program's; the command line has none
        std::function<std::optional<std::string>(const std::string& path)> teamID;
        std::function<std::optional<Date>(const std::string& path)> lastUsed;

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
    // The newest access time of the app's program and change time of its high-confidence items.
    static std::optional<Date> estimatedLastActivity(const AppIndex::Entry& entry,
                                                     const std::vector<RelatedItem>& related);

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
