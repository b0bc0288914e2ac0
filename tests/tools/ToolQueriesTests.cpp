/*
 * Runs the queries in Providers against small shell scripts in place of the real tools, and checks
 * which programs start, with which arguments, and what comes back. Each test begins with a
 * ToolSetup pointing into a temporary folder, swaps in the fakes it needs and creates the folders
 * or files that a query looks for first. It then waits on the returned future and compares the
 * answer with the logs the fakes left. Fakes and folders must be in place before the query is
 * called. The last tests cover time-outs and queries running side by side.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "ToolTestSupport.h"
#include "platform/Paths.h"
#include "tools/Providers.h"

namespace ostrilan {
namespace {

// Fake tools in a temporary folder, each logging its arguments to "<name>.log" before it answers.
class ToolQueries : public testing::Test {
  protected:
    tooltest::TempDir root;
    Providers::ToolSetup setup;

    // Optional tools start out as paths that do not exist, and a test replaces those it needs.
    // tmutil and xcode-select get working fakes here because askTools is expected to answer for
    // both every time. The simulator, application and Docker paths are only names so far; nothing
    // is created at them.
    void SetUp() override {
        // Nothing real: every program and folder points into the temporary folder.
        setup.xcrun = root / "bin/missing-xcrun";
        setup.brew = root / "bin/missing-brew";
        setup.docker = root / "bin/missing-docker";
        setup.mdls = root / "bin/missing-mdls";
        setup.tmutil = fake("tmutil", "echo 'Snapshots for disk /:'");
        setup.xcodeSelect = fake("xcode-select", "echo /Applications/Xcode.app/Contents/Developer");
        setup.simulatorFolders = {root / "System/CoreSimulator", root / "User/CoreSimulator"};
        setup.applicationFolders = {root / "Applications"};
        setup.dockerDiskImages = {root / "Docker/Docker.raw"};
    }

    // The log line is written before the body runs, so a fake that fails or hangs still leaves its
    // trace. Appending gives one line per run, in the order the runs started.
    std::string fake(const std::string& name, const std::string& body) {
        return tooltest::fakeTool(root / ("bin/" + name),
                                  "echo \"$@\" >> '" + root.path() + "/" + name + ".log'\n" + body);
    }

    std::string log(const std::string& name) { return tooltest::readFile(root / (name + ".log")); }
    // A fake creates its log on its first run, so a missing log means the program was never
    // started.
    bool ran(const std::string& name) { return std::filesystem::exists(root / (name + ".log")); }

    void xcodeBundle() {
        tooltest::writeFile(root / "Applications/Xcode.app/Contents/Info.plist",
                            tooltest::readFixture("Xcode-Info.plist"));
    }
};

TEST_F(ToolQueries, TheDefaultsAreTheRealProgramsAndFolders) {
    // Looks at a fresh setup, not the fixture's. Nothing is run here; the values are only
    // compared.
    Providers::ToolSetup defaults;
    EXPECT_EQ(defaults.tmutil, "/usr/bin/tmutil");
    EXPECT_EQ(defaults.xcodeSelect, "/usr/bin/xcode-select");
    EXPECT_EQ(defaults.xcrun, "xcrun");
    EXPECT_EQ(defaults.brew, "brew");
    EXPECT_EQ(defaults.docker, "docker");
    EXPECT_EQ(defaults.simulatorFolders, (std::vector<std::string>{"/Library/Developer/CoreSimulator",
                                                                   "~/Library/Developer/CoreSimulator"}));
    EXPECT_EQ(defaults.applicationFolders, (std::vector<std::string>{"/Applications", "~/Applications"}));
}

TEST_F(ToolQueries, WithoutASimulatorFolderXcrunIsNeverStarted) {
    // A working xcrun is supplied, so the missing folders are the only reason left for not
    // starting it.
    setup.xcrun = fake("xcrun", "echo '{}'");
    auto [runtimes, devices] = Providers::simulatorLists(setup).get();
    EXPECT_FALSE(runtimes);
    EXPECT_FALSE(devices);
    EXPECT_FALSE(ran("xcrun"));
}

TEST_F(ToolQueries, OnlyTheUsersSimulatorFolderIsEnoughAndRuntimesComeFirst) {
    std::filesystem::create_directories(root / "User/CoreSimulator");
    // The second argument tells the two calls apart: it is "runtime" in "simctl runtime list -j"
    // and "list" in "simctl list devices -j". Only the first call exits with 3.
    setup.xcrun =
        fake("xcrun", R"(if [ "$2" = runtime ]; then echo '{"r":1}'; exit 3; fi; echo '{"devices":{}}')");
    auto [runtimes, devices] = Providers::simulatorLists(setup).get();
    ASSERT_TRUE(runtimes && devices);
    EXPECT_EQ(runtimes->status, 3) << "a failed runtime list still lets the device list run";
    EXPECT_EQ(runtimes->stdoutText, "{\"r\":1}\n");
    EXPECT_EQ(devices->status, 0);
    EXPECT_EQ(devices->stdoutText, "{\"devices\":{}}\n");
    // The order of the lines shows that runtimes are asked for before devices.
    EXPECT_EQ(log("xcrun"), "simctl runtime list -j\nsimctl list devices -j\n");
}

TEST_F(ToolQueries, XcrunMissingWhileASimulatorFolderExists) {
    std::filesystem::create_directories(root / "System/CoreSimulator");
    auto [runtimes, devices] = Providers::simulatorLists(setup).get();
    ASSERT_TRUE(runtimes && devices);
    // With a simulator folder present, a missing xcrun is reported as a failed answer with the
    // shell's status 127. Homebrew and Docker differ: when they are not found there is no answer
    // at all.
    EXPECT_EQ(runtimes->status, 127);
    EXPECT_EQ(runtimes->stderrText, setup.xcrun + ": not found");
    EXPECT_EQ(devices->status, 127);
}

TEST_F(ToolQueries, AToolThatIsNotFoundGivesNoAnswerAndStartsNothing) {
    EXPECT_FALSE(Providers::homebrewDryRun(setup).get());
    EXPECT_FALSE(Providers::dockerUsage(setup).get());
    EXPECT_FALSE(Providers::dockerImageList(setup).get());
}

TEST_F(ToolQueries, FoundToolsRunWithTheirFixedArgumentsWhateverTheirStatus) {
    setup.brew = fake("brew", "echo 'Would remove: /x (1MB)'");
    setup.docker = fake("docker", "echo 'Cannot connect to the Docker daemon' >&2; exit 1");
    auto brew = Providers::homebrewDryRun(setup).get();
    ASSERT_TRUE(brew);
    EXPECT_EQ(brew->status, 0);
    EXPECT_EQ(log("brew"), "cleanup -n --prune=all\n");

    // Waiting for the usage before asking for the images keeps the two lines of the shared docker
    // log in a fixed order.
    auto usage = Providers::dockerUsage(setup).get();
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->status, 1);
    EXPECT_EQ(usage->stderrText, "Cannot connect to the Docker daemon\n");
    auto images = Providers::dockerImageList(setup).get();
    ASSERT_TRUE(images);
    EXPECT_EQ(images->status, 1);
    EXPECT_EQ(log("docker"), "system df --format {{json .}}\nimage ls --all --format {{json .}}\n");
}

TEST_F(ToolQueries, AskToolsGathersEveryAnswer) {
    std::filesystem::create_directories(root / "System/CoreSimulator");
    setup.xcrun = fake("xcrun", "echo '{}'");
    // mdls prints nothing useful here, so the version 15.4 expected below has to come from the
    // bundle's Info.plist.
    setup.mdls = fake("mdls", "echo '(null)'");
    xcodeBundle();
    auto answers = Providers::askTools(setup).get();
    ASSERT_TRUE(answers.runtimes && answers.devices);
    EXPECT_FALSE(answers.brew);
    EXPECT_FALSE(answers.docker);
    EXPECT_FALSE(answers.dockerImages);
    EXPECT_EQ(answers.snapshots.stdoutText, "Snapshots for disk /:\n");
    EXPECT_EQ(log("tmutil"), "listlocalsnapshots /\n");
    ASSERT_TRUE(answers.xcodeSelect);
    EXPECT_EQ(answers.xcodeSelect->stdoutText, "/Applications/Xcode.app/Contents/Developer\n");
    EXPECT_EQ(log("xcode-select"), "-p\n");
    ASSERT_EQ(answers.xcodes.size(), 1u);
    EXPECT_EQ(answers.xcodes[0].version, "15.4");
}

TEST_F(ToolQueries, DockerIsAskedOnlyWhenItsDiskImageExists) {
    setup.docker = fake("docker", "echo '{}'");
    auto without = Providers::askTools(setup).get();
    EXPECT_FALSE(without.docker);
    EXPECT_FALSE(without.dockerImages);
    // Has to be checked before the second round, which does start docker and creates the log.
    EXPECT_FALSE(ran("docker"));

    // An empty file is enough, since only the image's existence decides whether Docker is asked.
    tooltest::writeFile(root / "Docker/Docker.raw", "");
    auto with = Providers::askTools(setup).get();
    ASSERT_TRUE(with.docker && with.dockerImages);
    EXPECT_EQ(with.docker->status, 0);
}

TEST_F(ToolQueries, NoDeveloperFolderSelected) {
    setup.xcodeSelect = fake(
        "xcode-select", "echo 'xcode-select: error: unable to get active developer directory' >&2; exit 2");
    // The failure is passed on as an answer with its status, so a caller can tell "nothing
    // selected" from "not asked". The Xcode and runtime answers are empty because neither folder
    // was created.
    auto answers = Providers::askTools(setup).get();
    ASSERT_TRUE(answers.xcodeSelect);
    EXPECT_EQ(answers.xcodeSelect->status, 2);
    EXPECT_TRUE(answers.xcodes.empty());
    EXPECT_FALSE(answers.runtimes);
}

TEST_F(ToolQueries, SystemProgramsThatAreMissingStillGiveAnAnswer) {
    setup.tmutil = root / "bin/no-tmutil";
    setup.xcodeSelect = root / "bin/no-xcode-select";
    auto answers = Providers::askTools(setup).get();
    // Unlike brew and docker, these two are started without being looked up first, so a missing
    // program shows up as status 127.
    EXPECT_EQ(answers.snapshots.status, 127);
    ASSERT_TRUE(answers.xcodeSelect);
    EXPECT_EQ(answers.xcodeSelect->status, 127);
}

TEST_F(ToolQueries, AHangingToolIsStoppedAtItsTimeOutWithWhatItPrinted) {
    // Prints before it sleeps, to show that output from before the time-out is kept. The test
    // itself takes about ten seconds, the limit named in the error text.
    setup.xcodeSelect = fake("xcode-select", "echo partial; sleep 60");
    setup.brew = fake("brew", "echo 'Would remove: /x (1MB)'");
    auto answers = Providers::askTools(setup).get();
    ASSERT_TRUE(answers.xcodeSelect);
    EXPECT_EQ(answers.xcodeSelect->status, 124);
    EXPECT_EQ(answers.xcodeSelect->stdoutText, "partial\n");
    EXPECT_EQ(answers.xcodeSelect->stderrText, "Timed out after 10 seconds");
    ASSERT_TRUE(answers.brew);
    EXPECT_EQ(answers.brew->status, 0) << "the other answers are not spoiled by the slow one";
    EXPECT_EQ(answers.snapshots.status, 0);
}

TEST_F(ToolQueries, TheSevenQueriesOverlap) {
    // Each run takes about a second; the simulator query runs two of them one after the other.
    const std::string slow = "sleep 1; echo '{}'";
    std::filesystem::create_directories(root / "System/CoreSimulator");
    setup.xcrun = fake("xcrun", slow);
    setup.brew = fake("brew", slow);
    setup.tmutil = fake("tmutil", slow);
    setup.xcodeSelect = fake("xcode-select", slow);
    setup.mdls = fake("mdls", slow);
    setup.docker = fake("docker", slow);
    // The image and the bundle are needed so that the Docker and mdls queries have something to do
    // and take their full second.
    tooltest::writeFile(root / "Docker/Docker.raw", "");
    xcodeBundle();
    // One term per query: 2 seconds for the two simulator lists, then 1 each for the other six, 8
    // in all.
    const double sumOfQueries = 2 + 1 + 1 + 1 + 1 + 1 + 1;

    // A steady clock, because a change of the system time during the run would distort the
    // measured wait.
    auto start = std::chrono::steady_clock::now();
    auto answers = Providers::askTools(setup).get();
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    ASSERT_TRUE(answers.runtimes && answers.devices && answers.brew && answers.docker &&
                answers.dockerImages && answers.xcodeSelect);
    EXPECT_EQ(answers.xcodes.size(), 1u);
    EXPECT_EQ(answers.docker->status, 0);
    EXPECT_GE(waited, 2.0) << "the simulator lists run one after the other";
    // The limit is 0.7 * 8 = 5.6 seconds. Full overlap takes a little over 2, which leaves room
    // for a slow machine while a run in sequence, at 8 or more, still fails.
    EXPECT_LT(waited, 0.7 * sumOfQueries) << "the queries ran one after another instead of together";
}

} // namespace
} // namespace ostrilan
