/*
 * Pins how a process's command line is turned into the description of a developer job. The larger
 * tests push whole argument lists through describe() and compare the finished JobDescription,
 * while the others call single steps: validPort, scriptName, meaningfulFolder, scriptKind and the
 * unwrap functions. Together they follow the path of a command: wrappers such as "time" come off,
 * then a runtime or package manager, and the tool or script left over decides title, kind and
 * port. Folders are judged against a Places value, so macOS and Linux layouts can both be tested
 * on one machine.
 */
#include "memory/CommandDescriber.h"

#include <gtest/gtest.h>

using namespace ostrilan;

using namespace ostrilan::CommandDescriber;
using K = JobKind;

namespace {

const Places mac = Places::macOS("/Users/ana");
// Spelled out by hand so that the results don't depend on the machine. Folders directly below an
// entry of the first list are no projects: "/mnt/data" gives none, "/mnt/data/site" gives "site".
// The second list holds the roots where drives sit one level deeper, below a user's folder, so
// "/media/ana/USB" gives none as well.
const Places linuxPlaces{"/home/ana", {"home", "media", "mnt", "run/media"}, {"media", "run/media"}};

// One command line and the description it must produce. Rows are filled by position, so a new
// member has to go at the end and needs a default, or the existing rows stop matching.
struct DescribeCase {
    std::vector<std::string> arguments;
    std::optional<std::string> workingDirectory;
    // For plain scripts the public title leaves out the file name: "server.js" run by node becomes
    // "node script", whereas "npm run dev" stays as it is.
    JobDescription expected; // title, what, kind, project, port, publicTitle
    // Most rows leave this out because the first argument already names the program. It matters
    // when the arguments are missing or empty words: then "/Users/ana/bin/mytool" supplies the
    // title "mytool".
    std::string executable = "/usr/local/bin/node";
};

// Runs the rows through describe() and compares whole descriptions, so a wrong port or project
// fails a row even if its title is right.
void check(const std::vector<DescribeCase>& cases, const Places& places) {
    for (const auto& c : cases) {
        std::string shown;
        // The brackets keep word borders visible in a failure message. The single word "npm run
        // dev" and the three words "npm", "run", "dev" would otherwise print alike.
        for (const auto& a : c.arguments)
            shown += "[" + a + "]";
        EXPECT_EQ(describe(c.executable, c.arguments, c.workingDirectory, places), c.expected) << shown;
    }
}

} // namespace

