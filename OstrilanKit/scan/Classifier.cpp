/*
 * Sorts a scanned folder tree into storage categories and turns the parts a knowledge rule
 * recognises into findings a user can act on. The work takes two passes: walk() stamps each node
 * it visits with its rule, category and owning app, and findings() later reads those stamps to
 * build items and group them. walk() therefore has to run before findings(), categoryTotals() or
 * explainedSize() can give meaningful answers. Both passes ask the app index who owns a folder.
 * Marking findings for safety is a separate step, handed on to SafetyMarking.
 */
#include "scan/Classifier.h"

#include <algorithm>
#include <unordered_map>

#include <unicode/unistr.h>

#include "appindex/AppIndex.h"
#include "foundation/Fmt.h"
#include "foundation/Json.h"
#include "foundation/Uuid.h"
#include "platform/PathDisplay.h"
#include "scan/KnowledgeBase.h"
#include "scan/SafetyMarking.h"

namespace ostrilan {

namespace {

bool readsAsUuid(const std::string& text) {
    return Uuid::fromString(text).has_value();
}

// ICU does the lowering, so letters outside ASCII are handled too.
std::string lowercased(const std::string& text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    std::string result;
    unicode.toLower().toUTF8String(result);
    return result;
}

// The name a file manager shows for a folder. Linux file managers show the name itself (there are
// no localized folder names), so this is the last path component.
std::string displayName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The placeholder must not be empty: empty text matches at every position, and the loop would not
// end.
void replaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
    size_t at = 0;
    while ((at = text.find(placeholder, at)) != std::string::npos) {
        text.replace(at, placeholder.size(), value);
        // Moving past the inserted value keeps it from being searched again, so a value that
        // contains the placeholder can't cause endless growth.
        at += value.size();
    }
}

// Sets the category on the whole subtree and leaves the rules alone. The explicit stack spares the
// call stack on deep trees.
void colour(ScanNode& node, StorageCategory category) {
    std::vector<ScanNode*> stack{&node};
    while (!stack.empty()) {
        ScanNode* at = stack.back();
        stack.pop_back();
        at->category = category;
        for (const auto& child : at->children)
            stack.push_back(child.get());
    }
}

// Pre-order: the node, then its children in the order the tree holds them.
template <typename Visit> void preorder(const ScanNode& root, Visit&& visit) {
    std::vector<const ScanNode*> stack{&root};
    while (!stack.empty()) {
        const ScanNode* node = stack.back();
        stack.pop_back();
        visit(*node);
        // The stack returns the last node pushed, so children go on in reverse: for A and B, B is
        // pushed first and A is visited first.
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back(it->get());
    }
}

} // namespace

// Findings from these rules are regrouped by whether the owning app is installed, and Apple's own
// folders among them are marked to be kept.
const std::set<std::string>& Classifier::appDataRules() {
    static const std::set<std::string> ids{"app-support", "app-containers", "group-containers"};
    return ids;
}

