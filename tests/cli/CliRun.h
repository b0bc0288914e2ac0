#pragma once
// Runs the built ostrilan-cli with the given arguments (standard error dropped) and collects what it
// printed and its exit status.
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace clitest {

struct CliRun {
    int status; // the exit status, -1 when it did not exit normally
    std::string out;
};

inline CliRun runCli(const std::string& arguments) {
    std::string command = std::string(OSTRILAN_CLI_PATH) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, ""};
    std::string out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

} // namespace clitest