TEST(CommandDescriber, LooksThroughRuntimesAndPackageManagersToTheTool) {
    // A plain nullopt converts to an empty optional of either type, so the same name can stand for
    // a missing folder, a missing project and a missing port.
    const auto none = std::nullopt;
    // Trace of the second row: node is a runtime, so its script path is taken; the path lies in
    // node_modules/vite, which gives the tool "vite"; "build" selects the build, and "--watch"
    // joins the title and turns the kind into watcher. The project "shop" comes from the script
    // path, since the working directory is only the home folder. In the npx row with "--", the
    // word after it is the tool even though it starts with a dash.
    check(
        {
            {{"/Users/ana/shop/node_modules/.bin/vite"},
             "/Users/ana/shop",
             {"vite", "Vite dev server", K::devServer, "shop", none, "vite"}},
            {{"node", "/Users/ana/shop/node_modules/vite/bin/vite.js", "build", "--watch"},
             "/Users/ana",
             {"vite build --watch", "Vite build", K::watcher, "shop", none, "vite build --watch"}},
            {{"npm run dev"},
             "/Users/ana/shop",
             {"npm run dev", "npm script", K::devServer, "shop", none, "npm run dev"}},
            {{"yarn", "storybook"},
             none,
             {"yarn run storybook", "Yarn script", K::devServer, none, none, "yarn run storybook"}},
            {{"pnpm", "lint:fix"},
             none,
             {"pnpm run lint:fix", "pnpm script", K::buildTool, none, none, "pnpm run lint:fix"}},
            {{"npm", "t"}, none, {"npm run test", "npm script", K::buildTool, none, none, "npm run test"}},
            {{"npm", "install"}, none, {"npm install", "npm", K::buildTool, none, none, "npm install"}},
            {{"npm", "ls"}, none, {"npm ls", "npm", K::buildTool, none, none, "npm ls"}},
            {{"npx", "-y", "serve", "-l", "3000"},
             none,
             {"serve", "Static web server", K::devServer, none, 3000, "serve"}},
            {{"python3", "-m", "http.server", "8000"},
             none,
             {"http.server", "Python web server", K::devServer, none, 8000, "http.server"}},
            {{"python3.12", "manage.py", "runserver", "0.0.0.0:8000"},
             none,
             {"manage.py runserver", "Django dev server", K::devServer, none, 8000, "manage.py runserver"}},
            {{"node", "server.js"},
             "/Users/ana/api",
             {"server.js", "Node.js script", K::script, "api", none, "node script"}},
            {{"node"}, none, {"node", "Node.js script", K::script, none, none, "node script"}},
            {{"node", "-e", "code"},
             none,
             {"node -e", "Node.js script", K::script, none, none, "node script"}},
            {{"java", "-Xmx2g", "-cp", "gradle.jar", "org.gradle.launcher.daemon.bootstrap.GradleDaemon",
              "8.5"},
             none,
             {"GradleDaemon", "Gradle daemon", K::buildDaemon, none, none, "GradleDaemon"}},
            {{"bun", "run", "dev"},
             none,
             {"bun run dev", "Bun script", K::devServer, none, none, "bun run dev"}},
            {{"bun", "server.ts"}, none, {"server.ts", "Bun script", K::script, none, none, "bun script"}},
            {{"bun", "install"}, none, {"bun install", "Bun", K::buildTool, none, none, "bun install"}},
            {{"tsc", "-w"},
             none,
             {"tsc --watch", "TypeScript type check", K::watcher, none, none, "tsc --watch"}},
            {{"next-server (14.2.3)"},
             none,
             {"next-server", "Next.js server", K::devServer, none, none, "next-server"}},
            {{"ollama", "serve"}, none, {"ollama serve", "Ollama", K::localAI, none, none, "ollama serve"}},
            {{"php", "-S", "localhost:8080"},
             none,
             {"php -S", "PHP web server", K::devServer, none, 8080, "php -S"}},
            {{"rails", "s", "-p", "3000"},
             none,
             {"rails s", "Rails server", K::devServer, none, 3000, "rails s"}},
            {{"redis-server", "-p", "6380"},
             none,
             {"redis-server", "Redis server", K::database, none, 6380, "redis-server"}},
            {{"gopls"}, none, {"gopls", "Go language server", K::languageServer, none, none, "gopls"}},
            {{"lua-language-server"},
             none,
             {"lua-language-server", "Language server", K::languageServer, none, none,
              "lua-language-server"}},
            {{"qemu-system-aarch64", "-m", "4G"},
             none,
             {"qemu-system-aarch64", "QEMU virtual machine", K::virtualMachine, none, none,
              "qemu-system-aarch64"}},
            {{}, none, {"mytool", "Program", K::program, none, none, "mytool"}, "/Users/ana/bin/mytool"},
            {{"", ""},
             none,
             {"mytool", "Program", K::program, none, none, "mytool"},
             "/Users/ana/bin/mytool"},
            {{"Vite"}, none, {"Vite", "Program", K::program, none, none, "Vite"}},
            {{"deno", "task", "dev"},
             none,
             {"deno task dev", "Deno script", K::script, none, none, "deno script"}},
            {{"node", "/usr/lib/node_modules/npm/bin/npm-cli.js", "run", "build"},
             none,
             {"npm run build", "npm script", K::buildTool, "npm", none, "npm run build"}},
            {{"npx", "--", "-tool"}, none, {"-tool", "Program", K::program, none, none, "-tool"}},
            {{"pnpm", "exec", "vitest", "run"},
             none,
             {"vitest run", "Vitest run", K::buildTool, none, none, "vitest run"}},
        },
        mac);
}

