/*
 * Turns a reading of memory, processes and models into a sorted list of proposed relief steps.
 * plan() goes through the models, then the jobs, then the apps, each with its own floors and
 * exclusions, and passes what remains to a builder that fills in the texts, the expected gain and
 * whether the step is recommended. App steps also name the jobs the app launched. readEntries()
 * cuts a sample down to the entries plan() can make use of, so its conditions have to follow those
 * in plan() and offersAppStep(). Nothing here keeps state between calls or carries out a step.
 */
#include "memory/ReliefPlanner.h"

#include "foundation/Fmt.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace ostrilan::ReliefPlanner {

namespace {

constexpr int64_t MiB = 1'048'576;
// Jobs below jobFloor and apps below appFloor get no step. recommendedJobFloor doesn't hide a job,
// it only keeps its step from being recommended.
constexpr int64_t jobFloor = 200 * MiB;
constexpr int64_t recommendedJobFloor = 300 * MiB;
constexpr int64_t appFloor = 400 * MiB;
// The part of an app's memory that a relaunch is assumed not to give back.
constexpr int64_t relaunchKeeps = 450 * MiB;
// Applies to an app step's gain, not to the app's size, so it mostly drops relaunches.
constexpr int64_t stepFloor = 200 * MiB;

using Names = std::unordered_set<std::string>;

// Matched against the whole entry name. These apps get no step, since quitting one would also end
// what runs inside it.
const Names& terminals() {
    static const Names names{"Terminal", "iTerm",   "iTerm2", "Warp",  "Ghostty", "Alacritty",
                             "kitty",    "WezTerm", "Hyper",  "Tabby", "Rio"};
    return names;
}

const Names& browsers() {
    static const Names names{"Safari",      "Google Chrome",   "Google Chrome Canary",
                             "Firefox",     "Firefox Nightly", "Firefox Developer Edition",
                             "Arc",         "Brave Browser",   "Microsoft Edge",
                             "Vivaldi",     "Opera",           "Zen",
                             "Zen Browser", "Chromium",        "Orion",
                             "Dia"};
    return names;
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i ? separator : "") + parts[i];
    return text;
}

std::string processText(const AppMemoryUsage& entry) {
    // The qualified name is needed: a plain call would find this overload first, which hides the
    // one taking a count.
    return ReliefPlanner::processText(entry.processCount);
}

// `modelIdle` is one figure shared by all models, so only `inUse` and `pinned` tell them apart
// here.
ReliefStep modelStep(const ReliefInput::Model& model, const std::optional<double>& modelIdle) {
    ReliefStep step;
    step.id = "model:" + model.name;
    step.action = ReliefStep::UnloadModel{model.name};
    step.title = "Unload " + model.name;
    step.subject = model.name;
    step.detail = "Local AI model";
    if (model.inUse)
        step.detail += " · answering right now";
    else if (modelIdle && *modelIdle >= 60)
        step.detail += " · idle " + Fmt::span(*modelIdle);
    step.consequence = "Its memory is free at once. It loads again the next time something uses it, which "
                       "takes a few seconds.";
    if (model.pinned) step.consequence += " Something loaded it to stay in memory, and may load it again.";
    step.gain = model.size;
    // An unknown idle time counts against recommending; a known one must reach two minutes.
    step.recommended = !model.inUse && !model.pinned && modelIdle && *modelIdle >= 120;
    if (model.inUse)
        step.caution = "Answering right now";
    else if (model.pinned)
        step.caution = "Kept loaded";
    step.icon = ReliefStep::SymbolIcon{"cpu"};
    return step;
}

ReliefStep jobStep(const AppMemoryUsage& entry, const ProcessJob& job, const ReliefInput& input) {
    const double age = std::chrono::duration<double>(input.now - job.started).count();
    auto recorded = input.idle.find(entry.id);
    // A job can't have been idle longer than it has run: a record of 5000 s for a job started 3000
    // s ago gives 3000. A job without a record counts as idle for 0 s, and so as busy once the
    // monitor has watched for a minute.
    const double idle = std::min(recorded == input.idle.end() ? 0.0 : recorded->second, age);
    // Work within the last minute counts as busy only once the monitor has watched for a minute.
    const bool busy = entry.cpu >= 10 || (idle < 60 && input.watched >= 60);
    const JobKind kind = job.description.kind;

    std::vector<std::string> parts{job.summary()};
    if (job.launcher)
        parts.push_back("started by " + *job.launcher + " " + Fmt::span(age) + " ago");
    else
        parts.push_back("running on its own for " + Fmt::span(age));
    // Neither text is added when idle is under a minute and the monitor has just started, because
    // too little is known to claim either.
    if (busy)
        parts.push_back("busy now");
    else if (idle >= 60)
        parts.push_back("idle " + Fmt::span(idle));

    ReliefStep step;
    step.id = entry.id;
    step.action = ReliefStep::StopJob{job};
    step.title = "Stop " + job.description.title;
    step.subject = job.description.title;
    step.detail = joined(parts, " · ");
    step.consequence = stopConsequence(kind);
    step.gain = entry.memory;
    const bool restartsCheaply =
        kind == JobKind::devServer || kind == JobKind::watcher || kind == JobKind::buildDaemon;
    // A dev server idle for 1000 s is recommended at 350 MiB but merely offered at 250 MiB.
    step.recommended = restartsCheaply && !busy && idle >= 900 && entry.memory >= recommendedJobFloor;
    // One caution is shown, and being busy outranks the kind of job.
    if (busy)
        step.caution = "Busy right now";
    else if (kind == JobKind::database)
        step.caution = "Apps may use it";
    else if (kind == JobKind::agent)
        step.caution = "An agent's session";
    step.icon = ReliefStep::SymbolIcon{jobSymbol(kind)};
    return step;
}

