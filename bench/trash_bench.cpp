// Times moving files to the freedesktop Trash and back with the platform's Trash layer.
// Usage: trash_bench <tree> — the tree made by bench/trash-vs-gio (small/*/* files and one folder
// big/), with XDG_DATA_HOME pointing at the data folder whose Trash is used. Prints one line per step:
// "<step> <seconds>".
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Trash.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}
} // namespace

int main(int argc, char** argv) {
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