// Keys are group ids: usually a rule's id, or "leftovers" and "large-app-data", which findings()
// assigns itself. A group with no entry here falls back to its rule's title template as written,
// so a rule whose title has placeholders needs an entry.
const std::map<std::string, std::string>& Classifier::groupTitles() {
    static const std::map<std::string, std::string> titles{
        {"cores", "Crash memory dumps"},
        {"var-db", "System databases"},
        {"tmp", "Leftovers in /tmp"},
        {"assets", "macOS downloads"},
        {"xcode-devicesupport", "Device debug symbols"},
        {"rustup-toolchain", "Rust toolchains"},
        {"nvm-node", "Node.js versions (nvm)"},
        {"fnm-node", "Node.js versions (fnm)"},
        {"volta-node", "Node.js versions (Volta)"},
        {"n-node", "Node.js versions (n)"},
        {"pyenv", "Python versions (pyenv)"},
        {"uv-python", "Python versions (uv)"},
        {"conda-env", "Conda environments"},
        {"swift-toolchain", "Swift toolchains"},
        {"swift-toolchain-system", "Swift toolchains (all users)"},
        {"asdf", "Tool versions (asdf)"},
        {"rbenv", "Ruby versions (rbenv)"},
        {"pipenv", "Python environments (pipenv)"},
        {"xcode-device-logs", "Device logs"},
        {"device-software-updates", "Device software updates"},
        {"python-org", "Python.org installs"},
        {"intel-homebrew", "Intel Homebrew (leftover)"},
        {"homebrew-dbs", "Database files"},
        {"zephyr-sdk", "Zephyr SDKs"},
        {"west-workspace", "West workspaces"},
        {"stm32", "STM32 tools"},
        {"app-models", "AI models inside apps"},
        {"cloud-storage", "Cloud drives"},
        {"editor-workspaces", "Editor project history"},
        {"editor-vsix", "Editor extension installers"},
        {"electron-cache", "App web caches"},
        {"codex-worktrees", "Codex worktrees"},
        {"claude-worktrees", "Claude Code worktrees"},
        {"postgres-data", "Postgres.app data"},
        {"caches-apple", "Apple app caches"},
        {"caches", "App caches"},
        {"system-caches", "Caches for all users"},
        {"user-logs", "App logs"},
        {"xdg-logs", "App logs"},
        {"loose-logs", "Loose log files"},
        {"rotated-logs", "Rotated system logs"},
        {"dot-cache", "Command-line tool caches"},
        {"downloaded-installers", "Downloaded installers"},
        {"macos-installer", "macOS installers"},
        {"node-modules", "node_modules folders"},
        {"rust-target", "Rust build output"},
        {"swift-build", "Swift build output"},
        {"gradle-build", "Gradle build output"},
        {"web-build-cache", "Web build caches"},
        {"pods", "CocoaPods folders"},
        {"python-venv", "Python environments"},
        {"project-deriveddata", "Project build output"},
        {"dotfolders", "Large hidden folders"},
        {"applications", "Apps"},
        {"large-app-data", "Large app data"},
        {"leftovers", "Leftovers from apps that aren't installed"},
        {"system-app-support", "App data for all users"},
        // Rules whose title templates name a node: a finding groups several nodes, so it needs
        // fixed words rather than a template with its placeholders showing.
        {"unified-logs", "System log store"},
        {"ai-assets", "macOS AI assets"},
        {"wallets", "Cryptocurrency wallets"},
        {"editor-extensions", "Editor extensions"},
    };
    return titles;
}

// MARK: Safety marking

const std::set<std::string>& Classifier::gitAwareIDs() {
    // Collected from the rules on the first call and then fixed for the life of the process.
    static const std::set<std::string> ids = [] {
        std::set<std::string> set;
        for (const KnowledgeRule* rule : KnowledgeBase::rules())
            if (rule->gitAware) set.insert(rule->id);
        return set;
    }();
    return ids;
}

void Classifier::annotateSafety(std::vector<Finding>& findings) {
    SafetyMarking::annotate(findings, gitAwareIDs());
}

std::map<std::string, GitSafety::Inspection>
Classifier::inspectCheckouts(const std::vector<std::string>& paths) {
    return SafetyMarking::inspectCheckouts(paths);
}

// MARK: First walk

void Classifier::walk(ScanNode& node, StorageCategory inherited) const {
    // A node without a rule takes the category of the nearest ruled ancestor, or the one the
    // caller started with, and the search goes on below it.
    const KnowledgeRule* rule = KnowledgeBase::rule(node);
    if (!rule) {
        node.category = inherited;
        for (const auto& child : node.children)
            walk(*child, node.category);
        return;
    }
    node.rule = rule;
    // The owner is looked up before the container test, so containers and plain matches both carry
    // a name and installed state for findings() to use.
    if (auto key = AppIndex::ownerKey(node.path)) {
        AppIndex::Resolution resolution = appIndex_->resolve(*key);
        node.ownerName = resolution.name;
        node.ownerInstalled = resolution.installed;
        if (readsAsUuid(*key) && !resolution.installed) {
            for (const auto& root : AppIndex::ownerRoots()) {
                if (!node.path.starts_with(root)) continue;
                std::string shown = displayName(root + *key);
                if (shown != *key) node.ownerName = shown;
                break;
            }
        }
    }
    // A rule that isn't a container claims everything beneath it. The walk stops here, so nothing
    // inside gets a rule of its own and the same bytes aren't listed twice.
    if (!rule->isContainer) {
        colour(node, rule->category);
        return;
    }
    // A container only sets the default for its children, each of which may still match a more
    // specific rule.
    node.category = rule->category;
    for (const auto& child : node.children)
        walk(*child, rule->category);
}

