// Prints the groups our duplicate search finds under the given folders, one path a line and a blank
// line after each group, as the peers print theirs (for bench/duplicates-check and -vs-peers).
#include <cstdio>

#include "cleanup/DuplicateFinder.h"

int main(int argc, char** argv) {
    ostrilan::DuplicateOptions options;
    for (int i = 1; i < argc; ++i)
        options.roots.emplace_back(argv[i]);
    options.minSize = 1'000'000;
    options.includeAppData = options.includeGitRepositories = true;
    ostrilan::DuplicateProgress progress;
    for (const auto& group : ostrilan::DuplicateFinder::find(options, progress)) {
        for (const auto& file : group.files)
            std::printf("%s\n", file.path.c_str());
        std::printf("\n");
    }
}