bool offersAppStep(const AppMemoryUsage& entry, const ReliefInput& input) {
    if (!entry.bundlePath) return false;
    const std::string& path = *entry.bundlePath;
    // The path must be among the running apps that can be asked to quit; an empty set therefore
    // rules out every app step.
    if (input.quittable.empty() || !input.quittable.contains(path)) return false;
    if (entry.memory < appFloor) return false;
    if (input.frontmost && path == *input.frontmost) return false;
    if (input.ownBundle && path == *input.ownBundle) return false;
    if (path.starts_with("/System/")) return false;
    if (terminals().contains(entry.name)) return false;
    // The same rule plan() applies to localAI jobs, here for the entry that is an app.
    if (!input.models.empty() && entry.name == "Ollama") return false;
    return true;
}

ReliefStep appStepFor(const AppMemoryUsage& entry, const ReliefInput& input) {
    // Relies on offersAppStep() having checked that the path is present.
    const std::string& path = *entry.bundlePath;
    auto recorded = input.lastUsed.find(path);
    const bool hasUse = recorded != input.lastUsed.end();
    // With no recorded use, the app has been unused at least as far as the monitor can tell, which
    // is the time it has been watching.
    const double since = hasUse ? recorded->second : input.watched;
    const std::string processes = processText(entry);
    // After an hour without use the app is to be quit; below that it is to be relaunched. With no
    // recorded use, 7200 s of watching gives a quit, 700 s a relaunch marked as not used in that
    // time, and 300 s a relaunch that shows just the process count.
    if (since >= 3600)
        return appStep(entry, path, false, "Not used for " + Fmt::span(since) + " · " + processes);
    std::string detail;
    if (hasUse)
        detail = (since < 60 ? "Used just now" : "Used " + Fmt::span(since) + " ago") + " · " + processes;
    else if (input.watched >= 600)
        detail = "Not used in the last " + Fmt::span(input.watched) + " · " + processes;
    else
        detail = processes;
    return appStep(entry, path, true, detail);
}

} // namespace

std::string jobSymbol(JobKind kind) {
    // There is no default case, so compilers that check switches over enums can point out a kind
    // added later.
    switch (kind) {
    case JobKind::devServer:
        return "server.rack";
    case JobKind::watcher:
        return "eye";
    case JobKind::buildDaemon:
    case JobKind::buildTool:
        return "hammer";
    case JobKind::languageServer:
        return "text.cursor";
    case JobKind::database:
        return "cylinder.split.1x2";
    case JobKind::localAI:
        return "cpu";
    case JobKind::agent:
        return "sparkles";
    case JobKind::virtualMachine:
        return "shippingbox";
    case JobKind::script:
    case JobKind::program:
        break;
    }
    return "terminal";
}

std::string processText(int count) {
    return count == 1 ? "1 process" : std::to_string(count) + " processes";
}

ReliefPlan plan(const ReliefInput& input) {
    ReliefPlan result;
    const MemorySnapshot& memory = input.memory;
    result.demand = memory.appMemory + memory.wired + memory.compressedOriginal;
    // For 16 GiB of physical memory this is about 13.6 GiB.
    result.comfortable = int64_t(double(memory.physical) * 0.85);

    std::vector<ReliefStep> steps;
    // A model reported with no size would free nothing, so it gets no step.
    for (const auto& model : input.models)
        if (model.size >= 1) steps.push_back(modelStep(model, input.modelIdle));

    for (const auto& entry : input.entries) {
        if (!entry.job || !entry.job->signalable || entry.memory < jobFloor) continue;
        // While models are loaded, the model server is relieved by unloading them instead.
        if (entry.job->description.kind == JobKind::localAI && !input.models.empty()) continue;
        steps.push_back(jobStep(entry, *entry.job, input));
    }

    for (const auto& entry : input.entries) {
        if (!offersAppStep(entry, input)) continue;
        ReliefStep step = appStepFor(entry, input);
        // An app passes appFloor at 600 MiB, but relaunching it gains 150 MiB and is dropped here;
        // a relaunch has to start from 650 MiB to stay. Quitting gains the full size and passes.
        if (step.gain < stepFloor) continue;
        steps.push_back(noteStartedPrograms(step, entry, input.entries));
    }

    // Recommended steps come first, larger gains before smaller within each group. The sort is
    // stable, so equal steps keep the order models, jobs, apps and, within these, the order of the
    // input.
    std::stable_sort(steps.begin(), steps.end(), [](const ReliefStep& a, const ReliefStep& b) {
        if (a.recommended != b.recommended) return a.recommended;
        return a.gain > b.gain;
    });
    result.steps = std::move(steps);
    return result;
}

