/*
 * Indexes the installed apps and works out which of them a folder name belongs to. build gathers
 * entries from application bundles and desktop apps, and the constructor makes lookups by
 * lowercased bundle id and name that hold positions in entries_. resolve answers from cache_ or
 * through computeResolution, which goes from exact ids to looser matches and ends with the bare
 * name. ownerKey cuts such a name out of a path below a known data folder. lock_ guards cache_
 * alone; the entries and lookups are filled in the constructor and just read afterwards.
 */
#include "appindex/AppIndex.h"

#include "foundation/Text.h"
#include "platform/Directory.h"
#include "platform/Plist.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>

#include <plist/plist.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "foundation/Uuid.h"
#include "platform/Paths.h"

namespace ostrilan {

namespace {

constexpr size_t plistLimit = 16u << 20;

constexpr std::array strippedSuffixes{".savedState", ".binarycookies", ".plist", ".ShipIt", ".helper"};

// A folder named for a vendor or an app, the words of the installed apps it belongs to, and the app
// it is named as while none of them is installed.
struct Alias {
    // Compared with a lowercased folder name, and the words are searched for in lowercased app
    // names, so both must be written in lower case here.
    std::string_view folder;
    std::vector<std::string_view> words;
    std::string_view name;
};

const std::vector<Alias>& aliases() {
    static const std::vector<Alias> table{
        {"code", {"visual studio code"}, "Visual Studio Code"},
        {"code - insiders", {"visual studio code - insiders"}, "Visual Studio Code - Insiders"},
        {"google", {"google chrome"}, "Google Chrome"},
        {"chrome", {"google chrome"}, "Google Chrome"},
        {"mozilla", {"firefox"}, "Firefox"},
        {"firefox", {"firefox"}, "Firefox"},
        {"jetbrains",
         {"intellij", "pycharm", "webstorm", "clion", "goland", "rider", "rustrover", "android studio",
          "datagrip", "phpstorm", "fleet"},
         "JetBrains"},
        {"zoom", {"zoom.us"}, "Zoom"},
        {"microsoft", {"microsoft"}, "Microsoft"},
        {"com.microsoft", {"microsoft"}, "Microsoft"},
        {"adobe", {"adobe", "acrobat"}, "Adobe"},
        {"postgres", {"postgres"}, "Postgres"},
        {"anki", {"anki"}, "Anki"},
        {"ankiprogramfiles", {"anki"}, "Anki"},
        {"webex folder", {"webex"}, "Webex"},
        {"logi", {"logi"}, "Logi"},
    };
    return table;
}

// Keys must be lower case, since appleName looks up a lowercased id.
const std::map<std::string, std::string, std::less<>>& appleNames() {
    static const std::map<std::string, std::string, std::less<>> table{
        {"com.apple.dt.xcode", "Xcode"},
        {"com.apple.safari", "Safari"},
        {"com.apple.mail", "Mail"},
        {"com.apple.bookassetd", "Books"},
        {"com.apple.music", "Music"},
        {"com.apple.photos", "Photos"},
        {"com.apple.finder", "Finder"},
        {"com.apple.appstore", "App Store"},
        {"com.apple.coresimulator", "Simulator"},
        {"com.apple.iwork.pages", "Pages"},
        {"com.apple.iwork.numbers", "Numbers"},
        {"com.apple.iwork.keynote", "Keynote"},
    };
    return table;
}

constexpr std::array genericWords{"mac",    "macos", "osx",    "app",        "desktop",
                                  "helper", "agent", "client", "application"};

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string lowercased(std::string_view text) {
    // Plain ASCII takes a short path without ICU. The rest uses the root locale, so the keys don't
    // depend on the user's language, as they would with the Turkish dotless i.
    if (isASCII(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return out;
    }
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

// One user-perceived character, approximated as a base code point and the combining marks after it.
// Invalid UTF-8 bytes come out as negative code points, which no test below accepts.
template <typename Visit> void forEachCharacter(std::string_view text, Visit visit) {
    int32_t i = 0, length = int32_t(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    while (i < length) {
        int32_t start = i;
        UChar32 base;
        U8_NEXT(bytes, i, length, base);
        while (i < length) {
            int32_t next = i;
            UChar32 mark;
            U8_NEXT(bytes, next, length, mark);
            // The next code point is read through a copy of the position, and i moves on only if
            // it is a mark. An "e" followed by U+0301 is thus visited once, as three bytes.
            if (mark < 0 || !(U_GET_GC_MASK(mark) & U_GC_M_MASK)) break;
            i = next;
        }
        visit(base, text.substr(size_t(start), size_t(i - start)));
    }
}

bool isLetter(UChar32 c) {
    return c >= 0 && (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0;
}
// Accepts any code point with a numeric value, such as ½, not just 0 to 9.
bool isNumber(UChar32 c) {
    return c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Split at the first separator that follows a non-empty piece; empty pieces are dropped and do not
// count as the split, so ".a.b" gives "a" and "b".
std::vector<std::string_view> splitOnce(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) break;
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
            start = end + 1;
            break;
        }
        start = end + 1;
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

std::string expandHome(const std::string& path, const std::string& home) {
    if (path == "~") return home;
    if (path.starts_with("~/")) return home + path.substr(1);
    return path;
}

// Trailing slashes are ignored, so "/a/b/" gives "b". The root "/" gives an empty string.
std::string lastComponent(const std::string& path) {
    std::string_view view = path;
    while (view.size() > 1 && view.back() == '/')
        view.remove_suffix(1);
    auto slash = view.rfind('/');
    return std::string(slash == std::string_view::npos ? view : view.substr(slash + 1));
}

// Cuts at the last dot, so "Notes 1.2.app" gives "Notes 1.2". A name whose only dot comes first,
// such as ".app", is kept whole.
std::string withoutExtension(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

// stat follows symbolic links, so a link to a folder counts as one.
bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isUUID(std::string_view text) {
    return Uuid::fromString(text).has_value();
}

} // namespace

std::shared_ptr<AppIndex> AppIndex::build() {
    return build(searchFolders(), {}, platform::DesktopAppRoots::system());
}

AppIndex::Entry AppIndex::Entry::from(const platform::DesktopApp& app) {
    using platform::DesktopApp;
    Entry item{app.name, app.id, app.path, app.executable, std::nullopt};
    switch (app.source) {
    case DesktopApp::Source::flatpakUser:
        item.source = Source::flatpakUser;
        break;
    case DesktopApp::Source::flatpakSystem:
        item.source = Source::flatpakSystem;
        break;
    case DesktopApp::Source::appImage:
        item.source = Source::appImage;
        break;
    case DesktopApp::Source::homeInstall:
        item.source = Source::homeInstall;
        break;
    case DesktopApp::Source::package:
        item.source = Source::package;
        break;
    }
    item.version = app.version;
    item.program = app.program;
    item.launchers = app.launchers;
    if (app.isFlatpak()) {
        // Flatpak keeps its own records of what is installed: it removes the app, never a move of
        // its folders. The machine's installation needs an administrator.
        const bool system = app.source == DesktopApp::Source::flatpakSystem;
        item.uninstallCommand =
            CommandSpec{"Uninstall " + app.name,
                        "/usr/bin/flatpak",
                        {"uninstall", system ? "--system" : "--user", "--noninteractive", app.id},
                        {},
                        system,
                        std::nullopt};
    }
    return item;
}

// Bundles are gathered before desktop apps, and the first entry with a given path is kept. Without
// desktop roots the second part is skipped.
std::shared_ptr<AppIndex> AppIndex::build(const std::vector<std::string>& folders, ApplicationLookup lookup,
                                          const std::optional<platform::DesktopAppRoots>& desktop) {
    std::vector<Entry> found;
    std::set<std::string> seenPaths;
    auto add = [&](const std::string& bundlePath) {
        auto item = entry(bundlePath);
        // An app in /Applications/Utilities is met twice, once as a nested folder and once as a
        // search folder of its own. The set of paths drops the second.
        if (item && seenPaths.insert(item->path).second) found.push_back(std::move(*item));
    };
    for (const auto& folder : folders) {
        // Folders one level down are searched just where the path ends in "/Applications", so
        // "/Applications/Utilities" itself isn't searched deeper.
        bool nests = folder.ends_with("/Applications");
        for (const auto& name : Directory::names(folder)) {
            std::string child = folder + "/" + name;
            if (name.ends_with(".app")) {
                add(child);
            } else if (nests && isDirectory(child)) {
                for (const auto& inner : Directory::names(child))
                    if (inner.ends_with(".app")) add(child + "/" + inner);
            }
        }
    }
    if (desktop)
        for (const auto& app : platform::desktopApps(*desktop)) {
            Entry item = Entry::from(app);
            if (seenPaths.insert(item.path).second) found.push_back(std::move(item));
        }
    return std::make_shared<AppIndex>(std::move(found), std::move(lookup));
}

AppIndex::AppIndex(std::vector<Entry> entries, ApplicationLookup lookup)
    : entries_(std::move(entries)), lookup_(std::move(lookup)) {
    // When two entries share a bundle id the later one wins, but for names the earlier one stays.
    // An earlier entry's executable therefore takes precedence over a later entry's own name.
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& item = entries_[i];
        if (item.bundleID) byBundleID_[lowercased(*item.bundleID)] = i;
        byName_.try_emplace(lowercased(item.name), i);
        if (item.bundleName) byName_.try_emplace(lowercased(*item.bundleName), i);
        if (item.executable) byName_.try_emplace(lowercased(*item.executable), i);
    }
}

// Without a readable Info.plist the entry still comes back, named after its folder and with no
// ids. The display name is preferred to CFBundleName.
std::optional<AppIndex::Entry> AppIndex::entry(const std::string& bundlePath) {
    Entry item;
    item.name = withoutExtension(lastComponent(bundlePath));
    if (item.name.empty()) item.name = lastComponent(bundlePath);
    // Linux has no bundle interface to fall back on: the Info.plist is the only source.
    if (auto info = Plist::readDictionary(bundlePath + "/Contents/Info.plist", plistLimit)) {
        item.bundleID = Plist::string(info.get(), "CFBundleIdentifier");
        item.executable = Plist::string(info.get(), "CFBundleExecutable");
        item.bundleName = Plist::string(info.get(), "CFBundleDisplayName");
        if (!item.bundleName) item.bundleName = Plist::string(info.get(), "CFBundleName");
    }
    // build compares these paths to drop duplicates, so the canonical form is used where there is
    // one.
    item.path = Paths::canonical(bundlePath).value_or(bundlePath);
    return item;
}

// The cache is keyed by the name as given, so names that differ in case are worked out separately.
AppIndex::Resolution AppIndex::resolve(const std::string& folderName) const {
    {
        std::lock_guard guard(lock_);
        if (auto found = cache_.find(folderName); found != cache_.end()) return found->second;
    }
    // Computed without the lock: it may resolve part of the name through this function again.
    Resolution answer = computeResolution(folderName);
    // Two threads may have worked out the same name meanwhile; the later one simply overwrites the
    // cached answer.
    std::lock_guard guard(lock_);
    cache_[folderName] = answer;
    return answer;
}

// Compares whole strings without normalising them, so the path must be in the form the entry
// stores.
bool AppIndex::holdsApp(const std::string& path) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.path == path || (e.program && *e.program == path); });
}

// The order of the rules matters: each returns on a match, so a loose rule placed earlier would
// hide an exact one. In the answer, installed is true for a match, false for a name recognised
// without an installed app, and empty where neither can be told.
AppIndex::Resolution AppIndex::computeResolution(const std::string& folderName) const {
    auto entryAnswer = [](const Entry& item) {
        return Resolution{item.name, true, item.bundleID, item.path,
                          item.bundleID && item.bundleID->starts_with("com.apple.")};
    };
    // Goes through entries_ in order, so the earliest entry wins when several match.
    auto firstEntry = [&](auto matches) -> const Entry* {
        for (const auto& item : entries_)
            if (matches(item)) return &item;
        return nullptr;
    };

    std::string_view stem = folderName;
    // One pass in list order, so each suffix comes off at most once.
    // "com.example.notes.ShipIt.plist" loses both, while "com.example.notes.plist.ShipIt" loses
    // just the last.
    for (std::string_view suffix : strippedSuffixes)
        if (stem.ends_with(suffix)) stem.remove_suffix(suffix.size());
    const std::string name(stem);
    const std::string key = lowercased(name);

    if (auto found = byBundleID_.find(key); found != byBundleID_.end())
        return entryAnswer(entries_[found->second]);

    // An Apple id ends here even without an entry and counts as installed, so it can't fall
    // through to the rules for apps that are gone.
    if (key.starts_with("com.apple.")) return Resolution{appleName(key), true, name, std::nullopt, true};

    // Splits the name and not the lowercased key, since looksLikeTeamID asks for upper case
    // letters.
    auto pieces = splitOnce(name, '.');
    if (pieces.size() == 2 && (pieces[0] == "group" || looksLikeTeamID(pieces[0]))) {
        // Resolves the part after the prefix by all the rules again. This ends because that part
        // is shorter than the name. An answer that isn't installed is dropped, so the looser test
        // below gets its turn.
        Resolution inner = resolve(std::string(pieces[1]));
        if (inner.installed == true) return inner;
        const std::string second = lowercased(pieces[1]);
        if (const Entry* item = firstEntry([&](const Entry& e) {
                if (!e.bundleID) return false;
                std::string id = lowercased(*e.bundleID);
                // No dot is needed after the id here: "group.com.example.notesdata" finds an
                // installed "com.example.notes", which the test on whole components further down
                // would not.
                return key.find(id) != std::string::npos || second.starts_with(id);
            }))
            return entryAnswer(*item);
    }

    if (looksLikeBundleID(key)) {
        // The lookup goes first because it can name an app outside the indexed folders. Its path
        // is read into a fresh entry that isn't added to entries_.
        if (lookup_)
            if (auto appPath = lookup_(name))
                if (auto item = entry(*appPath)) return entryAnswer(*item);
        if (const Entry* item = firstEntry([&](const Entry& e) {
                if (!e.bundleID) return false;
                std::string id = lowercased(*e.bundleID);
                // The added dot limits the match to whole components, in either direction.
                // "com.example.notes.sync" belongs to "com.example.notes", but
                // "com.example.notesync" doesn't, and "com.example.suite" finds an installed
                // "com.example.suite.draw".
                return key.starts_with(id + ".") || id.starts_with(key + ".");
            }))
            return entryAnswer(*item);
    }

    // A bare UUID names no app, so installed stays empty: unknown, not missing.
    if (isUUID(name)) return Resolution{"Unidentified app", std::nullopt, std::nullopt, std::nullopt, false};

    if (auto found = byName_.find(key); found != byName_.end()) return entryAnswer(entries_[found->second]);

    // The folder must equal the key, but the words may stand anywhere in an app's name: "google"
    // finds an installed "Google Chrome".
    for (const auto& alias : aliases()) {
        if (alias.folder != key) continue;
        if (const Entry* item = firstEntry([&](const Entry& e) {
                std::string lowered = lowercased(e.name);
                return std::any_of(alias.words.begin(), alias.words.end(), [&](std::string_view word) {
                    return lowered.find(word) != std::string::npos;
                });
            }))
            return entryAnswer(*item);
        // With no matching app the alias still supplies a readable name, marked as not installed.
        return Resolution{std::string(alias.name), false, std::nullopt, std::nullopt, false};
    }

    // The installed apps were all tried above, so an id that reaches this point is taken to belong
    // to an app that is gone.
    if (looksLikeBundleID(key)) return Resolution{prettyName(name), false, name, std::nullopt, false};

    return Resolution{name, std::nullopt, std::nullopt, std::nullopt, false};
}

// Expects a lowercased id and tries the fixed names, then the lookup, then builds a label:
// "com.apple.weatherkit" becomes "macOS (weatherkit)".
std::string AppIndex::appleName(const std::string& lowercasedID) const {
    if (auto found = appleNames().find(lowercasedID); found != appleNames().end()) return found->second;
    if (lookup_)
        if (auto appPath = lookup_(lowercasedID))
            if (auto item = entry(*appPath)) return item->name;
    std::string rest = lowercasedID;
    static constexpr std::string_view prefix = "com.apple.";
    // Each prefix found is erased and the search resumes at the same position, so repeated
    // prefixes inside the id go too.
    for (size_t at = rest.find(prefix); at != std::string::npos; at = rest.find(prefix, at))
        rest.erase(at, prefix.size());
    return "macOS (" + rest + ")";
}

const std::vector<std::string>& AppIndex::searchFolders() {
    // Built on the first call and kept, so a home folder that changes later isn't noticed.
    static const std::vector<std::string> folders = searchFolders(Paths::home());
    return folders;
}

std::vector<std::string> AppIndex::searchFolders(const std::string& home) {
    return {"/Applications", "/Applications/Utilities", expandHome("~/Applications", home),
            "/System/Applications", "/System/Applications/Utilities"};
}

const std::vector<std::string>& AppIndex::ownerRoots() {
    static const std::vector<std::string> roots = ownerRoots(Paths::home());
    return roots;
}

std::vector<std::string> AppIndex::ownerRoots(const std::string& home) {
    std::vector<std::string> roots;
    // The slash at the end keeps a sibling such as "Caches2" from matching "Caches", and makes the
    // rest of a path begin with the app's folder.
    for (const char* root : {"~/Library/Application Support/", "~/Library/Containers/",
                             "~/Library/Group Containers/", "~/Library/Caches/", "~/Library/Logs/",
                             "~/Library/Saved Application State/", "~/Library/HTTPStorages/",
                             "~/Library/WebKit/", "/Library/Application Support/", "/Library/Caches/"})
        roots.push_back(expandHome(root, home));
    // This system's per-user data folders, whose first level is named after the app too.
    for (auto& root : platform::appDataRoots(home))
        roots.push_back(std::move(root));
    return roots;
}

std::optional<std::string> AppIndex::ownerKey(const std::string& path) {
    return ownerKey(path, ownerRoots());
}

// Takes the first component below the first root that matches:
// "Library/Caches/com.example.notes/x" in the home folder gives "com.example.notes". A path
// outside the roots, or a root itself, gives nothing.
std::optional<std::string> AppIndex::ownerKey(const std::string& path,
                                              const std::vector<std::string>& roots) {
    auto root =
        std::find_if(roots.begin(), roots.end(), [&](const std::string& r) { return path.starts_with(r); });
    if (root == roots.end()) return std::nullopt;
    auto pieces = Text::splitDropEmpty(std::string_view(path).substr(root->size()), '/');
    if (pieces.empty()) return std::nullopt;
    std::string first(pieces[0]);
    // A container named by a UUID says nothing about its app, so the id is read from its metadata,
    // with the UUID as the fallback. "Group Containers/" doesn't match, having a space and not a
    // slash before "Containers/".
    if (root->ends_with("/Containers/") && isUUID(first)) {
        if (auto metadata = Plist::readDictionary(
                *root + first + "/.com.apple.containermanagerd.metadata.plist", plistLimit))
            if (auto identifier = Plist::string(metadata.get(), "MCMMetadataIdentifier")) return identifier;
    }
    return first;
}

// Needs three or more pieces, so "com.example.notes" passes and "example.notes" doesn't.
bool AppIndex::looksLikeBundleID(std::string_view text) {
    if (text.find(' ') != std::string_view::npos) return false;
    auto pieces = Text::splitDropEmpty(text, '.');
    if (pieces.size() < 3) return false;
    for (auto piece : pieces) {
        bool ok = true;
        forEachCharacter(piece, [&](UChar32 c, std::string_view) {
            if (!(isLetter(c) || isNumber(c) || c == '-' || c == '_')) ok = false;
        });
        if (!ok) return false;
    }
    return true;
}

// Exactly ten characters, each a number or an upper case letter.
bool AppIndex::looksLikeTeamID(std::string_view text) {
    int count = 0;
    bool ok = true;
    forEachCharacter(text, [&](UChar32 c, std::string_view) {
        ++count;
        if (!(isNumber(c) || (c >= 0 && u_isUUppercase(c)))) ok = false;
    });
    return ok && count == 10;
}

// Picks the last piece that isn't a generic word: "com.example.notes.helper" gives "Notes".
std::string AppIndex::prettyName(std::string_view bundleID) {
    auto pieces = Text::splitDropEmpty(bundleID, '.');
    std::string_view chosen = bundleID;
    if (!pieces.empty()) {
        chosen = pieces.back();
        if (pieces.size() >= 3) {
            // Runs from the last piece down to index 2, leaving out the first two. If the rest are
            // all generic, the last piece stays chosen, so "com.example.desktop" gives "Desktop".
            for (size_t i = pieces.size(); i-- > 2;) {
                std::string lowered = lowercased(pieces[i]);
                if (std::find(genericWords.begin(), genericWords.end(), lowered) == genericWords.end()) {
                    chosen = pieces[i];
                    break;
                }
            }
        }
    }
    std::string out;
    bool first = true;
    forEachCharacter(chosen, [&](UChar32 c, std::string_view character) {
        // Just the first character is raised, together with its marks, and the rest is copied as
        // it is. An invalid first byte is copied unchanged.
        if (first && c >= 0) {
            icu::UnicodeString::fromUTF8(icu::StringPiece(character.data(), int32_t(character.size())))
                .toUpper(icu::Locale::getRoot())
                .toUTF8String(out);
        } else {
            out.append(character);
        }
        first = false;
    });
    return out;
}

} // namespace ostrilan
