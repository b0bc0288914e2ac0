// Keeps the whole test program away from the real home folder: unless something already pointed HOME
// at a temporary folder, HOME and the XDG folders go to a fresh one before any test runs.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

const bool homeIsolated = [] {
    const std::string temp = std::filesystem::temp_directory_path().string();
    const char* home = std::getenv("HOME");
    if (home && std::string(home).starts_with(temp + "/")) return true;
    std::string pattern = temp + "/ostrilan-test-home-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    ::setenv("HOME", pattern.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (pattern + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (pattern + "/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (pattern + "/.cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (pattern + "/.local/state").c_str(), 1);
    return true;
}();

} // namespace
