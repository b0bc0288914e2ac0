// Writes a saved duplicates search ("duplicates.json") of <sets> sets for the desktop benchmarks:
// two to four copies each, in four folders under <home> (made here, as on a real disk the screen
// looks at each folder for clones); the copies themselves need not exist.
//
// make_saved_duplicates <file> <home> <sets>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cleanup/DuplicatesModel.h"

using namespace ostrilan;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_saved_duplicates <file> <home> <sets>\n");
        return 2;
    }
    const std::string file = argv[1], home = argv[2];
    const long sets = std::strtol(argv[3], nullptr, 10);
    DuplicatesModel::Saved saved;
    saved.date = std::chrono::system_clock::now();
    saved.duration = 90;
    saved.roots = {home};
    const char* folders[] = {"Documents/album", "Downloads", "Pictures/2024", "Desktop/old"};
    for (const char* folder : folders)
        std::filesystem::create_directories(home + "/" + folder);
    for (long i = 0; i < sets; ++i) {
        DuplicateGroup group;
        group.id = "g" + std::to_string(i);
        group.size = 2'000'000 + i * 997;
        for (long c = 0; c < 2 + i % 3; ++c) {
            DuplicateFile copy;
            copy.path = home + "/" + folders[c] + "/photo-" + std::to_string(i) + ".jpg";
            copy.size = copy.allocated = group.size;
            copy.modified = saved.date - std::chrono::hours(i % 900);
            group.files.push_back(copy);
        }
        group.keeperPath = DuplicateGroup::suggestKeeper(group.files);
        saved.groups.push_back(std::move(group));
    }
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream out(file);
    out << DuplicatesModel::encode(saved).dump();
    out.close();
    if (out) return 0;
    std::fprintf(stderr, "make_saved_duplicates: could not write %s\n", file.c_str());
    return 1;
}
