/*
 * Lists the removable apps of an index, largest first, with their size, last use and the files
 * they keep elsewhere. scan filters the entries, reads the signing teams, then has inspect measure
 * several apps at once. inspect calls relatedItems, where a Search gathers and checks candidate
 * paths, and then dates the app from Spotlight or, failing that, from file times and the desktop's
 * recent-use records. The teams must all be known before the first inspect, because a team shared
 * by several apps is not used to claim folders. The context supplies the home folder, system root
 * and lookups, so the same steps can run against other folders.
 */
#include "apps/AppInventory.h"

#include "OstrilanPrivileged/HelperIdentity.h"
#include "concurrency/BlockingWork.h"
#include "foundation/PathText.h"
#include "foundation/Text.h"
#include "platform/DesktopApps.h"
#include "platform/Directory.h"
#include "platform/InstallTree.h"
#include "platform/Paths.h"
#include "platform/Plist.h"
#include "platform/Shell.h"
#include "platform/UserFolders.h"
#include "scan/DiskScanner.h"
#include "scan/HardLinkRegistry.h"
#include "tools/XcodeInstalls.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <future>
#include <map>

namespace ostrilan {

namespace {

using Confidence = RelatedItem::Confidence;
using Kind = RelatedItem::Kind;

// 16 << 20 is 16,777,216, the limit handed to the plist reader for an Info.plist.
constexpr size_t plistLimit = 16u << 20;
constexpr double spotlightTimeout = 10;

// Compared with names already in lower case, so entries added here must be lower case too. Many
// unrelated apps can share such an executable name, and a folder called that says nothing about
// its owner.
constexpr std::array genericNames{"electron", "app", "main", "launcher", "helper", "run", "start"};

// The per-user folders of this OS that only hold other folders' names: never a hidden folder of an app.
constexpr std::array dataHolders{".local", ".config", ".cache", ".var"};

std::string squashed(const std::string& name) {
    // Drops spaces only: "Foo Bar-2" becomes "foobar-2", with the hyphen kept.
    std::string out;
    for (char c : Text::asciiLower(name))
        if (c != ' ') out += c;
    return out;
}

// A name joined onto a folder must stay a name: no separator, no NUL, not "." or "..".
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Runs work(i) for i in [0, count) on the blocking-work queue, at most `width` at once: each time one
// finishes, the next starts.
template <typename Work> void slidingWindow(size_t count, size_t width, const Work& work) {
    // The lanes share this counter, and each next++ hands out a different index, so no item is run
    // twice. With count 2 and width 4 only two lanes start.
    std::atomic<size_t> next{0};
    std::vector<std::future<void>> lanes;
    for (size_t lane = 0; lane < std::min(count, width); ++lane)
        lanes.push_back(BlockingWork::run([&] {
            for (size_t i = next++; i < count; i = next++)
                work(i);
        }));
    // The lanes hold references to `next` and `work`, so this function must not return before they
    // have all ended.
    for (auto& lane : lanes)
        lane.wait();
}

// Collects the related items of one app, keyed by path. It keeps references to the entry and the
// index, which must outlive it, but copies what it needs from the context.
class Search {
  public:
    Search(const AppIndex::Entry& entry, const AppIndex& index, const AppInventory::Context& context)
        : entry_(entry), index_(index), home_(context.home), system_(context.systemRoot),
          roots_(AppIndex::ownerRoots(context.home)),
          appPath_(Paths::canonical(entry.path).value_or(entry.path)) {}

    const std::string& home() const { return home_; }
    // Puts the system root before a machine-wide folder: a root of "/tmp/r" gives
    // "/tmp/r/Library/Caches", an empty one the real "/Library/Caches".
    std::string machine(const char* folder) const { return system_ + folder; }

