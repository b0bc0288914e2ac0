/*
 * Decides what an entry of the memory list offers and turns a chosen item into its result. offer
 * picks the items, label and buttonLabel word them, and request makes the pending action for the
 * four that end programs. command serves the copy item: it reads the job's arguments from its root
 * process and has commandLine quote them.
 */
#include "ui/screens/memory/EntryActions.h"

#include "actions/CommandSpec.h"
#include "memory/ProcessDetails.h"
#include "memory/ReliefPlanner.h"

namespace ostrilan::ui::EntryActions {

// The order of the checks matters: own wins over everything, and a job is handled as a job even if
// it has a bundle path. An app that is not running gets an empty offer, with neither menu nor
// button.
Offer offer(const AppMemoryUsage& entry, bool running, bool own) {
    if (own) return {};
    if (entry.job) {
        if (!entry.job->signalable) return {{Item::copyCommand}, std::nullopt};
        return {{Item::stop, Item::forceStop, std::nullopt, Item::copyCommand}, Item::stop};
    }
    if (entry.bundlePath && running)
        return {{Item::quit, Item::relaunch, std::nullopt, Item::showInFileManager}, Item::quit};
    return {};
}

std::string label(Item item, const std::string& name) {
    switch (item) {
    case Item::stop:
        return "Stop " + name + "\u2026";
    case Item::forceStop:
        return "Force stop " + name + "\u2026";
    case Item::copyCommand:
        return "Copy command";
    case Item::quit:
        return "Quit " + name + "\u2026";
    case Item::relaunch:
        return "Relaunch " + name + "\u2026";
    case Item::showInFileManager:
        break;
    }
    return "Show in the file manager";
}

// Two words are enough, since offer only ever puts stop or quit on the button.
std::string buttonLabel(Item item) {
    return item == Item::quit ? "Quit" : "Stop";
}

std::optional<RowAction> quit(const AppMemoryUsage& entry, const std::vector<AppMemoryUsage>& entries,
                              bool relaunch) {
    if (!entry.bundlePath) return std::nullopt;
    ReliefStep step = ReliefPlanner::appStep(entry, *entry.bundlePath, relaunch);
    return RowAction{ReliefPlanner::noteStartedPrograms(step, entry, entries), false};
}

std::optional<RowAction> request(Item item, const AppMemoryUsage& entry,
                                 const std::vector<AppMemoryUsage>& entries) {
    switch (item) {
    case Item::stop:
        return RowAction::stop(entry, false);
    case Item::forceStop:
        return RowAction::stop(entry, true);
    case Item::quit:
        return quit(entry, entries, false);
    case Item::relaunch:
        return quit(entry, entries, true);
    case Item::copyCommand:
    case Item::showInFileManager:
        break;
    }
    return std::nullopt;
}

std::string commandLine(const std::vector<std::string>& arguments) {
    // Another program's arguments are outside text: each is quoted, so that pasting it runs this
    // command and nothing more.
    std::string line;
    for (const auto& argument : arguments) {
        if (argument.empty()) continue;
        // A bare first word with "=" would read as a variable assignment, not as the program.
        const bool first = line.empty();
        if (!first) line += ' ';
        std::string quoted = shellQuote(argument);
        // Wraps only a word that shellQuote left bare; one it has already changed would be quoted
        // twice. A bare A=b becomes 'A=b'.
        if (first && quoted == argument && argument.find('=') != std::string::npos)
            quoted = "'" + argument + "'";
        line += quoted;
    }
    return line;
}

std::optional<std::string> command(const AppMemoryUsage& entry, const ProcFs& proc) {
    if (!entry.job) return std::nullopt;
    const ProcessJob& job = *entry.job;
    // Stays empty when the root is not among the members; same() then fails and no command is
    // given.
    std::optional<uint64_t> started;
    for (const auto& member : job.members)
        if (member.pid == job.root) started = member.started;
    // The pid alone is not enough, because the system can give it to a new process: root 500
    // started at 1000 does not match a 500 started at 2000.
    auto same = [&] {
        auto stat = proc.stat(job.root);
        return started && stat && stat->started == *started;
    };
    if (!same()) return std::nullopt;
    auto arguments = ProcessDetails::arguments(job.root, proc);
    // Read again after the arguments: a process that ended in between gave another's.
    if (!arguments || !same()) return std::nullopt;
    std::string line = commandLine(*arguments);
    if (line.empty()) return std::nullopt;
    return line;
}

} // namespace ostrilan::ui::EntryActions
