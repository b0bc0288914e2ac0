#pragma once
// One path rule: what a folder or file is, how safe removing it is and what cleaning it means.
//
// Rules live in the rule table for the whole process and never change once built, so scan nodes
// point at them and any thread may read them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/CommandSpec.h"
#include "actions/SafetyLevel.h"
#include "scan/Glob.h"
#include "scan/StorageCategory.h"

namespace ostrilan {

class ScanNode;

// What cleaning a match means.
struct RuleAction {
    enum class Kind { command, manual, trash, none };

    Kind kind = Kind::none;
    std::optional<CommandSpec> commandSpec; // `command`: title and arguments are templates
    std::string hint;                       // `manual`: what the user does by hand

    static RuleAction command(CommandSpec command) { return {Kind::command, std::move(command), {}}; }
    static RuleAction manual(std::string hint) { return {Kind::manual, std::nullopt, std::move(hint)}; }
    static RuleAction trash() { return {Kind::trash, std::nullopt, {}}; }
    static RuleAction none() { return {}; }
};

// The optional parts of a rule, with the values a rule has when the table says nothing.
struct RuleOptions {
    bool container = false;     // children are classified on their own
    bool listContainer = false; // a container still reported with the bytes its children leave over
    std::optional<std::string> provider{}; // a tool-based builder reports this data instead
    int64_t minSize = 50'000'000;
    std::vector<std::string> quitApps{};
    bool quitOwner = false;
    std::vector<std::string> containsAny{}; // one of these names must exist inside the (folder) node
    std::vector<std::string> siblingAny{};  // one of these names must exist beside the node
    bool gitAware = false;
    std::function<bool()> enabled{}; // empty: always enabled
};

struct KnowledgeRule {
    KnowledgeRule(std::string id, const std::vector<std::string>& patterns, std::string title,
                  std::string explanation, StorageCategory category, SafetyLevel safety, RuleAction action,
                  RuleOptions options = {});

    // A plain container: keep, no action, its category's explanation unless one is given.
    static KnowledgeRule container(std::string id, const std::vector<std::string>& patterns,
                                   StorageCategory category, std::string title,
                                   std::optional<std::string> explanation = std::nullopt);

    std::string id;
    std::vector<Glob> globs;
    std::string title;       // template
    std::string explanation; // template
    StorageCategory category;
    SafetyLevel safety;
    RuleAction action;
    bool isContainer = false;
    bool listContainer = false;
    std::optional<std::string> provider;
    int64_t minSize = 50'000'000;
    std::vector<std::string> quitApps;
    bool quitOwner = false;
    std::vector<std::string> containsAny;
    std::vector<std::string> siblingAny;
    bool gitAware = false;
    std::function<bool()> enabled; // never empty

    // True when one of the globs matches the prepared path.
    bool matchesPatterns(const Glob::Path& path) const;
    // The contents and neighbour tests, read from the disk; true for a rule that has neither.
    bool passesFileTests(const ScanNode& node) const;

    // Fills "{name}", "{app}" (the app name, else the node's name), "{parent}", "{path}" and "{asset}".
    static std::string render(std::string_view text, const ScanNode& node,
                              const std::optional<std::string>& app = std::nullopt);

    // The rule's command rendered for the node; nothing when the action is not a command, or when a
    // name taken from the disk would become an argument beginning with "-" (it would read as an option).
    std::optional<CommandSpec> command(const ScanNode& node) const;

    // A readable name for a system asset folder: com_apple_MobileAsset_UAF_FM_GenerativeModels gives
    // "FM Generative Models".
    static std::string prettyAssetName(std::string_view name);
};

} // namespace ostrilan