    // Records folder/name when it exists, is really a child of that folder, is not the app itself
    // and is not another installed app's. The first addition of a path wins.
    void add(const std::string& folder, const std::string& name, std::string_view kind, Confidence confidence,
             bool admin) {
        if (!isPlainName(name)) return;
        const std::string path = folder + "/" + name;
        // Because the first addition wins, callers add their surest matches first; a later, weaker
        // match cannot lower the confidence.
        if (items_.contains(path)) return;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return;
        auto real = Paths::canonical(path);
        auto realFolder = Paths::canonical(folder);
        // Refuses a link that leads elsewhere. If ~/.config/foo points to /data/foo, the real path
        // differs from the real folder plus "/foo" and the item is dropped. The folder itself may
        // be reached through a link, since both sides are resolved.
        if (!real || !realFolder || *real != *realFolder + "/" + name) return;
        // Tested both ways: an item inside the app is already part of its size, and one that
        // contains the app, such as ~/.local/share/foo around foo/foo.AppImage, would take the app
        // along.
        if (PathText::isWithin(*real, appPath_) || PathText::isWithin(appPath_, *real)) return;
        if (auto key = AppIndex::ownerKey(path, roots_)) {
            AppIndex::Resolution owner = index_.resolve(*key);
            // Only an installed owner at a different path rules the item out. An unknown owner, or
            // a known one that is not installed, leaves it to this app.
            if (owner.installed == true && owner.appPath && *owner.appPath != entry_.path) return;
        }
        // A new registry for each item, so links met while measuring one item do not change the
        // size of the next.
        HardLinkRegistry hardLinks;
        items_.emplace(path, RelatedItem{path, std::string(kind), DiskScanner::quickSize(path, hardLinks),
                                         confidence, admin});
    }

    // Every entry of the folder whose name passes `matches`.
    template <typename Matches>
    void addListed(const std::string& folder, Matches matches, std::string_view kind, Confidence confidence,
                   bool admin) {
        for (const auto& name : Directory::names(folder))
            if (matches(name)) add(folder, name, kind, confidence, admin);
    }

    std::vector<RelatedItem> result() const {
        std::vector<RelatedItem> out;
        out.reserve(items_.size());
        for (const auto& [path, item] : items_)
            out.push_back(item);
        // The map yields the items in path order and the sort is stable, so items of equal size
        // stay ordered by path.
        std::stable_sort(out.begin(), out.end(),
                         [](const RelatedItem& a, const RelatedItem& b) { return a.size > b.size; });
        return out;
    }