TEST(CommandDescriber, PortsComeFromFlagsThenFromBareNumbers) {
    const auto none = std::nullopt;
    // A flag's value counts only if validPort accepts it. After the rejected "--port 65536" the
    // bare 4000 is still used, but a 3000 standing right behind "--port=abc" is not. "vite build"
    // reports no port even with a valid flag, because a build is not a server. In "[::1]:0" the
    // number follows the last colon, and 0 is out of range.
    check(
        {
            {{"vite", "--port=abc", "3000"},
             none,
             {"vite", "Vite dev server", K::devServer, none, none, "vite"}},
            {{"vite", "--port", "abc"}, none, {"vite", "Vite dev server", K::devServer, none, none, "vite"}},
            {{"vite", "--port", "65536"},
             none,
             {"vite", "Vite dev server", K::devServer, none, none, "vite"}},
            {{"vite", "--port", "65536", "4000"},
             none,
             {"vite", "Vite dev server", K::devServer, none, 4000, "vite"}},
            {{"vite", "--port", "+8080"},
             none,
             {"vite", "Vite dev server", K::devServer, none, 8080, "vite"}},
            {{"vite", "--port=5174"}, none, {"vite", "Vite dev server", K::devServer, none, 5174, "vite"}},
            {{"vite", "-p", "5175"}, none, {"vite", "Vite dev server", K::devServer, none, 5175, "vite"}},
            {{"vite", "build", "--port", "3000"},
             none,
             {"vite build", "Vite build", K::buildTool, none, none, "vite build"}},
            {{"vite", "--host", "[::1]:0"},
             none,
             {"vite", "Vite dev server", K::devServer, none, none, "vite"}},
        },
        mac);
    struct Case {
        const char* text;
        std::optional<int> port;
    };
    // The whole text must be a decimal number from 1 to 65535. One leading plus and leading zeros
    // are accepted, so "0008080" reads as 8080. A minus, a blank, a trailing letter, a lone plus
    // and bytes outside ASCII give no port, and the twenty-digit number must be refused rather
    // than wrap round into the range.
    const Case cases[] = {
        {"0", {}},        {"65536", {}},     {"80a", {}},     {"", {}},  {"+8080", 8080},
        {"65535", 65535}, {"1", 1},          {"-80", {}},     {"+", {}}, {"99999999999999999999", {}},
        {" 80", {}},      {"0008080", 8080}, {"\xd9\xa3", {}}};
    for (const auto& c : cases)
        EXPECT_EQ(validPort(c.text), c.port) << c.text;
}

// Numbers on an unknown program's or script's command line are its own; a known server's are a port.
TEST(CommandDescriber, AnUnknownProgramsNumbersAreNoPorts) {
    const auto none = std::nullopt;
    // For an unknown program only an explicit sign of a port counts: the flag in "--port 7000 15"
    // gives 7000 and the 15 is ignored. An address after "--listen" gives the part behind its
    // colon, 7001. For a script, ":7002" is a port because nothing stands before the colon,
    // whereas "1:30" looks like a time and is left alone. The redis-server row is the contrast,
    // where a bare 6380 is enough.
    check(
        {
            {{"sleep", "15"}, none, {"sleep", "Program", K::program, none, none, "sleep"}, "/usr/bin/sleep"},
            {{"ffmpeg", "-ss", "00:01:30", "-i", "in.mp4"},
             none,
             {"ffmpeg", "Program", K::program, none, none, "ffmpeg"},
             "/usr/bin/ffmpeg"},
            {{"node", "train.js", "1:30", "42"},
             none,
             {"train.js", "Node.js script", K::script, none, none, "node script"}},
            {{"mytool", "--port", "7000", "15"},
             none,
             {"mytool", "Program", K::program, none, 7000, "mytool"},
             "/opt/mytool"},
            {{"mytool", "--listen", "127.0.0.1:7001"},
             none,
             {"mytool", "Program", K::program, none, 7001, "mytool"},
             "/opt/mytool"},
            {{"node", "server.js", ":7002"},
             none,
             {"server.js", "Node.js script", K::script, none, 7002, "node script"}},
            {{"redis-server", "6380"},
             none,
             {"redis-server", "Redis server", K::database, none, 6380, "redis-server"}},
        },
        mac);
}

