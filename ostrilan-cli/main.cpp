// ostrilan-cli: dispatch only; every sub-command lives in the kit.
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "concurrency/BlockingWork.h"
#include "platform/InstallTree.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> words(argv + 1, argv + argc);
    // The copy an update replaced was kept until this one started.
    ostrilan::platform::InstallTree::removePreviousCopy();
    int status = ostrilan::CommandLine::dispatch(words);
    std::fflush(stdout);
    std::fflush(stderr);
    // A sub-command may leave the application model's background work running (an update check, a
    // helper status query); it would read statics that a normal exit destroys, so the process
    // ends where that work stands, as these sub-commands intend.
    if (!ostrilan::BlockingWork::waitIdle(std::chrono::milliseconds(0))) std::_Exit(status);
    return status;
}