  private:
    const AppIndex::Entry& entry_;
    const AppIndex& index_;
    std::string home_;
    std::string system_;
    std::vector<std::string> roots_;
    std::string appPath_;
    std::map<std::string, RelatedItem> items_;
};

std::optional<std::string> bundleVersion(const std::string& bundlePath) {
    auto info = Plist::readDictionary(bundlePath + "/Contents/Info.plist", plistLimit);
    if (!info) return std::nullopt;
    // The version shown to users comes first; the build version stands in only when that key gives
    // no string.
    if (auto version = Plist::string(info.get(), "CFBundleShortVersionString")) return version;
    return Plist::string(info.get(), "CFBundleVersion");
}

bool isAppleOwn(const AppIndex::Entry& entry) {
    // An app without an identifier cannot be recognized as Apple's here and stays in the list.
    if (!entry.bundleID) return false;
    const std::string id = Text::asciiLower(*entry.bundleID);
    // "com.apple.Safari" gives true, while "com.apple.dt.Xcode" gives false because its lower-case
    // form is in the removable set.
    return id.starts_with("com.apple.") && !AppInventory::removableAppleApps().contains(id);
}

} // namespace

AppInventory::Context AppInventory::Context::system() {
    Context context;
    context.home = platform::homeDirectory();
    // Set only when running from an install tree; scan leaves the app with this identifier out of
    // its list.
    if (platform::InstallTree::running()) context.ownBundleID = HelperIdentity::appBundleID;
    context.teamID = &AppInventory::teamID;
    context.lastUsed = &AppInventory::lastUsed;
    // Only the path is set here. scan reads the file once and shares the result among the apps.
    context.recentlyUsed = platform::applicationSupportDirectory() + "/recently-used.xbel";
    return context;
}

namespace {
// 64 << 20 is 67,108,864 bytes; a larger file is not read at all and gives no records.
constexpr qint64 recentLimit = 64 << 20;

// The first word of a desktop command line as the recent-use records write it ("'krita %u'").
std::string firstWord(std::string exec) {
    // Removes quotes around the whole line first: "'krita %u'" becomes "krita %u", and the code
    // below then returns "krita".
    if (exec.size() >= 2 && (exec.front() == '\'' || exec.front() == '"') && exec.back() == exec.front())
        exec = exec.substr(1, exec.size() - 2);
    size_t start = exec.find_first_not_of(' ');
    if (start == std::string::npos) return {};
    // A quoted program may hold spaces: "/opt/My App/run" in quotes followed by %u gives the path
    // without its quotes. An unclosed quote gives an empty string, which keepNewest ignores.
    if (exec[start] == '"' || exec[start] == '\'') {
        size_t end = exec.find(exec[start], start + 1);
        return end == std::string::npos ? std::string() : exec.substr(start + 1, end - start - 1);
    }
    // Without a space the count becomes a huge number, which substr cuts to the end of the text,
    // so a bare "krita" comes back whole.
    return exec.substr(start, exec.find(' ', start) - start);
}

void keepNewest(std::map<std::string, Date>& map, const std::string& key, Date date) {
    if (key.empty()) return;
    // try_emplace leaves an existing date alone, so the line below replaces it only when the new
    // one is later.
    auto [it, inserted] = map.try_emplace(key, date);
    if (!inserted && it->second < date) it->second = date;
}
} // namespace

// Builds two maps of newest dates, by application name and by program. An empty path, or a file
// that is too large or cannot be opened, gives empty maps. Broken XML ends the loop, and the
// records read before the break are kept.
AppInventory::RecentUses AppInventory::RecentUses::read(const std::string& path) {
    RecentUses uses;
    if (path.empty()) return uses;
    QFile file(QString::fromStdString(path));
    if (file.size() > recentLimit || !file.open(QIODevice::ReadOnly)) return uses;
    QXmlStreamReader reader(&file);
    while (!reader.atEnd()) {
        // name() is the local name without its prefix, so a namespaced "bookmark:application"
        // element matches too.
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != u"application") continue;
        auto attributes = reader.attributes();
        // "2024-05-01T10:00:00.123456Z": whole seconds are enough, and the fraction's length varies.
        QString text = attributes.value(QStringLiteral("modified")).toString();
        // Only the dot and its digits go, so the zone stays: the example becomes
        // "2024-05-01T10:00:00Z" and is still read as UTC.
        if (const qsizetype dot = text.indexOf(u'.'); dot >= 0) {
            qsizetype end = dot + 1;
            while (end < text.size() && text[end].isDigit())
                ++end;
            text.remove(dot, end - dot);
        }
        const QDateTime when = QDateTime::fromString(text, Qt::ISODate);
        if (!when.isValid()) continue;
        const Date date{std::chrono::seconds(when.toSecsSinceEpoch())};
        // Names are stored in lower case and looked up that way. Programs keep their case, since
        // file names on Linux are case-sensitive.
        keepNewest(uses.byName,
                   Text::asciiLower(attributes.value(QStringLiteral("name")).toString().toStdString()), date);
        keepNewest(uses.byProgram,
                   firstWord(attributes.value(QStringLiteral("exec")).toString().toStdString()), date);
    }
    return uses;
}

