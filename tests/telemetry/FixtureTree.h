/*
 * Gives a test a folder with `proc` and `sys` inside, empty or filled from a named machine, and
 * `roots()` hands both paths to the readers. Because `write` and `remove` act on that folder
 * alone, a test can edit the files between two readings.
 */
#pragma once
// A copy of a fixture machine (fixtures/<name>/{proc,sys}) in a temporary folder, removed again at
// the end; tests change its files to move the counters on.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "readings/Sysctl.h"

struct FixtureTree {
    std::string root;
    explicit FixtureTree(const std::string& machine = {}) {
        // `mkdtemp` puts the final name into this buffer, so it must be a writable array.
        char pattern[] = "/tmp/ostrilan-telemetry-XXXXXX";
        root = mkdtemp(pattern);
        std::filesystem::create_directories(root + "/proc");
        std::filesystem::create_directories(root + "/sys");
        if (!machine.empty())
            std::filesystem::copy(std::string(OSTRILAN_TEST_FIXTURES) + "/" + machine, root,
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::overwrite_existing);
    }
    ~FixtureTree() { std::filesystem::remove_all(root); }
    // A copy would share the folder, and the first destructor would delete it under the other.
    FixtureTree(const FixtureTree&) = delete;
    FixtureTree& operator=(const FixtureTree&) = delete;

    void write(const std::string& relative, const std::string& contents) const {
        std::filesystem::create_directories(std::filesystem::path(root + "/" + relative).parent_path());
        std::ofstream(root + "/" + relative, std::ios::trunc) << contents;
    }
    void remove(const std::string& relative) const { std::filesystem::remove_all(root + "/" + relative); }
    ostrilan::Sysctl::Roots roots() const { return {root + "/proc", root + "/sys"}; }
};
