// The evidence of a folder explanation over a tree of 10^6 files (100 folders of 100 folders of
// 100 files, all at depth 3), generated in a scratch folder under /tmp and removed afterwards. The
// walk for file types stops after 3,000 entries, so the time stays far below the 100 ms target;
// "counted" is the number of files whose type was counted.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include <benchmark/benchmark.h>

#include "assistant/AIExplainer.h"

using namespace ostrilan;

namespace {

std::string scratch;
std::string tree;

void makeTree() {
    char pattern[] = "/tmp/ostrilan-explainer-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    scratch = pattern;
    tree = scratch + "/tree";
    ::mkdir(tree.c_str(), 0755);
    const char* types[] = {"json", "log", "txt", "db", "png", "js", "o", "tmp"};
    for (int a = 0; a < 100; ++a) {
        std::string first = tree + "/group" + std::to_string(a);
        ::mkdir(first.c_str(), 0755);
        for (int b = 0; b < 100; ++b) {
            std::string second = first + "/part" + std::to_string(b);
            ::mkdir(second.c_str(), 0755);
            int folder = ::open(second.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            for (int c = 0; c < 100; ++c) {
                std::string name = "file" + std::to_string(c) + "." + types[(a + b + c) % 8];
                int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd >= 0) ::close(fd);
            }
            ::close(folder);
        }
    }
}

// The sum of the counts of the "File types: " line.
long countedFiles(const std::string& evidence) {
    static const std::regex count("×([0-9]+)");
    size_t start = evidence.find("File types: ");
    if (start == std::string::npos) return 0;
    std::string line = evidence.substr(start, evidence.find('\n', start) - start);
    long total = 0;
    for (std::sregex_iterator it(line.begin(), line.end(), count), end; it != end; ++it)
        total += std::stol((*it)[1]);
    return total;
}

void evidenceOfAMillionFiles(benchmark::State& state) {
    std::vector<std::pair<std::string, int64_t>> children;
    for (int i = 0; i < 10; ++i)
        children.emplace_back("group" + std::to_string(i), 1'000'000 - i);
    std::string text;
    for (auto _ : state) {
        text = AIExplainer::evidence(tree, 4'096'000'000, 1'000'000, std::nullopt, children);
        benchmark::DoNotOptimize(text);
    }
    state.counters["counted"] = double(countedFiles(text));
}
BENCHMARK(evidenceOfAMillionFiles)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    makeTree();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return 0;
}