// Tries several spellings of the app and returns the newest date among all that match, not the
// first one found; nothing when none match.
std::optional<Date> AppInventory::RecentUses::of(const AppIndex::Entry& entry) const {
    std::optional<Date> newest;
    auto take = [&](const std::map<std::string, Date>& map, const std::string& key) {
        if (key.empty()) return;
        if (auto it = map.find(key); it != map.end() && (!newest || *newest < it->second))
            newest = it->second;
    };
    if (entry.program) {
        take(byProgram, *entry.program);
        // A record may hold the bare command where the entry has a full path: "/usr/bin/krita" is
        // looked up as "krita" too.
        take(byProgram, PathText::lastPathComponent(*entry.program));
    }
    take(byName, Text::asciiLower(entry.name));
    if (entry.bundleID) {
        const std::string id = Text::asciiLower(*entry.bundleID);
        take(byName, id);
        take(byProgram, *entry.bundleID); // "flatpak run" writes the app id as its program
        // The last piece of the identifier can be the recorded name: "org.kde.krita" is also tried
        // as "krita".
        if (auto dot = id.rfind('.'); dot != std::string::npos) take(byName, id.substr(dot + 1));
    }
    return newest;
}

const std::set<std::string>& AppInventory::removableAppleApps() {
    // Keep these in lower case: isAppleOwn lowers the identifier before looking it up, so an entry
    // with a capital would not match.
    static const std::set<std::string> apps{
        "com.apple.dt.xcode",      "com.apple.iwork.pages",     "com.apple.iwork.numbers",
        "com.apple.iwork.keynote", "com.apple.garageband10",    "com.apple.imovieapp",
        "com.apple.finalcutapp",   "com.apple.logic10",         "com.apple.motionapp",
        "com.apple.compressor",    "com.apple.configurator.ui", "com.apple.mainstage3"};
    return apps;
}

std::vector<InstalledApp> AppInventory::scan(const AppIndex& index, const Progress& progress) {
    return scan(index, progress, Context::system());
}

std::vector<InstalledApp> AppInventory::scan(const AppIndex& index, const Progress& progress,
                                             const Context& context) {
    const std::optional<std::string> own =
        context.ownBundleID ? std::optional(Text::asciiLower(*context.ownBundleID)) : std::nullopt;
    std::vector<const AppIndex::Entry*> selected;
    for (const auto& entry : index.entries()) {
        // Leaves out what the user cannot remove through this list: packaged apps, apps under
        // /System/ and Apple's own apart from the removable ones.
        if (!entry.isRemovable() || entry.path.starts_with("/System/") || isAppleOwn(entry)) continue;
        if (own && entry.bundleID && Text::asciiLower(*entry.bundleID) == *own) continue;
        selected.push_back(&entry);
    }
    // With nothing to inspect, `progress` is not called at all.
    if (selected.empty()) return {};
    const int total = int(selected.size());
    Context withRecent = context;
    // Read once before the lanes start, then shared as const, so the file is not parsed again for
    // each app. A context that brings its own records keeps them.
    if (!withRecent.recentUses)
        withRecent.recentUses = std::make_shared<const RecentUses>(RecentUses::read(context.recentlyUsed));

    // Signing teams, three reads at a time. Only bundles are signed.
    std::vector<std::optional<std::string>> teams(selected.size());
    // Each lane writes only the slot of its own index in a vector already at full size, so no lock
    // is needed. Without a lookup all slots stay empty.
    if (context.teamID)
        slidingWindow(selected.size(), 3, [&](size_t i) {
            if (selected[i]->source == AppIndex::Entry::Source::bundle)
                teams[i] = context.teamID(selected[i]->path);
        });
    std::map<std::string, int> teamCounts;
    for (const auto& team : teams)
        if (team) ++teamCounts[*team];

    std::mutex collected;
    std::vector<InstalledApp> records;
    records.reserve(selected.size());
    slidingWindow(selected.size(), 4, [&](size_t i) {
        const auto& team = teams[i];
        // The find cannot miss, since this team was counted above. When two listed apps have the
        // same team, both count as shared, and neither claims the group containers that match by
        // team alone.
        const bool shared = team && teamCounts.find(*team)->second > 1;
        InstalledApp record = inspect(*selected[i], team, shared, index, withRecent);
        int done;
        {
            // Pushing and counting under one lock gives each app a different number from 1 to
            // total.
            std::lock_guard guard(collected);
            records.push_back(std::move(record));
            done = int(records.size());
        }
        // Called outside the lock from the lanes, so calls may overlap and counts may arrive out
        // of order; the callback has to cope with both.
        if (progress) progress(done, total);
    });

    std::stable_sort(records.begin(), records.end(), [](const InstalledApp& a, const InstalledApp& b) {
        // Ranks by the app plus its counted data: 100 with 500 of data comes before 550 with none.
        // Low-confidence folders do not affect the place.
        return a.appSize + a.dataSize() > b.appSize + b.dataSize();
    });
    return records;
}

