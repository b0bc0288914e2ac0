// The local-AI and freeze-guard briefings.
#include <algorithm>

#include <fmt/format.h>

#include "briefings/BriefingParts.h"
#include "briefings/SystemBriefings.h"
#include "memory/OllamaMonitor.h"

namespace ostrilan::SystemBriefings {

using namespace parts;
using Action = SystemBriefing::Action;

namespace {

bool spills(const OllamaLoadedModel& model) {
    return model.size >= 1 && model.sizeVRAM && double(*model.sizeVRAM) / double(model.size) < 0.999;
}

// The whole percent of a spilling model on the processor, in integers so that 6.2 GB of 10 GB in
// graphics memory reads 38 and not 37.
int64_t cpuPercent(const OllamaLoadedModel& model) {
    const __int128 inGraphics = std::max<int64_t>(0, model.sizeVRAM.value_or(0));
    return int64_t((__int128(model.size) - inGraphics) * 100 / model.size);
}

const char* onOff(bool on) {
    return on ? "On" : "Off";
}

} // namespace

SystemBriefing localAI(const BriefingSource& model, const TelemetrySample& sample) {
    const OllamaMonitor& ollama = model.ollama();
    const MemorySnapshot& snapshot = sample.memory;
    const bool running = ollama.version().has_value();
    const auto& loaded = ollama.loaded();
    const int64_t available = snapshot.freeNow();

    int64_t held = 0;
    std::vector<std::string> names, spilling;
    for (const auto& m : loaded) {
        held += m.size;
        names.push_back(m.name);
        if (spills(m)) spilling.push_back(m.name);
    }

    SystemBriefing b;
    b.topic = SystemTopic::localAI;
    b.title = "Local AI";
    b.tooltip = "Models running through Ollama, and the memory they hold.";
    if (!running) {
        b.summary = "Ollama offline";
        b.level = StatusLevel::off;
        b.explanation = "Ollama isn't running, so no model is using memory.";
    } else if (loaded.empty()) {
        b.summary = "Standing by · no model loaded";
        b.level = StatusLevel::nominal;
        b.explanation =
            "Ollama is running with no model loaded. A model loads when an app asks it something, and "
            "holds several GB of memory until it unloads.";
    } else {
        std::string joined;
        for (const auto& name : names)
            joined += (joined.empty() ? "" : ", ") + name;
        b.summary = joined + " · " + memoryText(held);
        b.level = snapshot.pressure != MemoryPressure::normal ? StatusLevel::attention : StatusLevel::good;
        const size_t n = loaded.size();
        b.explanation = fmt::format("{} model{} loaded, holding {} of memory.", n, n == 1 ? " is" : "s are",
                                    memoryText(ollama.loadedBytes()));
        if (!spilling.empty())
            b.explanation +=
                " " + list(spilling) +
                " didn't fit in GPU memory and partly runs on the CPU, which is slow and heats the "
                "computer.";
        else
            b.explanation += " Everything runs on the GPU.";
    }

    const auto& gpu = model.machine().gpuWorkingSet;
    b.metrics = {
        {"Ollama", running ? *ollama.version() : "Offline", std::nullopt},
        {"Loaded", memoryText(held), std::nullopt},
        {"GPU can use", gpu ? memoryText(*gpu) : "—", std::nullopt},
        {"Free memory", memoryText(available), std::nullopt},
    };

    if (!loaded.empty()) {
        b.contributorsTitle = "In memory";
        int64_t largest = 0;
        for (const auto& m : loaded)
            largest = std::max(largest, m.size);
        const double scale = largest < 2 ? 1.0 : double(largest);
        for (const auto& m : loaded)
            b.contributors.push_back({m.name, m.name, memoryText(m.size), double(m.size) / scale,
                                      spills(m) ? fmt::format("{}% on the CPU", cpuPercent(m)) : "100% GPU",
                                      tone(MissionTone::pink)});
    } else if (!ollama.installed().empty()) {
        b.contributorsTitle = "Installed models: would they fit now?";
        const auto& installed = ollama.installed();
        const int64_t memory = model.machine().memory;
        const size_t rows = std::min<size_t>(5, installed.size());
        for (size_t i = 0; i < rows; ++i) {
            const OllamaModel& m = installed[i];
            std::string value;
            InstrumentColor tint;
            switch (ollama.fit(m, snapshot, gpu).verdict) {
            case LLMGuard::Fit::Verdict::loaded:
                value = "Loaded";
                tint = tone(MissionTone::blue);
                break;
            case LLMGuard::Fit::Verdict::fits:
                value = "Fits now";
                tint = tone(MissionTone::green);
                break;
            case LLMGuard::Fit::Verdict::tight:
                value = "Tight";
                tint = tone(MissionTone::yellow);
                break;
            case LLMGuard::Fit::Verdict::tooBig:
                value = "Won't fit now";
                tint = tone(MissionTone::red);
                break;
            }
            b.contributors.push_back({m.name, m.name, value,
                                      double(m.size) / (memory < 2 ? 1.0 : double(memory)),
                                      memoryText(m.size) + " on disk", tint});
        }
    }

    if (!loaded.empty() && snapshot.pressure != MemoryPressure::normal)
        b.advice.push_back("Memory is tight: unloading gives it back to your apps right away.");
    if (!loaded.empty()) b.actions.push_back(Action::unloadModels());
    b.actions.push_back(Action::open(AppSection::localAI));
    return b;
}

SystemBriefing freezeGuard(const BriefingSource& model, const TelemetrySample& sample) {
    const OllamaMonitor& ollama = model.ollama();
    const bool armed = ollama.guardEnabled();
    const bool autoUnload = ollama.autoUnload();

    SystemBriefing b;
    b.topic = SystemTopic::freezeGuard;
    b.title = "Freeze guard";
    b.tooltip = "Watches memory while a local model is loaded, so the model can't freeze the computer.";
    b.summary = !armed ? "Disarmed" : autoUnload ? "Armed · auto-unload on" : "Armed · warnings on";
    b.level = armed ? StatusLevel::good : StatusLevel::off;
    b.explanation =
        !armed ? "Turned off: nothing watches memory while a model is loaded."
               : std::string("While a model is loaded, Ostrilan watches memory pressure. If it turns "
                             "critical, Ostrilan ") +
                     (autoUnload ? "unloads the model before the computer locks up."
                                 : "warns you with a notification (at most every 5 minutes).");

    b.metrics = {
        {"Warnings", onOff(armed), std::nullopt},
        {"Auto-unload", onOff(armed && autoUnload), std::nullopt},
        {"Memory pressure", pressureWord(sample.memory.pressure), std::nullopt},
        {"Models loaded", std::to_string(ollama.loaded().size()), std::nullopt},
    };

    b.contributorsTitle = "Recent events";
    const auto& events = ollama.events();
    const size_t rows = std::min<size_t>(5, events.size());
    for (size_t i = 0; i < rows; ++i)
        b.contributors.push_back({events[i].id.toString(), events[i].text, ageText(events[i].date), 0,
                                  std::nullopt, tone(MissionTone::violet)});
    if (events.empty()) b.contributorsNote = "Nothing has happened since Ostrilan started.";

    b.actions = {Action::toggleGuard(), Action::toggleAutoUnload(), Action::open(AppSection::localAI)};
    return b;
}

} // namespace ostrilan::SystemBriefings
