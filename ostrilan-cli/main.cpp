// ostrilan-cli: dispatch only; every sub-command lives in the kit.
#include <QCoreApplication>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "concurrency/BlockingWork.h"
#include "platform/InstallTree.h"

namespace {

// `iconset <folder>`: drawn by ostrilan-iconset, beside this program in the build folder or in
// the installed tree's libexec/ostrilan, so that no other sub-command loads the painting libraries.
int iconSet(const std::vector<std::string>& words) {
    if (words.size() != 2 || words[1].empty() || words[1].starts_with("--")) {
        std::fprintf(stderr, "ostrilan-cli: iconset takes one folder: ostrilan-cli iconset <folder>\n");
        return 64;
    }
    std::error_code error;
    const auto folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    for (const auto& program :
         {folder / "ostrilan-iconset", folder.parent_path() / "libexec/ostrilan/ostrilan-iconset"}) {
        if (::access(program.c_str(), X_OK) != 0) continue;
        const char* argv[] = {program.c_str(), words[1].c_str(), nullptr};
        std::fflush(stdout);
        ::execv(program.c_str(), const_cast<char* const*>(argv));
    }
    std::fprintf(stderr, "ostrilan-cli: the icon drawing program (ostrilan-iconset) is missing\n");
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> words(argv + 1, argv + argc);
    // The copy an update replaced was kept until this one started.
    ostrilan::platform::InstallTree::removePreviousCopy();
    int status =
        !words.empty() && words[0] == "iconset" ? iconSet(words) : ostrilan::CommandLine::dispatch(words);
    std::fflush(stdout);
    std::fflush(stderr);
    // A sub-command may leave the application model's background work running (an update check, a
    // helper status query); it would read statics that a normal exit destroys, so the process
    // ends where that work stands, as these sub-commands intend.
    if (!ostrilan::BlockingWork::waitIdle(std::chrono::milliseconds(0))) std::_Exit(status);
    return status;
}