InstalledApp AppInventory::inspect(const AppIndex::Entry& entry, const std::optional<std::string>& teamID,
                                   bool teamShared, const AppIndex& index, const Context& context) {
    const bool bundle = entry.source == AppIndex::Entry::Source::bundle;
    InstalledApp app;
    app.path = entry.path;
    app.name = entry.name;
    app.bundleID = entry.bundleID;
    // Comes before the dates because the estimate for a bundle reads the times of these items. A
    // shared team is withheld, so only names tie group containers to the app.
    app.related = relatedItems(entry, teamShared ? std::nullopt : teamID, index, context);
    // The recorded date is asked for bundles only; the estimate below is made only when there is
    // none.
    std::optional<Date> spotlight = bundle && context.lastUsed ? context.lastUsed(entry.path) : std::nullopt;
    std::optional<Date> estimate =
        spotlight ? std::nullopt : estimatedLastActivity(entry, app.related, context.recentUses.get());
    app.version = bundle ? bundleVersion(entry.path) : entry.version;
    HardLinkRegistry hardLinks;
    app.appSize = DiskScanner::quickSize(entry.path, hardLinks);
    struct stat receipt {};
    // The receipt's presence is the whole test; its contents are not read.
    app.isAppStore = bundle && ::stat((entry.path + "/Contents/_MASReceipt/receipt").c_str(), &receipt) == 0;
    app.lastUsed = spotlight ? spotlight : estimate;
    // True only when an estimate was found. With neither date it stays false and lastUsedText says
    // that no usage is recorded.
    app.lastUsedEstimated = !spotlight && estimate;
    app.uninstallCommand = entry.uninstallCommand;
    app.launchers = entry.launchers;
    return app;
}

std::optional<std::string> AppInventory::teamID(const std::string&) {
    // No path gets a team here, so under Context::system() group containers are matched by
    // identifier alone.
    return std::nullopt;
}

std::optional<Date> AppInventory::lastUsed(const std::string& bundlePath) {
    // Checked first so that a system without the tool costs no failed process for each bundle.
    if (!Shell::which("mdls")) return std::nullopt;
    auto result = Shell::run("mdls", {"-name", "kMDItemLastUsedDate", "-raw", bundlePath}, spotlightTimeout);
    if (result.status != 0) return std::nullopt;
    return Providers::parseSpotlightDate(result.stdoutText);
}

// Takes the newest sign of use, in seconds since 1970, by a different route for bundles and for
// apps the platform found. Paths that cannot be read add nothing, and with no sign at all the
// result is empty.
std::optional<Date> AppInventory::estimatedLastActivity(const AppIndex::Entry& entry,
                                                        const std::vector<RelatedItem>& related,
                                                        const RecentUses* recent) {
    int64_t newest = 0;
    struct stat info {};
    auto accessed = [&](const std::string& path) {
        // stat follows links, so for a linked program this is the access time of the real file.
        if (::stat(path.c_str(), &info) == 0) newest = std::max<int64_t>(newest, info.st_atime);
    };
    if (entry.source == AppIndex::Entry::Source::bundle) {
        if (entry.executable) accessed(entry.path + "/Contents/MacOS/" + *entry.executable);
        for (const auto& item : related) {
            // Weaker matches may belong to another app, whose activity would then date this one.
            if (item.confidence != Confidence::high) continue;
            if (::stat(item.path.c_str(), &info) == 0) newest = std::max<int64_t>(newest, info.st_mtime);
        }
        // A bundle's estimate ends here, without the recent-use records.
        if (newest <= 0) return std::nullopt;
        return Date(std::chrono::seconds(newest));
    }
    // A data folder's times move when it is copied or restored, as the change time does when the
    // program is: neither says the app was opened.
    if (entry.program) accessed(*entry.program);
    for (const auto& launcher : entry.launchers)
        accessed(launcher);
    // The record replaces the file time only when it is later: accessed on 10 May and recorded on
    // 12 May gives 12 May, the reverse keeps the access time.
    std::optional<Date> estimate;
    if (newest > 0) estimate = Date(std::chrono::seconds(newest));
    if (recent)
        if (auto record = recent->of(entry); record && (!estimate || *estimate < *record)) estimate = record;
    return estimate;
}

