#pragma once
// `ostrilan-cli bench-ui`: what the real screens cost while they stay open with live monitors.
// The parent seeds a throwaway home folder with a cleanup history, prints a machine line, notes and
// the table header, and starts this program once per scenario as a child in that home (HOME, every
// XDG_*_HOME and the marker OSTRILAN_BENCH_HOME point into it); each child hosts its screens in
// windows kept off every screen and prints one row (UIBenchmarkChild.h), or with --micro times the
// samplers one call at a time. The parent removes the folder at the end, and its status is 0.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/LedgerEntry.h"
#include "foundation/Json.h"

namespace ostrilan::ui::UIBenchmark {

enum class Scenario {
    overview,
    telemetry,
    history,
    memory,
    localai,
    popout,
    console,
    consoleClosed,
    menubar
};

// The nine scenarios in the order of the table.
const std::vector<Scenario>& allScenarios();
std::string_view toString(Scenario scenario);
// Exactly the raw values, case-sensitively; nothing for any other text.
std::optional<Scenario> scenarioFromString(std::string_view raw);

struct Options {
    std::vector<Scenario> scenarios = allScenarios();
    double seconds = 30;
    double warmup = 10;
    int64_t entries = 400;
    bool micro = false;
    bool child = false;
    bool help = false;

    // Reads the words after "bench-ui"; never fails: a word it doesn't know sets `help`, a value
    // that doesn't read leaves the default.
    static Options parse(const std::vector<std::string>& arguments);
    // What the parent can run: finite times of at most `longestTime` seconds and entries from 0 up.
    bool isRunnable() const;
    static constexpr double longestTime = 2'000'000;
};

// The usage text, ending in one line end.
const std::string& usage();

// One line of the results table: each cell padded with blanks, or cut, to its column's width
// (16, 8, 13, 10, 11, 11, 10; lengths in UTF-16 code units); cells past the seventh are dropped.
std::string row(const std::vector<std::string>& cells);
// `text` padded with blanks, or cut, to `width` UTF-16 code units.
std::string fit(const std::string& text, size_t width);

// The marker a child must find equal to HOME.
inline constexpr const char* markerVariable = "OSTRILAN_BENCH_HOME";
// The throwaway home's name begins with this, in the temporary folder.
inline constexpr const char* homePrefix = "ostrilan-bench-";

// Where the seeded files go below a home folder (the Linux counterparts of the app support folder,
// the Trash's files and the caches the items came from).
std::string appSupportIn(const std::string& home);
std::string trashFilesIn(const std::string& home);

// The seeded history of `entries` records, numbered from 0, dated back from `start`.
std::vector<LedgerEntry> seededHistory(const std::string& home, int64_t entries, Date start);
// Creates the app support and Trash folders in `home`, an empty Trash file for every even-numbered
// Trash entry, and "history.json" with the seeded history. The first failure ends it with its sentence.
std::expected<void, std::string> seed(const std::string& home, int64_t entries);

// The children's environment: `parent` with HOME, the marker and the four XDG base folders set
// inside `home`; any other XDG_*_HOME is dropped, so that it falls back inside the home too. Without
// a runtime folder (XDG_RUNTIME_DIR) the children get one inside the home.
std::map<std::string, std::string> childEnvironment(const std::map<std::string, std::string>& parent,
                                                    const std::string& home);
// A Double in the form that always shows a fraction or an exponent: 30.0, 2.5, 1e-05.
std::string numberText(double value);
// "bench-ui", "--child", "--seconds=…", "--warmup=…", then `extra`.
std::vector<std::string> childArguments(const Options& options, const std::string& extra);
// The machine line, the notes and the header (none of the notes with --micro), each line ended. The
// note on instructions only where this machine counts them (`countsInstructions`).
std::string preamble(const Options& options, const std::string& chip, int64_t memory,
                     const std::string& osVersion, bool countsInstructions);

// What decides whether a child may run: the marker and HOME as the environment holds them, the
// temporary folder, and the folders the app reads and writes (its support folder, its settings
// folder, every XDG_*_HOME).
struct HomeCheck {
    std::optional<std::string> marker;
    std::optional<std::string> home;
    std::string temporaryFolder;
    std::vector<std::string> mustLieInside;
};
// The check of this process: its environment, the temporary folder and the app's folders.
HomeCheck currentHomeCheck();
// Why the child must not run, or nothing when it may: the marker must equal HOME, HOME must
// resolve to a folder directly in the resolved temporary folder whose name begins with
// `homePrefix`, and each folder of `mustLieInside`, resolved, must be that folder or lie below it.
std::optional<std::string> homeRefusal(const HomeCheck& check);
// `path` is `folder` or lies below it, both resolved as they are (a sibling that merely begins with
// the same characters does not count).
bool insideFolder(const std::string& path, const std::string& folder);
inline constexpr const char* refusalSentence =
    "bench-ui runs its scenarios in a throwaway home folder; start it without --child.";

// The parent run: seeds, prints the preamble, runs one child per job, removes the folder.
void runParent(const Options& options);

// The sub-command: `arguments` are the words after "bench-ui"; argc/argv are the process's, for
// a child's application. Returns the exit status (0, or 1 when a child refuses or a window would
// land on a screen).
int run(int argc, char** argv, const std::vector<std::string>& arguments);

} // namespace ostrilan::ui::UIBenchmark
