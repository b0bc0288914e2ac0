// Runs the disk walk on one folder with the standard options and prints what it measured, how long
// it took and the process's peak memory.
//
//   walk_bench [--concurrency N] FOLDER     (default: the standard concurrency)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scan/DiskScanner.h"

using namespace ostrilan;

int main(int argc, char** argv) {
    DiskScanner::Options options;
    std::string root;
    for (int i = 1; i < argc; ++i) {
        // The value is consumed together with its flag, and the bounds test keeps argv[++i] inside
        // the arguments. When several folders are given, the last one wins.
        if (std::strcmp(argv[i], "--concurrency") == 0 && i + 1 < argc)
            options.concurrency = std::atoll(argv[++i]);
        else
            root = argv[i];
    }
    if (root.empty()) {
        std::fprintf(stderr, "usage: walk_bench [--concurrency N] FOLDER\n");
        return 2;
    }
    // Declared before the scanner that is given them, so they are destroyed after it.
    ScanProgress progress;
    HardLinkRegistry hardLinks;
    DiskScanner scanner(options, progress, hardLinks);

    const auto start = std::chrono::steady_clock::now();
    // get() waits for the walk to end, so the elapsed time covers all of it; the node count below
    // stays outside the timing.
    ScanNode::Ptr tree = scanner.scan(root).get();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    int64_t nodes = 0;
    tree->forEach([&](ScanNode&) { ++nodes; });
    // The walk's running counters, printed as "counted" beside the finished tree's own totals so
    // the two can be compared.
    const auto snapshot = progress.snapshot();
    rusage usage{};
    // ru_maxrss is the whole process's high-water mark, in KiB on Linux, so it includes the tree
    // still held here.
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