// MARK: Totals and explained bytes

std::map<StorageCategory, int64_t> Classifier::categoryTotals(const ScanNode& root) {
    std::map<StorageCategory, int64_t> totals;
    preorder(root, [&](const ScanNode& node) {
        // A folder's size already includes its children, so a folder adds only its loose bytes. A
        // folder of 100 with 10 loose and one file of 90 adds 10 + 90 = 100, not 190.
        totals[node.category] += node.isDirectory ? node.looseSize : node.size;
    });
    return totals;
}

// Bytes below the node that belong to a more specific match. The node itself is left out, and the
// search looks through containers and unmatched folders until it meets a plain rule, then adds
// that node's full size and goes no deeper.
int64_t Classifier::explainedSize(const ScanNode& node) {
    int64_t explained = 0;
    std::vector<const ScanNode*> stack;
    for (const auto& child : node.children)
        stack.push_back(child.get());
    while (!stack.empty()) {
        const ScanNode* at = stack.back();
        stack.pop_back();
        if (at->rule && !at->rule->isContainer) {
            explained += at->size;
            continue;
        }
        for (const auto& child : at->children)
            stack.push_back(child.get());
    }
    return explained;
}

std::string Classifier::itemTitle(const KnowledgeRule& rule, const ScanNode& node) {
    std::string title = KnowledgeRule::render(rule.title, node, node.ownerName);
    // The rest tells apart several folders that resolve to one app. If "editor-beta" resolves to
    // "Editor", the folder's own key is added in brackets. Keys that are bundle ids or UUIDs are
    // left out, as they would tell a reader little.
    if (rule.title.find("{app}") == std::string::npos || !node.ownerName) return title;
    auto key = AppIndex::ownerKey(node.path);
    if (!key || *key == *node.ownerName) return title;
    if (AppIndex::looksLikeBundleID(lowercased(*key)) || readsAsUuid(*key)) return title;
    return title + " (" + *key + ")";
}

// MARK: Second walk

