/*
 * Turns the answers of the tool queries and the scanned tree into one list of findings. The order
 * of the calls in findings() is the order of the list, and a provider that returns nothing adds
 * nothing. Docker's disk finding is filled in before it is moved into the list, and the Xcode
 * copies get their sizes from the tree before their finding is built. largeOldFiles() works from
 * the tree alone: it walks six folders of the home folder and keeps big, long unchanged files that
 * no narrower rule claims.
 */
#include <filesystem>
#include <system_error>

#include "foundation/Fmt.h"
#include "platform/PathDisplay.h"
#include "platform/Paths.h"
#include "scan/KnowledgeRule.h"
#include "tools/ProviderText.h"
#include "tools/Providers.h"

namespace ostrilan::Providers {

namespace {
// Decimal bytes; a file of exactly this size counts as large.
constexpr int64_t largeFileFloor = 500'000'000;
// 365 days of 86,400 seconds, with no leap days.
constexpr int64_t secondsPerYear = 31'536'000;
constexpr size_t dockerImageLimit = 20;

// The nearest rule at or above the node must be a container (or there is none), so files that a
// rule already names as something else are left to that rule.
bool outsideNamedData(const ScanNode& node) {
    // Starts at the node itself, and the first rule met decides: a non-container rule on the
    // parent excludes the file even when a container rule lies further up. shared_from_this()
    // needs a node already owned by a shared pointer.
    for (auto current = node.shared_from_this(); current; current = current->parentNode())
        if (current->rule) return current->rule->isContainer;
    return true;
}

// Standard output of an answer that is present and succeeded.
const std::string* successfulOutput(const std::optional<Shell::Result>& answer) {
    // Points into the answer, so the result is valid only as long as the answer is.
    return answer && answer->status == 0 ? &answer->stdoutText : nullptr;
}
} // namespace

std::vector<Finding> findings(const ToolAnswers& answers, const ScanNode::Ptr& tree) {
    std::vector<Finding> result = simulators(answers.runtimes, answers.devices, tree);
    auto add = [&result](std::optional<Finding> finding) {
        if (finding) result.push_back(std::move(*finding));
    };
    add(homebrew(answers.brew));
    add(ollamaModels());
    add(ollamaOrphanBlobs(std::chrono::system_clock::now()));
    add(huggingFaceHub(tree));

    // Without a disk finding the Docker answers go unused, build cache and dangling images
    // included.
    if (auto disk = docker()) {
        std::vector<DockerUsage> usage;
        // A missing or failed answer leaves the list empty: the disk finding then goes in without
        // that detail.
        if (auto output = successfulOutput(answers.docker)) usage = parseDockerUsage(*output);
        std::vector<DockerImage> images;
        if (auto output = successfulOutput(answers.dockerImages)) images = parseDockerImages(*output);
        if (!usage.empty()) enrichDocker(*disk, usage);
        if (!images.empty()) {
            auto items = dockerImageItems(images, dockerImageLimit);
            disk->items.insert(disk->items.end(), items.begin(), items.end());
        }
        // disk must not be used after this move; usage and images are separate lists, so the next
        // two calls can still read them.
        result.push_back(std::move(*disk));
        add(dockerBuildCache(usage));
        add(dockerDanglingImages(images));
    }

    add(largeOldFiles(tree, std::chrono::system_clock::now()));
    add(localSnapshots(answers.snapshots, purgeableSpace()));

    // A copy, because the answers are const and the sizes have to be filled in. A bundle the tree
    // does not hold keeps size 0.
    std::vector<XcodeApp> xcodes = answers.xcodes;
    for (auto& app : xcodes) {
        auto node = tree ? tree->find(app.path) : nullptr;
        app.size = node ? node->size : 0;
    }
    std::optional<std::string> selected;
    if (auto output = successfulOutput(answers.xcodeSelect)) selected = *output;
    add(xcodeInstalls(xcodes, selected));

    // The error-code form of exists() does not throw; a path that cannot be examined counts as
    // gone.
    add(derivedData(derivedDataFolders(tree), [](const std::string& path) {
        std::error_code ignored;
        return std::filesystem::exists(path, ignored);
    }));
    return result;
}

std::optional<Finding> largeOldFiles(const ScanNode::Ptr& tree, Date now) {
    if (!tree) return std::nullopt;
    std::vector<FindingItem> items;
    for (const char* folder : {"Downloads", "Desktop", "Documents", "Movies", "Music", "Pictures"}) {
        auto start = tree->find(Paths::home() + "/" + folder);
        if (!start) continue;
        start->forEach([&](ScanNode& node) {
            // A time of zero or less is no usable date: 0 would read as 1970 and make the file
            // look decades old.
            if (node.isDirectory || node.size < largeFileFloor || node.newestModified <= 0) return;
            const Date modified = json::fromUnixSeconds(node.newestModified);
            const double age = std::chrono::duration<double>(now - modified).count();
            if (age < double(secondsPerYear)) return;
            if (!outsideNamedData(node)) return;
            // Rounds down: 78,840,000 s is 2.5 years and gives 2. The check above guarantees at
            // least 1, so the note never says "0 years".
            const int64_t years = int64_t(age / double(secondsPerYear));
            FindingItem item;
            item.id = node.path;
            item.title = node.name;
            item.detail = Fmt::path(node.path);
            item.path = node.path;
            item.size = node.size;
            item.modified = modified;
            item.safety = SafetyLevel::review;
            item.notes.push_back("Not changed in " +
                                 (years == 1 ? std::string("a year") : std::to_string(years) + " years") +
                                 ".");
            items.push_back(std::move(item));
        });
    }
    if (items.empty()) return std::nullopt;
    text::sortBySizeDescending(items);

    Finding finding;
    finding.id = "large-old-files";
    finding.title = "Large files you haven't touched in a year";
    finding.explanation = "Big files in your own folders that haven't changed in a year or more: screen "
                          "recordings, exports, archives, old disk images. Ostrilan can't know whether they "
                          "still matter, so look through them; they go to the Trash and can be put back.";
    finding.category = StorageCategory::userFiles;
    finding.safety = SafetyLevel::review;
    finding.items = std::move(items);
    finding.source = "Knowledge base";
    return finding;
}

} // namespace ostrilan::Providers