// Keeps the entries that may become a step themselves and the jobs launched by an app large enough
// for one, in their original order. A 50 MiB job started by a 500 MiB app stays, because
// noteStartedPrograms() names it in that app's caution.
std::vector<AppMemoryUsage> readEntries(const std::vector<AppMemoryUsage>& entries) {
    // The floors are those plan() and offersAppStep() apply before anything else of an entry.
    auto asApp = [](const AppMemoryUsage& entry) { return entry.bundlePath && entry.memory >= appFloor; };
    auto stepsAlone = [&](const AppMemoryUsage& entry) {
        return asApp(entry) || (entry.job && entry.job->signalable && entry.memory >= jobFloor);
    };
    // Collected in a pass of its own, since a job may come before its launcher in the list.
    Names apps;
    for (const auto& entry : entries)
        if (asApp(entry)) apps.insert(entry.name);
    std::vector<AppMemoryUsage> read;
    for (const auto& entry : entries)
        if (stepsAlone(entry) || (entry.job && entry.job->launcher && apps.contains(*entry.job->launcher)))
            read.push_back(entry);
    return read;
}

ReliefStep appStep(const AppMemoryUsage& entry, const std::string& bundle, bool relaunch,
                   const std::optional<std::string>& detail) {
    ReliefStep step;
    step.subject = entry.name;
    step.detail = detail.value_or(processText(entry));
    // App steps are left to the user, however long the app has been unused.
    step.recommended = false;
    step.icon = ReliefStep::AppIcon{bundle};
    if (!relaunch) {
        step.id = bundle;
        step.action = ReliefStep::QuitApp{bundle};
        step.title = "Quit " + entry.name;
        step.consequence = "Quits normally and asks you to save anything unsaved.";
        step.gain = entry.memory;
        return step;
    }
    // The suffix keeps this id distinct from that of a quit step for the same bundle.
    step.id = bundle + ":relaunch";
    step.action = ReliefStep::RelaunchApp{bundle};
    step.title = "Relaunch " + entry.name;
    // The larger of two estimates: 2000 MiB gives 1550, the size less what is kept, while 500 MiB
    // gives 125, a quarter, instead of 50. The two meet at 600 MiB, and the quarter keeps the gain
    // from going negative below 450 MiB.
    step.gain = std::max(entry.memory - relaunchKeeps, entry.memory / 4);
    step.consequence =
        "Quits it and opens it again, fresh, which gives back what it built up since it started. "
        "Anything running in it stops.";
    if (browsers().contains(entry.name)) {
        step.consequence += " It reopens your windows and tabs only if it's set to.";
        const std::string& name = entry.name;
        // The prefixes cover the variants listed in browsers(). A browser that matches none of
        // these branches gets just the sentence about windows and tabs.
        if (name.starts_with("Firefox") || name.starts_with("Zen"))
            step.consequence += " about:unloads puts background tabs to sleep without a restart.";
        else if (name == "Google Chrome" || name == "Google Chrome Canary" || name == "Brave Browser" ||
                 name == "Chromium")
            step.consequence += " Its Memory Saver setting keeps background tabs asleep without a restart.";
        else if (name == "Microsoft Edge")
            step.consequence += " Its sleeping tabs setting keeps background tabs asleep without a restart.";
    }
    return step;
}

ReliefStep noteStartedPrograms(const ReliefStep& step, const AppMemoryUsage& app,
                               const std::vector<AppMemoryUsage>& entries) {
    std::vector<std::string> titles;
    // Jobs are tied to the app by launcher name and count at any size, including those too small
    // for a step of their own. A job without a launcher matches no app.
    for (const auto& entry : entries)
        if (entry.job && entry.job->launcher == app.name) titles.push_back(entry.job->description.title);
    if (titles.empty()) return step;
    // The short caution names a single program but only counts several; the longer text lists
    // every title.
    const std::string caution = titles.size() == 1 ? "Started " + titles.front()
                                                   : "Started " + std::to_string(titles.size()) + " programs";
    return step.cautioned(caution, "Programs it started (" + joined(titles, ", ") + ") may stop with it.");
}

} // namespace ostrilan::ReliefPlanner
