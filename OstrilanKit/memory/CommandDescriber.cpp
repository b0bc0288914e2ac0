/*
 * Turns a process's executable, arguments and working directory into a title, a kind of job, a
 * project name and sometimes a port. describe drives it: it tidies the argument list, strips
 * wrappers, then a language runtime, then a package manager, and looks up the name that is left
 * among the known tools. These steps pass on a shortened argument list, so their order decides
 * which program the port and subcommand searches see. The project is worked out separately from
 * the fuller token list, which still holds the paths. The word lists and tables are function-local
 * statics, built on first use and only read afterwards.
 */
#include "memory/CommandDescriber.h"

#include "foundation/PathText.h"
#include "foundation/Text.h"
#include "platform/Paths.h"
#include "platform/UserFolders.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

namespace ostrilan::CommandDescriber {

namespace {

using Names = std::unordered_set<std::string>;
using PathText::deletingLastPathComponent;
using PathText::deletingPathExtension;
using PathText::lastPathComponent;

// Matched with exact case. describe also accepts a name that begins with "python" in whatever
// case, so "python3.12" needs no entry here.
const Names& runtimes() {
    static const Names names{"node",    "nodejs", "bun",  "deno", "python", "python3",
                             "pythonw", "Python", "ruby", "java", "php",    "perl"};
    return names;
}

// Looked up with the runtime name describe has already normalised, so "python3.12" is found under
// "python".
const std::unordered_map<std::string, std::string>& runtimeNames() {
    static const std::unordered_map<std::string, std::string> names{
        {"node", "Node.js"}, {"nodejs", "Node.js"}, {"bun", "Bun"}, {"deno", "Deno"}, {"python", "Python"},
        {"ruby", "Ruby"},    {"java", "Java"},      {"php", "PHP"}, {"perl", "Perl"},
    };
    return names;
}

// A word listed here joins a known tool's title even if the tool has no entry for it; the tool's
// own kind and text then stay in force.
const Names& subcommands() {
    static const Names words{"dev",   "start", "serve", "server",  "s",         "preview", "build",  "test",
                             "watch", "lint",  "check", "develop", "runserver", "worker",  "daemon", "up"};
    return words;
}

const std::unordered_map<std::string, std::string>& managerNames() {
    static const std::unordered_map<std::string, std::string> names{
        {"npm", "npm"}, {"pnpm", "pnpm"}, {"yarn", "Yarn"}, {"bun", "Bun"}};
    return names;
}

// Words that are the manager's own work. Without them "yarn add" would be read as a package script
// called "add". "test" is left out on purpose of the lookup: "pnpm test" runs the project's
// script.
const Names& managerCommands() {
    static const Names words{"install",   "i",       "ci",   "add",     "remove",   "rm",
                             "uninstall", "update",  "up",   "upgrade", "outdated", "audit",
                             "link",      "publish", "pack", "init",    "create",   "pm"};
    return words;
}

// Differs from managerCommands in "test", "build" and "patch": "bun test" is Bun's own command,
// while "yarn test" is a package script. Both bunRunsPackageScript and unwrapPackageManager read
// this list, so they agree on what Bun handles itself.
const Names& bunCommands() {
    static const Names words{"test", "build", "install", "i",      "add",      "remove",  "update", "upgrade",
                             "link", "pm",    "init",    "create", "outdated", "publish", "patch"};
    return words;
}

// Stripped from the end of a path by meaningfulFolder after lowercasing, so entries must be lower
// case.
const Names& innerFolders() {
    static const Names names{"src",     "bin",   "dist", "build",  "out", "lib",
                             "scripts", "tools", "cmd",  "target", ".bin"};
    return names;
}

// When the last folder's parent is one of these, the project is the folder above the parent:
// "shop/packages/api" counts as "shop".
const Names& containerFolders() {
    static const Names names{"apps", "packages", "services", "libs", "crates", "workspaces"};
    return names;
}

// Compared with exact case, and only with the folder left after the inner and container folders
// are gone. A match means no project; the search does not climb further.
const Names& systemFolderNames() {
    static const Names names{"tmp", "private", "var",     "Users", "opt",
                             "usr", "local",   "folders", "T",     "Shared"};
    return names;
}

// Word lists are ASCII, so ASCII lowercasing compares them as a full lowercasing would.
std::string lowercased(std::string_view text) {
    // Bytes outside A to Z pass through unchanged, so UTF-8 text stays intact.
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return out;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.starts_with(prefix);
}

// Empty pieces are dropped, so "/a//b/" gives "a" and "b", and a leading slash leaves no trace.
// The pieces are copied into strings, so the result does not depend on the lifetime of the text.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    for (std::string_view piece : Text::splitDropEmpty(text, separator))
        parts.emplace_back(piece);
    return parts;
}

// Empty when index is the last position or beyond it; the check also keeps the iterator from being
// moved past the end.
std::vector<std::string> after(const std::vector<std::string>& tokens, size_t index) {
    if (index + 1 >= tokens.size()) return {};
    return {tokens.begin() + long(index) + 1, tokens.end()};
}

// The first element not beginning with "-", from `from` on.
std::optional<size_t> firstWord(const std::vector<std::string>& tokens, size_t from = 0) {
    for (size_t i = from; i < tokens.size(); ++i)
        if (!startsWith(tokens[i], "-")) return i;
    return std::nullopt;
}

// True for empty text too, which is why validPort tests for that first.
bool isAsciiDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string displayName(const std::unordered_map<std::string, std::string>& names, const std::string& key) {
    auto it = names.find(key);
    return it == names.end() ? key : it->second;
}

// Options whose value is the next word. Without them "node -r ts-node/register app.js" would
// report the preloaded module as the script. Options that name the program itself, such as "-m"
// and "-jar", are handled in unwrapRuntime.
const Names& optionsWithValue(const std::string& runtime) {
    static const Names none;
    static const Names node{"-r", "--require",    "--import", "--loader",      "--experimental-loader",
                            "-C", "--conditions", "--title",  "--inspect-port"};
    static const Names python{"-W", "-X", "-Q"};
    static const Names java{"-cp",           "-classpath",  "--class-path", "-p",
                            "--module-path", "--add-opens", "--add-exports"};
    static const Names denoAndBun{"--config", "--env-file", "--cwd"};
    if (runtime == "node") return node;
    if (runtime == "python") return python;
    if (runtime == "java") return java;
    if (runtime == "deno" || runtime == "bun") return denoAndBun;
    return none;
}

// How a wrapper's own arguments read: the options that take the next word as their value, the
// options that make it act on another process instead of running a command, how many plain words
// (a priority, a CPU list) come before the command, whether NAME=VALUE words may precede it, and
// the options that take more than one word (bwrap's "--bind SOURCE DEST") with how many.
struct Wrapper {
    Names valued;
    Names otherProcess;
    size_t leadingWords = 0;
    bool assignments = false;
    std::unordered_map<std::string, size_t> multiValued{};
};

// Keyed by the program's bare name. A leading word is counted rather than tied to an option: in
// "taskset -c 0-3 make", "-c" is passed over as a plain option, "0-3" is the one leading word and
// "make" is the command.
const std::unordered_map<std::string, Wrapper>& wrappers() {
    static const std::unordered_map<std::string, Wrapper> table{
        {"time", {{"-f", "--format", "-o", "--output"}, {}, 0, false}},
        {"nice", {{"-n", "--adjustment"}, {}, 0, false}},
        {"ionice",
         {{"-c", "--class", "-n", "--classdata"}, {"-p", "--pid", "-P", "--pgid", "-u", "--uid"}, 0, false}},
        {"env", {{"-u", "--unset", "-C", "--chdir", "-S", "--split-string"}, {}, 0, true}},
        {"sudo",
         {{"-u", "--user",       "-g", "--group",          "-C", "--close-from", "-D", "--chdir",
           "-h", "--host",       "-p", "--prompt",         "-r", "--role",       "-t", "--type",
           "-U", "--other-user", "-T", "--command-timeout"},
          {"-l", "--list", "-v", "--validate", "-k", "-K", "--reset-timestamp", "--remove-timestamp", "-e",
           "--edit"},
          0,
          true}},
        {"chrt",
         {{"-T", "--sched-runtime", "-P", "--sched-period", "-D", "--sched-deadline"},
          {"-p", "--pid"},
          1,
          false}},
        {"taskset", {{}, {"-p", "--pid"}, 1, false}},
        {"nohup", {{}, {}, 0, false}},
        {"setsid", {{}, {}, 0, false}},
        {"stdbuf", {{"-i", "--input", "-o", "--output", "-e", "--error"}, {}, 0, false}},
        // The sandboxes: a command run in namespaces of its own.
        {"unshare",
         {{"--map-user", "--map-group", "--map-users", "--map-groups", "--propagation", "--setgroups", "-R",
           "--root", "-w", "--wd", "-S", "--setuid", "-G", "--setgid", "--monotonic", "--boottime"},
          {},
          0,
          false}},
        {"bwrap",
         {{"--args",
           "--argv0",
           "--userns",
           "--userns2",
           "--pidns",
           "--uid",
           "--gid",
           "--hostname",
           "--chdir",
           "--unsetenv",
           "--lock-file",
           "--sync-fd",
           "--remount-ro",
           "--exec-label",
           "--file-label",
           "--proc",
           "--dev",
           "--tmpfs",
           "--mqueue",
           "--dir",
           "--seccomp",
           "--add-seccomp-fd",
           "--block-fd",
           "--info-fd",
           "--userns-block-fd",
           "--json-status-fd",
           "--cap-add",
           "--cap-drop",
           "--perms",
           "--size",
           "--overlay-src",
           "--tmp-overlay",
           "--ro-overlay"},
          {},
          0,
          false,
          {{"--bind", 2},
           {"--bind-try", 2},
           {"--dev-bind", 2},
           {"--dev-bind-try", 2},
           {"--ro-bind", 2},
           {"--ro-bind-try", 2},
           {"--symlink", 2},
           {"--setenv", 2},
           {"--file", 2},
           {"--bind-data", 2},
           {"--ro-bind-data", 2},
           {"--bind-fd", 2},
           {"--ro-bind-fd", 2},
           {"--chmod", 2},
           {"--overlay", 3}}}},
        // Every option is written "--name=value"; joining or listing sandboxes runs nothing new.
        {"firejail",
         {{},
          {"--join", "--join-network", "--join-filesystem", "--join-or-start", "--list", "--tree", "--top",
           "--shutdown", "--ls", "--get", "--put"},
          0,
          false}},
    };
    return table;
}

// The equals sign may not come first, and a leading dash rules the word out, so "--opt=x" is never
// taken for a variable.
bool isAssignment(std::string_view token) {
    const size_t equals = token.find('=');
    return equals != std::string_view::npos && equals > 0 && !token.starts_with("-");
}

// The words after one wrapper's own arguments; absent when it runs no command of its own.
std::optional<std::vector<std::string>> afterWrapper(const Wrapper& wrapper,
                                                     const std::vector<std::string>& tokens) {
    // Starts at 1 because tokens[0] is the wrapper itself.
    size_t i = 1;
    std::vector<std::string> spelled; // env -S "make -j8": the words it splits out come first
    for (; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        // The double dash ends the options; the step past it keeps it out of the command.
        if (token == "--") {
            ++i;
            break;
        }
        if (!token.starts_with("-") || token == "-") break;
        // Cut at the equals sign so that "--pid=12" is still recognised as acting on another
        // process. The value lookups below use the whole token instead: "--user=me" carries its
        // value and must not consume the next word.
        const std::string option = token.substr(0, token.find('='));
        if (wrapper.otherProcess.contains(option)) return std::nullopt;
        const bool splits = option == "-S" || option == "--split-string";
        if (auto many = wrapper.multiValued.find(token); many != wrapper.multiValued.end()) {
            // Adds only the number of values, as the loop's own increment steps over the option.
            // This can carry i past the end when values are missing.
            i += many->second;
        } else if (wrapper.valued.contains(token) && i + 1 < tokens.size()) {
            if (splits) spelled = split(tokens[i + 1], ' ');
            ++i;
        } else if (splits && token.size() > option.size()) {
            // The form with an equals sign, "--split-string=make -j8"; the extra 1 skips that
            // sign.
            spelled = split(token.substr(option.size() + 1), ' ');
        }
    }
    std::vector<std::string> rest = spelled;
    // The words split out of the option come before the remaining ones, so env -S "make -j8" all
    // becomes "make -j8 all". The min is needed because i may lie beyond the end.
    rest.insert(rest.end(), tokens.begin() + long(std::min(i, tokens.size())), tokens.end());
    size_t start = 0;
    // Assignments go before the leading words are counted: "env CC=clang make" leaves "make".
    if (wrapper.assignments)
        while (start < rest.size() && isAssignment(rest[start]))
            ++start;
    start += wrapper.leadingWords;
    // With no command left the caller keeps the wrapper as the program, so a bare "nice" is
    // described as "nice".
    if (start >= rest.size()) return std::nullopt;
    return std::vector<std::string>(rest.begin() + long(start), rest.end());
}

} // namespace

