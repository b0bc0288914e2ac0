/*
 * Decides which cleanup rule applies to a scanned file or folder: the first row of an ordered
 * table whose path pattern and file tests both accept it. buildTable() lists the rows, table()
 * keeps one copy for the life of the process, and rules() hands out pointers into it. Active holds
 * the enabled rows with a trie over their pattern prefixes. It is built on first demand or by
 * refreshActiveRules(), and rule() and activeRules() reach it through one shared pointer guarded
 * by activeLock(). Row order is part of the behaviour: moving a row can change which rule a path
 * gets.
 */
#include "scan/KnowledgeBase.h"

#include <sys/stat.h>

#include <array>
#include <bit>
#include <memory>

#include "actions/ProtectedFolders.h"
#include "foundation/PathText.h"
#include "platform/OperatingSystem.h"
#include "platform/Paths.h"
#include "scan/ScanNode.h"

namespace ostrilan {

namespace {

using C = StorageCategory;
using S = SafetyLevel;
using Patterns = std::vector<std::string>;

// Each call makes a new RuleAction, so every row that says trash() owns its action and can move it
// into the table without touching another row's.
RuleAction trash() {
    return RuleAction::trash();
}
RuleAction none() {
    return RuleAction::none();
}
// The hint is what the user is told to do by hand, so it has to be complete on its own, including
// any command to type.
RuleAction manual(std::string hint) {
    return RuleAction::manual(std::move(hint));
}
// Placeholders such as {name} are stored as written, in the title as well as in the arguments.
// Arguments stay separate strings instead of one command line, so the rustup row passes
// "toolchain", "uninstall" and "{name}" as three entries. needsAdmin keeps its default here.
RuleAction command(std::string title, std::string executable, std::vector<std::string> arguments) {
    CommandSpec command;
    command.title = std::move(title);
    command.executable = std::move(executable);
    command.arguments = std::move(arguments);
    return RuleAction::command(std::move(command));
}
// A command that needs an administrator: shown with "sudo", run only where the helper knows it.
RuleAction adminCommand(std::string title, std::string executable, std::vector<std::string> arguments) {
    // Builds on command() and then raises the flag, so both kinds are put together in one place.
    // The write goes through commandSpec, which RuleAction::command() must therefore have filled
    // in.
    RuleAction action = command(std::move(title), std::move(executable), std::move(arguments));
    action.commandSpec->needsAdmin = true;
    return action;
}

// Seven editors built on the same base keep the same folders under Application Support.
Patterns editorFolders(const std::string& subPath) {
    // Gives one pattern per editor, seven for each call: "CachedExtensionVSIXs" becomes
    // "~/Library/Application Support/Code/CachedExtensionVSIXs" and so on. subPath comes without a
    // leading slash because the separator is added here.
    Patterns patterns;
    for (const char* editor :
         {"Code", "Code - Insiders", "Cursor", "Windsurf", "VSCodium", "Antigravity", "Kiro"})
        patterns.push_back(std::string("~/Library/Application Support/") + editor + "/" + subPath);
    return patterns;
}

// The names come from ProtectedFolders, so the table and that list can't drift apart: a wallet
// added there gets its rule here with no further edit. Each name is taken as a path relative to
// the home folder.
Patterns walletPatterns() {
    Patterns patterns;
    for (auto name : ProtectedFolders::wallets)
        patterns.push_back("~/" + std::string(name));
    return patterns;
}

// Twelve patterns, each with a star for the app's folder. The star takes exactly one segment, so
// "~/Library/Application Support/Slack/Cache" matches while a Cache folder nested deeper does not,
// except under Partitions, which has a star of its own. All twelve share the literal prefix up to
// "Application Support/", so they end at the same trie node.
Patterns webCachePatterns() {
    Patterns patterns;
    for (const char* sub : {"Cache", "Code Cache", "GPUCache", "CachedData", "Service Worker/CacheStorage",
                            "DawnGraphiteCache", "DawnWebGPUCache", "Crashpad/completed",
                            "component_crx_cache", "logs", "Partitions/*/Cache", "Partitions/*/Code Cache"})
        patterns.push_back(std::string("~/Library/Application Support/*/") + sub);
    return patterns;
}

// Five extensions in two folders give ten patterns. The star doesn't cross a "/", so only files
// directly in Downloads or Desktop match, and matching is case-sensitive, so "Setup.dmg" is taken
// and "Setup.DMG" is not.
Patterns installerPatterns() {
    Patterns patterns;
    for (const char* ext : {"dmg", "pkg", "xip", "iso", "zip"}) {
        patterns.push_back(std::string("~/Downloads/*.") + ext);
        patterns.push_back(std::string("~/Desktop/*.") + ext);
    }
    return patterns;
}

// Follows symbolic links, so a link whose target is gone counts as absent. Any failure of stat, a
// folder that can't be searched included, gives false as well, and a folder at the path gives
// true.
bool fileExists(const char* path) {
    struct stat info;
    return ::stat(path, &info) == 0;
}

// `base` followed by `more`: a macOS row's patterns with the Linux places beside them.
Patterns plus(Patterns base, const std::vector<std::string>& more) {
    // The macOS patterns stay in front and the added ones follow in their own order. An empty list
    // leaves the base as it was, which lets a row call plus() without asking whether the system
    // has such places.
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

} // namespace

// A row's position is its priority, because lookup() tries the globs in this order and stops at
// the first rule that fits. Before adding a row, find the broader rows that match the same path
// and go above them. Without linux the texts are worded for macOS; with it, some rows gain places,
// some texts change and a few rows are added, while the macOS patterns stay in.
std::vector<KnowledgeRule> KnowledgeBase::buildTable(const std::optional<LinuxSystem>& linux) {
    std::vector<KnowledgeRule> t;
    // Room for the rows up front, so that appending doesn't keep moving rules and their globs. A
    // longer table only costs a reallocation: no pointer into the list is taken until rules() does
    // so, after it has stopped growing.
    t.reserve(160);
    const platform::SystemFolders macOSAlone{};
    // Always refers to a real object, so rows can read places without testing linux first. It is a
    // reference to either the caller's value or the local above, and both outlive the building of
    // the table.
    const platform::SystemFolders& places = linux ? linux->folders : macOSAlone;
    // The text for this system: as written for macOS, or worded for the Linux system.
    auto text = [&linux](std::string mac, std::string other) { return linux ? other : mac; };
    const std::string os = linux ? linux->name : "macOS";
    const std::string& restartTemp = places.restartTemporary;
    auto below = [](const std::string& folder, const char* rest) {
        return folder.empty() ? std::vector<std::string>{} : std::vector<std::string>{folder + rest};
    };
    // Rows give category, safety and action before the texts, while the KnowledgeRule constructor
    // takes the texts first; this is the one place where the two orders meet. Options left out
    // mean the defaults of RuleOptions.
    auto rule = [&t](std::string id, Patterns patterns, C category, S safety, RuleAction action,
                     std::string title, std::string explanation, RuleOptions options = {}) {
        t.emplace_back(std::move(id), patterns, std::move(title), std::move(explanation), category, safety,
                       std::move(action), std::move(options));
    };
    // Takes no safety level, action or explanation, since KnowledgeRule::container() settles
    // those. Use it for folders that only group other items.
    auto container = [&t](std::string id, Patterns patterns, C category, std::string title) {
        t.push_back(KnowledgeRule::container(std::move(id), patterns, category, std::move(title)));
    };
    // Containers that describe themselves rather than taking their category's text.
    auto describedContainer = [&rule](std::string id, Patterns patterns, C category, S safety,
                                      std::string title, std::string explanation) {
        // The empty action and the container flag belong together: the row names and explains the
        // folder but offers nothing to do with it as a whole. The flag also exempts the row from
        // holdsHome().
        rule(std::move(id), std::move(patterns), category, safety, none(), std::move(title),
             std::move(explanation), {.container = true});
    };
    // Decimal megabytes: 500 * MB is 500,000,000 bytes, not 524,288,000. The type is 64-bit, so
    // products well beyond 2 GB don't overflow.
    const int64_t MB = 1'000'000;

    // 0-18: the system volume's own data.
    rule("spotlight", {"/.Spotlight-V100", "/System/Volumes/Data/.Spotlight-V100"}, C::systemManaged, S::keep,
         none(), "Spotlight search index",
         "The index that makes Spotlight search fast. macOS rebuilds it on its own.");
    rule("fseventsd", {"/.fseventsd"}, C::systemManaged, S::keep, none(), "File change history",
         "A record of file changes that macOS keeps for backups and search. macOS manages it on its own.");
    rule("docrevisions", {"/.DocumentRevisions-V100"}, C::systemManaged, S::keep, none(), "Document versions",
         "Earlier versions of documents that apps save automatically. Remove old versions from inside each "
         "app.");
    // Takes the entries of /cores one by one; the folder itself isn't matched, because the pattern
    // needs a name after the slash.
    rule("cores", {"/cores/*"}, C::logs, S::safe, trash(), "Crash memory dump",
         "A full memory dump written when a program crashed. It's only useful for debugging that one crash.",
         {.minSize = 10 * MB});
    rule("sleepimage", {"/private/var/vm", "/private/var/vm/*"}, C::systemManaged, S::keep, none(),
         "Sleep image", "The sleep image and swap files macOS uses for memory. macOS sizes them on its own.");
    rule("unified-logs", {"/private/var/db/diagnostics", "/private/var/db/uuidtext"}, C::logs, S::keep,
         none(), "System log ({name})", "The system's own log store. macOS trims it on its own.");
    // Also matches the diagnostics and uuidtext folders, which is why unified-logs comes first and
    // keeps them in the logs category.
    rule("var-db", {"/private/var/db/*"}, C::systemManaged, S::keep, none(), "System data: {name}",
         "A database macOS keeps for its own services. Removing it can break system features.",
         {.minSize = 500 * MB});
    // In "/private/var/folders/ab/cdef/T" the two stars take "ab" and "cdef", one segment each.
    // The var-folders container further down stops at that depth, so the T and C folders belong to
    // this row and the next.
    rule("var-folders-temp", {"/private/var/folders/*/*/T"}, C::temporary, S::keep, none(),
         "Temporary files (per user)",
         "Temporary files that apps keep for one user. macOS clears them when they're no longer needed.",
         {.minSize = 200 * MB});
    rule("var-folders-cache", {"/private/var/folders/*/*/C"}, C::caches, S::keep, none(),
         "System caches (per user)",
         "Caches macOS and apps keep for one user. macOS manages them and rebuilds them when needed.",
         {.minSize = 200 * MB});
    describedContainer(
        "var-folders", {"/private/var/folders", "/private/var/folders/*", "/private/var/folders/*/*"},
        C::temporary, S::keep, "{name}", "Per-user temporary and cache folders that macOS manages.");
    describedContainer(
        "private-var", plus({"/private/var", "/private/var/*"}, places.systemData), C::systemManaged, S::keep,
        "{name}",
        text("System data that changes as macOS runs: logs, databases, caches and swap.",
             "System data that changes as " + os + " runs: databases, caches, logs and spool files."));
    // Must stay above tmp: "/private/tmp/claude-1" matches both, and tmp would offer to move the
    // working files of a running session to the Trash.
    rule("tmp-claude", plus({"/private/tmp/claude-*"}, below(restartTemp, "/claude-*")), C::temporary,
         S::keep, none(), "Claude Code working files",
         "Working files of Claude Code sessions. They go away when the sessions end or you restart.");
    // Takes direct children of the temporary folder only; the folder itself goes to tmp-root. A
    // home folder that lies below one of these children keeps that child out of this rule, see
    // holdsHome().
    rule("tmp", plus({"/private/tmp/*"}, below(restartTemp, "/*")), C::temporary, S::review, trash(),
         "Temporary: {name}",
         text("Left in /tmp by a program. macOS deletes everything here when you restart, so anything "
              "important in it should be saved elsewhere.",
              "Left in " + restartTemp + " by a program. " + os +
                  " deletes everything here when you restart, so anything important in it should be "
                  "saved elsewhere."),
         {.gitAware = true});
    describedContainer(
        "tmp-root", plus({"/private/tmp"}, places.temporary), C::temporary, S::keep, "{name}",
        text("The shared temporary folder. macOS empties it when you restart.",
             "A shared temporary folder. " + os + " empties " + restartTemp + " when you restart."));
    describedContainer("private", {"/private", "/private/*"}, C::systemManaged, S::keep, "{name}",
                       "System data that macOS keeps outside the users' folders.");
    // The star may stand for part of a name, so one pattern covers the runtimes of several
    // platforms. This row and ai-assets are special cases of the assets row, which matches every
    // entry of AssetsV2 and would mark the runtimes as something to keep.
    rule("sim-assets", {"/System/Library/AssetsV2/com_apple_MobileAsset_*SimulatorRuntime"}, C::developer,
         S::review, trash(), "Simulator runtimes",
         "Simulator runtimes that Xcode downloaded. Xcode can download a runtime again when you need it.",
         {.provider = "simulators"});
    rule("ai-assets", {"/System/Library/AssetsV2/com_apple_MobileAsset_UAF_*"}, C::systemManaged, S::keep,
         none(), "{asset}",
         "Models and resources macOS downloaded for its intelligence features. macOS manages them and "
         "downloads "
         "them again when needed.",
         {.minSize = 200 * MB});
    rule("assets", {"/System/Library/AssetsV2/*"}, C::systemManaged, S::keep, none(), "{asset}",
         "Content macOS downloaded on its own, such as voices, dictionaries and update data. macOS manages "
         "it.",
         {.minSize = 300 * MB});
    // Reaches two levels below /System and one below /System/Library, so it takes the AssetsV2
    // folder itself, while the entries in it belong to the asset rows above. It borrows the text
    // of its category.
    describedContainer("system", {"/System", "/System/*", "/System/Library", "/System/Library/*"},
                       C::systemManaged, S::keep, "{name}", std::string(explanation(C::systemManaged)));

    // 19-35: the Trash, Xcode and simulators.
    rule("trash", plus({"~/.Trash"}, places.trash), C::trash, S::safe,
         manual(text("Empty the Trash from Finder: right-click the Trash in the Dock and choose Empty Trash.",
                     "Empty the Trash from your file manager: open the Trash and choose Empty Trash. Or "
                     "run “gio trash --empty” in a terminal.")),
         "Trash", "Files you deleted. They keep using space until you empty the Trash.", {.minSize = 1 * MB});
    rule("xcode-deriveddata", {"~/Library/Developer/Xcode/DerivedData"}, C::developer, S::safe, trash(),
         "Xcode build cache",
         "Intermediate build files for every project you've built (DerivedData). Xcode rebuilds them the "
         "next time "
         "you build.",
         {.provider = "deriveddata", .quitApps = {"Xcode"}});
    rule("swift-toolchain", {"~/Library/Developer/Toolchains/*.xctoolchain"}, C::developer, S::review,
         trash(), "Swift toolchain {name}",
         "A Swift toolchain you installed beside Xcode's own. Remove it if no project selects it.",
         {.minSize = 100 * MB});
    rule("swift-toolchain-system", {"/Library/Developer/Toolchains/*.xctoolchain"}, C::developer, S::review,
         manual(
             "Removing it needs an administrator: move it to the Trash from /Library/Developer/Toolchains in "
             "Finder."),
         "Swift toolchain {name} (all users)",
         "A Swift toolchain installed for all users. Remove it if no project selects it.",
         {.minSize = 100 * MB});
    // The star fills the part before "DeviceSupport", so "iOS DeviceSupport" and "watchOS
    // DeviceSupport" both match and are told apart by {name} in the title.
    rule("xcode-devicesupport", {"~/Library/Developer/Xcode/*DeviceSupport"}, C::developer, S::safe, trash(),
         "{name} symbols",
         "Debug symbols Xcode copied from the devices you connected. Xcode copies them again the next time "
         "you "
         "connect a device.",
         {.quitApps = {"Xcode"}});
    rule("xcode-archives", {"~/Library/Developer/Xcode/Archives"}, C::developer, S::review, trash(),
         "Xcode archives",
         "Release builds you archived. Keep archives of versions people still use: they're needed to read "
         "those "
         "versions' crash reports.");
    rule("xcode-previews", {"~/Library/Developer/Xcode/UserData/Previews"}, C::developer, S::safe, trash(),
         "SwiftUI preview data",
         "Data Xcode keeps to show SwiftUI previews. Rebuilt the next time you open a preview.",
         {.quitApps = {"Xcode"}});
    rule("xcode-docs",
         {"~/Library/Developer/Xcode/DocumentationCache", "~/Library/Developer/Xcode/DocumentationIndex"},
         C::developer, S::safe, trash(), "Xcode documentation cache",
         "Downloaded documentation and its search index. Xcode downloads it again when you read the "
         "documentation.",
         {.quitApps = {"Xcode"}});
    // Sits directly in ~/Library/Developer, so it would fall to the developer container below if
    // it came later, and a container offers no way to remove it.
    rule("xcode-preview-devices", {"~/Library/Developer/XCPGDevices"}, C::developer, S::safe, trash(),
         "SwiftUI preview simulators",
         "Simulated devices Xcode made to run SwiftUI previews. Xcode makes them again when needed.",
         {.quitApps = {"Xcode"}});
    rule("xcode-device-logs", {"~/Library/Developer/Xcode/* Device Logs"}, C::logs, S::safe, trash(),
         "{name}",
         "Logs Xcode copied from connected devices. They're only useful for looking into past problems.",
         {.minSize = 20 * MB});
    rule("xcode-products", {"~/Library/Developer/Xcode/Products"}, C::developer, S::safe, trash(),
         "Xcode products folder",
         "Build products Xcode keeps outside DerivedData. Rebuilt the next time you build.",
         {.quitApps = {"Xcode"}});
    rule("sim-caches", {"~/Library/Developer/CoreSimulator/Caches"}, C::developer, S::safe, trash(),
         "Simulator caches",
         "Caches the simulators build to start faster. Rebuilt the next time a simulator starts.",
         {.quitApps = {"Simulator"}});
    rule("sim-devices", {"~/Library/Developer/CoreSimulator/Devices"}, C::developer, S::review, trash(),
         "Simulator devices",
         "The simulated iPhones, iPads and other devices, with the apps and data installed on them.",
         {.provider = "simulators"});
    rule("sim-images",
         {"/Library/Developer/CoreSimulator/Images", "/Library/Developer/CoreSimulator/Volumes"},
         C::developer, S::review, trash(), "Simulator runtimes",
         "Simulator runtimes installed for all users. Xcode can download a runtime again when you need it.",
         {.provider = "simulators"});
    rule("sim-shared-caches", {"/Library/Developer/CoreSimulator/Caches"}, C::developer, S::review, trash(),
         "Shared simulator caches",
         "Caches built for each simulator runtime, shared by every user. Rebuilt the next time a simulator "
         "starts. "
         "The folder belongs to root, so Ostrilan's helper moves it when installed.",
         {.quitApps = {"Simulator"}});
    rule("clt", {"/Library/Developer/CommandLineTools"}, C::developer, S::keep, none(), "Command Line Tools",
         "Apple's command-line developer tools: compilers, git and more. Many other tools need them.");
    container("developer",
              {"/Library/Developer", "~/Library/Developer", "~/Library/Developer/*",
               "~/Library/Developer/Xcode", "~/Library/Developer/CoreSimulator"},
              C::developer, "{name}");

    // 36-72: package managers and language toolchains.
    rule("xcode-cache", {"~/Library/Caches/com.apple.dt.Xcode"}, C::caches, S::safe, trash(), "Xcode cache",
         "Files Xcode keeps to start and index faster. Rebuilt automatically.", {.quitApps = {"Xcode"}});
    rule("homebrew-cache", {"~/Library/Caches/Homebrew"}, C::caches, S::safe, trash(), "Homebrew downloads",
         "Downloads Homebrew kept after installing packages. Homebrew downloads them again if needed.",
         {.provider = "homebrew"});
    rule("npm-cache", {"~/.npm/_cacache"}, C::caches, S::safe, trash(), "npm download cache",
         "Packages npm downloaded before. npm downloads them again when a project needs them.");
    rule("bun-cache", {"~/.bun/install/cache"}, C::caches, S::safe, trash(), "bun package cache",
         "Packages bun downloaded before. bun downloads them again when a project needs them.");
    // Several patterns in one row are alternatives, and one match is enough. They also stand or
    // fall together: once the file tests refuse a node, lookup() drops the whole rule without
    // trying its other patterns.
    rule("pnpm-store", {"~/Library/pnpm/store", "~/.pnpm-store", "~/.local/share/pnpm/store"}, C::caches,
         S::review, command("Prune the pnpm store", "pnpm", {"store", "prune"}), "pnpm package store",
         "Packages shared by your projects. Pruning removes only the ones no project uses.");
    rule("yarn-cache", {"~/Library/Caches/Yarn", "~/.yarn/berry/cache", "~/.cache/yarn"}, C::caches, S::safe,
         trash(), "Yarn cache",
         "Packages Yarn downloaded before. Yarn downloads them again when a project needs them.");
    rule("pip-cache", {"~/Library/Caches/pip", "~/.cache/pip"}, C::caches, S::safe, trash(),
         "pip download cache", "Packages pip downloaded before. pip downloads them again when needed.");
    rule("uv-cache", {"~/.cache/uv", "~/Library/Caches/uv"}, C::caches, S::safe, trash(), "uv cache",
         "Packages and builds uv keeps to install faster. uv downloads or builds them again when needed.");
    rule("cocoapods-cache", {"~/Library/Caches/CocoaPods", "~/.cocoapods/repos"}, C::caches, S::safe, trash(),
         "CocoaPods cache",
         "Pod downloads and Specs repositories CocoaPods keeps. CocoaPods fetches them again on the next "
         "install.");
    rule("gradle-caches", {"~/.gradle/caches"}, C::caches, S::safe, trash(), "Gradle cache",
         "Dependencies and build results Gradle kept from earlier builds. Gradle fetches them again on the "
         "next "
         "build.",
         {.quitApps = {"Android Studio"}});
    rule("gradle-dists", {"~/.gradle/wrapper/dists"}, C::developer, S::safe, trash(), "Gradle versions",
         "Gradle versions that projects' Gradle wrappers downloaded. A project downloads its version again "
         "the next "
         "time it builds.");
    rule("maven", {"~/.m2/repository"}, C::developer, S::review, trash(), "Maven repository",
         "Java libraries Maven downloaded for your projects. Maven downloads them again on the next build, "
         "which "
         "fails for libraries that are no longer published.");
    rule("cargo-cache", {"~/.cargo/registry", "~/.cargo/git"}, C::caches, S::safe, trash(),
         "Cargo download cache",
         "Crates Cargo downloaded for your projects. Cargo downloads them again on the next build.");
    // The {name} in the arguments is the folder's name, and rustup names its toolchain folders
    // after the toolchain. For ~/.rustup/toolchains/stable-x86_64-unknown-linux-gnu the command is
    // "rustup toolchain uninstall" followed by that last segment.
    rule("rustup-toolchain", {"~/.rustup/toolchains/*"}, C::developer, S::review,
         command("Uninstall Rust {name}", "rustup", {"toolchain", "uninstall", "{name}"}),
         "Rust toolchain {name}",
         "One installed Rust compiler version. Remove the ones your projects don't pin in "
         "rust-toolchain.toml.",
         {.minSize = 100 * MB});
    rule("rustup-downloads", {"~/.rustup/downloads", "~/.rustup/tmp"}, C::caches, S::safe, trash(),
         "rustup downloads",
         "Files rustup downloaded while installing toolchains. They're not needed once the toolchains are "
         "installed.");
    // Go makes the module cache read-only by default, so clearing it goes through Go's own command
    // instead of the Trash. The build cache in the next row has no such restriction and is simply
    // moved.
    rule("go-modcache", {"~/go/pkg/mod"}, C::caches, S::safe,
         command("Clear the Go module cache", "go", {"clean", "-modcache"}), "Go module cache",
         "Go modules downloaded for your projects. Downloaded again when needed.");
    rule("go-build", {"~/Library/Caches/go-build", "~/.cache/go-build"}, C::caches, S::safe, trash(),
         "Go build cache", "Compiled packages Go keeps to build faster. Rebuilt automatically.");
    rule("nuget", {"~/.nuget/packages"}, C::caches, S::safe, trash(), "NuGet package cache",
         "Packages NuGet downloaded for .NET projects. Restored again on the next build.");
    rule("pub-cache", {"~/.pub-cache"}, C::caches, S::safe, trash(), "Dart and Flutter package cache",
         "Packages Dart and Flutter downloaded for your projects. 'dart pub get' or 'flutter pub get' "
         "downloads "
         "them again.");
    rule("gem", {"~/.gem"}, C::developer, S::review, trash(), "Ruby gems (user)",
         "Ruby gems installed for your user. Projects that use them need them installed again.");
    rule("rbenv", {"~/.rbenv/versions/*"}, C::developer, S::review, trash(), "Ruby {name} (rbenv)",
         "One Ruby version installed with rbenv. Remove the ones your projects don't use.",
         {.minSize = 100 * MB});
    rule("pipenv", {"~/.local/share/virtualenvs/*"}, C::developer, S::review, trash(),
         "Python environment {name} (pipenv)",
         "A Python environment pipenv made for a project. 'pipenv install' in the project makes it again.",
         {.minSize = 100 * MB});
    rule("nvm-node", {"~/.nvm/versions/node/*"}, C::developer, S::review, trash(), "Node.js {name}",
         "One Node.js version installed with nvm. Remove the ones your projects don't use.",
         {.minSize = 100 * MB});
    rule("nvm-cache", {"~/.nvm/.cache"}, C::caches, S::safe, trash(), "nvm download cache",
         "Downloads nvm kept after installing Node.js versions. They're not needed once the versions are "
         "installed.");
    rule("fnm-node",
         {"~/.local/share/fnm/node-versions/*", "~/Library/Application Support/fnm/node-versions/*"},
         C::developer, S::review, trash(), "Node.js {name} (fnm)",
         "One Node.js version installed with fnm. Remove the ones your projects don't use.",
         {.minSize = 100 * MB});
    rule("volta-node", {"~/.volta/tools/image/node/*"}, C::developer, S::review, trash(),
         "Node.js {name} (Volta)",
         "One Node.js version installed with Volta. Remove the ones your projects don't pin.",
         {.minSize = 100 * MB});
    // The first place is outside the home folder and the second inside it, yet both get the manual
    // hint, since a row has a single action for all its patterns.
    rule("n-node", {"/usr/local/n/versions/node/*", "~/.n/n/versions/node/*"}, C::developer, S::review,
         manual("Remove versions with “n rm <version>” in a terminal; n installs them as an administrator."),
         "Node.js {name} (n)",
         "One Node.js version installed with n. Remove the ones your projects don't use.",
         {.minSize = 100 * MB});
    rule("uv-python", {"~/.local/share/uv/python/*"}, C::developer, S::review, trash(), "Python {name} (uv)",
         "One Python version uv installed. uv installs it again when a project asks for it.",
         {.minSize = 100 * MB});
    // Only folders inside envs match, so this row never offers the conda installation itself or
    // its base environment. The package cache beside envs has its own row.
    rule("conda-env",
         {"~/miniconda3/envs/*", "~/anaconda3/envs/*", "~/opt/anaconda3/envs/*", "~/opt/miniconda3/envs/*",
          "~/miniforge3/envs/*", "~/mambaforge/envs/*", "~/.conda/envs/*"},
         C::developer, S::review, trash(), "Conda environment {name}",
         "A conda environment with its own Python and packages. Export it first if you might need it again.",
         {.minSize = 100 * MB});
    rule("conda-pkgs",
         {"~/miniconda3/pkgs", "~/anaconda3/pkgs", "~/opt/anaconda3/pkgs", "~/opt/miniconda3/pkgs",
          "~/miniforge3/pkgs", "~/mambaforge/pkgs"},
         C::caches, S::safe, command("Clean the conda package cache", "conda", {"clean", "--all", "--yes"}),
         "Conda package cache",
         "Packages conda downloaded before. Cleaning removes the ones no environment uses.");
    // pyenv removes a version with its own command; "-f" because the cleanup has no one to confirm.
    rule("pyenv", {"~/.pyenv/versions/*"}, C::developer, S::review,
         linux ? command("Uninstall Python {name}", "pyenv", {"uninstall", "-f", "{name}"}) : trash(),
         "Python {name} (pyenv)",
         "One Python version installed with pyenv. Remove the ones your projects don't use.",
         {.minSize = 100 * MB});
    // Two stars for two levels: in ~/.asdf/installs/nodejs/20.1.0 the first takes the tool and the
    // second the version. The title needs both, because a version number alone doesn't say what it
    // is a version of.
    rule("asdf", {"~/.asdf/installs/*/*"}, C::developer, S::review, trash(), "{parent} {name} (asdf)",
         "One tool version installed with asdf. Remove the ones your projects don't use.",
         {.minSize = 100 * MB});
    rule("python-org", {"/Library/Frameworks/Python.framework/Versions/*"}, C::developer, S::review,
         manual("Removing it needs an administrator. Check nothing uses this version first."),
         "Python {name} (python.org)",
         "A Python version installed from python.org for all users. Other programs may still use it.",
         {.minSize = 100 * MB});
    // The condition at the end limits the row to machines that have Homebrew in /opt/homebrew too;
    // where /usr/local holds the only copy, it isn't a leftover. It is asked when the active rules
    // are built, not per node, so a change shows up after refreshActiveRules().
    rule("intel-homebrew", {"/usr/local/Homebrew", "/usr/local/Cellar", "/usr/local/Caskroom"}, C::developer,
         S::review,
         manual("Uninstall it with Homebrew's official uninstall script, pointing it at /usr/local."),
         "Intel Homebrew ({name})",
         "A second, Intel copy of Homebrew. It's usually left over from migrating from an Intel Mac. "
         "Homebrew for "
         "Apple silicon lives in /opt/homebrew.",
         {.minSize = 100 * MB, .enabled = [] { return fileExists("/opt/homebrew/bin/brew"); }});
    rule("homebrew-cellar", {"/opt/homebrew/Cellar", "/opt/homebrew/Caskroom"}, C::developer, S::keep, none(),
         "Homebrew packages",
         "Packages installed with Homebrew. Remove them with 'brew uninstall' so Homebrew stays consistent.",
         {.provider = "homebrew"});
    rule("homebrew-dbs",
         {"/opt/homebrew/var/mysql", "/opt/homebrew/var/postgres*", "/usr/local/var/mysql",
          "/usr/local/var/postgres*"},
         C::appData, S::keep, none(), "Database files ({name})", "Your local database data.");
    if (linux) {
        // The archive folder belongs to the system, so the row uses adminCommand() where most
        // others use trash().
        rule("apt-archives", {"/var/cache/apt/archives"}, C::caches, S::safe,
             adminCommand("Clear the apt package cache", "apt-get", {"clean"}), "apt package downloads",
             "Packages apt downloaded to install or upgrade software. apt downloads them again when it "
             "needs them.");
        // Both places also match broader rows further down, ~/.cache/ccache through dot-cache and
        // ~/.ccache through dotfolders. Coming first gives them the ccache command instead of the
        // Trash.
        rule("ccache", {"~/.cache/ccache", "~/.ccache"}, C::caches, S::safe,
             command("Clear the ccache cache", "ccache", {"-C"}), "ccache compiler cache",
             "Compiled files ccache keeps so that builds go faster. The next builds fill it again.");
    }
    // Before "opt", which would take "/usr": only "/usr/local" below it is not the system's own.
    if (!places.operatingSystem.empty()) container("os-folders", places.operatingSystem, C::macOS, "{name}");
    // One star is one level: /usr/local matches here, but /usr/local/Cellar and
    // /opt/homebrew/Cellar don't, which leaves them to the Homebrew rows.
    container("opt", {"/opt", "/opt/*", "/usr", "/usr/*"}, C::developer, "{name}");

    // 73-89: embedded toolchains, emulators and virtual machines.
    rule("zephyr-sdk", {"~/SDK/zephyr-sdk-*", "~/zephyr-sdk-*", "~/.local/zephyr-sdk-*"}, C::developer,
         S::review, trash(), "Zephyr SDK ({name})",
         "A Zephyr SDK with compilers for embedded boards. It can be downloaded again from the Zephyr "
         "project.");
    // The patterns alone match every direct child of the home folder, ~/Library and ~/.ssh
    // included. The .west condition is what makes this a workspace rule; when it refuses a node,
    // lookup() goes on to the rows below. Removing the condition would let this row swallow most
    // of the table.
    rule("west-workspace", {"~/*", "~/dev/*", "~/Developer/*"}, C::developer, S::review, trash(),
         "West workspace: {name}",
         "A Zephyr/West workspace with its own copy of Zephyr and its modules. 'west init' and 'west update' "
         "can "
         "recreate it.",
         {.containsAny = {".west"}});
    rule("platformio", {"~/.platformio"}, C::developer, S::review, trash(), "PlatformIO",
         "PlatformIO's toolchains, frameworks and packages for embedded boards. PlatformIO downloads them "
         "again when "
         "a project needs them.");
    rule("stm32",
         {"~/.stm32cubeide", "~/.stm32cubemx", "~/.stmcufinder", "~/STM32Cube", "~/STM32CubeIDE",
          "~/Library/Application Support/stm32cube"},
         C::developer, S::review, trash(), "STM32 tools ({name})",
         "STM32 tools and the firmware packages they downloaded. The tools download packages again when "
         "needed.");
    rule("mbed", {"~/Library/Application Support/Mbed Studio", "/Library/Application Support/Mbed Studio"},
         C::developer, S::review, trash(), "Mbed Studio",
         "Mbed Studio's tools and downloaded packages. Mbed Studio sets them up again when it starts.");
    rule("espressif", {"~/.espressif"}, C::developer, S::review, trash(), "ESP-IDF tools",
         "Toolchains and tools ESP-IDF installed. Its install script sets them up again.");
    rule("arduino", {"~/Library/Arduino15", "~/.arduino15"}, C::developer, S::review, trash(),
         "Arduino cores",
         "Board cores, tools and libraries the Arduino IDE downloaded. The Boards Manager installs them "
         "again.");
    rule("android-sdk", {"~/Library/Android/sdk"}, C::developer, S::review, trash(), "Android SDK",
         "Android platforms, build tools and system images. Android Studio's SDK Manager downloads them "
         "again.");
    rule("android-avd", {"~/.android/avd"}, C::virtualMachines, S::review, trash(), "Android emulators",
         "Android emulator devices with their disks. Whatever was installed on them goes with them.");
    // Stands above app-containers, which matches the same folder and would describe the virtual
    // disk as an app's ordinary sandboxed data.
    rule("docker", {"~/Library/Containers/com.docker.docker"}, C::virtualMachines, S::review, trash(),
         "Docker Desktop", "Docker Desktop's virtual disk with your images, containers and volumes.",
         {.provider = "docker"});
    // The star stands for whatever precedes ".dev.orbstack" in the shared container's name. The
    // row comes before group-containers and dotfolders, which match these two places as well.
    rule("orbstack", {"~/.orbstack", "~/Library/Group Containers/*.dev.orbstack"}, C::virtualMachines,
         S::review, trash(), "OrbStack", "OrbStack's containers and Linux machines with their disks.");
    rule("lima", {"~/.colima", "~/.lima"}, C::virtualMachines, S::review, trash(),
         "Lima/Colima virtual machines", "Linux virtual machines made by Lima or Colima, with their disks.");
    rule("vagrant-boxes", {"~/.vagrant.d/boxes"}, C::virtualMachines, S::review, trash(), "Vagrant boxes",
         "Base images Vagrant downloaded for virtual machines. Vagrant downloads a box again when a machine "
         "needs "
         "it.");
    rule("virtualbox-vms", {"~/VirtualBox VMs"}, C::virtualMachines, S::review, trash(),
         "VirtualBox virtual machines",
         "Virtual machine disks. Each one can take tens of GB; export a machine first if you might want it "
         "back.");
    rule("minikube", {"~/.minikube"}, C::virtualMachines, S::review, trash(), "minikube",
         "minikube's local Kubernetes cluster and its cached images. 'minikube start' makes a new one.");
    rule("utm", {"~/Library/Containers/com.utmapp.UTM"}, C::virtualMachines, S::review, trash(),
         "UTM virtual machines",
         "UTM's virtual machines with their disks. Each one can take tens of GB; export a machine first if "
         "you "
         "might want it back.");
    rule("parallels", {"~/Parallels", "~/Virtual Machines.localized", "~/Documents/Parallels"},
         C::virtualMachines, S::review, trash(), "Virtual machines",
         "Virtual machine disks. Each one can take tens of GB; export a machine first if you might want it "
         "back.");

    // 90-104: AI models, backups and personal data.
    rule("ollama-models", {"~/.ollama/models"}, C::aiModels, S::review, trash(), "Ollama models",
         "Local language models downloaded with Ollama.", {.provider = "ollama"});
    rule(
        "huggingface", {"~/.cache/huggingface"}, C::aiModels, S::review, trash(), "Hugging Face models",
        "Models and datasets downloaded from Hugging Face. Programs download them again when they need them.",
        {.provider = "huggingface"});
    rule("lmstudio", {"~/.lmstudio/models", "~/.cache/lm-studio"}, C::aiModels, S::review, trash(),
         "LM Studio models", "Local language models downloaded with LM Studio.");
    // Matches a folder named exactly "models" one level below an app's folder. The Ollama and LM
    // Studio folders don't depend on it, since they have rows of their own above.
    rule("app-models", {"~/Library/Application Support/*/models", "~/.cache/*/models"}, C::aiModels,
         S::review, trash(), "{app} AI models",
         "AI models {app} downloaded. The app downloads them again when it needs them.", {.quitOwner = true});
    rule("ios-backups", plus({"~/Library/Application Support/MobileSync/Backup"}, places.deviceBackups),
         C::backups, S::review,
         manual(text("See them by device in iPhone & iPad, which can add old ones to Review. Or in Finder: "
                     "select "
                     "your "
                     "device in the sidebar, then click Manage Backups.",
                     "See them by device in iPhone & iPad, which can add old ones to Review.")),
         "iPhone & iPad backups",
         text("Local device backups made by Finder.", "Local device backups, such as idevicebackup2 makes."));
    rule("device-software-updates",
         {"~/Library/iTunes/iPhone Software Updates", "~/Library/iTunes/iPad Software Updates",
          "~/Library/iTunes/Apple Watch Software Updates", "~/Library/iTunes/iPod Software Updates"},
         C::appData, S::safe, trash(), "{name}",
         "Software updates downloaded for your devices. They're downloaded again when a device needs one.",
         {.minSize = 100 * MB});
    rule("mail", {"~/Library/Mail"}, C::userFiles, S::keep, none(), "Mail",
         "Your mail and attachments stored on this Mac. Manage it in the Mail app.");
    rule("messages", {"~/Library/Messages"}, C::userFiles, S::keep, none(), "Messages",
         "Your messages and their attachments. Manage them in the Messages app.");
    rule("photos", {"~/Pictures/*.photoslibrary"}, C::userFiles, S::keep, none(), "Photos library",
         "Your photo library. Never delete files inside it; use the Photos app.");
    rule("icloud-drive", {"~/Library/Mobile Documents"}, C::userFiles, S::keep, none(), "iCloud Drive",
         "Files synced with iCloud. Deleting them here deletes them on all your devices.");
    rule("cloud-storage", {"~/Library/CloudStorage/*"}, C::userFiles, S::keep, none(), "{name}",
         "Files of a cloud drive. Deleting them here can delete them everywhere they sync.");
    // S::keep with none() means the row explains the folder and offers nothing to remove. Rows of
    // this kind protect a place only while they stand above a broader row that would offer the
    // Trash.
    rule("keychains", plus({"~/Library/Keychains"}, places.keyrings), C::userFiles, S::keep, none(),
         "Keychains", "Your saved passwords, keys and certificates. Never remove them.");
    // ~/.ssh, and ~/.gnupg in the next row, also match "~/.*" of dotfolders, which has trash() as
    // its action. Moved below it, both key folders would be offered for removal.
    rule("ssh-keys", {"~/.ssh"}, C::userFiles, S::keep, none(), "SSH keys",
         "Your SSH keys and known hosts. Losing them can lock you out of servers.");
    rule("gpg-keys", {"~/.gnupg"}, C::userFiles, S::keep, none(), "GPG keys",
         "Your GPG keys. Losing them can leave encrypted files unreadable.");
    // Has to stay above app-support and dotfolders: a wallet folder that their patterns also match
    // would otherwise be offered for the Trash.
    rule("wallets", walletPatterns(), C::userFiles, S::keep, none(), "{name} (wallet)",
         "A cryptocurrency wallet or node's data, which can hold the keys to funds. Never remove it here; "
         "the wallet "
         "app manages it.");

    // 105-118: code editors and AI coding tools.
    rule("cursor-snapshots", {"~/Library/Application Support/Cursor/snapshots"}, C::appData, S::review,
         trash(), "Cursor snapshots",
         "Snapshots Cursor keeps to undo agent edits. Older ones are rarely needed.",
         {.quitApps = {"Cursor"}});
    // Lists the editors by name, as workspaceStorage is particular to editors built on this base.
    // The cache rows for other apps use a star in the same place instead.
    rule("editor-workspaces", editorFolders("User/workspaceStorage"), C::appData, S::review, trash(),
         "{app} project history",
         "Per-project state {app} keeps, such as local history, search indexes and extension data. It's "
         "rebuilt "
         "when you open a project again.",
         {.quitOwner = true});
    rule(
        "editor-vsix", editorFolders("CachedExtensionVSIXs"), C::caches, S::safe, trash(),
        "{app} extension installers",
        "Extension packages {app} downloaded while installing extensions. They're not needed once installed.",
        {.quitOwner = true});
    rule("electron-cache", webCachePatterns(), C::caches, S::safe, trash(), "{app} web cache",
         "Cached web content for {app}. Rebuilt automatically.", {.minSize = 30 * MB, .quitOwner = true});
    rule("claude-vm", {"~/Library/Application Support/Claude/vm_bundles"}, C::appData, S::keep, none(),
         "Claude VM image", "The virtual machine image Claude uses to run code. Claude needs it.");
    rule("claude-code-bins",
         {"~/Library/Application Support/Claude/claude-code",
          "~/Library/Application Support/Claude/claude-code-vm"},
         C::appData, S::keep, none(), "Claude Code versions",
         "The Claude Code versions the Claude app installed. The app manages them.");
    rule("codex-sessions", {"~/.codex/sessions"}, C::appData, S::review, trash(), "Codex conversation logs",
         "Transcripts of past Codex conversations. Without them those conversations can't be resumed.",
         {.quitApps = {"ChatGPT", "Codex"}});
    rule("codex-worktrees", {"~/.codex/worktrees/*"}, C::developer, S::review, trash(),
         "Codex worktree {name}",
         "A git checkout Codex made for a task. The branch and commits live in your main repository.",
         {.gitAware = true});
    rule("claude-worktrees", {"~/**/.claude/worktrees/*"}, C::developer, S::review, trash(),
         "Claude Code worktree {name}",
         "A git checkout Claude Code made for a task. The branch and commits live in your main repository.",
         {.gitAware = true});
    rule("claude-projects", {"~/.claude/projects"}, C::appData, S::review, trash(), "Claude Code transcripts",
         "Transcripts of past Claude Code sessions. Without them those sessions can't be resumed.");
    rule("postgres-data", {"~/Library/Application Support/Postgres/var-*"}, C::appData, S::review,
         manual("Remove the server from the Postgres.app window. Dump anything you need first."),
         "Postgres.app data ({name})", "The databases of one Postgres.app server.");
    rule("editor-extensions",
         {"~/.vscode/extensions", "~/.vscode-insiders/extensions", "~/.vscode-oss/extensions",
          "~/.cursor/extensions", "~/.windsurf/extensions", "~/.antigravity/extensions",
          "~/.kiro/extensions"},
         C::developer, S::keep, none(), "Editor extensions ({parent})",
         "Extensions installed in a code editor. Manage them from the editor.");
    rule("npx-cache", {"~/.npm/_npx"}, C::caches, S::safe, trash(), "npx cache",
         "Packages npx downloaded to run commands. npx downloads them again when needed.");
    rule("claude-scratch", {"~/Library/Application Support/Claude/scratch-workspaces"}, C::appData, S::keep,
         none(), "Claude session folders",
         "Folders the Claude app keeps for its sessions. The app manages them.");

    // 119-129: the Library's caches and logs, downloaded installers.
    rule("caches-apple", {"~/Library/Caches/com.apple.*"}, C::caches, S::review, trash(), "{app} cache",
         "Files {app} keeps to load faster. Rebuilt automatically, though some of Apple's apps keep state "
         "here too.",
         {.quitOwner = true});
    // The catch-all for the Library's caches. It also matches names beginning with "com.apple.",
    // so caches-apple has to come first to keep those at S::review instead of S::safe.
    rule("caches", {"~/Library/Caches/*"}, C::caches, S::safe, trash(), "{app} cache",
         "Files {app} keeps to start and load faster. Rebuilt automatically.",
         {.minSize = 20 * MB, .quitOwner = true});
    container("caches-root", plus({"~/Library/Caches"}, places.cacheRoots), C::caches, "{name}");
    rule("system-caches", {"/Library/Caches/*"}, C::caches, S::review, trash(), "{app} cache (all users)",
         "A cache shared by all users; rebuilt when needed. Most belong to root, so Ostrilan's helper moves "
         "those "
         "when installed.",
         {.minSize = 100 * MB});
    rule("crash-reports", {"~/Library/Logs/DiagnosticReports"}, C::logs, S::safe, trash(), "Crash reports",
         "Reports written when apps crashed. They're only useful for looking into those crashes.",
         {.minSize = 10 * MB});
    // DiagnosticReports matches this pattern too, so crash-reports has to stay above it.
    rule("user-logs", {"~/Library/Logs/*"}, C::logs, S::safe, trash(), "{app} logs",
         "Logs {app} wrote. They're only useful for looking into past problems.", {.minSize = 20 * MB});
    container("logs-root", {"~/Library/Logs"}, C::logs, "{name}");
    // The check for an empty list guards front(), which is undefined on an empty vector. Only the
    // first log folder gets the journal and rotation rows; the system-logs row adds all of them.
    if (linux && !places.systemLogs.empty()) {
        const std::string& logs = places.systemLogs.front();
        rule("journal", {logs + "/journal"}, C::logs, S::keep,
             manual("To make it smaller now, an administrator can run “sudo journalctl "
                    "--vacuum-size=500M” in a terminal."),
             "System journal",
             "The log of " + os +
                 " and its services that the journal keeps. It trims itself to the size "
                 "set in journald.conf.");
        rule("rotated-logs", {logs + "/**/*.gz", logs + "/**/*.1"}, C::logs, S::review, trash(), "{name}",
             "An older system log that log rotation set aside. It's rarely needed once the problems it "
             "recorded are solved. It belongs to root, so moving it needs an administrator.",
             {.minSize = 20 * MB});
    }
    // On Linux the log folder's own parts (the journal, rotated logs) are listed on their own.
    rule("system-logs", plus({"/Library/Logs", "/private/var/log"}, places.systemLogs), C::logs, S::keep,
         none(), "System logs",
         text("Logs written by macOS and system services. macOS trims them on its own.",
              "Logs written by " + os + " and system services, the journal included. " + os +
                  " trims them on its own."),
         linux ? RuleOptions{.container = true, .listContainer = true} : RuleOptions{});
    if (linux) {
        // A browser's cache, named after the browser as the Library's caches are.
        auto browserCache = [&rule, MB](std::string id, Patterns patterns, const std::string& browser) {
            // The one browser name fills the title, the text and the list of apps to quit, so it
            // has to be the name the app goes by and not just a label.
            rule(std::move(id), std::move(patterns), C::caches, S::safe, trash(), browser + " cache",
                 "Files " + browser + " keeps to start and load faster. Rebuilt automatically.",
                 {.minSize = 20 * MB, .quitApps = {browser}});
        };
        browserCache("chrome-cache", {"~/.cache/google-chrome"}, "Google Chrome");
        browserCache("chromium-cache", {"~/.cache/chromium"}, "Chromium");
        // The star is the Firefox profile, so each profile's cache2 folder is an item of its own.
        browserCache("firefox-cache", {"~/.cache/mozilla/firefox/*/cache2"}, "Firefox");
        // Covers the folders on the way down to the profiles' caches. Without it
        // "~/.cache/mozilla" would match dot-cache and be offered as a single item, along with the
        // cache2 folders that firefox-cache lists.
        container("mozilla-cache",
                  {"~/.cache/mozilla", "~/.cache/mozilla/firefox", "~/.cache/mozilla/firefox/*"}, C::caches,
                  "{name}");
        rule("xdg-logs", {"~/.local/state/*/log", "~/.local/state/*/logs", "~/.local/state/*/**/*.log"},
             C::logs, S::review, trash(), "{app} logs",
             "Logs {app} wrote. They're only useful for looking into past problems.", {.minSize = 20 * MB});
        rule("loose-logs", {"~/.local/state/*.log", "~/.cache/*.log"}, C::logs, S::review, trash(), "{name}",
             "A log a program left among its state and cache files. It's only useful for looking into "
             "past problems.",
             {.minSize = 20 * MB});
    }
    // What remains of ~/.cache once the named tools, browsers and loose logs above have been taken
    // out. S::review, because the row knows nothing about the tool behind the folder.
    rule("dot-cache", {"~/.cache/*"}, C::caches, S::review, trash(), "{name} cache",
         "Files a command-line tool keeps to work faster. The tool makes them again when needed.",
         {.minSize = 100 * MB});
    // Adds the system's own installer patterns to the ten from installerPatterns().
    rule("downloaded-installers", plus(installerPatterns(), places.installers), C::userFiles, S::review,
         trash(), "Installer: {name}",
         "An installer or archive you downloaded. Once its app is installed it's rarely needed.",
         {.minSize = 25 * MB});
    rule("macos-installer", {"/Applications/Install macOS*.app"}, C::apps, S::safe, trash(), "{name}",
         "A complete macOS installer. Safe to delete unless you want to make a bootable installer.");

    // 130-137: build output of projects anywhere in the home folder.
    rule("node-modules", {"~/**/node_modules"}, C::developer, S::review, trash(), "node_modules ({parent})",
         "Dependencies of a JavaScript project. 'npm install' (or bun, pnpm, yarn) brings them back.",
         {.minSize = 100 * MB});
    // "target" is a common folder name, so the path alone proves nothing; the row asks for a
    // Cargo.toml beside it. For ~/dev/tool/target the marker is ~/dev/tool/Cargo.toml.
    rule("rust-target", {"~/**/target"}, C::developer, S::safe, trash(), "Rust build output ({parent})",
         "Build output of a Rust project. 'cargo build' makes it again.",
         {.minSize = 100 * MB, .siblingAny = {"Cargo.toml"}});
    rule("swift-build", {"~/**/.build"}, C::developer, S::safe, trash(), "Swift build output ({parent})",
         "Build output of a Swift package. 'swift build' makes it again.",
         {.minSize = 100 * MB, .siblingAny = {"Package.swift"}});
    // One of the four files beside the folder is enough. Two are build scripts and two are
    // settings files, each in the Groovy and the Kotlin form, so modules and project roots are
    // both recognised.
    rule("gradle-build", {"~/**/build", "~/**/.gradle"}, C::developer, S::safe, trash(),
         "Gradle build output ({parent})", "Build output of a Gradle project. The next build makes it again.",
         {.minSize = 100 * MB,
          .siblingAny = {"build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts"}});
    // These names are particular to their tools, so no marker file is asked for, unlike in the
    // rows for "target" and "build".
    rule("web-build-cache",
         {"~/**/.next", "~/**/.nuxt", "~/**/.turbo", "~/**/.parcel-cache", "~/**/.svelte-kit",
          "~/**/.angular"},
         C::developer, S::safe, trash(), "Build cache ({parent})",
         "Build output and caches of a web project. The next build makes them again.");
    rule("pods", {"~/**/Pods"}, C::developer, S::review, trash(), "CocoaPods dependencies ({parent})",
         "Dependencies of an Xcode project. 'pod install' brings them back.",
         {.minSize = 100 * MB, .siblingAny = {"Podfile"}});
    // The marker is looked for inside the folder here, not beside it: Python writes pyvenv.cfg
    // into every environment it makes, and that tells one from any other folder called venv.
    rule("python-venv", {"~/**/.venv", "~/**/venv"}, C::developer, S::review, trash(),
         "Python environment ({parent})",
         "A Python virtual environment of {parent}. Make it again and reinstall its packages from the "
         "project's "
         "requirements.",
         {.minSize = 100 * MB, .containsAny = {"pyvenv.cfg"}});
    rule("project-deriveddata", {"~/**/DerivedData"}, C::developer, S::safe, trash(),
         "Xcode build output ({parent})",
         "Xcode build output kept inside {parent}. Xcode rebuilds it the next time you build.",
         {.minSize = 100 * MB});

    // 138-148: apps' data, the applications, and the last resorts.
    rule("app-support", plus({"~/Library/Application Support/*"}, places.appData), C::appData, S::review,
         trash(), "{app} data",
         "Data {app} keeps, such as settings, databases or downloaded content. Removing it resets the app.",
         {.container = true, .listContainer = true, .minSize = 300 * MB, .quitOwner = true});
    rule("app-containers", {"~/Library/Containers/*"}, C::appData, S::review, trash(),
         "{app} (sandboxed data)",
         "Data {app} keeps in its sandbox, such as settings, documents and caches. Removing it resets the "
         "app.",
         {.container = true, .listContainer = true, .minSize = 300 * MB, .quitOwner = true});
    rule("group-containers", {"~/Library/Group Containers/*"}, C::appData, S::review, trash(),
         "{app} (shared data)",
         "Data {app} shares with its extensions or with related apps. Removing it resets what they share.",
         {.container = true, .listContainer = true, .minSize = 300 * MB, .quitOwner = true});
    // Unlike the per-user rows above, it has none() as its action: the item is listed and
    // explained, but removing it would affect every user.
    rule("system-app-support", {"/Library/Application Support/*"}, C::appData, S::review, none(),
         "{app} (all users)", "Data {app} keeps for all users. Removing it can break the app for everyone.",
         {.container = true, .listContainer = true, .minSize = 300 * MB});
    container("library-app-data",
              {"~/Library/Application Support", "~/Library/Containers", "~/Library/Group Containers",
               "/Library/Application Support"},
              C::appData, "{name}");
    // The per-user data folders hold the Trash, the keyring and every app's data: never one item.
    container("library", plus({"~/Library", "~/Library/*", "/Library", "/Library/*"}, places.dataRoots),
              C::appData, "{name}");
    // The second pattern reaches apps kept one folder down, such as those in
    // /Applications/Utilities. Nothing is offered for removal from this row.
    rule("applications", {"/Applications/*", "/Applications/*/*.app", "~/Applications/*"}, C::apps, S::keep,
         none(), "{name}", "An installed app. See Apps to find the ones you don't use.");
    container("applications-root", {"/Applications", "~/Applications"}, C::apps, "{name}");
    // "~/.*" takes only entries directly in the home folder whose name begins with a dot. It is
    // the last resort for them, so rows for particular hidden folders belong above it.
    rule("dotfolders", {"~/.*"}, C::appData, S::review, trash(), "{name} (hidden folder)",
         "A hidden folder a program keeps in your home folder. Check which program made it before removing "
         "it.",
         {.container = true, .listContainer = true, .minSize = 500 * MB});
    // The home folder has to be a container: holdsHome() would refuse any other kind of rule for a
    // node that holds the home.
    container("home", plus({"~", "/Users", "/Users/*"}, places.userHomes), C::userFiles, "{name}");
    // Matches the path "/" and nothing else, so it isn't a fallback. A path that no row matches
    // gets no rule, and lookup() returns null.
    container("root", {"/"}, C::other, "{name}");
    return t;
}

namespace {
// Built once, on first use, and initialised by one thread even if several ask together. A
// LinuxSystem is passed here, so the shared table has the Linux places, texts and rows; the macOS
// form comes only from calling buildTable() without one.
const std::vector<KnowledgeRule>& table() {
    static const std::vector<KnowledgeRule> rules = KnowledgeBase::buildTable(
        KnowledgeBase::LinuxSystem{platform::SystemFolders::current(), platform::systemName()});
    return rules;
}
} // namespace

// The pointers stay valid until the process ends, because table() is a static constant that never
// grows or moves its rules. Everything downstream relies on this: Active stores them, and rule()
// returns them to callers.
const std::vector<const KnowledgeRule*>& KnowledgeBase::rules() {
    static const std::vector<const KnowledgeRule*> pointers = [] {
        std::vector<const KnowledgeRule*> list;
        for (const auto& rule : table())
            list.push_back(&rule);
        return list;
    }();
    return pointers;
}

// MARK: Active rules and their prefix index

// The enabled rules with a byte trie over every glob's literal prefix. A glob can only match a path
// that begins with its literal prefix (on both matching routes), so walking the path down the trie
// yields the only globs worth testing. They are tested in table order, rule by rule, so the answer is
// the one a plain scan through the list gives.
struct KnowledgeBase::Active {
    // Sixteen words of 64 bits make room for 1024 globs. The limit lets lookup() keep its
    // candidate bits in a fixed array on the stack instead of allocating for every node.
    static constexpr size_t maxWords = 16;

