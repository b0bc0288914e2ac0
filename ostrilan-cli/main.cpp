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
#include "platform/OpenFileLimit.h"

namespace {

// The sub-commands that draw with the screens' library run in ostrilan-cli-ui, beside this program
// in the build folder or in the installed tree's libexec/ostrilan, so that no other sub-command
// loads the painting libraries. It takes the same words.
bool drawsScreens(const std::vector<std::string>& words) {
    if (words.empty()) return false;
    // `snapshot --help` is the usage, which this program prints.
    if (words[0] == "snapshot") return !ostrilan::CommandLine::hasFlag(words, "--help");
    return words[0] == "bench-ui" || words[0] == "iconset";
}

int runScreensProgram(char** argv) {
    std::error_code error;
    const auto folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    for (const auto& program :
         {folder / "ostrilan-cli-ui", folder.parent_path() / "libexec/ostrilan/ostrilan-cli-ui"}) {
        if (::access(program.c_str(), X_OK) != 0) continue;
        std::string first = program.string();
        argv[0] = first.data();
        std::fflush(stdout);
        ::execv(program.c_str(), argv);
    }
    std::fprintf(stderr, "ostrilan-cli: the program that draws the screens (ostrilan-cli-ui) is missing\n");
    return 1;
}

int finish(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    // A sub-command may leave the application model's background work running (an update check, a
    // helper status query); it would read statics that a normal exit destroys, so the process
    // ends where that work stands, as these sub-commands intend.
    if (!ostrilan::BlockingWork::waitIdle(std::chrono::milliseconds(0))) std::_Exit(status);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    if (drawsScreens(words)) return runScreensProgram(argv);
    // `memory`, `swap` and others sample the processes twice, keeping a stat file of each open in
    // between; the tools this program starts get the usual limit back.
    ostrilan::platform::OpenFileLimit::raise();
    QCoreApplication app(argc, argv);
    // The copy an update replaced was kept until this one started.
    ostrilan::platform::InstallTree::removePreviousCopy();
    return finish(ostrilan::CommandLine::dispatch(words));
}
