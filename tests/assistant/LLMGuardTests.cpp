/*
 * Checks three jobs of LLMGuard: judging whether a model fits in memory, keeping Ollama's settings
 * in the login environment and in a file, and starting or restarting the server. The fit tests are
 * plain arithmetic on made-up figures. The others pass a Setup whose paths lie in a TestRoot, and
 * where they use its systemctl, root.calls shows which commands were given and in what order. The
 * last two tests restart a real child process, NamedServer, which has to be reaped by the test as
 * its parent.
 */
#include "assistant/LLMGuard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

#include "TestRoot.h"
#include "foundation/Fmt.h"
#include "platform/ProcFs.h"

using namespace ostrilan;
using namespace ostrilan::LLMGuard;
using modelservertest::TestRoot;
using Verdict = Fit::Verdict;

namespace {

MemorySnapshot memory(int64_t available, int64_t appMemory = 0,
                      MemoryPressure pressure = MemoryPressure::normal) {
    MemorySnapshot snapshot;
    // makeFit counts free and cached together as available. The subtraction keeps the sum exact
    // for odd amounts: 5 gives 2 and 3.
    snapshot.free = available / 2;
    snapshot.cached = available - available / 2;
    snapshot.appMemory = appMemory;
    snapshot.pressure = pressure;
    return snapshot;
}

const OllamaModel fourGigabytes{"m:latest", 4'000'000'000, std::nullopt, std::nullopt, std::nullopt};
// 4,000,000,000 for the model, 491,520,000 for the cache and 450,000,000 on top. The cases below
// are set against this sum.
constexpr int64_t required = 4'941'520'000;

} // namespace

TEST(LLMGuardFit, VerdictsAtTheBoundaries) {
    struct Case {
        const char* name;
        // The verdict `fits` takes 1,500,000,000 bytes beyond what is required: 6,441,520,000 is
        // enough, one byte less is tight, and at critical pressure too big.
        int64_t available;
        // When the model doesn't fit by itself, a quarter of the apps' memory may make up the gap.
        // Here the gap is 4,941,520,000 - 4,000,000,000 = 941,520,000: a quarter of 3,000,000,000
        // is 750,000,000 and too little, a quarter of 4,000,000,000 is 1,000,000,000 and enough
        // for tight. At critical pressure this allowance doesn't help.
        int64_t appMemory;
        MemoryPressure pressure;
        // Being loaded already outweighs the memory figures: even 0 bytes at critical pressure
        // give the verdict `loaded`.
        bool loaded;
        Verdict verdict;
    } cases[] = {
        {"exactly enough room", required + 1'500'000'000, 0, MemoryPressure::normal, false, Verdict::fits},
        {"one byte short", required + 1'499'999'999, 0, MemoryPressure::normal, false, Verdict::tight},
        {"short at critical", required + 1'499'999'999, 0, MemoryPressure::critical, false, Verdict::tooBig},
        {"enough for itself, warning", required, 0, MemoryPressure::warning, false, Verdict::tight},
        {"quarter of apps too little", 4'000'000'000, 3'000'000'000, MemoryPressure::normal, false,
         Verdict::tooBig},
        {"quarter of apps enough", 4'000'000'000, 4'000'000'000, MemoryPressure::normal, false,
         Verdict::tight},
        {"same at critical", 4'000'000'000, 4'000'000'000, MemoryPressure::critical, false, Verdict::tooBig},
        {"loaded at critical", 0, 0, MemoryPressure::critical, true, Verdict::loaded},
    };
    for (const auto& c : cases) {
        std::vector<OllamaLoadedModel> loaded;
        if (c.loaded)
            loaded.push_back({"m:latest", 9, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
        auto fit = makeFit(fourGigabytes, std::nullopt, loaded, {},
                           memory(c.available, c.appMemory, c.pressure), std::nullopt);
        EXPECT_EQ(fit.verdict, c.verdict) << c.name;
        EXPECT_EQ(fit.kvCache, 491'520'000) << c.name;
        EXPECT_EQ(fit.required, required) << c.name;
        EXPECT_EQ(fit.available, c.available) << c.name;
    }
}

TEST(LLMGuardFit, ServerFiguresShapeAndBudget) {
    // Parallel 0 counts as 1; 4 takes four copies.
    EXPECT_EQ(makeFit(fourGigabytes, std::nullopt, {}, {4096, "f16", 0}, memory(0), std::nullopt).kvCache,
              491'520'000);
    EXPECT_EQ(makeFit(fourGigabytes, std::nullopt, {}, {4096, "f16", 4}, memory(0), std::nullopt).kvCache,
              4 * 491'520'000);
    // Without a shape the cache type does not matter; with one it does.
    EXPECT_EQ(makeFit(fourGigabytes, std::nullopt, {}, {4096, "q4_0", 1}, memory(0), std::nullopt).kvCache,
              491'520'000);
    // 32 × 8 × (128 + 128) × 4096 = 268,435,456 values, which at 1.0625 bytes each for q8_0 make
    // 285,212,672.
    const OllamaModelShape shape{32, 8.0, 128, 128, std::nullopt};
    EXPECT_EQ(makeFit(fourGigabytes, shape, {}, {4096, "q8_0", 1}, memory(0), std::nullopt).kvCache,
              285'212'672);

    // No known limit for the GPU means no spilling. With a limit, an exact fit stays on the GPU
    // and one byte over spills.
    EXPECT_FALSE(makeFit(fourGigabytes, std::nullopt, {}, {}, memory(0), std::nullopt).spillsToCPU);
    EXPECT_FALSE(makeFit(fourGigabytes, std::nullopt, {}, {}, memory(0), required).spillsToCPU);
    EXPECT_TRUE(makeFit(fourGigabytes, std::nullopt, {}, {}, memory(0), required - 1).spillsToCPU);
}

TEST(LLMGuardFit, Sentences) {
    Fit fit{"m", 1, 2, 3 * 1024 * 1024 * 1024LL, 2 * 1024 * 1024 * 1024LL, Verdict::loaded, false};
    EXPECT_EQ(fit.message(), "Already in memory, using about 3 GB.");
    fit.verdict = Verdict::fits;
    EXPECT_EQ(fit.message(), "Needs about 3 GB; 2 GB is free right now.");
    fit.verdict = Verdict::tooBig;
    // The amount to free is the need plus 1,500,000,000, less what is available: 3,221,225,472 +
    // 1,500,000,000 - 0 = 4,721,225,472. The remark on the GPU comes after it.
    fit.available = 0;
    fit.spillsToCPU = true;
    EXPECT_EQ(fit.message(), "Needs about 3 GB but only 0 MB is free. Loading it now would push your apps "
                             "into swap and can freeze "
                             "the computer. Free up about " +
                                 Fmt::memory(3 * 1024 * 1024 * 1024LL + 1'500'000'000) +
                                 " first: what it needs, plus room for your apps. It's also bigger than what "
                                 "the GPU can use, so part "
                                 "of it would run on the CPU: slow, hot, and fans at full speed.");
}

// A model bigger than the computer's memory is told so, with no amount to free.
TEST(LLMGuardFit, AModelBiggerThanTheComputerSaysSo) {
    MemorySnapshot machine = memory(20'000'000'000);
    // The helper `memory` doesn't set this field. The model's 38,000,000,000 bytes exceed it by
    // themselves, so no freeing would help.
    machine.physical = 23'000'000'000;
    const OllamaModel huge{"llama3:70b", 38'000'000'000, std::nullopt, std::nullopt, std::nullopt};
    const Fit fit = makeFit(huge, std::nullopt, {}, {}, machine, std::nullopt);
    EXPECT_EQ(fit.total, 23'000'000'000);
    ASSERT_EQ(fit.verdict, Verdict::tooBig);
    EXPECT_TRUE(fit.exceedsComputer());
    EXPECT_EQ(fit.message(), "Needs about " + Fmt::memory(fit.required) +
                                 ", more memory than this computer has (" + Fmt::memory(23'000'000'000) +
                                 "), so it can't run here. Choose a smaller model.");
    // One that would fit the computer once memory is freed is still told what to free.
    const OllamaModel large{"qwen:14b", 15'000'000'000, std::nullopt, std::nullopt, std::nullopt};
    // Just 2,000,000,000 bytes are available, but the need stays below the computer's
    // 23,000,000,000, so freeing memory can still help.
    MemorySnapshot busy = memory(2'000'000'000);
    busy.physical = 23'000'000'000;
    const Fit tight = makeFit(large, std::nullopt, {}, {}, busy, std::nullopt);
    ASSERT_EQ(tight.verdict, Verdict::tooBig);
    EXPECT_FALSE(tight.exceedsComputer());
    EXPECT_NE(tight.message().find(" first: what it needs, plus room for your apps."), std::string::npos);
}

TEST(LLMGuardFit, AppsToQuit) {
    struct App {
        std::string name;
        std::optional<std::string> bundlePath;
        int64_t memory = 0;
    };
    // `node` has no bundle path and Ollama is excluded by name, so neither is offered in spite of
    // its size. Small, with 300,000,000 bytes, is left out as well, while Chat with 500,000,000
    // still counts.
    const std::vector<App> apps{
        {"node", std::nullopt, 9'000'000'000},    {"Ollama", "/a/Ollama", 8'000'000'000},
        {"Browser", "/a/Browser", 2'000'000'000}, {"Small", "/a/Small", 300'000'000},
        {"Editor", "/a/Editor", 1'000'000'000},   {"Chat", "/a/Chat", 500'000'000}};
    auto names = [](const std::vector<App>& list) {
        std::vector<std::string> result;
        for (const auto& app : list)
            result.push_back(app.name);
        return result;
    };
    const std::set<std::string> excluded{"Ollama", "Ostrilan"};
    EXPECT_TRUE(appsToQuit(0, apps, excluded).empty());
    // Browser and Editor give 3,000,000,000, which covers 2,500,000,000. A need of exactly
    // 2,000,000,000 is met by Browser alone. When the candidates together fall short, as in the
    // last check, they are all named.
    EXPECT_EQ(names(appsToQuit(2'500'000'000, apps, excluded)),
              (std::vector<std::string>{"Browser", "Editor"}));
    EXPECT_EQ(names(appsToQuit(2'000'000'000, apps, excluded)), std::vector<std::string>{"Browser"});
    EXPECT_EQ(names(appsToQuit(100'000'000'000, apps, excluded)),
              (std::vector<std::string>{"Browser", "Editor", "Chat"}));
}

TEST(LLMGuardSettings, RecommendedValuesFollowTheMemory) {
    auto value = [](int64_t memory, size_t index) { return recommendedSettings(memory)[index].recommended; };
    // 19,327,352,832 is 18 GiB and still gets the smaller values; one byte more gets the larger.
    // Index 2 is OLLAMA_KEEP_ALIVE and 5 is OLLAMA_CONTEXT_LENGTH, so these checks depend on the
    // order of the list.
    EXPECT_EQ(value(19'327'352'832, 2), "2m");
    EXPECT_EQ(value(19'327'352'832, 5), "4096");
    EXPECT_EQ(value(19'327'352'833, 2), "5m");
    EXPECT_EQ(value(19'327'352'833, 5), "8192");
    auto settings = recommendedSettings(16LL << 30);
    ASSERT_EQ(settings.size(), 6u);
    EXPECT_EQ(
        loginItemText(settings).value(),
        "OLLAMA_MAX_LOADED_MODELS=2\nOLLAMA_NUM_PARALLEL=1\nOLLAMA_KEEP_ALIVE=2m\nOLLAMA_FLASH_ATTENTION=1\n"
        "OLLAMA_KV_CACHE_TYPE=q8_0\nOLLAMA_CONTEXT_LENGTH=4096\n");
}

TEST(LLMGuardSettings, UnplainKeysAndValuesAreNeverWritten) {
    // Each case breaks one rule. The value may not hold a blank, quote, semicolon, non-ASCII
    // letter, equals sign or line break, nor be empty; the key may not hold lower case or a blank,
    // nor be empty.
    struct Case {
        const char* key;
        const char* value;
    } cases[] = {{"OLLAMA_X", "a b"}, {"OLLAMA_X", "it's"},
                 {"OLLAMA_X", "a;b"}, {"OLLAMA_X", "é"},
                 {"OLLAMA_X", "x=y"}, {"OLLAMA_X", "a\nb"},
                 {"OLLAMA_X", ""},    {"ollama_x", "1"},
                 {"OLLAMA X", "1"},   {"", "1"}};
    for (const auto& c : cases) {
        TestRoot root;
        LLMGuard::Setup setup;
        setup.configHome = root / "config";
        setup.systemctl = root.systemctl("");
        // The plain setting comes first, so that writing before the whole list is checked would
        // leave a trace in the file or the call log.
        std::vector<Setting> settings{{"OLLAMA_FIRST", "1", "", std::nullopt},
                                      {c.key, c.value, "", std::nullopt}};
        auto persisted = persist(settings, setup);
        ASSERT_FALSE(persisted.has_value()) << c.key << "=" << c.value;
        EXPECT_EQ(persisted.error().description(),
                  "The Ollama setting " + std::string(c.key) +
                      " has an unexpected value, so Ostrilan won't write it to ~/.config/environment.d.");
        EXPECT_FALSE(isPersisted(setup));
        // Nothing goes into the login environment either, not even the plain setting before it.
        EXPECT_FALSE(applyForThisSession(settings, setup));
        EXPECT_EQ(root.calls(), "") << c.key << "=" << c.value;
    }
}

TEST(LLMGuardSettings, LoginEnvironmentReadSetAndRemove) {
    TestRoot root;
    LLMGuard::Setup setup;
    setup.configHome = root / "config";
    // The answer holds surrounding blanks, an empty value and a line without an equals sign, which
    // the reader has to trim, treat as absent and pass over.
    setup.systemctl = root.systemctl("HOME=/root\nOLLAMA_KEEP_ALIVE=\nOLLAMA_NUM_PARALLEL=  4 \n"
                                     "OLLAMA_CONTEXT_LENGTH=8192\nnot a variable\n");
    auto settings = withCurrentValues(recommendedSettings(16LL << 30), setup);
    EXPECT_EQ(settings[0].current, std::nullopt);
    EXPECT_EQ(settings[1].current, "4");
    EXPECT_EQ(settings[2].current, std::nullopt); // only a line end: absent
    EXPECT_EQ(settings[5].current, "8192");

    EXPECT_TRUE(applyForThisSession(settings, setup));
    EXPECT_TRUE(applyForThisSession({}, setup));
    // persist writes the file and leaves systemctl alone; removePersisted deletes the file and
    // also unsets the keys.
    ASSERT_TRUE(persist(settings, setup).has_value());
    EXPECT_TRUE(isPersisted(setup));
    EXPECT_EQ(loginItemPath(setup), root / "config/environment.d/org.ostrilan.ollama-environment.conf");
    EXPECT_EQ(root.read("config/environment.d/org.ostrilan.ollama-environment.conf"),
              loginItemText(settings).value());
    ASSERT_TRUE(removePersisted(settings, setup).has_value());
    EXPECT_FALSE(isPersisted(setup));
    // Removing again without a file still unsets every key.
    ASSERT_TRUE(removePersisted(settings, setup).has_value());
    // The full log, in order: one read for all six settings, six sets, then six unsets for each of
    // the two removals. The empty list passed to applyForThisSession left no call.
    EXPECT_EQ(
        root.calls(),
        "--user show-environment\n"
        "--user set-environment OLLAMA_MAX_LOADED_MODELS=2\n--user set-environment OLLAMA_NUM_PARALLEL=1\n"
        "--user set-environment OLLAMA_KEEP_ALIVE=2m\n--user set-environment OLLAMA_FLASH_ATTENTION=1\n"
        "--user set-environment OLLAMA_KV_CACHE_TYPE=q8_0\n--user set-environment "
        "OLLAMA_CONTEXT_LENGTH=4096\n"
        "--user unset-environment OLLAMA_MAX_LOADED_MODELS\n--user unset-environment OLLAMA_NUM_PARALLEL\n"
        "--user unset-environment OLLAMA_KEEP_ALIVE\n--user unset-environment OLLAMA_FLASH_ATTENTION\n"
        "--user unset-environment OLLAMA_KV_CACHE_TYPE\n--user unset-environment OLLAMA_CONTEXT_LENGTH\n"
        "--user unset-environment OLLAMA_MAX_LOADED_MODELS\n--user unset-environment OLLAMA_NUM_PARALLEL\n"
        "--user unset-environment OLLAMA_KEEP_ALIVE\n--user unset-environment OLLAMA_FLASH_ATTENTION\n"
        "--user unset-environment OLLAMA_KV_CACHE_TYPE\n--user unset-environment OLLAMA_CONTEXT_LENGTH\n");
    // An empty list persists an empty file.
    ASSERT_TRUE(persist({}, setup).has_value());
    EXPECT_EQ(root.read("config/environment.d/org.ostrilan.ollama-environment.conf"), "");
}

TEST(LLMGuardSettings, WithoutAUserServiceManager) {
    TestRoot root;
    LLMGuard::Setup setup;
    setup.configHome = root / "config";
    setup.systemctl = root.systemctlWithoutManager();
    auto settings = withCurrentValues(recommendedSettings(8LL << 30), setup);
    // A failed read isn't reported as an error; the current values merely stay unknown.
    for (const auto& setting : settings)
        EXPECT_EQ(setting.current, std::nullopt);
    // The first failure stops the walk.
    EXPECT_FALSE(applyForThisSession(settings, setup));
    EXPECT_EQ(root.calls(), "--user show-environment\n--user set-environment OLLAMA_MAX_LOADED_MODELS=2\n");
}

TEST(LLMGuardSettings, AFolderThatCannotBeMadeIsReported) {
    TestRoot root;
    LLMGuard::Setup setup;
    setup.configHome = root.write("config", "a file where the folder should be");
    auto persisted = persist(recommendedSettings(8LL << 30), setup);
    ASSERT_FALSE(persisted.has_value());
    EXPECT_EQ(persisted.error().kind, SettingsError::Kind::file);
    EXPECT_NE(persisted.error().description().find("Ostrilan"), std::string::npos);
}

TEST(LLMGuardControl, HowTheServerIsInstalledAndStarted) {
    TestRoot root;
    LLMGuard::Setup setup;
    setup.home = root.path();
    setup.configHome = root / "config";
    // The second argument decides how the calls end: 1 makes them fail, 0 further down lets them
    // succeed.
    setup.systemctl = root.systemctl("", 1);
    setup.ollama = root / "bin/ollama";
    // The tilde is resolved against setup.home, so this folder lies in the test root too.
    setup.userUnitFolders = {"~/.config/systemd/user"};
    setup.systemUnitFolders = {root / "etc/systemd/system"};

    EXPECT_EQ(ollamaInstall(setup).kind, OllamaInstall::Kind::none);
    EXPECT_EQ(startOllamaNow(setup), "Ollama isn't installed on this computer.");
    EXPECT_EQ(restartOllamaNow(setup), "Couldn't find Ollama to restart. Quit and reopen it yourself.");

    // The program: started as "ollama serve" in a group of its own, with nothing from outside on its command
    // line.
    root.tool("bin/ollama", "echo \"$* $$ $(ps -o pgid= -p $$)\" > '" + (root / "serve.log") + "'");
    EXPECT_EQ(ollamaInstall(setup), (OllamaInstall{OllamaInstall::Kind::program, root / "bin/ollama"}));
    EXPECT_EQ(startOllamaNow(setup), "Opening Ollama.");
    // startOllamaNow doesn't wait for the program to do its work, so the log is polled, for up to
    // 6000 × 10 ms = 60 seconds.
    for (int i = 0; i < 6000 && root.read("serve.log").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::istringstream logged(root.read("serve.log"));
    std::string argument, pid, group;
    logged >> argument >> pid >> group;
    EXPECT_EQ(argument, "serve");
    // A process whose id equals its group's leads that group, so a signal sent to the test's group
    // doesn't reach it.
    EXPECT_EQ(pid, group);

    // The program found before is still there: a system unit takes precedence over it, and the
    // user unit added next over both.
    root.write("etc/systemd/system/ollama.service", "[Service]\nExecStart=/usr/bin/ollama serve\n");
    EXPECT_EQ(ollamaInstall(setup).kind, OllamaInstall::Kind::systemService);
    EXPECT_NE(restartOllamaNow(setup).find("administrator"), std::string::npos);

    root.write(".config/systemd/user/ollama.service", "[Service]\nExecStart=/usr/bin/ollama serve\n");
    EXPECT_EQ(ollamaInstall(setup).kind, OllamaInstall::Kind::service);
    EXPECT_EQ(
        startOllamaNow(setup),
        "Couldn't start the Ollama service. Run “systemctl --user start ollama” in a terminal to see why.");
    EXPECT_EQ(restartOllamaNow(setup), "Couldn't find Ollama to restart. Quit and reopen it yourself.");
    setup.systemctl = root.systemctl("", 0);
    EXPECT_EQ(startOllamaNow(setup), "Started the Ollama service.");
    EXPECT_EQ(restartOllamaNow(setup), "Restarted the Ollama service.");
    EXPECT_NE(root.calls().find("--user restart ollama"), std::string::npos);
}

namespace {

// A long-running program standing in for the server, killed and reaped when it goes (unless the test
// reaped it and cleared `pid`). With `deaf`, SIGTERM stays blocked across the exec. Its name is this
// test's own, so that tests running side by side (or a real server) are never taken for it.
struct NamedServer {
    pid_t pid = 0;
    // The kernel cuts process names at 15 characters. The prefix has 7 and the remainder at most 5
    // digits, so at most 12 are used and the name can be compared whole.
    std::string name = "ollama-" + std::to_string(::getpid() % 100000);
    NamedServer(const TestRoot& root, bool deaf) {
        std::filesystem::copy_file("/bin/sleep", root / name);
        std::string program = root / name;
        char* argv[] = {program.data(), const_cast<char*>("600"), nullptr};
        posix_spawnattr_t attributes;
        ::posix_spawnattr_init(&attributes);
        // The signal mask passes through exec and sleep doesn't change it, so SIGTERM stays
        // pending instead of ending the process.
        if (deaf) {
            sigset_t blocked;
            sigemptyset(&blocked);
            sigaddset(&blocked, SIGTERM);
            ::posix_spawnattr_setsigmask(&attributes, &blocked);
            ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        }
        EXPECT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, environ), 0);
        ::posix_spawnattr_destroy(&attributes);
        // Wait until it shows under its own name.
        for (int i = 0; i < 6000 && ProcFs().name(pid) != name; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~NamedServer() {
        // Without this check, kill with -1 would signal each process the user may signal, and with
        // 0 the test's own group.
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

// Leaves no service and no installed program to be found, so restartOllamaNow has just the running
// process to go by.
LLMGuard::Setup restartSetup(const TestRoot& root, const NamedServer& server) {
    LLMGuard::Setup setup;
    setup.serverName = server.name;
    setup.quitChecks = 6000; // a loaded machine may take long to reap it
    setup.home = root.path();
    setup.systemctl = root.systemctl("");
    setup.ollama = root / "missing";
    setup.userUnitFolders = {};
    setup.systemUnitFolders = {};
    return setup;
}

} // namespace

TEST(LLMGuardControl, RestartEndsTheRunningServerThroughItsPidfdAndStartsItAgain) {
    TestRoot root;
    NamedServer server(root, false);
    const pid_t pid = server.pid;
    LLMGuard::Setup setup = restartSetup(root, server);
    std::string answer;
    // The restart waits for the old server to disappear, which stays a zombie until its parent,
    // this test, reaps it. Hence the second thread: the test has to sit in waitpid meanwhile.
    std::thread restart([&] { answer = restartOllamaNow(setup); });
    // SIGTERM arrives: the process ends; reap it here so the restart sees it gone.
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    restart.join();
    // The process is reaped and its id may be reused, so the destructor must not signal it.
    server.pid = -1;
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(answer, "Ollama restarted with the new settings.");
}

TEST(LLMGuardControl, AServerThatIgnoresTheQuitIsNotJoinedByASecondOne) {
    TestRoot root;
    NamedServer server(root, true);
    LLMGuard::Setup setup = restartSetup(root, server);
    // Three checks 0.01 seconds apart make the restart give up soon, while the blocked SIGTERM
    // leaves the server running.
    setup.quitChecks = 3;
    setup.quitCheckPause = 0.01;
    EXPECT_EQ(restartOllamaNow(setup), "Ollama didn't quit, so it still runs with its old settings. Quit it "
                                       "yourself, then restart it to use the new settings.");
    // Nobody has reaped the server, so had it been killed, it would still be listed, as a zombie.
    // Another state shows that it wasn't ended by force.
    EXPECT_FALSE(ProcFs().stat(server.pid)->state == 'Z');
}