    // A radix trie: each node holds the bytes from its parent to itself, so a path is walked one
    // branch at a time rather than one byte at a time.
    struct TrieNode {
        // Empty for the root alone. Every other label has at least one byte, so each step of a
        // walk uses up some of the path.
        std::string label;
        // No two children of a node begin with the same byte, since insert() splits a label
        // instead of adding a second child. One byte therefore decides the branch.
        std::vector<std::pair<unsigned char, uint32_t>> children; // by the first byte of the child's label
        // Offset of the first of `words` consecutive entries in `masks`, or -1 for a node that
        // exists only because labels were split. Globs with the same prefix share the node and
        // each set their own bit.
        int32_t mask = -1; // index of the bits of the globs whose prefix ends here, in `masks`
    };
    struct Pattern {
        // Points into the rule's own list of globs, so the rule must outlive this object and its
        // list must not change. The static table guarantees both.
        const Glob* glob;
        uint32_t rule; // index into `rules`
    };

    std::vector<const KnowledgeRule*> rules;
    // Read when the object is made and then fixed for its lifetime, so each lookup compares with
    // the same home folder.
    std::string home = Paths::home();
    // One rule's globs lie next to each other, and rules follow table order. A glob's index here
    // is also its bit number, so going through the bits upwards means going through the table
    // downwards.
    std::vector<Pattern> patterns; // every glob of every rule, in table order
    std::vector<TrieNode> nodes;
    // One flat array for all nodes, so collecting a node's candidates is a loop over a few
    // neighbouring words.
    std::vector<uint64_t> masks;
    size_t words = 0;
    bool indexed = false;

