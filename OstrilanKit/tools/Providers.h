#pragma once
// The tool queries a scan runs beside the disk walk, their raw answers, and the assembly that turns
// the answers and the scan tree into findings. The builders' own headers are included below, so this
// one header gives the whole Providers namespace.
#include <chrono>
#include <future>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/Json.h"
#include "platform/Shell.h"
#include "scan/Finding.h"
#include "scan/ScanNode.h"
#include "tools/DerivedData.h"
#include "tools/DockerFindings.h"
#include "tools/DockerUsage.h"
#include "tools/HomebrewFindings.h"
#include "tools/HuggingFaceHub.h"
#include "tools/LocalSnapshots.h"
#include "tools/OllamaStore.h"
#include "tools/SimulatorFindings.h"
#include "tools/ToolSetup.h"
#include "tools/XcodeInstalls.h"

namespace ostrilan::Providers {

// The raw answers of one scan's seven tool queries. An absent answer means the tool (or the
// Simulator's data folder) is not there and nothing was started; a present one carries the tool's
// status, 124 for a time-out.
struct ToolAnswers {
    std::optional<Shell::Result> runtimes;     // "xcrun simctl runtime list -j"
    std::optional<Shell::Result> devices;      // "xcrun simctl list devices -j"
    std::optional<Shell::Result> brew;         // "brew cleanup -n --prune=all"
    Shell::Result snapshots;                   // "/usr/bin/tmutil listlocalsnapshots /"
    std::optional<Shell::Result> xcodeSelect;  // "/usr/bin/xcode-select -p"
    std::vector<XcodeApp> xcodes;              // the installed Xcode apps
    std::optional<Shell::Result> docker;       // "docker system df --format {{json .}}"
    std::optional<Shell::Result> dockerImages; // "docker image ls --all --format {{json .}}"
    bool operator==(const ToolAnswers&) const = default;
};

using SimulatorLists = std::pair<std::optional<Shell::Result>, std::optional<Shell::Result>>;

// Each query runs on the blocking-work queue and never fails: its future never holds an exception.

// Both simulator listings, the device list after the runtime list (60 s each); both absent, with
// nothing started, when none of the Simulator's data folders exists.
std::future<SimulatorLists> simulatorLists(const ToolSetup& setup = {});
// Homebrew's clean-up dry run (180 s); absent when "brew" is not found.
std::future<std::optional<Shell::Result>> homebrewDryRun(const ToolSetup& setup = {});
// Docker's disk accounting (20 s); absent when "docker" is not found.
std::future<std::optional<Shell::Result>> dockerUsage(const ToolSetup& setup = {});
// Docker's image list (20 s); absent when "docker" is not found.
std::future<std::optional<Shell::Result>> dockerImageList(const ToolSetup& setup = {});

// Starts the seven queries at once (Docker's two only when its disk image exists) and gives their
// answers when the slowest has ended.
std::future<ToolAnswers> askTools(const ToolSetup& setup = {});

// True when one of Docker Desktop's disk images exists: only then is Docker asked, since its answers
// only enrich that disk's finding.
bool dockerDiskPresent(const ToolSetup& setup = {});

// The tool findings in their fixed order: simulators, Homebrew, Ollama models and unused blobs,
// Hugging Face, the Docker group, large old files, local snapshots, Xcode copies, DerivedData.
// `tree` may be null. Runs on the caller's thread.
std::vector<Finding> findings(const ToolAnswers& answers, const ScanNode::Ptr& tree);

// Files of 500,000,000 bytes or more in the home folder's Downloads, Desktop, Documents, Movies,
// Music and Pictures that have not changed in a year; nothing without a tree or such a file.
std::optional<Finding> largeOldFiles(const ScanNode::Ptr& tree, Date now = std::chrono::system_clock::now());

} // namespace ostrilan::Providers
