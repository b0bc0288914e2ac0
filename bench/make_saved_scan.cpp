// Writes a saved scan ("last-scan.bin") of about <nodes> nodes for the desktop start-up benchmark:
// folders of 100 files, ten folders to a parent, under <top>; one safe finding over the first
// thousand files. Only the saved file is written; the tree it describes need not exist. With
// <peer-cache>, the same tree is also written as a qdirstat cache file (plain text), for the peer
// to read beside the restore.
//
// make_saved_scan <file> <top> <nodes> [<peer-cache>]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scan/ScanCache.h"
#include "scan/ScanOutcome.h"

using namespace ostrilan;

namespace {

// qdirstat's cache: a folder line with its full path, then its files by name, then its folders.
bool writePeerCache(const ScanNode& root, const char* path) {
    std::FILE* out = std::fopen(path, "w");
    if (!out) return false;
    std::fprintf(out, "[qdirstat 1.0 cache file]\n");
    std::vector<const ScanNode*> folders{&root};
    while (!folders.empty()) {
        const ScanNode* folder = folders.back();
        folders.pop_back();
        std::fprintf(out, "D %s\t4096\t0x6b000000\n", folder->path.c_str());
        for (const auto& child : folder->children)
            if (!child->isDirectory)
                std::fprintf(out, "F\t%s\t%lld\t0x6b000000\n", child->name.c_str(), (long long)child->size);
        for (auto child = folder->children.rbegin(); child != folder->children.rend(); ++child)
            if ((*child)->isDirectory) folders.push_back(child->get());
    }
    return std::fclose(out) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: make_saved_scan <file> <top> <nodes> [<peer-cache>]\n");
        return 2;
    }
    const std::string file = argv[1], top = argv[2];
    const long nodes = std::strtol(argv[3], nullptr, 10);
    auto root = ScanNode::make(top, "top", true);
    Finding finding;
    finding.id = "bench-caches";
    finding.title = "Bench caches";
    finding.explanation = "Made by the benchmark.";
    finding.safety = SafetyLevel::safe;
    finding.category = StorageCategory::caches;
    long made = 1;
    std::vector<ScanNode::Ptr> parents;
    for (long group = 0; made < nodes; ++group) {
        if (group % 10 == 0) {
            auto parent = ScanNode::make(top + "/group-" + std::to_string(group / 10), "group", true);
            parent->category = StorageCategory::caches;
            root->addChild(parent);
            parents.push_back(parent);
            ++made;
        }
        const auto& parent = parents.back();
        auto folder = ScanNode::make(parent->path + "/folder-" + std::to_string(group), "folder", true);
        folder->category = StorageCategory::caches;
        ++made;
        for (int i = 0; i < 100 && made < nodes; ++i, ++made) {
            auto leaf = ScanNode::make(folder->path + "/file-" + std::to_string(i) + ".bin",
                                       "file-" + std::to_string(i) + ".bin", false);
            leaf->size = 4096 * (1 + i % 7);
            leaf->fileCount = 1;
            leaf->category = StorageCategory::caches;
            folder->size += leaf->size;
            folder->fileCount += 1;
            if (finding.items.size() < 1000) {
                FindingItem item;
                item.id = leaf->path;
                item.title = leaf->name;
                item.path = leaf->path;
                item.size = leaf->size;
                item.safety = SafetyLevel::safe;
                finding.items.push_back(item);
            }
            folder->addChild(leaf);
        }
        parent->size += folder->size;
        parent->fileCount += folder->fileCount;
        parent->addChild(folder);
    }
    for (const auto& parent : parents) {
        root->size += parent->size;
        root->fileCount += parent->fileCount;
    }
    ScanOutcome outcome(root, std::vector<Finding>{finding},
                        ScanOutcome::Totals{{StorageCategory::caches, root->size}}, VolumeInfo{},
                        std::chrono::system_clock::now(), 1.0, std::vector<ScanNode::Ptr>{}, 0);
    ScanCache::save(ScanCache::summary(outcome), *root, file);
    std::printf("saved %ld nodes to %s\n", made, file.c_str());
    if (argc == 5 && !writePeerCache(*root, argv[4])) {
        std::fprintf(stderr, "make_saved_scan: could not write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