// Expects a bare name; a full path does not match, which is why unwrapWrappers takes the last path
// component first.
bool isWrapper(const std::string& name) {
    return wrappers().contains(name);
}

// Stops at the first program that is not a wrapper, or at a wrapper that runs nothing: "nice
// taskset -p 12" ends as "taskset -p 12". The result is empty only for empty input, and describe
// relies on that when it reads the first token.
std::vector<std::string> unwrapWrappers(const std::vector<std::string>& tokens) {
    std::vector<std::string> current = tokens;
    // A chain of wrappers ("nice -n 5 time make") is unwrapped one after the other; the bound only
    // guards against a command line made to loop.
    for (int depth = 0; depth < 8 && !current.empty(); ++depth) {
        auto wrapper = wrappers().find(lastPathComponent(current[0]));
        if (wrapper == wrappers().end()) break;
        auto inner = afterWrapper(wrapper->second, current);
        if (!inner) break;
        current = std::move(*inner);
    }
    return current;
}

Places Places::thisMachine() {
    return {Paths::home(), platform::homeAndVolumeRoots(), platform::userVolumeRoots()};
}

// The home is passed in, so the result does not depend on the current machine. The roots need no
// leading slash because meaningfulFolder splits them into parts before comparing.
Places Places::macOS(std::string home) {
    return {std::move(home), {"Users", "Volumes"}, {}};
}

