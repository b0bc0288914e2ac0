/*
 * Puts a pending relief step into words for the confirmation dialog, and builds such a step from
 * an entry in a row. `stop` packs the entry's job, size and icon into the step, and `confirmation`
 * later gathers the title and message written from it. Nothing here acts on a process: the results
 * are plain values handed back to the caller.
 */
#include "ui/screens/memory/RowAction.h"

#include "memory/MemoryRelief.h"
#include "memory/ReliefPlanner.h"

namespace ostrilan::ui {

std::string RowAction::id() const {
    return force ? step.id + ":force" : step.id;
}

std::string RowAction::title() const {
    if (force) return "Force " + step.subject + " to stop?";
    return step.title + "?";
}

std::string RowAction::message() const {
    // Tested before the kind of action, because a forced stop also carries a StopJob and would
    // otherwise get the milder wording below.
    if (force)
        return step.subject +
               " didn't stop when asked. Forcing it ends it at once, without letting it save or clean up.";
    // With one member the text says "Stops its process"; with three it says "Stops its 3
    // processes".
    if (const auto* stop = std::get_if<ReliefStep::StopJob>(&step.action)) {
        const size_t members = stop->job.members.size();
        const std::string processes =
            members == 1 ? "its process" : "its " + std::to_string(members) + " processes";
        return stop->job.summary() + ". " + step.consequence + " Stops " + processes + " and frees about " +
               MemoryRelief::memoryText(step.gain) + ".";
    }
    return step.consequence + " That frees about " + MemoryRelief::memoryText(step.gain) + ".";
}

Confirmation RowAction::confirmation() const {
    return {title(), message(), force ? "Force Stop" : step.title, force};
}

std::optional<RowAction> RowAction::stop(const AppMemoryUsage& entry, bool force) {
    if (!entry.job || !entry.job->signalable) return std::nullopt;
    const ProcessJob& job = *entry.job;
    ReliefStep step;
    step.id = entry.id;
    step.action = ReliefStep::StopJob{job};
    step.title = "Stop " + job.description.title;
    step.subject = job.description.title;
    step.detail = job.summary();
    step.consequence = stopConsequence(job.description.kind);
    step.gain = entry.memory;
    step.recommended = false;
    step.icon = ReliefStep::SymbolIcon{ReliefPlanner::jobSymbol(job.description.kind)};
    return RowAction{std::move(step), force};
}

} // namespace ostrilan::ui
