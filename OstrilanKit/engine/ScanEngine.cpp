/*
 * Runs one disk scan and builds its outcome. The process snapshot, the volume reading, the tool
 * queries and the git inspections are started beside the folder walk, and each is waited for at
 * the step that needs it. The measured tree is classified into totals and findings, the tools'
 * findings join them, and all are then marked and put through the exclusions before being sorted.
 * The order of these steps matters, as each works on what the one before left in the tree or the
 * findings. The remaining functions give the text shown for each stage.
 */
#include "engine/ScanEngine.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>

#include "appindex/AppIndex.h"
#include "concurrency/BlockingWork.h"
#include "scan/Classifier.h"
#include "scan/DiskScanner.h"
#include "scan/Exclusions.h"
#include "scan/Glob.h"
#include "scan/HardLinkRegistry.h"
#include "scan/KnowledgeBase.h"
#include "scan/KnowledgeRule.h"
#include "scan/SafetyMarking.h"
#include "scan/ScanOutcome.h"
#include "tools/Providers.h"

namespace ostrilan::ScanEngine {

namespace {

// Searched in both directions, so the texts must differ from one another and each stage needs a
// row.
constexpr std::pair<Stage, std::string_view> stageTexts[] = {
    {Stage::measuring, "Measuring folders"},
    {Stage::identifying, "Identifying what everything is"},
    {Stage::tools, "Asking Xcode, Homebrew, Docker and Ollama"},
    {Stage::git, "Checking for unsaved work and running programs"},
    {Stage::done, "Done"},
};

std::string defaultRealRoot() {
    std::error_code ignored;
    // The link itself is looked at, not its target. Only a plain "not found" selects "/"; another
    // error, such as a denied access, still counts as present.
    if (std::filesystem::symlink_status("/System/Volumes/Data/Users", ignored).type() !=
        std::filesystem::file_type::not_found)
        return "/System/Volumes/Data";
    return "/";
}

// Counts the ancestors: the root is 0, its children 1.
size_t depthOf(const ScanNode& node) {
    size_t depth = 0;
    for (auto parent = node.parentNode(); parent; parent = parent->parentNode())
        ++depth;
    return depth;
}

} // namespace

std::string_view toString(Stage stage) {
    for (const auto& [s, text] : stageTexts)
        if (s == stage) return text;
    return "";
}

// Takes only the exact table texts; a line made by toolsStageText(), such as "Asking Homebrew",
// gives nothing.
std::optional<Stage> stageFromString(std::string_view text) {
    for (const auto& [s, t] : stageTexts)
        if (t == text) return s;
    return std::nullopt;
}

std::string toolsStageText(const std::vector<std::string>& found) {
    if (found.empty()) return "Looking for developer tools";
    std::string text = "Asking " + found[0];
    // The last name is joined by " and ", those before it by commas: Xcode, Homebrew, Docker
    // becomes "Asking Xcode, Homebrew and Docker".
    for (size_t i = 1; i < found.size(); ++i)
        text += (i + 1 == found.size() ? " and " : ", ") + found[i];
    return text;
}

std::string stageText(Stage stage, const Providers::ToolSetup& tools) {
    if (stage != Stage::tools) return std::string(toString(stage));
    std::error_code ignored;
    std::vector<std::string> found;
    // Either the command or an installed Xcode is enough here, whereas Docker below needs both its
    // command and its disk. The order of these checks is the order of the names in the line.
    if (Shell::which(tools.xcrun) || !Providers::installedXcodes(tools).empty()) found.push_back("Xcode");
    if (Shell::which(tools.brew)) found.push_back("Homebrew");
    if (Shell::which(tools.docker) && Providers::dockerDiskPresent(tools)) found.push_back("Docker");
    if (Shell::which("ollama") || std::filesystem::exists(Providers::ollamaModelsDirectory(), ignored))
        found.push_back("Ollama");
    return toolsStageText(found);
}

std::shared_ptr<ScanOutcome> run(ScanProgress& progress, const AppIndex& appIndex,
                                 const std::function<void(Stage)>& stage, const Sources& sources) {
    // The wall clock gives the outcome its start date; the steady clock measures the duration, so
    // that setting the computer's time during a scan cannot distort it.
    const auto start = std::chrono::system_clock::now();
    const auto startTick = std::chrono::steady_clock::now();

    // The running programs' snapshot, the volume reading, the tool queries and the git inspections
    // overlap the walk. The snapshot is taken first, so that no program this scan starts shows up
    // in it; the volume reading runs on its own so that stopping the scan never reaches it.
    std::shared_future<SafetyMarking::Processes> processes =
        BlockingWork::run(SafetyMarking::snapshotProcesses).share();
    auto readVolume = sources.readVolume ? sources.readVolume : [] { return VolumeInfo::current(); };
    // The shared future is captured by value, so the task keeps the snapshot's result reachable by
    // itself.
    std::future<VolumeInfo> volumeReading = BlockingWork::run([readVolume, processes] {
        processes.wait();
        return readVolume();
    });
    std::future<Providers::ToolAnswers> toolAnswers = BlockingWork::run([tools = sources.tools, processes] {
        processes.wait();
        return Providers::askTools(tools).get();
    });
    SafetyMarking::CheckoutInspector inspector([processes] { processes.wait(); });
    stage(Stage::measuring);

    const std::string realRoot = sources.realRoot.value_or(defaultRealRoot());
    HardLinkRegistry hardLinks;
    DiskScanner scanner(DiskScanner::Options{2'000'000, 25'000'000, 6}, progress, hardLinks);
    // A folder a git-aware rule may claim is inspected as soon as the walk has measured it; one no
    // finding holds in the end only cost a look.
    std::vector<const KnowledgeRule*> gitRules;
    for (const KnowledgeRule* rule : KnowledgeBase::rules())
        if (rule->gitAware) gitRules.push_back(rule);
    // The units that may hold such a folder start first, so that their checkouts' git checks run
    // beside the rest of the walk instead of after it.
    std::vector<std::string> gitPrefixes;
    for (const KnowledgeRule* rule : gitRules)
        for (const Glob& glob : rule->globs)
            gitPrefixes.push_back(glob.literalPrefix());
    // A unit qualifies when it contains a prefix or lies within one. The added slash keeps names
    // whole: "/Users" becomes "/Users/", which matches "/Users/x/" but not "/Users2/x". An empty
    // prefix would match every unit.
    scanner.startsEarly = [&gitPrefixes](const std::string& unit) {
        const std::string inside = unit.ends_with('/') ? unit : unit + "/";
        return std::any_of(gitPrefixes.begin(), gitPrefixes.end(), [&](const std::string& prefix) {
            return prefix.starts_with(inside) || inside.starts_with(prefix);
        });
    };
    // Both callbacks refer to locals of this function and must be set before scan() starts the
    // walk.
    scanner.folderMeasured = [&gitRules, &inspector](const ScanNode& node) {
        const Glob::Path path = Glob::Path::borrowing(node.path);
        if (std::any_of(gitRules.begin(), gitRules.end(),
                        [&](const KnowledgeRule* rule) { return rule->matchesPatterns(path); }))
            inspector.offer(node.path);
    };
    ScanNode::Ptr root = scanner.scan(realRoot).get();
    // Done before anything takes nodes from the tree, so that the findings and the unreadable list
    // point into the copy and not into the walk's tree.
    if (sources.heldLong) root = root->copyTree();

    stage(Stage::identifying);
    KnowledgeBase::refreshActiveRules();
    Classifier classifier(appIndex);
    classifier.walk(*root, StorageCategory::other);
    ScanOutcome::Totals totals = Classifier::categoryTotals(*root);
    std::vector<Finding> findings = classifier.findings(*root);

    stage(Stage::tools);
    // Waits for the tools if they are slower than the walk. It cannot run earlier, because the
    // findings are built against the finished tree.
    std::vector<Finding> toolFindings = Providers::findings(toolAnswers.get(), root);
    findings.insert(findings.end(), std::make_move_iterator(toolFindings.begin()),
                    std::make_move_iterator(toolFindings.end()));

    stage(Stage::git);
    const auto& gitAware = Classifier::gitAwareIDs();
    // Asked only now that the tools' findings have been added, so that their paths are considered
    // too.
    const auto inspections = inspector.inspections(SafetyMarking::pathsToInspect(findings, gitAware));
    // The reference stays valid because `processes` lives until the function returns.
    const SafetyMarking::Processes& snapshot = processes.get();
    SafetyMarking::mark(findings, gitAware, snapshot.workingDirectories, inspections, snapshot.openFiles);
    // The keep list is read here, at the end, so a change made to it during the walk still counts.
    Exclusions::apply(findings, sources.kept ? sources.kept() : Exclusions::stored());

    VolumeInfo volume = volumeReading.get();
    // With 500 used and 450 measured, 50 is unmeasured. With 510 measured the difference is -10,
    // which is held at 0 and leaves the totals alone.
    const int64_t difference = volume.dataUsed - root->size;
    const int64_t unmeasured = std::max<int64_t>(difference, 0);
    if (difference >= 1) totals[StorageCategory::unmeasured] += unmeasured;
    totals[StorageCategory::macOS] += volume.systemVolumesUsed();
    totals[StorageCategory::systemManaged] += volume.swapVolumeUsed();

    // Top-most unreadable folders, shallowest first, tree order among equals.
    std::vector<ScanNode::Ptr> unreadable;
    root->forEach([&](ScanNode& node) {
        if (!node.unreadable) return;
        auto parent = node.parentNode();
        // Only the direct parent is checked: when a folder and its child are both unreadable, the
        // folder alone is listed. An unreadable root has no parent and is listed.
        if (!parent || !parent->unreadable) unreadable.push_back(node.shared_from_this());
    });
    std::stable_sort(
        unreadable.begin(), unreadable.end(),
        [](const ScanNode::Ptr& a, const ScanNode::Ptr& b) { return depthOf(*a) < depthOf(*b); });

    // Actionable findings come first whatever their size, ordered by what can be cleaned; the rest
    // follow by full size. An actionable one with 1 GB to clean precedes a 50 GB one that is not.
    // This follows the marking and the exclusions, which are both given the findings to change.
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        const bool aAct = a.isActionable(), bAct = b.isActionable();
        if (aAct != bAct) return aAct;
        if (aAct) return a.cleanableSize() > b.cleanableSize();
        return a.size() > b.size();
    });

    stage(Stage::done);
    const double duration =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startTick).count();
    return std::make_shared<ScanOutcome>(root, std::move(findings), std::move(totals), std::move(volume),
                                         start, duration, std::move(unreadable), unmeasured);
}

} // namespace ostrilan::ScanEngine