// Maps the managers' entry scripts to their commands. It lets "node .../npm/bin/npm-cli.js run
// dev" reach unwrapPackageManager as "npm".
std::string alias(const std::string& name) {
    if (name == "npm-cli") return "npm";
    if (name == "npx-cli") return "npx";
    if (name == "pnpm.cjs" || name == "pnpm.mjs") return "pnpm";
    return name;
}

// Takes the words after the runtime's own name and finds what it runs. A script is returned only
// when a file was named, for project to use; an absent name makes describe keep the runtime's. For
// example, "-X dev -m uvicorn app:main" under python skips "-X" with its value and gives "uvicorn"
// with "app:main" as the rest.
Unwrapped unwrapRuntime(const std::string& runtime, const std::vector<std::string>& tokens) {
    const Names& valued = optionsWithValue(runtime);
    size_t start = 0;
    if ((runtime == "deno" || runtime == "bun") && !tokens.empty()) {
        // The runtime's own task runner names the task, not a file.
        if (tokens[0] == "task" && tokens.size() > 1)
            return {std::nullopt, after(tokens, 1), runtime + " task " + tokens[1]};
        // Steps over the verb, so "deno run --allow-net server.ts" yields "server.ts" and not
        // "run".
        if (tokens[0] == "run" || tokens[0] == "serve") start = 1;
    }
    static const Names inlineCode{"-e", "--eval", "-c", "-p", "--print"};
    for (size_t i = start; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        const bool hasNext = i + 1 < tokens.size();
        // These tests must come before the general skipping of options, because here the option's
        // value is the program.
        if (runtime == "python" && token == "-m" && hasNext)
            return {std::nullopt, after(tokens, i + 1), tokens[i + 1]};
        if (runtime == "java" && token == "-jar" && hasNext)
            return {std::nullopt, after(tokens, i + 1), lastPathComponent(tokens[i + 1])};
        // The address stays in the rest, where port can look for it.
        if (runtime == "php" && token == "-S") return {std::nullopt, after(tokens, i), "php -S"};
        // The code text and what follows are dropped, so they reach neither the title nor the port
        // search. Java is excepted because its "-p" is the module path, skipped below with its
        // value.
        if (runtime != "java" && inlineCode.contains(token)) return {std::nullopt, {}, runtime + " " + token};
        if (startsWith(token, "-")) {
            if (valued.contains(token)) ++i;
            continue;
        }
        // A main class is shortened to its last part: "com.acme.shop.Main" becomes "Main".
        if (runtime == "java") {
            auto pieces = split(token, '.');
            return {std::nullopt, after(tokens, i), pieces.empty() ? token : pieces.back()};
        }
        return {token, after(tokens, i), scriptName(token)};
    }
    // Only options, or nothing at all, as with an interactive "python3".
    return {std::nullopt, {}, std::nullopt};
}

