#pragma once
// Which programs and folders the tool queries use. The defaults are the real ones; a test points
// them at fake tools and fixture folders. Bare names are resolved through Shell's search path.
#include <string>
#include <vector>

namespace ostrilan::Providers {

struct ToolSetup {
    std::string xcrun = "xcrun";
    std::string brew = "brew";
    std::string docker = "docker";
    std::string mdls = "mdls";
    // Run as the system's own programs, so always by absolute path.
    std::string tmutil = "/usr/bin/tmutil";
    std::string xcodeSelect = "/usr/bin/xcode-select";
    // Tried in order; "~" stands for the home folder.
    std::vector<std::string> simulatorFolders{"/Library/Developer/CoreSimulator",
                                              "~/Library/Developer/CoreSimulator"};
    std::vector<std::string> applicationFolders{"/Applications", "~/Applications"};
    // Docker Desktop's virtual disk, on Linux then on macOS; "~" stands for the home folder. Docker is
    // asked for its accounting only when one of them exists, since its answers only enrich that disk.
    std::vector<std::string> dockerDiskImages{"~/.docker/desktop/vms/0/data/Docker.raw",
                                              "~/Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw"};
};

} // namespace ostrilan::Providers
