#pragma once
// What a cleanup may touch at all, and whether one queued item may be carried out now. The tables
// are built once (the home folder read then) and shared; every function may run on any thread.
// preflight blocks while it stats files and runs git.
#include <sys/stat.h>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actions/ProtectedFolders.h"
#include "cleanup/CleanupItem.h"
#include "cleanup/RunningState.h"

namespace ostrilan {

struct SafetyGuard {
    // Wallets and node data: nothing inside them is ever removed.
    static constexpr const auto& walletFolders = ProtectedFolders::wallets;

    // Why an item root owns can't be moved without the helper.
    static constexpr const char* rootSentence =
        "Belongs to root. Install Ostrilan's helper in Settings \u203a General to move "
        "it from here, or copy the commands and run them in a terminal.";

    // The refusals for a link among the folders on the way to an item, and to its original place.
    static constexpr const char* linkOnTheWaySentence =
        "A folder on the way to it is a link to somewhere else. Ostrilan won't remove it.";
    static constexpr const char* linkOnTheWayBackSentence =
        "A folder on the way to the original location is a link. Nothing was moved.";

    // `safe` with the normalised path the caller must use from then on, or `refused` with a sentence.
    struct SafePath {
        enum class Case { safe, refused };
        Case kind = Case::refused;
        std::string payload;

        static SafePath safe(std::string path) { return {Case::safe, std::move(path)}; }
        static SafePath refused(std::string reason) { return {Case::refused, std::move(reason)}; }
        bool isSafe() const { return kind == Case::safe; }
        bool operator==(const SafePath&) const = default;
    };

    struct ProtectedPrefix {
        std::string prefix; // ends in "/"
        std::string label;
    };

    // The tables of one home folder, its Trash folder and Ostrilan's own folder. Each is normalised as
    // every path checked against it is, and a home reached through links also stands at its real place.
    struct Protections {
        std::set<std::string> exact;
        std::vector<ProtectedPrefix> prefixes;

        // `otherHomes`: the homes of the other accounts, whose folders are protected as well.
        static Protections forHome(const std::string& home, const std::string& trashFolder,
                                   const std::string& appSupport,
                                   const std::vector<std::string>& otherHomes = {});
        // The sentence that protects an already normalised path, or nothing.
        std::optional<std::string> reason(const std::string& normalizedPath) const;
    };

    // The home folder of every account in the password database; each is protected as the user's own
    // home is, the folder itself never removed.
    static std::vector<std::string> accountHomes();
    // The user's home folder, normalised.
    // Added to an item's line when other users' processes couldn't be read and others can write where
    // it lies: its folder, the item itself or a folder inside it.
    static constexpr const char* othersUncheckedSentence = "Other users' programs couldn't be checked.";
    static const std::string& home();
    // The tables of this user, built once.
    static const Protections& protections();
    static const std::set<std::string>& protectedExact();
    static const std::vector<ProtectedPrefix>& protectedPrefixes();

    // The sentence that protects an already normalised path, or nothing.
    static std::optional<std::string> protectionReason(const std::string& normalizedPath);
    // Every link in the folders leading to the path resolved, the item itself left alone.
    static std::string resolvingAncestors(const std::string& path);

    // Whether an existing item at `path` may be moved: no protected place, no link on the way or at
    // it, and no file system mounted at it or below it.
    static SafePath resolvedSafePath(const std::string& path);
    // The same, with what the item was found to be (lstat) in `item` when it is there.
    static SafePath resolvedSafePath(const std::string& path, struct stat& item);
    // The mount point at the normalised `path` or below it (a file system mounted there is not part
    // of the item): the item itself when it is one, else the first the mount table names at or below
    // it; an empty string when the table can't be read; nothing when there is none.
    static std::optional<std::string> mountAtOrBelow(const std::string& normalizedPath,
                                                     const std::string& table = "/proc/self/mountinfo");
    // The refusal of an item for what mountAtOrBelow found.
    static std::string mountSentence(const std::string& normalizedPath, const std::string& mountPoint);
    // Whether an item may be put back at `path` (whether something is there is not asked).
    static SafePath restorableDestination(const std::string& path);
    // Whether moving the item to the Trash needs root.
    static bool needsAdministrator(const std::string& path);
    // One of the fixed cleanup commands this system generates.
    static bool isKnownCommand(const CommandSpec& commandSpec);
    // 1 to 200 characters of [A-Za-z0-9._:@+/-], beginning with a letter or digit, without "..".
    static bool isName(const std::string& text);
    // "flatpak uninstall --user|--system --noninteractive <id>" with a valid Flatpak id, the system
    // installation's needing an administrator and the user's not.
    static bool isFlatpakUninstall(const CommandSpec& commandSpec);
    // Inside a Trash folder of this user.
    static bool isInTrash(const std::string& path);

    // The verdict for `item` now.
    static Preflight preflight(const CleanupItem& item, const RunningState& running, bool helperReady);
    // The same against the keep list `kept` (Exclusions::stored()), read once for a pass over many items.
    static Preflight preflight(const CleanupItem& item, const RunningState& running, bool helperReady,
                               const std::vector<std::string>& kept);
};

} // namespace ostrilan
