/*
 * Runs real shell scripts through Shell and checks what comes back: status, captured text,
 * time-outs, environment and clean-up. The global environment FakeHome creates a temporary root
 * first, and ShellTest then gives each test a folder of its own below it, where writeTool puts the
 * scripts. Status 127 stands for a tool that wasn't found, 126 for one that couldn't be launched
 * and 124 for a time-out; other values come from the tool. Working directory and environment
 * variables belong to the whole process, so tests that change them put them back. Process checks
 * read /proc, so they need Linux.
 */
#include "platform/Shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using ostrilan::Shell::Result;
namespace Shell = ostrilan::Shell;

namespace {

// The search path is built once per process from the home folder, so the fake home has to be in
// place before anything calls Shell: this global environment points HOME and the XDG folders at
// a temporary folder before the first test. Tools the tests find by bare name live in its
// ~/.local/bin, which is one of the search folders.
class FakeHome : public ::testing::Environment {
  public:
    // Static so that tests reach it without the registered object. It is empty until SetUp has
    // run, so no path may be built from it during static initialisation.
    static fs::path root;
    static fs::path home() { return root / "home"; }
    static fs::path localBin() { return home() / ".local/bin"; }

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ostrilan-shell-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // Links in the temporary path are resolved here, because later tests compare these paths
        // as text with what pwd prints.
        root = fs::canonical(pattern);
        fs::create_directories(localBin());
        ::setenv("HOME", home().c_str(), 1);
        // These would otherwise still point at the real user's folders, even with HOME replaced.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            ::setenv(name, (root / "xdg" / name).c_str(), 1);
    }
    void TearDown() override {
        // With an error code the removal doesn't throw, so a leftover file can't turn the end of
        // the run into a failure.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};
fs::path FakeHome::root;
// The initialiser registers the environment before main starts. GoogleTest takes ownership and
// deletes the object, so nothing here may delete it, and the variable exists just to make the call
// happen.
[[maybe_unused]] auto* const fakeHome = ::testing::AddGlobalTestEnvironment(new FakeHome);

fs::path writeFile(const fs::path& path, const std::string& content, fs::perms mode) {
    fs::create_directories(path.parent_path());
    // The stream closes at the end of the statement. Linux refuses to execute a file that is still
    // open for writing, so a stream kept open here could make the tool fail to launch.
    std::ofstream(path, std::ios::binary) << content;
    // The given mode replaces the one the file was created with, so the umask has no say in
    // whether the tool can be executed.
    fs::permissions(path, mode);
    return path;
}

// A fake tool: a shell script with the given body.
fs::path writeTool(const fs::path& path, const std::string& body) {
    return writeFile(path, "#!/bin/sh\n" + body + "\n", fs::perms::owner_all | fs::perms::group_read);
}

// A file that can't be opened reads as empty text, which isRunning uses to recognise a process
// that is gone.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Alive and not a zombie.
bool isRunning(pid_t pid) {
    // The line has the form "42 (name) S ...", and the name may itself hold spaces and brackets.
    // Searching for the last bracket skips it whole, and the state letter stands two characters
    // further on.
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    char state = stat[close + 2];
    return state != 'Z' && state != 'X';
}

bool becomesTrue(const std::function<bool()>& condition) {
    // Waits about ten seconds at most, 500 rounds of 20 ms, and looks once more at the end. A
    // condition that holds early returns at once, so the limit costs time only on failure.
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// For /proc/self/fd the count includes the descriptor opened to read the folder. It is there in
// the count before and in the count after, so comparisons still hold.
size_t entriesIn(const char* folder) {
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

Shell::Environment parseEnv(const std::string& text) {
    Shell::Environment result;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Split at the first equals sign, so a value may contain more of them. A line without one
        // is skipped.
        auto equals = line.find('=');
        if (equals != std::string::npos) result[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return result;
}

// Sets variables of this process for one scope and puts the old values back.
class ScopedVariables {
  public:
    explicit ScopedVariables(const std::vector<std::pair<std::string, std::string>>& variables) {
        for (const auto& [name, value] : variables) {
            // The old value is copied before setenv, because the pointer from getenv may not
            // survive the change. An unset variable is kept as nullopt, which differs from one set
            // to empty text.
            const char* old = std::getenv(name.c_str());
            saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedVariables() {
        for (const auto& [name, value] : saved) {
            // A variable that didn't exist before is removed again, since leaving it empty would
            // be a different state for the next test.
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Named after the running test, so scripts and marker files of one test can't be found by
        // another.
        dir = FakeHome::root / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir);
    }
    fs::path dir;
};

TEST_F(ShellTest, SearchPathHasTheFifteenFoldersThenTheLinuxOnesWithHomeExpanded) {
    const auto& path = Shell::searchPath();
    const std::string home = FakeHome::home().string();
    // The order is part of the check, since the vectors are compared element by element. The first
    // fifteen end with the Ollama folder, and five more follow.
    std::vector<std::string> expected = {"/opt/homebrew/bin",
                                         "/opt/homebrew/sbin",
                                         "/usr/local/bin",
                                         "/usr/bin",
                                         "/bin",
                                         "/usr/sbin",
                                         "/sbin",
                                         home + "/.cargo/bin",
                                         home + "/.bun/bin",
                                         home + "/Library/pnpm",
                                         home + "/.local/bin",
                                         "/usr/local/go/bin",
                                         home + "/go/bin",
                                         "/Applications/Docker.app/Contents/Resources/bin",
                                         "/Applications/Ollama.app/Contents/Resources",
                                         home + "/.pyenv/bin",
                                         "/home/linuxbrew/.linuxbrew/bin",
                                         home + "/.linuxbrew/bin",
                                         "/snap/bin",
                                         home + "/.nix-profile/bin"};
    EXPECT_EQ(path, expected);
    // The same address twice means the list is built once and kept, so a later change of HOME has
    // no effect on it.
    EXPECT_EQ(&Shell::searchPath(), &path);
}

TEST_F(ShellTest, WhichFindsOnlyExecutableFiles) {
    auto tool = writeTool(dir / "tool", "exit 0");
    // It has a script's first line but no execute permission, so the permission alone decides.
    auto plain = writeFile(dir / "plain", "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(dir / "folder");
    auto onPath = writeTool(FakeHome::localBin() / "ostrilan-which-probe", "exit 0");
    writeTool(dir / "bin/git", "exit 0");

    struct Case {
        std::string tool;
        std::optional<std::string> expected;
    };
    // A full path comes back unchanged if it names an executable file, and a folder doesn't count
    // although it has execute permission. A bare name is looked up in the search folders. Relative
    // paths with a slash and the empty name give nothing.
    const Case cases[] = {
        {tool.string(), tool.string()},
        {plain.string(), std::nullopt},
        {(dir / "folder").string(), std::nullopt},
        {(dir / "missing").string(), std::nullopt},
        {"ostrilan-which-probe", onPath.string()},
        {"ostrilan-no-such-tool", std::nullopt},
        {"bin/git", std::nullopt},
        {"./tool", std::nullopt},
        {"", std::nullopt},
    };
    fs::path previous = fs::current_path();
    // From here "bin/git" and "./tool" do exist relative to the working directory, so finding
    // nothing proves that they are not resolved against it.
    fs::current_path(dir);
    for (const auto& c : cases)
        EXPECT_EQ(Shell::which(c.tool), c.expected) << "tool: " << c.tool;
    fs::current_path(previous);
}

TEST_F(ShellTest, ToolThatCannotBeFoundGives127AndStartsNothing) {
    // Each would leave a marker if it ever ran.
    const std::string marker = (dir / "ran").string();
    writeTool(dir / "bin/git", "touch '" + marker + "'");
    auto plain = writeFile(dir / "plain", "#!/bin/sh\ntouch '" + marker + "'\n",
                           fs::perms::owner_read | fs::perms::owner_write);

    fs::path previous = fs::current_path();
    fs::current_path(dir);
    for (const std::string& tool :
         {std::string("ostrilan-no-such-tool"), std::string("bin/git"), plain.string(), std::string()}) {
        // The message repeats the name as it was given, so the empty name yields just ": not
        // found".
        EXPECT_EQ(Shell::run(tool, {}, 10), (Result{127, "", tool + ": not found", false}))
            << "tool: " << tool;
    }
    fs::current_path(previous);
    // The marker is checked after all the runs, so a single one that started a script would show
    // here.
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ShellTest, ToolThatCannotBeLaunchedGives126) {
    // Executable, but with no #! line and no known program format, so the kernel answers ENOEXEC.
    // Shell reports this and does not hand the file to sh, as an interactive shell might.
    auto garbage = writeFile(dir / "garbage", "this is not a program\n", fs::perms::owner_all);
    // The script itself exists; the ENOENT comes from its missing interpreter.
    auto noInterpreter = writeFile(dir / "orphan", "#!/nonexistent/interpreter\n", fs::perms::owner_all);
    auto fine = writeTool(dir / "fine", "echo ran");

    struct Case {
        fs::path tool;
        std::optional<std::string> currentDirectory;
        int error;
    };
    // In the third row the tool is in order and the folder to run it in is missing. The result has
    // the same shape, so the error text is what describes the cause.
    const Case cases[] = {
        {garbage, std::nullopt, ENOEXEC},
        {noInterpreter, std::nullopt, ENOENT},
        {fine, (dir / "no-such-folder").string(), ENOENT},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Shell::run(c.tool, {}, 10, {}, c.currentDirectory),
                  (Result{126, "", std::strerror(c.error), false}))
            << "tool: " << c.tool;
    }
}

TEST_F(ShellTest, StatusOfTheToolIsPassedOn) {
    struct Case {
        std::string body;
        Result expected;
    };
    // A tool ended by a signal reports the bare signal number, not 128 plus the number as a shell
    // would. Such a status can therefore equal an ordinary exit code.
    const Case cases[] = {
        {"echo fine", {0, "fine\n", "", false}},
        {"echo oops >&2; exit 3", {3, "", "oops\n", false}},
        {"exit 255", {255, "", "", false}},
        {"kill -USR1 $$", {SIGUSR1, "", "", false}},
    };
    auto tool = dir / "tool";
    for (const auto& c : cases) {
        writeTool(tool, c.body);
        EXPECT_EQ(Shell::run(tool, {}, 30), c.expected) << "body: " << c.body;
    }
}

TEST_F(ShellTest, OutputIsDecodedAsUtf8WithNothingTrimmed) {
    // printf with %s adds no newline, so what comes back is exactly the argument, once on each
    // stream.
    auto tool = writeTool(dir / "echo-both", "printf '%s' \"$1\"; printf '%s' \"$1\" >&2");
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        std::string text;
    };
    // A sequence that starts well and is cut short becomes one replacement character, so e2 82
    // gives one. Bytes that can't begin or continue a valid sequence are replaced one by one: c0
    // af gives two and ed a0 80 gives three.
    const Case cases[] = {
        {"line\n\n", "line\n\n"},
        {"  padded \t\n", "  padded \t\n"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"\xE2\x82", fffd},                              // cut short: one replacement
        {"\xE2\x82x", fffd + "x"},                       // cut short before a valid byte
        {"\xF0\x9F\x98", fffd},                          // four-byte sequence cut short
        {"\xC0\xAF", fffd + fffd},                       // overlong
        {"\xED\xA0\x80", fffd + fffd + fffd},            // surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // beyond U+10FFFF
        {"\x80\xBF", fffd + fffd},                       // lone continuation bytes
    };
    for (const auto& c : cases) {
        auto result = Shell::run(tool, {c.bytes}, 30);
        EXPECT_EQ(result, (Result{0, c.text, c.text, false}))
            << "bytes: " << ::testing::PrintToString(c.bytes);
    }
}

TEST_F(ShellTest, EachStreamIsCappedAndOnlyStdoutReportsTheCut) {
    // The two arguments are byte counts, and standard error is written after standard output is
    // done.
    auto tool = writeTool(dir / "flood", "head -c \"$1\" /dev/zero; head -c \"$2\" /dev/zero >&2");
    const size_t cap = Shell::outputCap;
    struct Case {
        size_t toStdout, toStderr;
        size_t stdoutSize, stderrSize;
        bool truncated;
    };
    // Exactly the cap is no cut; one byte more is dropped and sets the flag. The 20 MiB on
    // standard error are shortened to 16 MiB without setting it.
    const Case cases[] = {
        {cap, 0, cap, 0, false},
        {cap + 1, 0, cap, 0, true},
        {0, 20 * 1024 * 1024, 0, cap, false},
    };
    // 16 MiB, that is 16 * 1024 * 1024.
    EXPECT_EQ(cap, 16'777'216u);
    for (const auto& c : cases) {
        auto result = Shell::run(tool, {std::to_string(c.toStdout), std::to_string(c.toStderr)}, 120);
        SCOPED_TRACE(::testing::Message() << "stdout " << c.toStdout << ", stderr " << c.toStderr);
        // Status 0 also shows that output past the cap is still read and thrown away. If reading
        // stopped, the tool would block on a full pipe or be ended by a broken one.
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.stdoutText.size(), c.stdoutSize);
        EXPECT_EQ(result.stderrText.size(), c.stderrSize);
        EXPECT_EQ(result.truncated, c.truncated);
        // Zero bytes are valid text and must not end the captured string early.
        EXPECT_TRUE(
            std::all_of(result.stdoutText.begin(), result.stdoutText.end(), [](char b) { return b == 0; }));
    }
}

TEST_F(ShellTest, TimeOutStopsTheTool) {
    // The slow cases run side by side to keep the wall time near one time-out.
    const auto termMarker = dir / "term-marker";
    const auto stubbornPid = dir / "stubborn-pid";
    // Exits on SIGTERM, but only after a short pause: a SIGKILL during it would lose "done".
    auto polite =
        writeTool(dir / "polite", "trap 'echo term >> \"$1\"; sleep 0.3; echo done >> \"$1\"; exit 0' TERM\n"
                                  "echo started\nsleep 30 &\nwait");
    // An ignored signal stays ignored in programs the script starts, so its sleep doesn't react to
    // SIGTERM either.
    auto stubborn = writeTool(dir / "stubborn", "trap '' TERM\necho $$ > \"$1\"\nsleep 30");
    auto sleeper = writeTool(dir / "sleeper", "sleep 30");

    struct Case {
        fs::path tool;
        std::vector<std::string> arguments;
        double timeout;
        Result expected;
    };
    // A time-out gives 124 even though the polite script exits with 0, and output from before it
    // is kept. The message drops the fraction, so 2.5 reads as 2 seconds, and a limit of 0 is a
    // time-out at once, not a run without limit.
    const std::vector<Case> cases = {
        {polite, {termMarker}, 5, {124, "started\n", "Timed out after 5 seconds", false}},
        {stubborn, {stubbornPid}, 5, {124, "", "Timed out after 5 seconds", false}},
        {sleeper, {}, 2.5, {124, "", "Timed out after 2 seconds", false}},
        {sleeper, {}, 0, {124, "", "Timed out after 0 seconds", false}},
    };
    // All runs are started before the first get, which is what makes them overlap.
    std::vector<std::future<Result>> running;
    for (const auto& c : cases)
        running.push_back(Shell::runAsync(c.tool, c.arguments, c.timeout));
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(running[i].get(), cases[i].expected) << "case " << i;

    // Both lines are there, so the trap ran to its end. The script waits for a background sleep
    // because a shell holds a trap back until its foreground command ends, while wait is
    // interrupted by the signal.
    EXPECT_EQ(readFile(termMarker), "term\ndone\n");
    pid_t stubbornProcess = std::atoi(readFile(stubbornPid).c_str());
    // A missing or empty file gives 0 here, which would make the next check pass without having
    // looked at any process.
    ASSERT_GT(stubbornProcess, 0);
    EXPECT_FALSE(isRunning(stubbornProcess)); // reaped, so only SIGKILL can have ended it
}

TEST_F(ShellTest, BackgroundProgramHoldingThePipeDoesNotHoldTheRun) {
    const auto pidFile = dir / "background-pid";
    // The sleep inherits standard output, so the pipe doesn't reach its end for 300 seconds. A run
    // that waited for the end of the output instead of the script's exit would last until its
    // time-out.
    auto leaves = writeTool(dir / "leaves", "sleep 300 &\necho $! > \"$1\"\necho out");
    auto result = Shell::run(leaves, {pidFile}, 60);
    pid_t background = std::atoi(readFile(pidFile).c_str());
    // This guards the kill below: process number 0 would send the signal to the test's own process
    // group.
    ASSERT_GT(background, 0);
    // The run ended while the program still held standard output.
    EXPECT_TRUE(isRunning(background));
    EXPECT_EQ(result, (Result{0, "out\n", "", false}));
    ::kill(background, SIGKILL);

    // This script stays until its child ends, so it is the time-out that finishes the run, and the
    // child has to go with it.
    auto waits = writeTool(dir / "waits", "sleep 300 &\necho $! > \"$1\"\nwait");
    result = Shell::run(waits, {pidFile}, 2);
    EXPECT_EQ(result, (Result{124, "", "Timed out after 2 seconds", false}));
    background = std::atoi(readFile(pidFile).c_str());
    ASSERT_GT(background, 0);
    // Polled, because the signal takes effect a moment later and a dead process still has to be
    // reaped.
    EXPECT_TRUE(becomesTrue([&] { return !isRunning(background); })) << "the time-out stops the whole group";
}

TEST_F(ShellTest, EnvironmentIsBuiltFromScratch) {
    auto env = Shell::environment();
    std::string path;
    // The search folders joined by colons, in the same order as the lookup uses.
    for (const auto& folder : Shell::searchPath())
        path += (path.empty() ? "" : ":") + folder;
    EXPECT_EQ(env["PATH"], path);
    EXPECT_EQ(env["HOME"], FakeHome::home().string());
    EXPECT_EQ(env["HOMEBREW_NO_AUTO_UPDATE"], "1");
    EXPECT_EQ(env["HOMEBREW_NO_ENV_HINTS"], "1");
    // The names and the login shell are compared with the account database, so the caller's own
    // USER or SHELL can't be what decides. A system without an entry for this user skips the
    // checks.
    if (const passwd* user = ::getpwuid(::getuid())) {
        EXPECT_EQ(env["USER"], user->pw_name);
        EXPECT_EQ(env["LOGNAME"], user->pw_name);
        EXPECT_EQ(env["SHELL"], user->pw_shell);
    }
    EXPECT_FALSE(env.contains("TMPDIR")); // no per-user temporary folder here
}

TEST_F(ShellTest, OnlyPlainLocaleVariablesReachTheTool) {
    auto printEnv = writeTool(dir / "print-env", "exec /usr/bin/env");
    struct Case {
        std::vector<std::pair<std::string, std::string>> set;
        std::vector<std::string> passed;
        std::vector<std::string> dropped;
    };
    // A value passes if it looks like a locale name: "de_DE@euro" does, while an empty value, a
    // space, a slash or a letter outside ASCII gets the variable dropped. The name counts too, so
    // LANGUAGE and XLC_ALL stay behind although they resemble the accepted ones.
    const Case cases[] = {
        {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "C"}}, {"LANG", "LC_ALL"}, {}},
        {{{"LANG", ""}, {"LC_CTYPE", "en US"}}, {}, {"LANG", "LC_CTYPE"}},
        {{{"LC_MESSAGES", "/usr/share/locale"},
          {"LC_NAME", "caf\xC3\xA9"},
          {"LC_TIME", "de_DE@euro"},
          {"__CF_USER_TEXT_ENCODING", "0x1F5:0x0:0x0"}},
         {"LC_TIME", "__CF_USER_TEXT_ENCODING"},
         {"LC_MESSAGES", "LC_NAME"}},
        {{{"TERM", "xterm-256color"},
          {"SSH_AUTH_SOCK", "/tmp/agent.sock"},
          {"PATH", "/caller/bin:/usr/bin"},
          {"LANGUAGE", "en"},
          {"XLC_ALL", "C"}},
         {},
         {"TERM", "SSH_AUTH_SOCK", "LANGUAGE", "XLC_ALL"}},
    };
    for (const auto& c : cases) {
        ScopedVariables scope(c.set);
        auto result = Shell::run(printEnv, {}, 30);
        ASSERT_EQ(result.status, 0) << result.stderrText;
        auto seen = parseEnv(result.stdoutText);
        seen.erase("PWD"); // set by the script's own shell
        // Comparing the whole map catches a variable that leaks through without being named in a
        // row. It has to happen while the scope still holds the variables, since environment reads
        // them when called.
        EXPECT_EQ(seen, Shell::environment());
        for (const auto& name : c.passed) {
            auto value =
                std::find_if(c.set.begin(), c.set.end(), [&](const auto& p) { return p.first == name; });
            EXPECT_EQ(seen[name], value->second) << name;
        }
        for (const auto& name : c.dropped)
            EXPECT_FALSE(seen.contains(name)) << name;
        // PATH does reach the tool, but as the built search path, so it is checked apart from the
        // dropped names.
        EXPECT_NE(seen["PATH"], "/caller/bin:/usr/bin");
    }
}

TEST_F(ShellTest, ExtraEnvironmentIsLaidOverWithoutChangingTheLookUp) {
    // The script calls env by its full path, because the PATH it receives below leads nowhere.
    writeTool(FakeHome::localBin() / "ostrilan-print-env", "exec /usr/bin/env");
    auto result =
        Shell::run("ostrilan-print-env", {}, 30,
                   {{"PATH", "/nowhere"}, {"HOMEBREW_NO_ENV_HINTS", "0"}, {"GIT_DIR", "/repo/.git"}});
    ASSERT_EQ(result.status, 0) << result.stderrText;
    auto seen = parseEnv(result.stdoutText);
    // The tool was found by its bare name although its own PATH is "/nowhere", so the lookup
    // doesn't use the extra variables.
    EXPECT_EQ(seen["PATH"], "/nowhere");
    EXPECT_EQ(seen["HOMEBREW_NO_ENV_HINTS"], "0");
    EXPECT_EQ(seen["GIT_DIR"], "/repo/.git");
    // A variable that isn't overridden keeps its built value.
    EXPECT_EQ(seen["HOME"], FakeHome::home().string());
}

TEST_F(ShellTest, RunsInTheGivenFolderWithEmptyInput) {
    // cat copies its input until the end. With empty input it finishes at once and "end" follows,
    // whereas an inherited terminal would hold it until the time-out.
    auto tool = writeTool(dir / "where", "pwd; cat; echo end");
    fs::create_directories(dir / "work folder");
    auto result = Shell::run(tool, {}, 30, {}, (dir / "work folder").string());
    EXPECT_EQ(result, (Result{0, (dir / "work folder").string() + "\nend\n", "", false}));
}

TEST_F(ShellTest, RunsLeaveNoDescriptorOrThreadBehind) {
    auto tool = writeTool(dir / "tool", "echo hi; echo there >&2");
    auto garbage = writeFile(dir / "garbage", "not a program\n", fs::perms::owner_all);
    // Counted after the scripts are written and before the first run, so the difference comes from
    // the runs alone.
    size_t descriptors = entriesIn("/proc/self/fd");
    size_t threads = entriesIn("/proc/self/task");
    // Forty rounds make even a single descriptor lost per run stand out. A normal run, a failed
    // launch and a failed lookup are mixed because each leaves by a different path.
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(Shell::run(tool, {}, 30).status, 0);
        EXPECT_EQ(Shell::run(garbage, {}, 30).status, 126);
        EXPECT_EQ(Shell::run("ostrilan-no-such-tool", {}, 30).status, 127);
    }
    EXPECT_EQ(Shell::runAsync(tool, {}, 30).get().status, 0);
    // Readers of earlier tests may still be closing theirs, so fewer is fine.
    EXPECT_LE(entriesIn("/proc/self/fd"), descriptors);
    // A finished thread can stay listed for a moment, so this count is polled.
    EXPECT_TRUE(becomesTrue([&] { return entriesIn("/proc/self/task") <= threads; }));
}

TEST_F(ShellTest, ConcurrentRunsKeepTheirOwnOutput) {
    auto tool = writeTool(dir / "echo-both", "printf '%s' \"$1\"; printf '%s' \"$1\" >&2");
    std::vector<std::thread> threads;
    // Each thread has its own counter, and the vector is never resized while they run, so no lock
    // is needed.
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value, since the loop changes t while the threads are
        // running.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                // The text differs in all 80 runs, so output that ends up in another run's result
                // can't match by chance.
                std::string text = "thread " + std::to_string(t) + " run " + std::to_string(i);
                if (Shell::run(tool, {text}, 30) != Result{0, text, text, false}) ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Read after the joins, when no thread can still be writing.
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

} // namespace
