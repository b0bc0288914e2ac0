// ostrilan-cli: dispatch only; every sub-command lives in the kit.
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> words(argv + 1, argv + argc);
    int status = ostrilan::CommandLine::dispatch(words);
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}
