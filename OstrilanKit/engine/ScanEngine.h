#pragma once
// One whole disk scan, from the first folder measured to the finished outcome.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "readings/VolumeInfo.h"
#include "scan/ScanProgress.h"
#include "tools/ToolSetup.h"

namespace ostrilan {

class AppIndex;
class ScanOutcome;

namespace ScanEngine {

enum class Stage { measuring, identifying, tools, git, done };

// The text shown for a stage ("Measuring folders" …).
std::string_view toString(Stage stage);
std::optional<Stage> stageFromString(std::string_view text);
// The line a progress printer shows for a stage: the tools stage names only the tools of `tools`
// that this computer has ("Asking Homebrew and Docker"); every other stage is `toString`.
std::string stageText(Stage stage, const Providers::ToolSetup& tools = {});
// The tools stage's line for the given tool names, in their order.
std::string toolsStageText(const std::vector<std::string>& found);

// What a scan reads from the machine; tests replace the parts they need.
struct Sources {
    std::optional<std::string> realRoot;            // default: the data volume's root
    std::function<VolumeInfo()> readVolume;         // default: VolumeInfo::current()
    Providers::ToolSetup tools;                     // where the tool queries look
    std::function<std::vector<std::string>()> kept; // default: the stored keep list
    // The outcome is kept for long (the desktop program): once the walk ends its tree is copied
    // into memory of its own (ScanNode::copyTree), so that the walk's is given back whole.
    bool heldLong = false;
};

// Runs one scan on the calling thread (never call it on the main thread: it blocks for the whole
// walk). `stage` is called once per stage, in order, from this thread. Never fails.
std::shared_ptr<ScanOutcome> run(ScanProgress& progress, const AppIndex& appIndex,
                                 const std::function<void(Stage)>& stage, const Sources& sources = {});

} // namespace ScanEngine
} // namespace ostrilan