// Prefers a package's name over a file name that says little. ".bin/vite" gives "vite",
// "node_modules/npm/bin/npm-cli.js" gives "npm-cli", and "node_modules/@angular/cli/lib/init.js"
// gives "cli". A path outside node_modules keeps its file name with the extension.
std::string scriptName(const std::string& path) {
    const auto parts = split(path, '/');
    if (parts.empty()) return path;
    const std::string& last = parts.back();
    if (parts.size() >= 2 && parts[parts.size() - 2] == ".bin") return last;
    if (path.find("node_modules/") != std::string::npos) {
        if (parts.size() >= 2 && parts[parts.size() - 2] == "bin") return deletingPathExtension(last);
        // Searches from the end so that the innermost package wins:
        // "node_modules/a/node_modules/b/index.js" gives "b". A scoped package takes two folders,
        // and the scope is left out.
        for (size_t i = parts.size(); i-- > 0;) {
            if (parts[i] != "node_modules") continue;
            if (i + 1 >= parts.size()) return last;
            if (startsWith(parts[i + 1], "@") && i + 2 < parts.size()) return parts[i + 2];
            return parts[i + 1];
        }
    }
    return last;
}

// Takes the words after the manager's name and sorts them into a package script, a command of the
// manager or a tool it launches. Absent means no manager, or no word saying what it runs; describe
// then goes on with the name it has.
std::optional<Run> unwrapPackageManager(const std::string& name, const std::vector<std::string>& rest) {
    static const Names managers{"npm", "npx", "pnpm", "pnpx", "yarn", "bunx", "bun"};
    if (!managers.contains(name)) return std::nullopt;
    std::vector<std::string> tail = rest;
    const bool runner = name == "npx" || name == "pnpx" || name == "bunx";
    if (!runner) {
        if (tail.empty()) return std::nullopt;
        // Once this word is gone, "pnpm exec vitest" reads like "npx vitest" and continues at the
        // option loop below.
        if (tail[0] == "exec" || tail[0] == "x" || tail[0] == "dlx") {
            tail.erase(tail.begin());
        } else {
            auto index = firstWord(tail);
            if (!index) return std::nullopt;
            const std::string& word = tail[*index];
            if (word == "run" || word == "run-script") {
                // Options may stand between "run" and the script: "npm run --silent dev" gives
                // "dev".
                auto script = firstWord(tail, *index + 1);
                if (!script) return std::nullopt;
                return PackageScript{name, tail[*script]};
            }
            if (name == "bun" && bunCommands().contains(word)) return ManagerCommand{name, word};
            if (managerCommands().contains(word)) return ManagerCommand{name, word};
            // npm runs only these scripts without "run", so other words are taken as its own
            // commands. For pnpm, Yarn and Bun a remaining word is taken as a script: "yarn dev"
            // becomes "yarn run dev".
            if (name == "npm") {
                static const Names scripts{"start", "test", "t", "restart", "stop"};
                if (scripts.contains(word)) return PackageScript{name, word == "t" ? "test" : word};
                return ManagerCommand{name, word};
            }
            return PackageScript{name, word};
        }
    }
    // Passes over the runner's own options to reach the tool. The package option takes a value, so
    // "npx -p typescript tsc" gives "tsc" rather than "typescript".
    size_t first = 0;
    while (first < tail.size() && startsWith(tail[first], "-")) {
        const std::string option = tail[first++];
        if (option == "--") break;
        if ((option == "-p" || option == "--package") && first < tail.size()) ++first;
    }
    if (first >= tail.size()) return std::nullopt;
    return PackageTool{alias(scriptName(tail[first])), after(tail, first)};
}