    // Numbers the globs first and then enters each prefix in the trie. The numbering has to be
    // complete before the trie is begun, because the width of every mask depends on the total.
    explicit Active(std::vector<const KnowledgeRule*> list) : rules(std::move(list)) {
        for (size_t r = 0; r < rules.size(); ++r)
            for (const auto& glob : rules[r]->globs)
                patterns.push_back({&glob, static_cast<uint32_t>(r)});
        // Rounded up to whole words: 64 globs need (64 + 63) / 64 = 1 word, 65 need 2 and 130 need
        // 3.
        words = (patterns.size() + 63) / 64;
        if (words > maxWords) return; // a plain scan gives the same answers
        // The root, at index 0. insert() and lookup() both start there, and a glob that begins
        // with a wildcard has an empty prefix and stays at it, so it is a candidate for every
        // path.
        nodes.emplace_back();
        for (size_t g = 0; g < patterns.size(); ++g) {
            uint32_t at = insert(patterns[g].glob->literalPrefix());
            // The first glob to end at this node makes its mask; later ones with the same prefix
            // reuse it. The size before the resize is the new mask's offset.
            if (nodes[at].mask < 0) {
                nodes[at].mask = static_cast<int32_t>(masks.size());
                masks.resize(masks.size() + words, 0);
            }
            // Glob 130 sets bit 2 of the node's word 2, since 130 / 64 = 2 and 130 % 64 = 2. The 1
            // is widened to 64 bits before the shift, as a plain int would be too narrow.
            masks[static_cast<size_t>(nodes[at].mask) + g / 64] |= uint64_t(1) << (g % 64);
        }
        // Set last, so the early return above leaves it false and lookup() takes the plain scan.
        indexed = true;
    }

