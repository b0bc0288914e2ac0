/*
 * Gives each kind of developer job its name, its stop sentence and its answer on ports. The switch
 * in toString is the one place where the names are spelled: reading a name back searches through
 * it, and the header's hash is built on it. A renamed case therefore changes what
 * jobKindFromString accepts, and text stored under the old name reads as absent.
 */
#include "readings/JobKind.h"

namespace ostrilan {

std::string toString(JobKind kind) {
    switch (kind) {
    case JobKind::devServer:
        return "devServer";
    case JobKind::watcher:
        return "watcher";
    case JobKind::buildDaemon:
        return "buildDaemon";
    case JobKind::buildTool:
        return "buildTool";
    case JobKind::languageServer:
        return "languageServer";
    case JobKind::database:
        return "database";
    case JobKind::localAI:
        return "localAI";
    case JobKind::agent:
        return "agent";
    case JobKind::virtualMachine:
        return "virtualMachine";
    case JobKind::script:
        return "script";
    case JobKind::program:
        return "program";
    }
    // Reached only by a value outside the enum, such as one cast from a number. The switch has no
    // default, so compilers can warn when a new kind lacks its case.
    return "program";
}

std::optional<JobKind> jobKindFromString(std::string_view text) {
    // A kind left out of allJobKinds could be written but not read back. The match is
    // case-sensitive: "devserver" finds nothing.
    for (JobKind kind : allJobKinds)
        if (toString(kind) == text) return kind;
    return std::nullopt;
}

std::string stopConsequence(JobKind kind) {
    switch (kind) {
    case JobKind::devServer:
        return "The dev server stops. Start it again with the same command when you need it.";
    case JobKind::watcher:
        return "It stops watching for changes. Start it again with the same command.";
    case JobKind::buildDaemon:
        return "The next build starts a fresh one, which takes a few seconds longer.";
    case JobKind::buildTool:
        return "The build or check stops before it finishes.";
    case JobKind::languageServer:
        return "Your editor starts it again when it needs it.";
    case JobKind::database:
        return "The database shuts down cleanly. Apps using it lose their connection.";
    case JobKind::localAI:
        return "The server stops, and anything using it loses its connection.";
    case JobKind::agent:
        return "The agent's session ends, and anything it's doing stops.";
    case JobKind::virtualMachine:
        return "The virtual machine shuts down, like pulling its plug.";
    case JobKind::script:
    case JobKind::program:
        return "The program stops. Anything it hasn't saved is lost.";
    }
    // Repeats the sentence for a program, in step with the fallback of toString.
    return "The program stops. Anything it hasn't saved is lost.";
}

bool mayListen(JobKind kind) {
    switch (kind) {
    case JobKind::devServer:
    case JobKind::database:
    case JobKind::localAI:
    case JobKind::script:
    case JobKind::program:
        return true;
    // A new kind lands here without a compiler warning and counts as not listening until it is
    // listed above.
    default:
        return false;
    }
}

} // namespace ostrilan