// Decides which of Bun's two roles applies. True leaves the words to unwrapPackageManager ("bun
// dev", "bun run dev"); false sends them to unwrapRuntime as a file to execute ("bun run
// server.ts"). A slash or a dot is what marks a file.
bool bunRunsPackageScript(const std::vector<std::string>& rest) {
    auto index = firstWord(rest);
    if (!index) return false;
    const std::string& word = rest[*index];
    auto namesFile = [](const std::string& text) {
        return text.find('/') != std::string::npos || text.find('.') != std::string::npos;
    };
    if (word == "x" || bunCommands().contains(word)) return true;
    if (word == "run") {
        auto next = firstWord(rest, *index + 1);
        return next && !namesFile(rest[*next]);
    }
    if (namesFile(word)) return false;
    return word != "serve" && word != "repl" && word != "exec";
}

// Tries three sources in turn: the folder holding node_modules, the script's folder, then the
// working directory. Relative paths are passed over in the first two, since they do not show where
// the project lies.
std::optional<std::string> project(const std::optional<std::string>& script,
                                   const std::vector<std::string>& tokens,
                                   const std::optional<std::string>& workingDirectory, const Places& places) {
    for (const auto& token : tokens) {
        if (!startsWith(token, "/")) continue;
        // Takes the first occurrence, so nested packages still lead to the outer project:
        // "/home/me/shop/node_modules/a/node_modules/b" gives "shop".
        size_t modules = token.find("/node_modules/");
        if (modules == std::string::npos) continue;
        if (auto name = meaningfulFolder(token.substr(0, modules), places)) return name;
        // Only the first such path is tried; if it gives no name, the script and the working
        // directory follow.
        break;
    }
    if (script && startsWith(*script, "/"))
        if (auto name = meaningfulFolder(deletingLastPathComponent(*script), places)) return name;
    if (workingDirectory) return meaningfulFolder(*workingDirectory, places);
    return std::nullopt;
}

