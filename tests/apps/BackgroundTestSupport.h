#pragma once
// A test root and a temporary home for the background-job tests, with fake service-manager tools.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <plist/plist.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "TempTree.h"
#include "apps/BackgroundScanner.h"

namespace ostrilan::backgroundtest {

using testtree::plistXML;
using testtree::writeFile;

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string fixture(const std::string& name) {
    return readFile(std::string(OSTRILAN_TEST_FIXTURES) + "/" + name);
}

// A machine root and a home under one temporary folder, removed at the end. The service manager
// counts as running once `bootManager()` made its runtime folder; the tools are fake scripts.
class TestRoot : public testtree::TempTree {
  public:
    TestRoot() : TempTree("ostrilan-background") {}

    void bootManager() const { std::filesystem::create_directories(root + "/run/systemd/system"); }

    // A fake tool: a shell script under the test root.
    std::string tool(const std::string& name, const std::string& body) const {
        std::string path = base + "/bin/" + name;
        writeFile(path, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }

    BackgroundEnvironment environment() const {
        BackgroundEnvironment environment;
        environment.home = home;
        environment.root = root;
        environment.manager.root = root;
        environment.manager.home = home;
        environment.manager.systemctl = base + "/bin/systemctl";
        environment.manager.journalctl = base + "/bin/journalctl";
        environment.launchctl = base + "/bin/launchctl";
        environment.log = base + "/bin/log";
        environment.uid = 501;
        return environment;
    }
};

} // namespace ostrilan::backgroundtest