TEST(CommandDescriber, ScriptNamesOfPackagesAndBinLinks) {
    struct Case {
        const char* path;
        const char* name;
    };
    // Inside node_modules the package names the script, since files such as "main.js" say little:
    // "typescript/lib/tsserver.js" gives "typescript". A scope is passed over for the package
    // behind it, so "@nestjs/cli" gives "cli", but a scope with nothing behind it stands for
    // itself. Links in ".bin" use their own file name. Without a package the last path part is
    // used, and "/" must come back as "/" rather than as an empty name.
    const Case cases[] = {
        {"./node_modules/.bin/jest", "jest"},
        {"/x/node_modules/@nestjs/cli/lib/main.js", "cli"},
        {"/x/node_modules/typescript/lib/tsserver.js", "typescript"},
        {"/x/node_modules/vite/bin/vite.js", "vite"},
        {"/x/node_modules/@scope", "@scope"},
        {"/x/node_modules/", "node_modules"},
        {"server.js", "server.js"},
        {"/", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scriptName(c.path), c.name) << c.path;
}

TEST(CommandDescriber, ProjectFoldersSkipHomesVolumesAndInnerFolders) {
    // Each path carries two answers, one for the macOS places and one for the Linux places. An
    // empty optional means the path names no project.
    struct Case {
        const char* path;
        std::optional<std::string> mac;
        std::optional<std::string> linux;
    };
    // The search climbs from the given folder past inner folders until a name is worth showing:
    // "/Users/ana/code/shop/packages/web/src" ends at "shop". It must stop without a result when
    // it reaches the home folder, as "/Users/ana/src" does on macOS. The same path gives "ana"
    // under the Linux places, because there "/Users/ana" is not the home. System folders such as
    // "/tmp", "/opt" and "/usr/local" give nothing under both.
    const Case cases[] = {
        {"/Users/ana", {}, "ana"},
        {"/Volumes/Work", {}, "Work"},
        {"/Volumes/Work/shop", "shop", "shop"},
        {"/Users/ana/code/shop/packages/web/src", "shop", "shop"},
        {"/Users/ana/src", {}, "ana"},
        {"/tmp", {}, {}},
        {"/", {}, {}},
        {"/home/ana", "ana", {}},
        {"/home/ana/src", "ana", {}},
        {"/home/ana/shop/dist", "shop", "shop"},
        {"/home", "home", {}},
        {"/media/usb", "usb", {}},
        {"/mnt/data", "data", {}},
        {"/mnt/data/site", "site", "site"},
        {"/run/media/ana", "ana", {}},
        // A removable drive's top folder is no project, as "/Volumes/<drive>" is not.
        {"/run/media/ana/USB", "USB", {}},
        {"/media/ana/USB", "USB", {}},
        {"/media/ana/USB/shop", "shop", "shop"},
        {"/run/media/ana/USB/shop", "shop", "shop"},
        {"/opt", {}, {}},
        {"/usr/local", {}, {}},
    };
    const Places macAna = Places::macOS("/Users/ana");
    for (const auto& c : cases) {
        EXPECT_EQ(meaningfulFolder(c.path, macAna), c.mac) << c.path;
        EXPECT_EQ(meaningfulFolder(c.path, linuxPlaces), c.linux) << c.path;
    }
    // A Linux home with a project below it, seen through this OS's places.
    auto d = describe("/usr/bin/node", {"node", "/home/ana/api/server.js"}, "/home/ana", linuxPlaces);
    // The working directory is the home and gives no project, so the folder of the script decides.
    EXPECT_EQ(d.project, "api");
    // A relative script path adds no folder, and the home alone must not be shown as a project
    // called "ana".
    EXPECT_EQ(describe("/usr/bin/node", {"node", "x.js"}, "/home/ana", linuxPlaces).project, std::nullopt);
}

TEST(CommandDescriber, PackageScriptKindsFollowTheirNames) {
    struct Case {
        const char* script;
        JobKind kind;
    };
    // Names are compared without regard to case and by their parts between colons, so "dev:web"
    // and "web:start" are servers. A part must match as a whole: "devtools" and "prebuild" stay
    // plain scripts. Watching wins over building, which makes "build:watch" a watcher.
    const Case cases[] = {
        {"dev", K::devServer},        {"DEV", K::devServer},   {"dev:web", K::devServer},
        {"web:start", K::devServer},  {"devtools", K::script}, {"watch:css", K::watcher},
        {"build:watch", K::watcher},  {"test", K::buildTool},  {"lint:fix", K::buildTool},
        {"type-check", K::buildTool}, {"release", K::script},  {"prebuild", K::script},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scriptKind(c.script), c.kind) << c.script;
}

TEST(CommandDescriber, PackageManagersAndRuntimesUnwrap) {
    // The result is empty when no command can be named: no arguments, a program that is no package
    // manager, "run" without a script, or options alone. The caller can then tell this apart from
    // a real Run.
    EXPECT_EQ(unwrapPackageManager("npm", {}), std::nullopt);
    EXPECT_EQ(unwrapPackageManager("cargo", {"run"}), std::nullopt);
    EXPECT_EQ(unwrapPackageManager("npm", {"run"}), std::nullopt);
    EXPECT_EQ(unwrapPackageManager("npm", {"--silent"}), std::nullopt);
    // "-p" takes the next word as its value, so "typescript" is skipped and "tsc" is the tool. The
    // "-w" behind the tool belongs to it and has to be kept, since it is what makes tsc a watcher.
    EXPECT_EQ(unwrapPackageManager("npx", {"-p", "typescript", "tsc", "-w"}),
              (CommandDescriber::Run{PackageTool{"tsc", {"-w"}}}));
    // "dlx" runs a package's tool as npx does, so the result is a PackageTool and not a script
    // called "dlx".
    EXPECT_EQ(unwrapPackageManager("yarn", {"dlx", "create-vite"}),
              (CommandDescriber::Run{PackageTool{"create-vite", {}}}));
    // Options are skipped both before and after the run word; otherwise "-x" would be taken for
    // the script's name.
    EXPECT_EQ(unwrapPackageManager("npm", {"--silent", "run-script", "-x", "dev"}),
              (CommandDescriber::Run{PackageScript{"npm", "dev"}}));
    // For bun this word is one of the manager's own commands, so the result keeps manager and
    // command together.
    EXPECT_EQ(unwrapPackageManager("bun", {"patch"}),
              (CommandDescriber::Run{ManagerCommand{"bun", "patch"}}));
    EXPECT_EQ(unwrapPackageManager("pnpm", {"patch"}),
              (CommandDescriber::Run{PackageScript{"pnpm", "patch"}}));

    // Bun is both a runtime and a package manager, and this question separates the two. "x" and a
    // script name answer yes, also behind an option such as "--hot". A file like "./server.ts"
    // answers no even after "run", as do a bare "run", "repl" and an empty list.
    EXPECT_FALSE(bunRunsPackageScript({}));
    EXPECT_TRUE(bunRunsPackageScript({"x", "vite"}));
    EXPECT_FALSE(bunRunsPackageScript({"run", "./server.ts"}));
    EXPECT_FALSE(bunRunsPackageScript({"run"}));
    EXPECT_FALSE(bunRunsPackageScript({"repl"}));
    EXPECT_TRUE(bunRunsPackageScript({"--hot", "dev"}));

    // The three parts of the result are the script's path, the arguments left for it, and the name
    // to show. "--require" uses up "x.js"; without that rule the preloaded file would pass for the
    // script.
    EXPECT_EQ(unwrapRuntime("node", {"--require", "x.js", "app.js", "1"}),
              (Unwrapped{"app.js", {"1"}, "app.js"}));
    // "-W" uses up "ignore", and "-m" names a module. A module has no path here, so the first part
    // stays empty and only the name is set.
    EXPECT_EQ(unwrapRuntime("python", {"-W", "ignore", "-m", "pytest", "-x"}),
              (Unwrapped{std::nullopt, {"-x"}, "pytest"}));
    // The inline code must not reach the name or the arguments, so "python -c" stands in for it.
    EXPECT_EQ(unwrapRuntime("python", {"-c", "print(1)"}), (Unwrapped{std::nullopt, {}, "python -c"}));
    // The jar is named by its file name alone, and the words behind it are the program's own
    // arguments.
    EXPECT_EQ(unwrapRuntime("java", {"-jar", "/opt/app/server.jar", "run"}),
              (Unwrapped{std::nullopt, {"run"}, "server.jar"}));
    // "-p" uses up "mods", so "..." stands where the main class is expected. A class is normally
    // shown by its last dotted part, as with GradleDaemon, but here that part would be empty, so
    // the text is kept whole.
    EXPECT_EQ(unwrapRuntime("java", {"-p", "mods", "..."}), (Unwrapped{std::nullopt, {}, "..."}));
    EXPECT_EQ(unwrapRuntime("deno", {"run", "--config", "d.json", "main.ts"}),
              (Unwrapped{"main.ts", {}, "main.ts"}));
    // Options without a script leave all parts empty.
    EXPECT_EQ(unwrapRuntime("node", {"--inspect"}), (Unwrapped{}));
}

TEST(CommandDescriber, WrappersAreSkippedToTheCommandTheyRun) {
    using Words = std::vector<std::string>;
    // Each wrapper needs its own knowledge of which options take values. "chrt -f 10 make" has a
    // priority to skip after the flag, "taskset 0x3 make" a mask, and bwrap's "--setenv" and
    // "--overlay" take two and three words. A wrong count would present a value as the command.
    // "env -S" is special: its one word is split into several, and the words behind it are
    // appended. Peeling repeats, so "nice" around "ionice" ends at "cargo", but only from the
    // front: "make time" is untouched.
    const struct {
        Words in, out;
    } cases[] = {
        {{"time", "make", "-j8"}, {"make", "-j8"}},
        {{"/usr/bin/time", "-f", "%e s", "-o", "t.txt", "make"}, {"make"}},
        {{"time", "--format=%e", "--", "ninja"}, {"ninja"}},
        {{"nice", "-n", "10", "ionice", "-c", "3", "cargo", "build"}, {"cargo", "build"}},
        {{"nice", "-10", "make"}, {"make"}},
        {{"env", "-i", "CC=clang", "PATH=/usr/bin", "make", "all"}, {"make", "all"}},
        {{"env", "-S", "node --max-old-space-size=4096", "server.js"},
         {"node", "--max-old-space-size=4096", "server.js"}},
        {{"sudo", "-u", "ana", "-E", "npm", "run", "dev"}, {"npm", "run", "dev"}},
        {{"chrt", "-f", "10", "make"}, {"make"}},
        {{"taskset", "-c", "0-3", "make"}, {"make"}},
        {{"taskset", "0x3", "make"}, {"make"}},
        {{"nohup", "setsid", "-f", "stdbuf", "-oL", "-e", "0", "node", "a.js"}, {"node", "a.js"}},
        // the sandboxes, with their options of one, two and three words
        {{"unshare", "-r", "--map-user", "1000", "--wd", "/src", "-f", "--mount-proc", "make"}, {"make"}},
        {{"unshare", "--root=/srv/root", "--", "ninja", "-C", "out"}, {"ninja", "-C", "out"}},
        {{"bwrap", "--ro-bind", "/usr", "/usr", "--dev", "/dev", "--unshare-all", "--setenv", "A", "b",
          "--overlay", "/rw", "/work", "/src", "--die-with-parent", "cargo", "build"},
         {"cargo", "build"}},
        {{"/usr/bin/bwrap", "--bind", "/", "/", "--", "node", "server.js"}, {"node", "server.js"}},
        {{"firejail", "--noprofile", "--net=none", "--private=/tmp/x", "npm", "run", "dev"},
         {"npm", "run", "dev"}},
        {{"firejail", "--join=build", "make"}, {"firejail", "--join=build", "make"}},
        {{"bwrap", "--ro-bind", "/", "/"}, {"bwrap", "--ro-bind", "/", "/"}},
        // nothing to run, or acting on another process: the wrapper stays
        {{"time"}, {"time"}},
        {{"nice", "-n", "5"}, {"nice", "-n", "5"}},
        {{"taskset", "-p", "0x3", "1234"}, {"taskset", "-p", "0x3", "1234"}},
        {{"ionice", "-c", "3", "-p", "42"}, {"ionice", "-c", "3", "-p", "42"}},
        {{"make", "time"}, {"make", "time"}},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& word : c.in)
            shown += "[" + word + "]";
        EXPECT_EQ(unwrapWrappers(c.in), c.out) << shown;
    }

    // A build started as "time make" is described as the build, not as "time".
    const auto build = describe("/usr/bin/time", {"time", "make", "-j8"}, "/home/ana/app", linuxPlaces);
    // The executable is still "/usr/bin/time", so the title has to come from the unwrapped
    // arguments and not from the path.
    EXPECT_EQ(build.title, "make");
    EXPECT_EQ(build.kind, JobKind::buildTool);
    EXPECT_EQ(build.project, "app");
    // Two layers come off in order: first "nice" with its value 10, then npm with "run", which
    // leaves the script "dev".
    EXPECT_EQ(
        describe("/usr/bin/nice", {"nice", "-n", "10", "npm", "run", "dev"}, std::nullopt, linuxPlaces).title,
        "npm run dev");
}