// Reduces a path to one folder name, or nothing if it shows no project.
// "/home/me/shop/packages/api/src" loses "src", then "packages/api", and gives "shop".
std::optional<std::string> meaningfulFolder(const std::string& path, const Places& places) {
    auto parts = split(path, '/');
    while (!parts.empty() && innerFolders().contains(lowercased(parts.back())))
        parts.pop_back();
    // Three parts are required so that a folder remains above the container; "/packages/api" keeps
    // "api".
    if (parts.size() >= 3 && containerFolders().contains(lowercased(parts[parts.size() - 2])))
        parts.resize(parts.size() - 2);
    if (parts.empty()) return std::nullopt;
    // A root itself, or one folder below it (a user's home, a volume), is no project; below a root of
    // drives mounted per user, neither is the user's folder nor a drive's top folder.
    auto within = [&parts](const std::string& root, size_t levels) {
        const auto rootParts = split(root, '/');
        return parts.size() >= rootParts.size() && parts.size() <= rootParts.size() + levels &&
               std::equal(rootParts.begin(), rootParts.end(), parts.begin());
    };
    for (const auto& root : places.roots)
        if (within(root, 1)) return std::nullopt;
    for (const auto& root : places.userVolumes)
        if (within(root, 2)) return std::nullopt;
    std::string joined;
    for (const auto& part : parts)
        joined += "/" + part;
    // The rebuilt path has no trailing slash, so the home must lose its own before the comparison.
    // This test covers homes that lie outside the listed roots.
    std::string home = places.home;
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    if (joined == home) return std::nullopt;
    if (systemFolderNames().contains(parts.back())) return std::nullopt;
    return parts.back();
}

// The order settles mixed names: "watch:dev" is a development server, while "build:watch" is a
// watcher because that test precedes the build words.
JobKind scriptKind(const std::string& script) {
    const std::string name = lowercased(script);
    auto matches = [&name](std::initializer_list<std::string_view> words) {
        for (std::string_view word : words) {
            if (name == word) return true;
            // A word counts as the whole name or as its first or last part around a colon, so
            // "dev:web" and "web:dev" match but "devtools" does not. The size test keeps the index
            // in range.
            if (name.size() > word.size() && name.starts_with(word) && name[word.size()] == ':') return true;
            if (name.size() > word.size() && name.ends_with(word) &&
                name[name.size() - word.size() - 1] == ':')
                return true;
        }
        return false;
    };
    if (matches({"dev", "start", "serve", "server", "preview", "storybook"})) return JobKind::devServer;
    if (name.find("watch") != std::string::npos) return JobKind::watcher;
    if (matches({"build", "test", "lint", "check", "typecheck", "type-check", "format", "tsc"}))
        return JobKind::buildTool;
    return JobKind::script;
}