std::vector<Finding> Classifier::findings(const ScanNode& root) const {
    std::unordered_map<std::string, Finding> byID;
    // The map has no order of its own, so this records the groups as they first appear, and the
    // result follows it.
    std::vector<std::string> created;
    const auto& appData = appDataRules();
    const auto& titles = groupTitles();

    // The first item of a group creates the finding and fixes its texts, category and safety from
    // that item's rule; later items are only appended. Since several rules can feed "leftovers" or
    // "large-app-data", those two get wording that doesn't depend on which rule came first.
    auto add = [&](FindingItem item, const std::string& groupID, const KnowledgeRule& rule) {
        auto found = byID.find(groupID);
        if (found == byID.end()) {
            Finding finding;
            finding.id = groupID;
            // The group's title wins over the rule's, so regrouped app data gets the group's name.
            if (auto t = titles.find(groupID); t != titles.end()) {
                finding.title = t->second;
            } else if (auto r = titles.find(rule.id); r != titles.end()) {
                finding.title = r->second;
            } else {
                finding.title = rule.title;
            }
            finding.explanation = rule.explanation;
            // One explanation covers many items, so the placeholders become general words instead
            // of one node's names.
            replaceAll(finding.explanation, "{app}", "the app");
            replaceAll(finding.explanation, "{name}", "it");
            replaceAll(finding.explanation, "{parent}", "the project");
            finding.category = rule.category;
            finding.safety = rule.safety;
            if (rule.action.kind == RuleAction::Kind::manual) finding.manualHint = rule.action.hint;
            finding.quitApps = rule.quitApps;
            finding.source = "Knowledge base";
            if (groupID == "leftovers") {
                finding.category = StorageCategory::appData;
                finding.explanation =
                    "No installed app matches these folders. They're probably left over from apps "
                    "you deleted, though some tools that aren't regular apps also store data like "
                    "this.";
            } else if (groupID == "large-app-data") {
                finding.explanation =
                    "Big folders apps keep in your Library. Removing one resets that app, so only "
                    "do it for apps you don't need anymore.";
            }
            found = byID.emplace(groupID, std::move(finding)).first;
            created.push_back(groupID);
        }
        found->second.items.push_back(std::move(item));
    };

    preorder(root, [&](const ScanNode& node) {
        const KnowledgeRule* rule = node.rule;
        if (!rule || rule->provider || rule->id == "applications") return;
        // An AppImage in Downloads that the desktop starts as an app is that app, not its installer.
        if (rule->id == "downloaded-installers" && appIndex_->holdsApp(node.path)) return;
        int64_t size = node.size;
        // A container is listed only if its rule asks for it, and then only for what no plain rule
        // beneath it has claimed: of 100 bytes with 60 matched inside, 40 remain.
        if (rule->isContainer) {
            if (!rule->listContainer) return;
            size = node.size - explainedSize(node);
        }
        // The minimum applies to that remainder, so a large container whose contents are mostly
        // listed elsewhere can drop out.
        if (size < rule->minSize) return;

        FindingItem item;
        // The id keeps the path even where item.path is cleared further down, so the item can
        // still be identified.
        item.id = node.path;
        item.path = node.path;
        item.title = itemTitle(*rule, node);
        item.detail = Fmt::path(node.path);
        item.size = size;
        if (node.newestModified > 0) item.modified = json::fromUnixSeconds(node.newestModified);
        item.command = rule->command(node);
        item.safety = rule->safety;
        item.ownerName = node.ownerName;

        std::optional<std::string> key = AppIndex::ownerKey(node.path);
        // ownerInstalled has three states, and the comparison with true leaves out both "not
        // installed" and "unknown". The bundle id set here is also what puts the app on the
        // finding's quit list at the end.
        if (rule->quitOwner && node.ownerInstalled == true && node.ownerName)
            item.ownerBundleID = appIndex_->resolve(key.value_or(node.name)).bundleID;
        // The path still names the whole folder, including the parts listed as separate items, so
        // removing it would take those as well. That is why the item is lowered to review.
        if (rule->isContainer && size < node.size) {
            item.notes.push_back(Fmt::bytes(node.size - size) + " inside is listed separately.");
            item.safety = SafetyLevel::review;
        }
        bool isAppData = appData.contains(rule->id);
        // Runs after the review marking so that keep replaces it. Clearing the path leaves the
        // item without a folder to act on.
        if (isAppData && key && appIndex_->resolve(*key).isApple) {
            item.safety = SafetyLevel::keep;
            item.path.reset();
        }
        // Comes last so the rule's action has the final say: with no action the item is kept
        // whatever was set above, while a manual one loses its path but keeps its safety level.
        switch (rule->action.kind) {
        case RuleAction::Kind::none:
            item.path.reset();
            item.safety = SafetyLevel::keep;
            break;
        case RuleAction::Kind::manual:
            item.path.reset();
            break;
        case RuleAction::Kind::trash:
        case RuleAction::Kind::command:
            break;
        }
        std::string groupID = rule->id;
        if (isAppData) {
            // Only a definite "not installed" counts as a leftover; an owner whose state is
            // unknown goes to "large-app-data", so its folder isn't presented as abandoned.
            if (node.ownerInstalled == false) {
                groupID = "leftovers";
                item.notes.push_back("No installed app matches \u201C" + key.value_or(node.name) + "\u201D.");
            } else {
                groupID = "large-app-data";
            }
        }
        add(std::move(item), groupID, *rule);
    });

    std::vector<Finding> result;
    result.reserve(created.size());
    for (const auto& id : created) {
        Finding& finding = byID.at(id);
        // Largest first; a stable sort leaves items of equal size in tree order, so the same tree
        // gives the same list.
        std::stable_sort(finding.items.begin(), finding.items.end(),
                         [](const FindingItem& a, const FindingItem& b) { return a.size > b.size; });
        // Apps named by the rule take precedence. Otherwise the set gathers the owners that
        // received a bundle id, sorted and without repeats: three folders of one app name it once.
        if (finding.quitApps.empty()) {
            std::set<std::string> owners;
            for (const auto& item : finding.items)
                if (item.ownerName && item.ownerBundleID) owners.insert(*item.ownerName);
            finding.quitApps.assign(owners.begin(), owners.end());
        }
        // Moves the finding out of the map, which isn't read again for this id.
        result.push_back(std::move(finding));
    }
    return result;
}

} // namespace ostrilan
