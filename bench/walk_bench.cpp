// Runs the disk walk on one folder with the standard options and prints what it measured, how long
// it took and the process's peak memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "scan/DiskScanner.h"

using namespace ostrilan;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: walk_bench FOLDER\n");
        return 2;
    }
    const std::string root = argv[1];
    ScanProgress progress;
    HardLinkRegistry hardLinks;
    DiskScanner scanner(DiskScanner::Options{}, progress, hardLinks);

    const auto start = std::chrono::steady_clock::now();
    ScanNode::Ptr tree = scanner.scan(root).get();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    int64_t nodes = 0;
    tree->forEach([&](ScanNode&) { ++nodes; });
    const auto snapshot = progress.snapshot();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("root %s\n", root.c_str());
    std::printf("bytes %lld\n", (long long)tree->size);
    std::printf("files %lld\n", (long long)tree->fileCount);
    std::printf("counted %lld bytes, %lld files\n", (long long)snapshot.bytes, (long long)snapshot.files);
    std::printf("nodes %lld\n", (long long)nodes);
    std::printf("units %lld\n", (long long)snapshot.unitsTotal);
    std::printf("unreadable %lld\n", (long long)tree->unreadableCount);
    std::printf("elapsed %.3f s\n", elapsed);
    std::printf("peak_rss %ld KiB\n", usage.ru_maxrss);
    return 0;
}
