#pragma once
// One reviewable unit of cleanup work (move a path to the Trash, run a generated command, replace a
// duplicate by a clone), the verdict a safety check gives it and the result of carrying it out.
// Plain values; nothing here touches the disk.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "actions/CommandSpec.h"
#include "actions/LedgerEntry.h"
#include "actions/SafetyLevel.h"
#include "appindex/InstalledApp.h"
#include "cleanup/DuplicateGroup.h"
#include "scan/Finding.h"

namespace ostrilan {

struct CleanupAction {
    struct Trash {
        std::string path;
        bool operator==(const Trash&) const = default;
    };
    struct Command {
        CommandSpec commandSpec;
        bool operator==(const Command&) const = default;
    };
    struct CloneReplace {
        std::string duplicate;
        std::string keeper;
        bool operator==(const CloneReplace&) const = default;
    };

    std::variant<Trash, Command, CloneReplace> value;

    static CleanupAction trash(std::string path) { return {Trash{std::move(path)}}; }
    static CleanupAction command(CommandSpec commandSpec) { return {Command{std::move(commandSpec)}}; }
    static CleanupAction cloneReplace(std::string duplicate, std::string keeper) {
        return {CloneReplace{std::move(duplicate), std::move(keeper)}};
    }

    bool isCommand() const { return std::holds_alternative<Command>(value); }
    // The trashed path, or the duplicate of a clone replacement; nothing for a command.
    std::optional<std::string> path() const;

    bool operator==(const CleanupAction&) const = default;
};

struct CleanupItem {
    std::string id; // "trash:" + path, "cmd:" + displayString, "clone:" + duplicate path
    std::string title;
    std::string detail;
    int64_t size = 0;
    SafetyLevel safety = SafetyLevel::review;
    CleanupAction action;
    std::string source;
    std::vector<std::string> quitApps;
    std::vector<std::string> quitBundleIDs;
    std::vector<std::string> worktreeRepos;
    std::vector<std::string> notes;
    std::optional<std::string> identicalTo;    // the kept copy, for a duplicate going to the Trash
    std::optional<std::string> launchdService; // booted out before the path goes to the Trash

    // Nothing when the finding item is not cleanable.
    static std::optional<CleanupItem> from(const FindingItem& item, const Finding& finding);
    // A finding-wide command as one item, else the cleanable items (only the safe ones when asked).
    static std::vector<CleanupItem> from(const Finding& finding, bool onlySafe);
    // One copy of a duplicate group, by the group's decision for it; nothing for a copy that is
    // left alone or a group without a keeper.
    static std::optional<CleanupItem> from(const DuplicateFile& duplicate, const DuplicateGroup& group);
    // Uninstalling an app: first the app itself (its path and its desktop entries to the Trash, or
    // its Flatpak uninstall command), then the related items of `chosen`, in the app's order. Related
    // items that need an administrator are left out, and so is a desktop entry that is not a
    // ".desktop" file. Nothing at all when the app's command is not one this system makes.
    static std::vector<CleanupItem> uninstall(const InstalledApp& app, const std::set<std::string>& chosen);

    static std::string trashID(const std::string& path) { return "trash:" + path; }
    static std::string commandID(const CommandSpec& commandSpec) {
        return "cmd:" + commandSpec.displayString();
    }
    static std::string cloneID(const std::string& duplicate) { return "clone:" + duplicate; }

    bool operator==(const CleanupItem&) const = default;
};

// The verdict of the safety check on one item.
struct Preflight {
    enum class Case { ready, warning, blocked };
    Case kind = Case::ready;
    std::string message; // empty for ready

    static Preflight ready() { return {}; }
    static Preflight warning(std::string message) { return {Case::warning, std::move(message)}; }
    static Preflight blocked(std::string message) { return {Case::blocked, std::move(message)}; }
    bool isBlocked() const { return kind == Case::blocked; }

    bool operator==(const Preflight&) const = default;
};

struct CleanupOutcome {
    std::string id;
    std::string title;
    bool success = false;
    std::string message;
    int64_t bytes = 0;
    std::optional<LedgerEntry> ledger; // the history record, when there is something to record

    bool operator==(const CleanupOutcome&) const = default;
};

} // namespace ostrilan
