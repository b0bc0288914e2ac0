// Writes the saved-scan seeds that hold the faults the readers and the screens' sums were mended
// for: sizes of 2^63-1 whose sums pass the type's end, sizes below 0, children larger than their
// folder, and file times the clock cannot hold (2300, +inf, 1e300); and "real-tree", a real walk
// and classification of a small home made for it (nested folders, names with spaces, a newline and
// bytes that are not UTF-8, links), as the scan saves it. Built on request only:
//   cmake --build build-fuzz --target make_seeds && build-fuzz/fuzz/make_seeds fuzz/seeds/scan
// Today's reader refuses the damaged ones and the screens saturate or show no time; the last
// round's code (fuzz/against-last-round) overflows or shows them.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "appindex/AppIndex.h"
#include "foundation/Json.h"
#include "scan/Classifier.h"
#include "scan/DiskScanner.h"
#include "scan/ScanCache.h"

using namespace ostrilan;

namespace {

constexpr int64_t most = std::numeric_limits<int64_t>::max();

ScanNode::Ptr folder(const std::string& path, const std::string& name, int64_t size, int64_t loose) {
    auto node = ScanNode::make(path, name, true);
    node->size = size;
    node->looseSize = loose;
    node->category = StorageCategory::other;
    return node;
}

ScanNode::Ptr file(const std::string& path, const std::string& name, int64_t size, double modified = 1.7e9) {
    auto node = ScanNode::make(path, name, false);
    node->size = size;
    node->fileCount = 1;
    node->newestModified = modified;
    node->category = StorageCategory::caches;
    return node;
}

// A root with the children given, its size `size` and its loose part `loose`.
ScanNode::Ptr tree(int64_t size, int64_t loose, std::vector<ScanNode::Ptr> children) {
    auto root = folder("/", "Data", size, loose);
    for (auto& child : children)
        root->addChild(std::move(child));
    return root;
}

ScanCache::Summary summary(std::vector<Finding> findings = {}) {
    ScanCache::Summary s;
    s.date = json::fromReferenceSeconds(760'000'000.25);
    s.duration = 1;
    s.findings = std::move(findings);
    return s;
}

Finding finding(const std::string& id, SafetyLevel safety, std::vector<int64_t> sizes) {
    Finding f;
    f.id = id;
    f.title = id;
    f.explanation = "Made for the fuzz seeds.";
    f.category = StorageCategory::caches;
    f.safety = safety;
    for (size_t i = 0; i < sizes.size(); ++i) {
        FindingItem item;
        item.id = id + "-" + std::to_string(i);
        item.title = item.id;
        item.path = "/cache/" + item.id;
        item.size = sizes[i];
        item.safety = i % 2 ? SafetyLevel::review : safety;
        f.items.push_back(item);
    }
    return f;
}

void write(const std::string& folderPath, const std::string& name, const ScanCache::Summary& s,
           const ScanNode::Ptr& root) {
    std::ofstream(folderPath + "/" + name, std::ios::binary | std::ios::trunc)
        << ScanCache::encode(s, *root, {});
}

void makeFile(const std::string& path, size_t bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(bytes, 'x');
}

// A small home, walked and classified as a scan does, every folder and file its own node.
void writeRealTree(const std::string& out) {
    std::string top = "/tmp/ostrilan-seed-XXXXXX";
    if (!::mkdtemp(top.data())) return;
    const std::string home = top + "/home/ada";
    makeFile(home + "/.cache/pip/http/a/b/c/0123abcd", 9000);
    makeFile(home + "/.cache/thumbnails/large/9f.png", 3000);
    makeFile(home + "/.local/share/Trash/files/old report.pdf", 5000);
    makeFile(home + "/projects/site/node_modules/left-pad/index.js", 700);
    makeFile(home + "/projects/site/node_modules/left-pad/package.json", 300);
    makeFile(home + "/projects/site/src/main.js", 1200);
    makeFile(home + "/Downloads/tool_1.2_amd64.deb", 20000);
    makeFile(home + "/Downloads/line\nbreak and spaces.txt", 100);
    makeFile(home + "/Documents/caf\xC3\xA9 r\xE9sum\xE9.odt", 4000); // Latin-1 bytes: not UTF-8
    makeFile(home + "/Documents/\xFF\xFE/inner/deep.txt", 50);
    makeFile(home + "/Videos/holiday.mp4", 40000);
    std::filesystem::create_directories(home + "/empty folder");
    std::filesystem::create_symlink("/etc/hostname", home + "/Documents/link to outside");
    std::filesystem::create_hard_link(home + "/Videos/holiday.mp4", home + "/Documents/holiday again.mp4");

    ScanProgress progress;
    HardLinkRegistry hardLinks;
    DiskScanner::Places places{home, top + "/home", std::nullopt};
    DiskScanner scanner({0, 0, 2}, progress, hardLinks, places);
    ScanNode::Ptr root = scanner.scanUnit(top);
    if (root) {
        // The made folder's random name left out, so the seed is the same each time it is written.
        root->forEach([&](ScanNode& node) {
            node.path = node.path.size() > top.size() ? node.path.substr(top.size()) : "/";
        });
        root->name = "Data";
        const AppIndex apps(std::vector<AppIndex::Entry>{});
        Classifier classifier(apps);
        classifier.walk(*root, StorageCategory::other);
        ScanCache::Summary s = summary(classifier.findings(*root));
        s.totals["other"] = root->size;
        write(out, "real-tree", s, root);
    }
    std::error_code ignored;
    std::filesystem::remove_all(top, ignored);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    // A readable scan whose sums pass 2^63-1: the loose part and the child are each the whole folder
    // (the bar adds them), and the findings' items are 2^63-1 bytes each.
    write(out, "sizes-most",
          summary({finding("most-safe", SafetyLevel::safe, {most, most, most}),
                   finding("most-review", SafetyLevel::review, {most, most})}),
          tree(most, most, {file("/a", "a", most), file("/b", "b", 0)}));
    // Children that add up past 2^63-1 and past their folder, a size below 0, children larger than
    // their folder: damage, no outcome.
    write(out, "children-past-most", summary(),
          tree(most, 0, {file("/a", "a", most), file("/b", "b", most)}));
    write(out, "size-below-0", summary(), tree(10, 0, {file("/a", "a", -5), file("/b", "b", 15)}));
    write(out, "children-larger-than-folder", summary(),
          tree(100, 0, {file("/a", "a", 80), file("/b", "b", 80)}));
    // File times past what the clock holds: 2300-01-01, +inf, 1e300.
    const double past[] = {10'413'792'000.0, std::numeric_limits<double>::infinity(), 1e300};
    const char* names[] = {"time-2300", "time-inf", "time-1e300"};
    for (int i = 0; i < 3; ++i)
        write(out, names[i], summary(), tree(30, 0, {file("/a", "a", 10, past[i]), file("/b", "b", 20)}));
    writeRealTree(out);
    return 0;
}