    // A linear search, as a node has few children. Bytes are compared as unsigned char, so parts
    // of a UTF-8 name at 128 or above compare the same whether or not char is signed.
    std::optional<uint32_t> child(uint32_t at, unsigned char c) const {
        for (auto [byte, index] : nodes[at].children)
            if (byte == c) return index;
        return std::nullopt;
    }

    // The node for `prefix`, splitting a label where the prefix ends inside it.
    uint32_t insert(std::string_view prefix) {
        // With "/private/var" in the trie, adding "/private/tmp" finds 9 shared bytes, so a new
        // node "/private/" takes the old one, now labelled "var", as a child, and "tmp" becomes a
        // second child. Adding "/private" instead would split after 8 bytes and end at the new
        // node itself.
        uint32_t at = 0;
        while (!prefix.empty()) {
            auto next = child(at, static_cast<unsigned char>(prefix[0]));
            if (!next) {
                uint32_t made = static_cast<uint32_t>(nodes.size());
                nodes.push_back(TrieNode{std::string(prefix), {}, -1});
                nodes[at].children.emplace_back(static_cast<unsigned char>(prefix[0]), made);
                return made;
            }
            // A copy, not a reference: the push_back below may move all nodes, and the old node's
            // label is then overwritten with a part of this very text.
            const std::string label = nodes[*next].label;
            size_t common = 0;
            while (common < label.size() && common < prefix.size() && label[common] == prefix[common])
                ++common;
            if (common < label.size()) {
                // Split: a new node for the shared part takes the old one as its child.
                uint32_t middle = static_cast<uint32_t>(nodes.size());
                nodes.push_back(TrieNode{label.substr(0, common), {}, -1});
                // The old node keeps its index, mask and children and only loses the front of its
                // label, so the offsets and child links recorded earlier stay right.
                nodes[*next].label = label.substr(common);
                nodes[middle].children.emplace_back(static_cast<unsigned char>(label[common]), *next);
                // The parent's entry keeps its byte, because the shared part begins with the same
                // byte as the old label; only the index changes.
                for (auto& entry : nodes[at].children)
                    if (entry.second == *next) entry.second = middle;
                next = middle;
            }
            at = *next;
            // At least one byte goes each time, since the child was picked by its first byte, so
            // the loop ends. An empty rest means the prefix ends at this node.
            prefix.remove_prefix(common);
        }
        return at;
    }

