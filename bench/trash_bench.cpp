// Times moving files to the freedesktop Trash and back with the platform's Trash layer.
// Usage: trash_bench <tree> — the tree made by bench/trash-vs-gio (small/*/* files and one folder
// big/), with XDG_DATA_HOME pointing at the data folder whose Trash is used. Prints one line per step:
// "<step> <seconds>".
// Or: trash_bench --saved-scan <tree> <file> — writes a saved scan whose one safe finding lists every
// file of <tree>/small, for timing `ostrilan-cli clean --yes` on them.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Trash.h"
#include "scan/ScanCache.h"
#include "scan/ScanOutcome.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}
int savedScan(const std::string& tree, const std::string& file) {
    using namespace ostrilan;
    Finding finding;
    finding.id = "bench-caches";
    finding.title = "Bench caches";
    finding.category = StorageCategory::caches;
    finding.safety = SafetyLevel::safe;
    for (const auto& entry : fs::recursive_directory_iterator(tree + "/small"))
        if (entry.is_regular_file()) {
            FindingItem item;
            item.id = item.path.emplace(entry.path().string());
            item.title = entry.path().filename().string();
            item.size = 512;
            item.safety = SafetyLevel::safe;
            finding.items.push_back(std::move(item));
        }
    ScanCache::Summary summary;
    summary.date = std::chrono::system_clock::now();
    summary.findings = {finding};
    auto root = ScanNode::make(tree, "tree", true);
    fs::create_directories(fs::path(file).parent_path());
    ScanCache::save(summary, *root, file);
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--saved-scan") return savedScan(argv[2], argv[3]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: trash_bench <tree>\n");
        return 2;
    }
    const std::string tree = argv[1];
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(tree + "/small"))
        if (entry.is_regular_file()) files.push_back(entry.path().string());

    std::vector<std::pair<std::string, std::string>> moved;
    auto start = Clock::now();
    for (const auto& file : files) {
        auto result = ostrilan::platform::Trash::moveToTrash(file);
        if (!result) {
            std::fprintf(stderr, "%s: %s\n", file.c_str(), result.error().message.c_str());
            return 1;
        }
        moved.emplace_back(*result, file);
    }
    std::printf("small-to-trash %.6f\n", since(start));
    start = Clock::now();
    for (const auto& [trashed, original] : moved)
        if (!ostrilan::platform::Trash::putBack(trashed, original)) return 1;
    std::printf("small-back %.6f\n", since(start));

    start = Clock::now();
    auto folder = ostrilan::platform::Trash::moveToTrash(tree + "/big");
    if (!folder) return 1;
    std::printf("folder-to-trash %.6f\n", since(start));
    start = Clock::now();
    if (!ostrilan::platform::Trash::putBack(*folder, tree + "/big")) return 1;
    std::printf("folder-back %.6f\n", since(start));
    std::printf("files %zu\n", files.size());
    return 0;
}
