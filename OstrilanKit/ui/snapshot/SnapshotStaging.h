#pragma once
// The sample states a snapshot run brings the application model into before its captures, driven
// only through the models' own operations: a chosen or finished relief run, findings queued for
// review, an opened storage folder, an expanded finding, the duplicates, apps and background scans
// (or their samples), sample devices and the assistant's sample turns or a real question. Each step
// reads its environment variable when it runs; a variable counts as present when defined, even
// empty. Main thread only; the steps that await a model's work wait in a nested event loop.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assistant/AssistantRecords.h"
#include "foundation/AppSection.h"

namespace ostrilan {
class AppModel;
class AssistantModel;
} // namespace ostrilan

namespace ostrilan::ui::SnapshotStaging {

using Environment = std::function<std::optional<std::string>(const std::string& name)>;
// The process environment at the moment of each read.
Environment processEnvironment();

struct Context {
    Environment environment = processEnvironment();
    std::string home; // the home folder "~" stands for
    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };
    std::function<void()> telemetryWait;            // before `overview` and `telemetry`
    AssistantModel* assistant = nullptr;            // none: the assistant section is not staged
    std::function<void(const std::string&)> notice; // a line for the person running the tool
    double respondingPoll = 0.2;                    // seconds between looks at a running answer
};

// A list of names split at ",": empty pieces dropped, then each trimmed of spaces and tabs.
std::vector<std::string> names(const std::string& value);
// The duplicate search's folders: `names`, with "~" and a leading "~/" standing for `home`.
std::vector<std::string> duplicateFolders(const std::string& value, const std::string& home);

// The sample not-enough-memory failure of the assistant.
AssistantError sampleMemoryFailure();
inline constexpr const char* failureQuestion = "Why is this computer slow right now?";
inline constexpr const char* answerQuestion = "How can I make this computer faster?";

// Once, before any capture: "OSTRILAN_SNAPSHOT_RELIEF" "picked" marks the plan's first two steps
// chosen, "done" installs a finished sample run of its first four.
void relief(AppModel& model, const Context& context);
// Once, before the sections: queues (safe items only) the first actionable finding of each title
// in "OSTRILAN_SNAPSHOT_REVIEW".
void review(AppModel& model, const Context& context);
// Loads the sample devices when "OSTRILAN_DEVICES_SAMPLE" is present.
void devicesSample(AppModel& model, const Context& context);
// The section's own staging, after the model's section was set to it; returns when every scan or
// refresh it started has finished.
void section(AppModel& model, AppSection section, const Context& context);

} // namespace ostrilan::ui::SnapshotStaging