std::vector<RelatedItem> AppInventory::relatedItems(const AppIndex::Entry& entry,
                                                    const std::optional<std::string>& teamID,
                                                    const AppIndex& index) {
    return relatedItems(entry, teamID, index, Context::system());
}

std::vector<RelatedItem> AppInventory::relatedItems(const AppIndex::Entry& entry,
                                                    const std::optional<std::string>& teamID,
                                                    const AppIndex& index, const Context& context) {
    // The order below matters, as the first addition of a path wins: matches by identifier come
    // first, then by name, then by the lower-case name. A folder found both by identifier and by
    // name therefore keeps high confidence.
    Search search(entry, index, context);
    const std::string& home = search.home();
    const std::string library = home + "/Library";

    // An app without an identifier skips this whole block and is matched by its names only.
    if (const auto& id = entry.bundleID) {
        const std::string& b = *id;
        // Named after the identifier.
        search.add(library + "/Application Support", b, Kind::appData, Confidence::high, false);
        search.add(library + "/Caches", b, Kind::cache, Confidence::high, false);
        search.add(library + "/Containers", b, Kind::sandboxedData, Confidence::high, false);
        search.add(library + "/Preferences", b + ".plist", Kind::settings, Confidence::high, false);
        search.add(library + "/Saved Application State", b + ".savedState", Kind::windowState,
                   Confidence::high, false);
        search.add(library + "/HTTPStorages", b, Kind::webStorage, Confidence::high, false);
        search.add(library + "/HTTPStorages", b + ".binarycookies", Kind::cookies, Confidence::high, false);
        search.add(library + "/WebKit", b, Kind::webData, Confidence::high, false);
        search.add(library + "/Application Scripts", b, Kind::scripts, Confidence::high, false);
        search.add(library + "/Logs", b, Kind::logs, Confidence::high, false);
        // Machine-wide folders are marked as needing an administrator and stay at medium, even for
        // an exact identifier.
        search.add(search.machine("/Library/Application Support"), b, Kind::appDataAllUsers,
                   Confidence::medium, true);
        search.add(search.machine("/Library/Caches"), b, Kind::cacheAllUsers, Confidence::medium, true);
        // This OS's folders named after the identifier.
        search.add(home + "/.var/app", b, Kind::appData, Confidence::high, false);
        search.add(home + "/.config", b, Kind::settings, Confidence::high, false);
        search.add(home + "/.local/share", b, Kind::appData, Confidence::high, false);
        search.add(home + "/.local/state", b, Kind::appData, Confidence::high, false);
        search.add(home + "/.cache", b, Kind::cache, Confidence::high, false);

        // Background items.
        auto beginsWithID = [&](const std::string& name) { return name.starts_with(b); };
        // A prefix test, so "com.acme.widget.plist" and "com.acme.widget.agent.plist" both match
        // "com.acme.widget". It is case-sensitive, unlike the group container test below.
        search.addListed(library + "/LaunchAgents", beginsWithID, Kind::backgroundItem, Confidence::medium,
                         false);
        search.addListed(search.machine("/Library/LaunchAgents"), beginsWithID, Kind::backgroundItem,
                         Confidence::medium, true);
        search.addListed(search.machine("/Library/LaunchDaemons"), beginsWithID, Kind::backgroundItem,
                         Confidence::medium, true);
        search.addListed(home + "/.config/autostart", beginsWithID, Kind::backgroundItem, Confidence::medium,
                         false);

        // Group containers: by identifier, else by the developer's team.
        const std::string lowerID = Text::asciiLower(b);
        // The identifier may stand anywhere in the name, so "group.com.acme.widget" matches
        // "com.acme.Widget". The team test requires the dot after the team, so a longer first
        // piece that merely begins with it does not match.
        for (const auto& name : Directory::names(library + "/Group Containers")) {
            if (Text::asciiLower(name).find(lowerID) != std::string::npos)
                search.add(library + "/Group Containers", name, Kind::sharedData, Confidence::high, false);
            else if (teamID && name.starts_with(*teamID + "."))
                search.add(library + "/Group Containers", name, Kind::sharedDataSameDeveloper,
                           Confidence::medium, false);
        }

        // Host-specific preferences.
        search.addListed(
            library + "/Preferences/ByHost",
            [&](const std::string& name) { return name.starts_with(b + "."); }, Kind::settings,
            Confidence::high, false);
    }

    // Named after the app.
    std::vector<std::string> candidates;
    // The three names are often equal; keeping each once avoids measuring the same folders again.
    for (const auto& name : {std::optional(entry.name), entry.bundleName, entry.executable})
        if (name && std::find(candidates.begin(), candidates.end(), *name) == candidates.end())
            candidates.push_back(*name);
    auto usable = [](const std::string& name) {
        // Names under three bytes, such as "vi", and generic ones, such as "Electron", are too
        // likely to match a stranger's folder.
        return name.size() >= 3 && std::find(genericNames.begin(), genericNames.end(),
                                             Text::asciiLower(name)) == genericNames.end();
    };
    for (const auto& n : candidates) {
        if (!usable(n)) continue;
        // Only the display name earns high confidence; the bundle name and executable get medium,
        // even where the folder is the same kind.
        const Confidence byName = n == entry.name ? Confidence::high : Confidence::medium;
        search.add(library + "/Application Support", n, Kind::appData, byName, false);
        search.add(library + "/Caches", n, Kind::cache, Confidence::medium, false);
        search.add(library + "/Logs", n, Kind::logs, Confidence::medium, false);
        search.add(search.machine("/Library/Application Support"), n, Kind::appDataAllUsers,
                   Confidence::medium, true);
        search.add(home + "/.config", n, Kind::settings, byName, false);
        search.add(home + "/.local/share", n, Kind::appData, byName, false);
        search.add(home + "/.local/state", n, Kind::appData, Confidence::medium, false);
        search.add(home + "/.cache", n, Kind::cache, Confidence::medium, false);

        // "Foo Bar" is looked for as ".foobar" directly in the home folder.
        const std::string hidden = squashed(n);
        bool otherHasName =
            std::any_of(index.entries().begin(), index.entries().end(), [&](const auto& other) {
                // Spaces and case are ignored for the other app too, so "Foo Bar" and "foobar"
                // block each other and neither claims ".foobar". The path test keeps the app from
                // blocking itself.
                return other.path != entry.path && squashed(other.name) == hidden;
            });
        // An app called "Config" would otherwise claim ~/.config, which holds the settings of many
        // other apps.
        bool holder = std::find(dataHolders.begin(), dataHolders.end(), "." + hidden) != dataHolders.end();
        if (!otherHasName && !holder)
            search.add(home, "." + hidden, Kind::hiddenFolder, Confidence::low, false);
    }
    // Folders here are mostly named in lower case after the app.
    if (usable(entry.name)) {
        const std::string lower = Text::asciiLower(entry.name);
        // "Krita" is tried again as "krita"; a name already in lower case was covered by the loop
        // above.
        if (lower != entry.name) {
            search.add(home + "/.config", lower, Kind::settings, Confidence::medium, false);
            search.add(home + "/.local/share", lower, Kind::appData, Confidence::medium, false);
            search.add(home + "/.local/state", lower, Kind::appData, Confidence::medium, false);
            search.add(home + "/.cache", lower, Kind::cache, Confidence::medium, false);
        }
    }
    return search.result();
}

} // namespace ostrilan
