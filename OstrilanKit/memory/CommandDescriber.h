#pragma once
// Says in plain words what a running process is, from its executable, its arguments and its
// working folder: it looks through language runtimes and package managers to the command they
// run, looks that up in the developer tool table and refines it by the command's first word.
// Pure and total; reads no file and starts no process. Tables are built once; any thread.
#include "memory/DeveloperToolTable.h"
#include "readings/JobDescription.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ostrilan::CommandDescriber {

// The places that tell a project folder from the folders above it.
struct Places {
    std::string home;                      // the user's home folder
    std::vector<std::string> roots;        // homes' and volumes' parents below "/" ("home", "run/media")
    std::vector<std::string> userVolumes;  // those of `roots` that hold a folder per user, then the drives
    static Places thisMachine();           // the home folder and this OS's roots
    static Places macOS(std::string home); // the roots "Users" and "Volumes"
};

// `arguments` holds the program name first (empty when unreadable).
JobDescription describe(const std::string& executable, const std::vector<std::string>& arguments,
                        const std::optional<std::string>& workingDirectory);
JobDescription describe(const std::string& executable, const std::vector<std::string>& arguments,
                        const std::optional<std::string>& workingDirectory, const Places& places);

// The steps, each pure.

// The command a wrapper runs: "time make -j8" gives "make -j8". The wrappers (time, nice, ionice,
// env, sudo, chrt, taskset, nohup, setsid, stdbuf, and the sandboxes unshare, bwrap and firejail)
// are skipped with their options, values, variable assignments and, for chrt and taskset, the
// priority or CPU list before the command; a wrapper left with nothing to run (or asked about
// another process, "-p", "--join=") stays as it is.
std::vector<std::string> unwrapWrappers(const std::vector<std::string>& tokens);
// Whether a program of this name (a path's last component) is one of those wrappers.
bool isWrapper(const std::string& name);

// "npm-cli" → "npm", "npx-cli" → "npx", "pnpm.cjs"/"pnpm.mjs" → "pnpm"; anything else unchanged.
std::string alias(const std::string& name);

struct Unwrapped {
    std::optional<std::string> script; // the script a runtime runs, as written
    std::vector<std::string> rest;     // the arguments after it
    std::optional<std::string> name;   // the command name it stands for
    bool operator==(const Unwrapped&) const = default;
};
Unwrapped unwrapRuntime(const std::string& runtime, const std::vector<std::string>& tokens);

// The command name of a script path ("vite" for ".../node_modules/vite/bin/vite.js").
std::string scriptName(const std::string& path);

// What a package manager was asked to run.
struct PackageTool {
    std::string name; // a package's command-line tool (npx serve)
    std::vector<std::string> arguments;
    bool operator==(const PackageTool&) const = default;
};
struct PackageScript {
    std::string manager; // a script of the project's manifest (npm run dev)
    std::string script;
    bool operator==(const PackageScript&) const = default;
};
struct ManagerCommand {
    std::string manager; // one of the manager's own commands (npm install)
    std::string command;
    bool operator==(const ManagerCommand&) const = default;
};
using Run = std::variant<PackageTool, PackageScript, ManagerCommand>;

std::optional<Run> unwrapPackageManager(const std::string& name, const std::vector<std::string>& rest);
bool bunRunsPackageScript(const std::vector<std::string>& rest);

std::optional<std::string> project(const std::optional<std::string>& script,
                                   const std::vector<std::string>& tokens,
                                   const std::optional<std::string>& workingDirectory, const Places& places);
// The project folder's name for a path inside it; absent for a home, a volume, a system folder.
std::optional<std::string> meaningfulFolder(const std::string& path, const Places& places);

JobKind scriptKind(const std::string& script);
// A tool for names the table lacks (language servers, QEMU); absent otherwise.
std::optional<Tool> patternTool(const std::string& name);

std::optional<int> port(const std::vector<std::string>& rest, JobKind kind);
// A decimal integer with an optional sign, 1 to 65535; absent otherwise.
std::optional<int> validPort(std::string_view text);

} // namespace ostrilan::CommandDescriber