// Recognises families of programs by the ending or beginning of their names, for those the tool
// table does not list. The command tables are empty, so only the general subcommands can extend
// the title.
std::optional<Tool> patternTool(const std::string& name) {
    for (std::string_view suffix : {"-language-server", "-langserver", "-lsp", "_ls"})
        if (std::string_view(name).ends_with(suffix))
            return Tool{"Language server", JobKind::languageServer, {}};
    if (startsWith(name, "qemu-system")) return Tool{"QEMU virtual machine", JobKind::virtualMachine, {}};
    return std::nullopt;
}

// Looks for port options through all the words first, so an explicit port wins over a number that
// stands earlier.
std::optional<int> port(const std::vector<std::string>& rest, JobKind kind) {
    if (!mayListen(kind)) return std::nullopt;
    for (size_t i = 0; i < rest.size(); ++i) {
        const std::string& token = rest[i];
        // This form settles the search even if its value is no valid port, whereas a bad value
        // after a separate "--port" lets it go on. The short "-p" counts only for development
        // servers, as other programs use it for other things.
        if (startsWith(token, "--port=")) return validPort(std::string_view(token).substr(7));
        if (token == "--port" || (token == "-p" && kind == JobKind::devServer))
            if (i + 1 < rest.size())
                if (auto value = validPort(rest[i + 1])) return value;
    }
    // A bare number or the part after the last ":" of "host:port". Only ASCII digits can pass
    // validPort, so other number characters need not be told apart here. An unknown program's or
    // script's numbers are its own ("sleep 15", "ffmpeg -ss 00:01:30"): there only a host's port counts.
    const bool known = kind != JobKind::script && kind != JobKind::program;
    for (const auto& token : rest) {
        if (startsWith(token, "-")) continue;
        const auto pieces = split(token, ':');
        // "localhost:5173" gives "5173" and ":8080" gives "8080". A token made only of colons has
        // no pieces and is kept whole, which then fails the digit test.
        const std::string last = pieces.empty() ? token : pieces.back();
        const size_t colon = token.rfind(':');
        const bool hasColon = colon != std::string::npos;
        // "1:30" and "00:01:30" are times, not a host and its port.
        const bool timeLike = hasColon && colon > 0 &&
                              std::all_of(token.begin(), token.begin() + long(colon),
                                          [](char c) { return (c >= '0' && c <= '9') || c == ':'; });
        const bool hostPort = hasColon && (known || !timeLike);
        if ((known && isAsciiDigits(token)) || (hostPort && isAsciiDigits(last)))
            if (auto value = validPort(last)) return value;
    }
    return std::nullopt;
}

// Accepts an optional sign and digits with a value from 1 to 65535. The sign is removed by hand
// because from_chars takes no plus. A number too long for 64 bits is reported as an error rather
// than wrapping, and so gives nothing.
std::optional<int> validPort(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !isAsciiDigits(digits)) return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (negative) value = -value;
    if (value < 1 || value > 65535) return std::nullopt;
    return int(value);
}

JobDescription describe(const std::string& executable, const std::vector<std::string>& arguments,
                        const std::optional<std::string>& workingDirectory) {
    return describe(executable, arguments, workingDirectory, Places::thisMachine());
}

