// The UI benchmark: its command line, the seeded home, the guard that keeps a child out of the
// user's real data, the row's arithmetic, the off-screen hosting, and one short run end to end.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

#include "actions/LedgerEntry.h"
#include "ui/screens/console/ConsoleView.h"
#include "ui/snapshot/UIBenchmark.h"
#include "ui/snapshot/UIBenchmarkChild.h"
#include "ui/snapshot/UIBenchmarkReadings.h"

using namespace ostrilan;
using namespace ostrilan::ui::UIBenchmark;
namespace fs = std::filesystem;

namespace {

// Owns the one QApplication that the widget tests share. GoogleTest calls SetUp before the first
// test and TearDown after the last, so no test builds an application of its own.
class OffscreenApplication : public ::testing::Environment {
  public:
    void SetUp() override {
        // The platform is read when the application is constructed, so it has to be set first.
        // With it the tests need no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
        // are static and outlast this function.
        static int argc = 1;
        static char name[] = "test_benchui";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete app;
        app = nullptr;
    }
    QApplication* app = nullptr;
};
// Registers while the program's globals are initialised, before the tests are started. GoogleTest
// takes ownership of the environment, so it must not be deleted here.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new OffscreenApplication);

// Lets the event loop run until `done` holds, for at most a generous minute.
bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    // One round handles events for at most about 20 ms before the condition is looked at again.
    // The condition is asked once more after the loop, so one that comes true in the last round
    // still counts, and a timeout returns false.
    while (!done() && timer.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A private folder for one test, removed afterwards.
class TestRoot {
  public:
    TestRoot() {
        // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/ostrilan-benchui-test-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TestRoot() {
        std::error_code ignored;
        // The error code overload keeps a failed removal from throwing out of the destructor.
        // Symbolic links are removed as links and not followed, which matters for the guard test,
        // whose folders link to one another.
        fs::remove_all(path, ignored);
    }
    std::string folder(const std::string& relative) const {
        fs::create_directories(path + "/" + relative);
        return path + "/" + relative;
    }
    std::string path;
};

// A final newline adds no empty last line, but blank lines in between are kept: "a\n\nb\n" gives
// three lines. The index checks on the preamble depend on this.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Runs a shell command line (standard error dropped): its exit status and what it printed.
std::pair<int, std::string> runCommand(const std::string& command) {
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return {-1, ""};
    std::string out;
    char buffer[4096];
    // Reads until end of file before pclose, so the command can't block on a full pipe or be cut
    // off while it is still writing.
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    const int status = pclose(pipe);
    // A command ended by a signal has no exit status and gives -1, which can't be mistaken for a
    // real status of 0 to 255.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// A file that can't be opened reads as an empty string, so comparing with "[]" also proves that
// the file exists.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

// Runs a table of command lines through Options::parse and compares all the fields of the result.
// Parsing is lenient about values and strict about words: a bad value leaves the default in place,
// while an unknown word asks for the help text.
TEST(UIBenchmarkOptions, ReadTheCommandLineAsTheTableSays) {
    using S = Scenario;
    struct Case {
        std::vector<std::string> words;
        std::vector<Scenario> scenarios;
        double seconds, warmup;
        int64_t entries;
        bool micro, child, help;
    };
    const auto all = allScenarios();
    // The columns are the words, then scenarios, seconds, warmup, entries, micro, child and help.
    // Unknown scenario names are dropped, repeated names stay, and a later --scenario replaces an
    // earlier one. A number must fill its whole value, so "5x" and " 5" leave the default. A
    // switch counts even with a value, as "--micro=no" shows, and equals signs in front of a word
    // are skipped.
    const std::vector<Case> cases = {
        {{}, all, 30, 10, 400, false, false, false},
        {{"--scenario=memory,nonsense,popout"}, {S::memory, S::popout}, 30, 10, 400, false, false, false},
        {{"--scenario=overview,,overview"}, {S::overview, S::overview}, 30, 10, 400, false, false, false},
        {{"--scenario=Memory"}, {}, 30, 10, 400, false, false, false},
        {{"--scenario="}, {}, 30, 10, 400, false, false, false},
        {{"--scenario=console-closed", "--scenario=menubar"}, {S::menubar}, 30, 10, 400, false, false, false},
        {{"--seconds=abc", "--warmup=2.5"}, all, 30, 2.5, 400, false, false, false},
        {{"--seconds= 5", "--warmup=5x"}, all, 30, 10, 400, false, false, false},
        {{"--seconds", "--seconds=", "--warmup=1e1"}, all, 30, 10, 400, false, false, false},
        {{"==--seconds=4"}, all, 4, 10, 400, false, false, false},
        {{"--entries=+26"}, all, 30, 10, 26, false, false, false},
        {{"--entries=-3"}, all, 30, 10, -3, false, false, false},
        {{"--entries=", "--entries=1.5", "--entries=99999999999999999999"},
         all,
         30,
         10,
         400,
         false,
         false,
         false},
        {{"--micro=no", "--child"}, all, 30, 10, 400, true, true, false},
        {{"--help"}, all, 30, 10, 400, false, false, true},
        {{"--secnds=3"}, all, 30, 10, 400, false, false, true},
        {{"overview"}, all, 30, 10, 400, false, false, true},
        {{""}, all, 30, 10, 400, false, false, true},
        {{"==="}, all, 30, 10, 400, false, false, true},
    };
    for (const Case& c : cases) {
        // The words go into the failure message, as the table's rows have no names.
        std::string shown;
        for (const auto& w : c.words)
            shown += "[" + w + "] ";
        const Options o = Options::parse(c.words);
        EXPECT_EQ(o.scenarios, c.scenarios) << shown;
        EXPECT_EQ(o.seconds, c.seconds) << shown;
        EXPECT_EQ(o.warmup, c.warmup) << shown;
        EXPECT_EQ(o.entries, c.entries) << shown;
        EXPECT_EQ(o.micro, c.micro) << shown;
        EXPECT_EQ(o.child, c.child) << shown;
        EXPECT_EQ(o.help, c.help) << shown;
    }
    // What no child could run is turned back before anything is seeded.
    EXPECT_FALSE(Options::parse({"--entries=-1"}).isRunnable());
    // Infinity and NaN are valid floating-point text, so it is isRunnable() that has to turn them
    // back. The same goes for a negative entry count, which the table above shows parse() keeping.
    // Zero entries are allowed.
    EXPECT_FALSE(Options::parse({"--seconds=inf"}).isRunnable());
    EXPECT_FALSE(Options::parse({"--warmup=nan"}).isRunnable());
    EXPECT_TRUE(Options::parse({"--seconds=0.5", "--entries=0"}).isRunnable());
}

TEST(UIBenchmarkOptions, UsageTextAndRows) {
    EXPECT_EQ(usage(),
              "ostrilan-cli bench-ui [--scenario=a,b,\u2026] [--seconds=30] [--warmup=10] [--entries=400] "
              "[--micro]\n\n"
              "  Scenarios: overview, telemetry, history, memory, localai, popout, console, console-closed, "
              "menubar (default: all)\n"
              "  --seconds   how long each scenario is measured\n"
              "  --warmup    how long the monitors run before measuring (startup work is left out)\n"
              "  --entries   History entries in the throwaway home folder\n"
              "  --micro     time the samplers and model calls one by one instead\n");
    // The seven columns are 16, 8, 13, 10, 11, 11 and 10 wide, 79 in all. The last one is padded
    // too, so a full row has the same length whatever its cells hold.
    const std::string header =
        row({"scenario", "cpu", "main thread", "instr/s", "layouts/s", "footprint", "telemetry"});
    EXPECT_EQ(header, "scenario        cpu     main thread  instr/s   layouts/s  footprint  telemetry ");
    EXPECT_EQ(header.size(), 79u);
    // A cell longer than its column is cut to the width, here from 20 characters to 16, and a row
    // with fewer cells simply ends early. In the next check the eighth cell has no column and is
    // left out.
    EXPECT_EQ(row({"abcdefghijklmnopqrst"}), "abcdefghijklmnop");
    EXPECT_EQ(row({"console-closed", "1", "2", "3", "4", "5", "6", "dropped"}).size(), 79u);
    // Widths count UTF-16 code units: "×" is one, though UTF-8 spends two bytes on it.
    EXPECT_EQ(fit("a\u00d7b", 4), "a\u00d7b ");
    EXPECT_EQ(fit("\u00d7\u00d7\u00d7", 2), "\u00d7\u00d7");
}

TEST(UIBenchmarkParent, PreambleAndChildArguments) {
    Options options = Options::parse({"--seconds=2.5", "--warmup=10", "--entries=0"});
    // 25,769,803,776 bytes are exactly 24 times 1024³. The 5 extra bytes show that the memory size
    // is given in whole units.
    const auto text = lines(preamble(options, "Intel Xeon", 25'769'803'776 + 5, "Debian GNU/Linux 12", true));
    ASSERT_EQ(text.size(), 5u);
    EXPECT_EQ(text[0], "Intel Xeon \u00b7 24 GB \u00b7 Debian GNU/Linux 12 \u00b7 0 History entries");
    // The 2.5 seconds appear as 2 here, while the child's arguments below keep the 2.5. The line
    // ends in a semicolon because the note on instructions continues the sentence; without that
    // note it ends in a full stop.
    EXPECT_EQ(text[1], "Warm-up 10 s, then 2 s measured. CPU is a percentage of one core;");
    EXPECT_EQ(
        text[2],
        "instructions retired vary less between runs, since CPU time depends on which cores did the work.");
    EXPECT_EQ(text[3], "");
    EXPECT_TRUE(text[4].starts_with("scenario        cpu"));
    // Where the kernel offers no instruction counter there is no note about instructions.
    const auto uncounted = lines(preamble(options, "Intel Xeon", 1LL << 30, "Debian", false));
    ASSERT_EQ(uncounted.size(), 4u);
    EXPECT_EQ(uncounted[1], "Warm-up 10 s, then 2 s measured. CPU is a percentage of one core.");
    EXPECT_EQ(uncounted[2], "");
    EXPECT_TRUE(uncounted[3].starts_with("scenario        cpu"));
    // Numbers are passed on in the form numberText() gives them, so 10 becomes "10.0". The entry
    // count is not handed to the child.
    EXPECT_EQ(childArguments(options, "--scenario=popout"),
              (std::vector<std::string>{"bench-ui", "--child", "--seconds=2.5", "--warmup=10.0",
                                        "--scenario=popout"}));

    options.micro = true;
    // A micro run prints only the line about the machine, with no warm-up line and no table
    // header.
    EXPECT_EQ(lines(preamble(options, "Intel Xeon", 1LL << 30, "Debian", true)).size(), 1u);
    for (auto [value, text] : std::vector<std::pair<double, std::string>>{
             {30, "30.0"}, {10, "10.0"}, {2.5, "2.5"}, {0, "0.0"}, {-1, "-1.0"}, {1e-05, "1e-05"}}) {
        EXPECT_EQ(numberText(value), text);
        // The comparison is exact: the text given to a child must parse back to the very same
        // double, also for values such as 1e-05. Otherwise parent and child would work with
        // different times.
        EXPECT_EQ(Options::parse({"--seconds=" + numberText(value)}).seconds, value) << text;
    }
}

// Checks the generated entries first, then what seed() puts on disk, then an empty history and a
// home that can't be created. 26 entries are enough for two full runs, a third that is cut short,
// and a second command entry at index 25.
TEST(UIBenchmarkParent, SeedsTheHistoryInRunsOfTwelve) {
    TestRoot root;
    const std::string home = root.folder("home");
    // A fixed start makes the expected dates below exact.
    const Date start = json::fromReferenceSeconds(800'000'000);
    const auto history = seededHistory(home, 26, start);
    ASSERT_EQ(history.size(), 26u);
    std::set<std::string> ids;
    for (size_t i = 0; i < history.size(); ++i) {
        const LedgerEntry& e = history[i];
        ids.insert(e.id.toString());
        // Indexes 0 and 25 are commands, the rest are trashed items. A command carries its command
        // line and no trashed path.
        const bool command = i % 25 == 0;
        EXPECT_EQ(e.kind, command ? LedgerEntry::Kind::command : LedgerEntry::Kind::trash) << i;
        EXPECT_EQ(e.title, command ? "brew cleanup" : "item-" + std::to_string(i)) << i;
        // Trashed sizes go round in sevens, from 50 MB to 350 MB: item 6 has 350 MB and item 7 has
        // 50 MB again.
        EXPECT_EQ(e.size, command ? 400'000'000 : 50'000'000 * int64_t(i % 7 + 1)) << i;
        EXPECT_EQ(e.command, command ? std::optional<std::string>("brew cleanup") : std::nullopt) << i;
        EXPECT_EQ(e.trashedPath.has_value(), !command) << i;
        if (!command) {
            EXPECT_EQ(*e.trashedPath, trashFilesIn(home) + "/item-" + std::to_string(i));
            EXPECT_EQ(*e.originalPath, home + "/.cache/item-" + std::to_string(i));
        }
        EXPECT_FALSE(e.restored) << i;
        // Entries go back in time by one second within a run and by 93,600 seconds, or 26 hours,
        // from run to run. Entry 25 is in the third run at place 1, so it lies 2 × 93,600 + 1 =
        // 187,201 seconds before the start.
        EXPECT_EQ(e.date, start - std::chrono::seconds(int64_t(i / 12) * 93'600 + int64_t(i % 12))) << i;
        EXPECT_EQ(*e.source, (i % 4 == 1 ? "Apps" : i % 4 == 2 ? "Duplicates" : "System Data")) << i;
        // Runs of 12: 0–11, 12–23, 24–25.
        EXPECT_EQ(*e.runID == *history[i - i % 12].runID, true) << i;
        // The entry twelve places earlier has the same position in the previous run, so its run
        // must be a different one.
        if (i >= 12) {
            EXPECT_NE(*e.runID, *history[i - 12].runID) << i;
        }
    }
    EXPECT_EQ(ids.size(), 26u);
    // No entry among the first 26 is marked as restored, so a longer history is needed to reach
    // one.
    EXPECT_TRUE(seededHistory(home, 32, start)[31].restored);

    ASSERT_TRUE(seed(home, 26));
    std::set<std::string> trashed;
    for (const auto& entry : fs::directory_iterator(trashFilesIn(home)))
        trashed.insert(entry.path().filename().string());
    // Only the even trashed items get a file, 12 in all. Item 0 is a command and has none. The odd
    // items name a trashed path in the history although nothing lies there.
    std::set<std::string> even;
    for (int i = 2; i <= 24; i += 2)
        even.insert("item-" + std::to_string(i));
    EXPECT_EQ(trashed, even);
    std::vector<LedgerEntry> read;
    // Reads the file back through the LedgerEntry conversion, so a history that is valid JSON but
    // doesn't fit the type fails here too.
    Json::parse(readFile(appSupportIn(home) + "/history.json")).get_to(read);
    EXPECT_EQ(read.size(), 26u);

    // With no entries the history file is still written, as an empty list, and the trash folder is
    // still made.
    const std::string empty = root.folder("empty");
    ASSERT_TRUE(seed(empty, 0));
    EXPECT_EQ(readFile(appSupportIn(empty) + "/history.json"), "[]");
    EXPECT_TRUE(fs::is_empty(trashFilesIn(empty)));

    // A file where the home's folders must go: the first failure is told, and nothing is written.
    const std::string blocked = root.path + "/blocked";
    std::ofstream(blocked) << "x";
    const auto failed = seed(blocked, 5);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Couldn't create " + appSupportIn(blocked))) << failed.error();
}

// The child's environment starts from the caller's, but the marker and HOME both name the
// throwaway folder. Inherited XDG folders are replaced, or dropped when there is no new value, as
// with XDG_MUSIC_HOME. Variables such as PATH pass through.
TEST(UIBenchmarkParent, ChildrenLiveInTheThrowawayHome) {
    const auto env = childEnvironment({{"HOME", "/root"},
                                       {"PATH", "/usr/bin"},
                                       {"XDG_DATA_HOME", "/root/.local/share"},
                                       {"XDG_MUSIC_HOME", "/root/music"},
                                       {markerVariable, "/elsewhere"}},
                                      "/tmp/ostrilan-bench-A");
    // Compares the whole map, so one extra variable that still points into the caller's home fails
    // the test.
    EXPECT_EQ(env,
              (std::map<std::string, std::string>{{"HOME", "/tmp/ostrilan-bench-A"},
                                                  {"PATH", "/usr/bin"},
                                                  {markerVariable, "/tmp/ostrilan-bench-A"},
                                                  {"XDG_CACHE_HOME", "/tmp/ostrilan-bench-A/.cache"},
                                                  {"XDG_CONFIG_HOME", "/tmp/ostrilan-bench-A/.config"},
                                                  {"XDG_DATA_HOME", "/tmp/ostrilan-bench-A/.local/share"},
                                                  {"XDG_RUNTIME_DIR", "/tmp/ostrilan-bench-A/.runtime"},
                                                  {"XDG_STATE_HOME", "/tmp/ostrilan-bench-A/.local/state"}}));
}

// Builds a small folder tree with look-alikes and links, then asks homeRefusal() about each
// combination. The temporary folder is handed in as an argument, so the tree's own "tmp" plays
// that part.
TEST(UIBenchmarkGuard, OnlyAThrowawayHomeInTheTemporaryFolderPasses) {
    TestRoot root;
    const std::string temp = root.folder("tmp");
    const std::string home = root.folder("tmp/ostrilan-bench-x");
    const std::string sibling = root.folder("tmp/ostrilan-bench-xy");
    const std::string outside = root.folder("elsewhere/ostrilan-bench-z");
    root.folder("tmp/other");
    // One link leads to the valid home and must be accepted. The other lies inside the home but
    // leads out of it, so data behind it must be refused although its path starts with the home's
    // path.
    fs::create_directory_symlink(home, temp + "/ostrilan-bench-link");
    fs::create_directory_symlink(root.folder("elsewhere"), home + "/escape");
    const char* realHome = std::getenv("HOME");
    // An unset or empty HOME falls back to a fixed path, so the row for the real home has a folder
    // to name in either case.
    const std::string real = realHome && *realHome ? realHome : "/root";

    // Puts the four inputs together: the marker, HOME, the temporary folder, and the data folders
    // that must lie inside the home. An empty result means the home passes.
    auto check = [&](std::optional<std::string> marker, std::optional<std::string> homeVar,
                     std::vector<std::string> inside) {
        return homeRefusal({marker, homeVar, temp, std::move(inside)});
    };
    const std::vector<std::string> own = {home + "/.local/share/Ostrilan", home + "/.config/Ostrilan"};
    struct Case {
        const char* what;
        std::optional<std::string> refusal;
    };
    // The rows are worked out while the table is built, so the folders and links above must exist
    // by then. The marker has to match HOME as text: a trailing slash alone is refused. The row
    // for a missing home lists no data folders, so its refusal can't come from them.
    const std::vector<Case> cases = {
        {"a throwaway home", check(home, home, own)},
        {"a throwaway home named through a link",
         check(temp + "/ostrilan-bench-link", temp + "/ostrilan-bench-link", own)},
        {"the marker missing", check(std::nullopt, home, own)},
        {"the marker naming another folder", check(sibling, home, own)},
        {"the marker spelt differently", check(home + "/", home, own)},
        {"HOME missing", check(home, std::nullopt, own)},
        {"the real home", check(real, real, {real + "/.local/share/Ostrilan"})},
        {"a prefixed home outside the temporary folder",
         check(outside, outside, {outside + "/.local/share/Ostrilan"})},
        {"the temporary folder itself", check(temp, temp, {temp + "/.local/share/Ostrilan"})},
        {"a home without the prefix", check(temp + "/other", temp + "/other", {temp + "/other/.local"})},
        {"a home that does not exist", check(temp + "/ostrilan-bench-q", temp + "/ostrilan-bench-q", {})},
        {"data in a sibling sharing the prefix", check(home, home, {sibling + "/.local/share/Ostrilan"})},
        {"data reached through ..", check(home, home, {home + "/../ostrilan-bench-xy/.local/share"})},
        {"data behind a link leading out", check(home, home, {home + "/escape/Ostrilan"})},
        {"data given as a relative path", check(home, home, {"share/Ostrilan"})},
    };
    // The label decides the expected result: rows that start with "a throwaway home" must pass and
    // the others must be refused. Keep to this when adding a row or changing a label.
    for (const Case& c : cases)
        EXPECT_EQ(c.refusal.has_value(), !std::string(c.what).starts_with("a throwaway home"))
            << c.what << ": " << c.refusal.value_or("passes");
}

TEST(UIBenchmarkGuard, InsideMeansBelowAtAFolderBoundary) {
    struct Case {
        const char* path;
        const char* folder;
        bool inside;
    };
    // A plain prefix comparison would accept "ostrilan-bench-xy" as part of "ostrilan-bench-x", so
    // the match has to end at a slash or at the end of the path. A folder is inside itself, "/"
    // holds all absolute paths, and an empty folder name holds nothing.
    for (const Case& c : std::vector<Case>{{"/tmp/ostrilan-bench-x", "/tmp/ostrilan-bench-x", true},
                                           {"/tmp/ostrilan-bench-x/a", "/tmp/ostrilan-bench-x", true},
                                           {"/tmp/ostrilan-bench-xy", "/tmp/ostrilan-bench-x", false},
                                           {"/tmp/ostrilan-bench-xy/a", "/tmp/ostrilan-bench-x", false},
                                           {"/tmp/ostrilan-bench", "/tmp/ostrilan-bench-x", false},
                                           {"/tmp", "/", true},
                                           {"/a", "", false}})
        EXPECT_EQ(insideFolder(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

TEST(UIBenchmarkMeasure, AFailedInstructionReadingGivesZero) {
    struct Case {
        std::optional<uint64_t> start, end;
        double elapsed, rate;
    };
    // The rate is in millions per second: 2,000,000,000 instructions in 2 seconds give 1000. An
    // end value below the start would wrap round to a huge number in unsigned arithmetic, so it
    // has to give 0, as do a missing reading and an elapsed time of 0.
    for (const Case& c : std::vector<Case>{{1'000'000'000, 3'000'000'000, 2, 1000},
                                           {5'000'000'000, 0, 2, 0}, // the end reading failed as 0
                                           {5'000'000'000, std::nullopt, 2, 0},
                                           {std::nullopt, 5'000'000'000, 2, 0},
                                           {std::nullopt, std::nullopt, 2, 0},
                                           {1, 2, 0, 0}})
        EXPECT_EQ(instructionRate(c.start, c.end, c.elapsed), c.rate);

    // Uptime counts nanoseconds and CPU time counts seconds. The two readings are 2 seconds apart,
    // so 3 seconds of process time make 150% of one core and 0.1 seconds on the main thread make
    // 5%.
    Reading start{.uptime = 1'000'000'000,
                  .processCPU = 1,
                  .mainThreadCPU = 0.5,
                  .instructions = 9'000'000'000,
                  .layouts = 10};
    Reading end{.uptime = 3'000'000'000,
                .processCPU = 4,
                .mainThreadCPU = 0.6,
                .instructions = std::nullopt,
                .layouts = 10};
    // With the end reading missing, the table shows a dash and not a rate of 0, so the reader can
    // tell "not counted" from "none".
    EXPECT_EQ(cells(Scenario::consoleClosed, start, end, 0, "stopped"),
              (std::vector<std::string>{"console-closed", "150.00%", "5.00%", "\u2014", "0.0", "0.0 MB",
                                        "stopped"}));
    // Now both readings exist: 4,000,000,000 instructions over 2 seconds are 2000 M, and 21
    // layouts are 10.5 a second. The footprint is divided by 1,048,576, which gives 3.5 MB.
    end.instructions = 13'000'000'000;
    end.layouts = 31;
    EXPECT_EQ(
        cells(Scenario::overview, start, end, 3 * 1'048'576 + 524'288, "running"),
        (std::vector<std::string>{"overview", "150.00%", "5.00%", "2000 M", "10.5", "3.5 MB", "running"}));
    // A period that took no time gives rates of 0, not a division by zero.
    EXPECT_EQ(cells(Scenario::menubar, start, start, 0, "stopped")[1], "0.00%");

    // The time is taken once and passed in, so the ages are exact. A last sample 1 second old
    // counts as running, one 3 seconds old as stopped, and so does having no sample at all.
    const Date now = std::chrono::system_clock::now();
    EXPECT_EQ(telemetryState(std::nullopt, now), "stopped");
    EXPECT_EQ(telemetryState(now - std::chrono::seconds(1), now), "running");
    EXPECT_EQ(telemetryState(now - std::chrono::seconds(3), now), "stopped");

    // The thread's time first: the process's, read after it, holds all of it.
    const double thread = threadCPU(::pthread_self());
    EXPECT_GT(thread, 0);
    EXPECT_GE(processCPU(), thread);
    EXPECT_GT(footprint(), 0);
}

TEST(UIBenchmarkMeasure, MicroLines) {
    EXPECT_EQ(microHeader(), std::string(34, ' ') + "cpu/call   wall/call");
    // The label fills 34 columns and the times have one decimal. 12.25 is exact in binary and lies
    // halfway between two results, so it is rounded to the even digit and gives 12.2.
    EXPECT_EQ(microLine("  cpuTicks", 0.04, 12.25),
              "  cpuTicks                             0.0 \u00b5s     12.2 \u00b5s");
    EXPECT_EQ(microLine(std::string(40, 'a'), 1, 2),
              std::string(34, 'a') + "     1.0 \u00b5s      2.0 \u00b5s");
    // The label is 20 characters long with "×" counted as one, so 14 spaces follow. Padding by
    // bytes would put the numbers one column too far left.
    EXPECT_EQ(microLine("runningApp(for:) \u00d7 0", 0, 0),
              "runningApp(for:) \u00d7 0" + std::string(14, ' ') + "     0.0 \u00b5s      0.0 \u00b5s");
}

TEST(UIBenchmarkHosting, WindowsLieFarOutsideEveryScreen) {
    // The window's right and bottom edges end up 20,000 pixels beyond the top left corner of all
    // screens taken together. Without a screen that corner is 0,0, so the left edge is -20,000 -
    // 1280 = -21,280.
    EXPECT_EQ(offscreenFrame({}, {1280, 820}), QRect(-21'280, -20'820, 1280, 820));
    const std::vector<QRect> two = {QRect(-1920, 0, 1920, 1080), QRect(0, 0, 2560, 1440)};
    EXPECT_EQ(screensUnion(two), QRect(-1920, 0, 4480, 1440));
    // The left screen starts at -1920, so the window moves further out: -1920 - 20,000 - 1280 =
    // -23,200.
    EXPECT_EQ(offscreenFrame(two, {1280, 820}).left(), -23'200);
    EXPECT_FALSE(landsOnScreen(two, offscreenFrame(two, {1280, 820})));
    // This rectangle covers -2000 to -1901 across, and the left screen starts at -1920, so they
    // share a narrow strip. A partial overlap is enough to count.
    EXPECT_TRUE(landsOnScreen(two, QRect(-2000, -10, 100, 100)));
    EXPECT_FALSE(landsOnScreen({}, QRect(0, 0, 100, 100)));
}

// Follows one hosted window from shown to ordered out, with the console inside as the witness.
// Visibility and layout work arrive through the event loop, so the changes are waited for and not
// checked at once.
TEST(UIBenchmarkHosting, AHostedWindowCountsAsShownUntilOrderedOut) {
    // The console follows its window's visibility; without a model it only tells it.
    auto* console = new ui::OstrilanMenuBarView(nullptr);
    OffscreenWindow* window = host(console, {372, 830}, false);
    ASSERT_NE(window, nullptr);
    std::vector<QRect> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.push_back(screen->geometry());
    EXPECT_FALSE(landsOnScreen(screens, window->frameGeometry()));
    // The frame lies outside the screens, yet the window must report itself as on screen and the
    // console must take its viewer. Otherwise a benchmark would measure views that believe they
    // are hidden.
    EXPECT_TRUE(waitFor([&] { return window->isOnScreen() && console->holdsViewer(); }));

    // A layout pass inside the window counts; one in an ordinary window does not.
    const int64_t before = layouts();
    // Adding a widget only asks for a new layout. The pass itself comes with a later event, hence
    // the wait.
    window->layout()->addWidget(new QLabel("more"));
    EXPECT_TRUE(waitFor([&] { return layouts() > before; }));
    QWidget plain;
    auto* plainLayout = new QVBoxLayout(&plain);
    plain.show();
    // Lets the ordinary window finish appearing before the count is taken, so that events from
    // showing it don't mix with the check. The handle is tested first because it is null until the
    // native window exists.
    waitFor([&] { return plain.windowHandle() && plain.windowHandle()->isExposed(); });
    const int64_t counted = layouts();
    plainLayout->addWidget(new QLabel("elsewhere"));
    // Delivers the layout request that addWidget has posted. Without this the pass might not have
    // run yet, and an unchanged count would prove nothing.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(layouts(), counted);

    window->orderOut();
    // Ordering out must reverse both states while the window still exists, so it is deleted only
    // after this check.
    EXPECT_TRUE(waitFor([&] { return !window->isOnScreen() && !console->holdsViewer(); }));
    delete window;
}

TEST(UIBenchmarkRun, AChildOutsideAThrowawayHomeRefuses) {
    TestRoot root;
    const std::string home = root.folder("home");
    // Removes the marker in case the caller's environment has one, which leaves the child without
    // proof of a throwaway home. HOME and the XDG folders point into the test's folder, so even a
    // child that failed to refuse would not touch the user's data.
    const std::string command = "env -u " + std::string(markerVariable) + " HOME=" + home +
                                " XDG_DATA_HOME=" + home + "/.local/share XDG_CONFIG_HOME=" + home +
                                "/.config " + OSTRILAN_CLI_PATH +
                                " bench-ui --child --scenario=menubar --seconds=0.1 --warmup=0.1";
    const auto [status, out] = runCommand(command);
    EXPECT_EQ(status, 1);
    // runCommand drops standard error, so this also shows that the sentence goes to standard
    // output and that nothing else is printed there.
    EXPECT_EQ(out, std::string(refusalSentence) + "\n");
    // Refused before it wrote anything: no settings and no app folder in that home.
    EXPECT_FALSE(fs::exists(home + "/.config/Ostrilan"));
}

TEST(UIBenchmarkRun, AShortRunPrintsItsRowAndRemovesItsFolder) {
    TestRoot root;
    const std::string home = root.folder("home");
    const std::string temp = root.folder("tmp");
    // TMPDIR points at a folder of the test's own, so the run makes its throwaway home there and
    // the check for leftovers at the end sees nothing from other programs.
    const std::string command = "env HOME=" + home + " TMPDIR=" + temp + " XDG_DATA_HOME=" + home +
                                "/.local/share XDG_CONFIG_HOME=" + home + "/.config " + OSTRILAN_CLI_PATH +
                                " bench-ui --scenario=menubar --seconds=0.2 --warmup=0.2 --entries=3";
    const auto [status, out] = runCommand(command);
    EXPECT_EQ(status, 0);
    const auto printed = lines(out);
    // The note on instructions only where the counter is read.
    const bool counts = InstructionCounter::available();
    // The table header follows the machine line, the warm-up line, the note if there is one, and a
    // blank line, so its index is 4 or 3. One scenario adds one row, which makes table + 2 lines
    // in all.
    const size_t table = counts ? 4 : 3;
    ASSERT_EQ(printed.size(), table + 2) << out;
    EXPECT_TRUE(printed[0].ends_with(" \u00b7 3 History entries")) << printed[0];
    // The 0.2 seconds asked for are printed in whole seconds, so both times read 0.
    EXPECT_EQ(printed[1], std::string("Warm-up 0 s, then 0 s measured. CPU is a percentage of one core") +
                              (counts ? ";" : "."));
    EXPECT_TRUE(printed[table].starts_with("scenario"));
    // The label alone holds no telemetry viewer.
    const std::string& row = printed[table + 1];
    EXPECT_TRUE(row.starts_with("menubar         ")) << row;
    EXPECT_TRUE(row.ends_with("stopped   ")) << row;
    EXPECT_EQ(row.size(), counts ? 79u : 81u) << row; // "\u2014" takes three bytes for one column
    // The throwaway home is gone, and the caller's home got nothing.
    EXPECT_TRUE(fs::is_empty(temp));
    // Nothing at all may appear here, not even an empty folder, as the child's HOME and XDG
    // folders lie in its throwaway home.
    EXPECT_TRUE(fs::is_empty(home)) << "the run wrote into the caller's home";
}
