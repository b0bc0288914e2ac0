#pragma once
// The plain-text account of this computer that goes with every question to the assistant: its
// hardware, memory and swap, the apps using the most memory, the live readings, the briefings,
// the startup disk, the last scan, duplicates, old apps, the local model server and what has been
// cleaned. Built afresh on every call from values the models already hold, on the main thread.
#include <chrono>
#include <optional>
#include <string>

#include "briefings/BriefingSource.h"
#include "memory/SwapReport.h"
#include "readings/AppMemoryUsage.h"

namespace ostrilan::AssistantContext {

using Date = std::chrono::system_clock::time_point;

// `compact` shortens the lists (a model with a small context); `includePaths` lets paths, job
// summaries and launchers in, only for a provider that runs on this computer.
std::string status(const BriefingSource& model, const std::optional<SwapReport>& swap, bool compact,
                   bool includePaths, Date now);

// The name under which one memory entry is shown, and so matched again in the action lines.
std::string name(const AppMemoryUsage& entry, bool includePaths);

} // namespace ostrilan::AssistantContext
