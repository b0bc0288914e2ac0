// Keeps the whole test program away from the real home folder: unless something already pointed HOME
// at a temporary folder, HOME and the XDG folders go to a fresh one before any test runs, and that
// folder is removed when the program ends, whether its tests passed or not.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

const struct IsolatedHome {
    std::string made;         // empty when HOME already pointed at a temporary folder
    pid_t owner = ::getpid(); // a forked child that exits normally leaves the folder to its parent
    IsolatedHome() {
        const std::string temp = std::filesystem::temp_directory_path().string();
        const char* home = std::getenv("HOME");
        if (home && std::string(home).starts_with(temp + "/")) return;
        std::string pattern = temp + "/ostrilan-test-home-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        made = pattern;
        ::setenv("HOME", pattern.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (pattern + "/.config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (pattern + "/.local/share").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (pattern + "/.cache").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (pattern + "/.local/state").c_str(), 1);
    }
    ~IsolatedHome() {
        if (made.empty() || ::getpid() != owner) return;
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
    }
} isolatedHome;

} // namespace