    // A rule that names a whole subtree never takes in the home folder: a home that lies in a
    // temporary folder is still the user's home, not one of the leftovers there.
    bool holdsHome(const KnowledgeRule& rule, const std::string& nodePath) const {
        // Containers are let through because they don't offer the folder as one item, and the rows
        // for "/" and for the home folder itself depend on that.
        if (rule.isContainer) return false;
        // With the home at /private/tmp/run/home, the node /private/tmp/run matches the tmp rule
        // but is refused here, so the home isn't offered for the Trash with it. The root is
        // handled apart: any absolute home lies in it.
        return nodePath == "/" ? home.starts_with('/') : PathText::isWithin(home, nodePath);
    }

    // Used by both branches of lookup(), so that indexed and plain search can't disagree on what
    // fits. The home test comes first, and the file tests are skipped when it refuses.
    bool fits(const KnowledgeRule& rule, const ScanNode& node) const {
        return !holdsHome(rule, node.path) && rule.passesFileTests(node);
    }

    // Finds the first rule in table order that matches the node's path and fits the node, or null.
    // It changes no member, so many threads may search one Active at once.
    const KnowledgeRule* lookup(const ScanNode& node) const {
        // Borrows the node's string to avoid a copy per node; the node's path must stay unchanged
        // until the search returns.
        Glob::Path path = Glob::Path::borrowing(node.path);
        if (!indexed) {
            for (const KnowledgeRule* rule : rules)
                if (rule->matchesPatterns(path) && fits(*rule, node)) return rule;
            return nullptr;
        }
        // One bit per glob, gathered from every trie node the path passes. Setting bits instead of
        // appending to a list brings the candidates back into table order, however deep in the
        // trie each was found.
        std::array<uint64_t, maxWords> candidates{};
        auto collect = [&](const TrieNode& trieNode) {
            if (trieNode.mask < 0) return;
            const uint64_t* bits = masks.data() + trieNode.mask;
            for (size_t w = 0; w < words; ++w)
                candidates[w] |= bits[w];
        };
        std::string_view rest = node.path;
        uint32_t at = 0;
        // Globs with an empty prefix sit at the root and have to be tested for every path, even
        // one that leaves the trie at once.
        collect(nodes[0]);
        while (!rest.empty()) {
            auto next = child(at, static_cast<unsigned char>(rest[0]));
            if (!next) break;
            const std::string& label = nodes[*next].label;
            // If the path differs inside the label or ends in it, no prefix at or below that node
            // can begin the path, so the walk is over. What was collected on the way still counts.
            if (!rest.starts_with(label)) break;
            rest.remove_prefix(label.size());
            at = *next;
            collect(nodes[at]);
        }
        // A rule whose pattern matched but whose file tests failed is out, whatever its other globs say.
        size_t settled = SIZE_MAX;
        // The loop looks only at words and bits that are set. For candidates 3, 70 and 130 it
        // tests three globs and passes over the rest of the table.
        for (size_t w = 0; w < words; ++w) {
            uint64_t bits = candidates[w];
            while (bits) {
                // The lowest set bit is the earliest glob left in this word: in word 2 with bits
                // 1100, the first turn gives 128 + 2 = 130 and the next 131.
                size_t g = w * 64 + static_cast<size_t>(std::countr_zero(bits));
                // Clears the lowest set bit. It has to happen before the continue below, or a glob
                // that doesn't match would be tried forever.
                bits &= bits - 1;
                const Pattern& pattern = patterns[g];
                // A shared prefix only makes a glob a candidate; the full pattern decides. The
                // comparison with settled is the cheaper test and comes first.
                if (pattern.rule == settled || !pattern.glob->matches(path)) continue;
                const KnowledgeRule* rule = rules[pattern.rule];
                if (fits(*rule, node)) return rule;
                // Remembering one rule is enough, because the globs of a rule are neighbours: once
                // another rule's glob comes up, the refused rule doesn't return. The plain scan
                // has the same effect by asking each rule once.
                settled = pattern.rule;
            }
        }
        return nullptr;
    }
};

namespace {

// Asks each rule again on every call, which is what gives a refresh its effect. It keeps table
// order, and lookup() depends on that.
std::vector<const KnowledgeRule*> enabledRules() {
    std::vector<const KnowledgeRule*> list;
    for (const KnowledgeRule* rule : KnowledgeBase::rules())
        if (rule->enabled()) list.push_back(rule);
    return list;
}

} // namespace

// A static inside the function exists from its first use, so the lock is ready even for callers
// that run during start-up. It isn't recursive: code that runs while it is held, a rule's
// enabled() condition included, must not call activeRules() or rule().
std::mutex& KnowledgeBase::activeLock() {
    static std::mutex lock;
    return lock;
}

namespace {
// Guarded by KnowledgeBase::activeLock().
template <typename Active> std::shared_ptr<const Active>& cachedActive() {
    // Empty until the first request or refresh. The type comes in as a template argument, so this
    // free function need not name a member of KnowledgeBase; callers all have to pass the same
    // type, as each type would get a cache of its own.
    static std::shared_ptr<const Active> cache;
    return cache;
}
} // namespace

// Returns a copy of the list, so a caller can go through it without the lock and isn't affected by
// a later refresh. The rules behind the pointers are shared and stay alive.
std::vector<const KnowledgeRule*> KnowledgeBase::activeRules() {
    std::lock_guard guard(activeLock());
    auto& cache = cachedActive<Active>();
    if (!cache) cache = std::make_shared<const Active>(enabledRules());
    return cache->rules;
}

void KnowledgeBase::refreshActiveRules() {
    // Built before the lock is taken, so searches carry on with the old rules while conditions are
    // checked and the trie is made. The lock then covers only the exchange of the pointer.
    auto fresh = std::make_shared<const Active>(enabledRules());
    std::lock_guard guard(activeLock());
    // Searches already under way hold their own reference to the previous object, so it goes away
    // only when the last of them has finished.
    cachedActive<Active>() = std::move(fresh);
}

// The result points into the static table, not into Active, so it stays valid after the active
// rules are replaced. Null means that no enabled rule fits the node.
const KnowledgeRule* KnowledgeBase::rule(const ScanNode& node) {
    std::shared_ptr<const Active> active;
    {
        // Held just long enough to copy the shared pointer. The search itself runs unlocked, so
        // threads scanning different folders don't wait for each other's lookups.
        std::lock_guard guard(activeLock());
        auto& cache = cachedActive<Active>();
        // The first caller builds the index while holding the lock; others arriving meanwhile wait
        // and then find it ready, so it isn't built twice.
        if (!cache) cache = std::make_shared<const Active>(enabledRules());
        active = cache;
    }
    // The local pointer keeps this Active alive for the whole search, even if refreshActiveRules()
    // replaces the cached one in the meantime. Two nodes looked up around a refresh may therefore
    // be judged by different sets of rules.
    return active->lookup(node);
}

} // namespace ostrilan