// Traced for "node /home/me/shop/node_modules/.bin/vite --port 4000": the runtime is node, the
// script's name is "vite", the project is "shop", and "--port 4000" is left for the port search.
// Only the last step depends on the kind, which decides whether a port is looked for.
JobDescription describe(const std::string& executable, const std::vector<std::string>& arguments,
                        const std::optional<std::string>& workingDirectory, const Places& places) {
    std::vector<std::string> tokens;
    for (const auto& argument : arguments)
        if (!argument.empty()) tokens.push_back(argument);
    // A process that rewrote its title into one argument ("npm run dev").
    if (tokens.size() == 1 && tokens[0].find(' ') != std::string::npos && !startsWith(tokens[0], "/"))
        tokens = split(tokens[0], ' ');
    // Runs after the split above, which can itself produce words in parentheses. It may remove the
    // last token, so the check for an empty list has to follow.
    std::erase_if(tokens, [](const std::string& token) {
        return token.size() >= 2 && token.front() == '(' && token.back() == ')';
    });
    // Guarantees a first token, which is read without a check below.
    if (tokens.empty()) tokens.push_back(lastPathComponent(executable));
    // A build run as "time make" is the build, not "time".
    tokens = unwrapWrappers(tokens);

    std::string name = alias(lastPathComponent(tokens[0]));
    std::vector<std::string> rest = after(tokens, 0);

    std::optional<std::string> runtime;
    std::optional<std::string> script;
    // Versioned names such as "python3.12" all become "python", the key used for its options and
    // its display name.
    const bool pythonLike = startsWith(lowercased(name), "python");
    if (runtimes().contains(name) || pythonLike) {
        if (!(name == "bun" && bunRunsPackageScript(rest))) {
            runtime = pythonLike ? "python" : name == "nodejs" ? "node" : name;
            Unwrapped unwrapped = unwrapRuntime(*runtime, rest);
            script = unwrapped.script;
            rest = std::move(unwrapped.rest);
            // The alias is applied again because the script may itself be a package manager's
            // entry point, to be unwrapped next.
            if (unwrapped.name) name = alias(*unwrapped.name);
        }
    }

    JobDescription result;
    // Uses tokens rather than name and rest, which by now have lost the paths.
    result.project = project(script, tokens, workingDirectory, places);

    // Package scripts and manager commands return from inside this block, so no port is read from
    // their arguments. Only a launched tool continues to the lookup below.
    if (auto run = unwrapPackageManager(name, rest)) {
        if (auto* packageScript = std::get_if<PackageScript>(&*run)) {
            result.title = packageScript->manager + " run " + packageScript->script;
            result.what = displayName(managerNames(), packageScript->manager) + " script";
            result.kind = scriptKind(packageScript->script);
            result.publicTitle = result.title;
            return result;
        }
        if (auto* command = std::get_if<ManagerCommand>(&*run)) {
            result.title = command->manager + " " + command->command;
            result.what = displayName(managerNames(), command->manager);
            result.kind = JobKind::buildTool;
            result.publicTitle = result.title;
            return result;
        }
        auto& tool = std::get<PackageTool>(*run);
        name = tool.name;
        rest = tool.arguments;
        // The tool is now the subject. Left set, the runtime would make an unlisted tool started
        // through "node .../npx-cli.js" count as a Node.js script instead of a program.
        runtime.reset();
    }

    std::optional<Tool> tool;
    if (auto it = tools().find(name); it != tools().end())
        tool = it->second;
    else
        tool = patternTool(name);

    // Only the first word that is not an option is considered, and it is kept only if it is a
    // known subcommand, so file names and other arguments stay out of the title.
    std::optional<std::string> word;
    if (auto index = firstWord(rest)) {
        const std::string& candidate = rest[*index];
        if (subcommands().contains(candidate) || (tool && tool->commands.contains(candidate)))
            word = candidate;
    }

    if (tool) {
        result.title = word ? name + " " + *word : name;
        // The tool's entry for the word overrides its general text and kind; a word from the
        // general list alone changes only the title.
        auto command = word ? tool->commands.find(*word) : tool->commands.end();
        result.what = command != tool->commands.end() ? command->second.what : tool->what;
        result.kind = command != tool->commands.end() ? command->second.kind : tool->kind;
        // Limited to build tools, since "-w" can mean something else elsewhere. Both spellings
        // give one title: "tsc -w" becomes "tsc --watch".
        if (result.kind == JobKind::buildTool &&
            std::any_of(rest.begin(), rest.end(),
                        [](const std::string& t) { return t == "--watch" || t == "-w"; })) {
            result.title += " --watch";
            result.kind = JobKind::watcher;
        }
        result.publicTitle = result.title;
    } else if (runtime) {
        result.title = name;
        result.what = displayName(runtimeNames(), *runtime) + " script";
        result.kind = JobKind::script;
        // Leaves out the script's own name, which appears in the title only.
        result.publicTitle = *runtime + " script";
    } else {
        result.title = name;
        result.what = "Program";
        result.kind = JobKind::program;
        result.publicTitle = name;
    }
    // Comes last because it needs the final kind, including the change to a watcher, and the
    // arguments of the innermost program.
    result.port = port(rest, result.kind);
    return result;
}

} // namespace ostrilan::CommandDescriber
