#pragma once
// A temporary home folder for the scan tests. The rule table reads the home folder into its patterns
// once per process, so HOME must point here before any test runs: register `TestHomeEnvironment`.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace ostrilan::testing {

inline const std::string& testHome() {
    static const std::string home = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrilan-scan-home-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        std::string path = made ? std::string(made) : pattern;
        ::setenv("HOME", path.c_str(), 1);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            std::string folder = path + "/xdg/" + name;
            std::error_code ignored;
            std::filesystem::create_directories(folder, ignored);
            ::setenv(name, folder.c_str(), 1);
        }
        // Also removed when no test ran (the test listing, a child that ends before its tests),
        // never by a forked child. The path is its own copy: the handler runs after the statics go.
        static const pid_t creator = ::getpid();
        static const std::string* const kept = new std::string(path);
        std::atexit([] {
            if (::getpid() != creator) return;
            std::error_code ignored;
            std::filesystem::remove_all(*kept, ignored);
        });
        return path;
    }();
    return home;
}

class TestHomeEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { testHome(); }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(testHome(), ignored);
    }
};

} // namespace ostrilan::testing
