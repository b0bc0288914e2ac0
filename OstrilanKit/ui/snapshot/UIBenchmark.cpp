/*
 * Measures the user interface in child processes that work in a throwaway home filled with made-up
 * history. run() parses the words and prints the usage, acts as a child, or goes on to
 * runParent(), which makes and seeds the home, prints the table's head and starts this same
 * executable once per job, one after another. Parent and child agree through the command line and
 * the environment: childArguments() writes what Options::parse() reads, and childEnvironment()
 * sets the marker and folders that homeRefusal() tests. The home is removed before the parent
 * ends, also when a signal ended the child.
 */
#include "ui/snapshot/UIBenchmark.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale.h>

#include <QString>

#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "platform/Paths.h"
#include "platform/ProcFs.h"
#include "platform/ProcessControl.h"
#include "platform/UserDefaults.h"
#include "readings/MachineInfo.h"
#include "ui/snapshot/UIBenchmarkChild.h"
#include "ui/snapshot/UIBenchmarkReadings.h"

extern char** environ;

namespace ostrilan::ui::UIBenchmark {

namespace fs = std::filesystem;

namespace {

// Column widths for row(), in the order of the heading cells in preamble(). The longest scenario
// name, console-closed, has 14 characters and so leaves two blanks in the first column.
constexpr size_t widths[] = {16, 8, 13, 10, 11, 11, 10};

// The whole text as one number in the C locale's form: no leading white space, nothing left over.
std::optional<double> readDouble(const std::string& text) {
    // strtod skips leading white space by itself, so it has to be refused beforehand.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    // Made once and kept for the life of the process. With it "0.5" reads the same whatever locale
    // the user has set.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, c);
    // Comparing with the string's own end refuses trailing text such as "30s", and also a null
    // character inside the text. Words such as "inf" and "nan" do pass here; Options::isRunnable()
    // turns them away.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

// An optional sign, then one or more digits, within the 64-bit range.
std::optional<int64_t> readInteger(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // from_chars takes a minus sign but no plus sign, so "+400" is passed on as "400". The minus
    // goes back on before the conversion because the lowest 64-bit value has no positive
    // counterpart in range.
    const std::string signedText = (negative ? "-" : "") + std::string(digits);
    int64_t value = 0;
    auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

// A resolved path, for folders that may not exist yet: the existing part's links resolved, the
// rest made normal.
std::optional<std::string> resolved(const std::string& path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    std::error_code error;
    fs::path result = fs::weakly_canonical(fs::path(path), error);
    if (error) return std::nullopt;
    std::string text = result.lexically_normal().string();
    // A trailing slash would survive lexically_normal() and make a folder compare unequal to
    // itself in insideFolder(). The root keeps its single slash.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Keeps an unset variable (no value) apart from one set to the empty string.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

bool isXdgHome(const std::string& name) {
    // More than 9 characters means that something stands between the 4 of XDG_ and the 5 of _HOME.
    // XDG_HOME, where the two share an underscore, is thereby left out.
    return name.starts_with("XDG_") && name.size() > 9 && name.ends_with("_HOME");
}

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> out;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        // Splits at the first equals sign, so a value may hold more of them. If a name occurs
        // twice, emplace keeps the first entry.
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        out.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return out;
}

// While the children run the parent ignores the terminal's interrupt and quit keys (the child in
// front takes them) and a closed output; the earlier handling comes back when it goes.
class ParentSignals {
  public:
    ParentSignals() {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGINT, &ignore, &interrupt_);
        ::sigaction(SIGQUIT, &ignore, &quit_);
        ::sigaction(SIGPIPE, &ignore, &pipe_);
    }
    ~ParentSignals() {
        ::sigaction(SIGINT, &interrupt_, nullptr);
        ::sigaction(SIGQUIT, &quit_, nullptr);
        ::sigaction(SIGPIPE, &pipe_, nullptr);
    }
    // Ends this process by the signal that ended its child.
    void raiseAgain(int signal) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
    ParentSignals(const ParentSignals&) = delete;
    ParentSignals& operator=(const ParentSignals&) = delete;

  private:
    struct sigaction interrupt_ = {};
    struct sigaction quit_ = {};
    struct sigaction pipe_ = {};
};

// Standard output is a pipe that nobody reads any more.
bool outputClosed() {
    // No events are asked for because poll reports POLLERR regardless, and the zero timeout makes
    // this a look without waiting. An output that is still being read gives false.
    pollfd out{.fd = STDOUT_FILENO, .events = 0, .revents = 0};
    return ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR);
}

// The kernel's link names the running binary whatever argv[0] or PATH say. An empty result makes
// runParent() stop before starting a child.
std::string ownExecutable() {
    return ProcFs::readLink("/proc/self/exe").value_or("");
}

} // namespace

// The order here is the order in the usage text. scenarioFromString() searches this list, so a
// scenario left out of it could not be chosen by name.
const std::vector<Scenario>& allScenarios() {
    static const std::vector<Scenario> all = {Scenario::overview, Scenario::telemetry,     Scenario::history,
                                              Scenario::memory,   Scenario::localai,       Scenario::popout,
                                              Scenario::console,  Scenario::consoleClosed, Scenario::menubar};
    return all;
}

// These words are read as well as printed: the parent hands them to the child in --scenario= and
// scenarioFromString() compares against them, so each must be distinct and free of commas, which
// separate the names in a list.
std::string_view toString(Scenario scenario) {
    switch (scenario) {
    case Scenario::overview:
        return "overview";
    case Scenario::telemetry:
        return "telemetry";
    case Scenario::history:
        return "history";
    case Scenario::memory:
        return "memory";
    case Scenario::localai:
        return "localai";
    case Scenario::popout:
        return "popout";
    case Scenario::console:
        return "console";
    case Scenario::consoleClosed:
        return "console-closed";
    case Scenario::menubar:
        return "menubar";
    }
    return "overview";
}

// The match is exact, including case; an unknown name gives no value, which Options::parse()
// skips.
std::optional<Scenario> scenarioFromString(std::string_view raw) {
    for (Scenario scenario : allScenarios())
        if (toString(scenario) == raw) return scenario;
    return std::nullopt;
}

// Words are taken from left to right, so a later one overrides an earlier one. A number that can't
// be read leaves the value as it was, while an unknown key asks for the help text.
Options Options::parse(const std::vector<std::string>& arguments) {
    Options options;
    for (const std::string& word : arguments) {
        // Leading equals signs are skipped, so "=--micro" counts as --micro.
        const size_t begin = word.find_first_not_of('=');
        if (begin == std::string::npos) { // the empty word, or only "=" signs: no key at all
            options.help = true;
            continue;
        }
        const std::string rest = word.substr(begin);
        const size_t equals = rest.find('=');
        const std::string key = rest.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : rest.substr(equals + 1);
        if (key == "--scenario") {
            // Each --scenario replaces the whole list. "memory,nosuch" leaves only memory,
            // "memory,memory" measures it twice, and "nosuch" alone leaves an empty list, for
            // which run() prints the usage.
            options.scenarios.clear();
            for (std::string_view piece : Text::splitDropEmpty(value, ','))
                if (auto scenario = scenarioFromString(piece)) options.scenarios.push_back(*scenario);
        } else if (key == "--seconds") {
            if (auto number = readDouble(value)) options.seconds = *number;
        } else if (key == "--warmup") {
            if (auto number = readDouble(value)) options.warmup = *number;
        } else if (key == "--entries") {
            if (auto number = readInteger(value)) options.entries = *number;
        } else if (key == "--micro") {
            options.micro = true;
        } else if (key == "--child") {
            options.child = true;
        } else {
            options.help = true;
        }
    }
    return options;
}

// Finiteness is tested because readDouble() lets infinities and NaN through, and preamble()
// converts both times to whole numbers, which is undefined for them. Zero entries are allowed and
// give an empty history.
bool Options::isRunnable() const {
    auto fine = [](double t) { return std::isfinite(t) && std::fabs(t) <= longestTime; };
    return fine(seconds) && fine(warmup) && entries >= 0;
}

const std::string& usage() {
    static const std::string text = [] {
        std::string t = "ostrilan-cli bench-ui [--scenario=a,b,\u2026] [--seconds=30] [--warmup=10] "
                        "[--entries=400] [--micro]\n\n";
        t += "  Scenarios: ";
        for (size_t i = 0; i < allScenarios().size(); ++i)
            t += (i ? ", " : "") + std::string(toString(allScenarios()[i]));
        t += " (default: all)\n";
        t += "  --seconds   how long each scenario is measured\n";
        t += "  --warmup    how long the monitors run before measuring (startup work is left out)\n";
        t += "  --entries   History entries in the throwaway home folder\n";
        t += "  --micro     time the samplers and model calls one by one instead\n";
        return t;
    }();
    return text;
}

// Counts UTF-16 units instead of bytes, so an accented letter takes one column place and not two.
// "cpu" at width 8 gets five blanks; text as wide as the column or wider ends without a gap.
std::string fit(const std::string& text, size_t width) {
    QString units = QString::fromStdString(text);
    if (size_t(units.size()) > width) units.truncate(qsizetype(width));
    std::string out = units.toStdString();
    out.append(width - size_t(units.size()), ' ');
    return out;
}

// Cells beyond the seven widths are dropped, and a shorter list gives a shorter line. The caller
// adds the line break.
std::string row(const std::vector<std::string>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size() && i < std::size(widths); ++i)
        line += fit(cells[i], widths[i]);
    return line;
}

// Must match the XDG_DATA_HOME that childEnvironment() sets, or the child would look for its
// history in another folder than the one seed() filled.
std::string appSupportIn(const std::string& home) {
    return home + "/.local/share/Ostrilan";
}

std::string trashFilesIn(const std::string& home) {
    return home + "/.local/share/Trash/files";
}

// Builds the list from newest to oldest without touching the disk. Apart from the random
// identifiers, the result depends only on the arguments.
std::vector<LedgerEntry> seededHistory(const std::string& home, int64_t entries, Date start) {
    static constexpr const char* sources[] = {"System Data", "Apps", "Duplicates", "System Data"};
    std::vector<LedgerEntry> history;
    Uuid run = Uuid::random();
    for (int64_t i = 0; i < entries; ++i) {
        if (i % 12 == 0) run = Uuid::random();
        LedgerEntry entry;
        entry.id = Uuid::random();
        // Twelve entries form a run, one second apart, and runs lie 93,600 seconds (26 hours)
        // apart. Entry 25 is in run 2 at place 1, so it is dated 187,201 seconds before the start.
        entry.date = start - std::chrono::seconds((i / 12) * 93'600) - std::chrono::seconds(i % 12);
        // Every 25th entry is a command without paths, which makes 16 among 400. The rest are
        // trashed items of 50 to 350 million bytes.
        if (i % 25 == 0) {
            entry.title = "brew cleanup";
            entry.kind = LedgerEntry::Kind::command;
            entry.size = 400'000'000;
            entry.command = "brew cleanup";
        } else {
            entry.title = "item-" + std::to_string(i);
            entry.kind = LedgerEntry::Kind::trash;
            entry.originalPath = home + "/.cache/" + entry.title;
            entry.trashedPath = trashFilesIn(home) + "/" + entry.title;
            entry.size = 50'000'000 * ((i % 7) + 1);
            // Entry 0 is a command, so the first restored item is number 31.
            entry.restored = i % 31 == 0;
        }
        entry.source = sources[i % 4];
        entry.runID = run;
        history.push_back(std::move(entry));
    }
    return history;
}

std::expected<void, std::string> seed(const std::string& home, int64_t entries) {
    std::error_code error;
    for (const std::string& folder :
         {appSupportIn(home), trashFilesIn(home), home + "/.local/share/Trash/info"}) {
        fs::create_directories(folder, error);
        if (error) return std::unexpected("Couldn't create " + folder + ": " + error.message() + ".");
    }
    const std::vector<LedgerEntry> history = seededHistory(home, entries, std::chrono::system_clock::now());
    for (size_t i = 0; i < history.size(); ++i) {
        const LedgerEntry& entry = history[i];
        // Only trashed items with an even index get a file, an empty one, so the history holds
        // both items still in the trash and items gone from it. A file that can't be made is
        // passed over and its item counts as gone.
        if (entry.kind == LedgerEntry::Kind::trash && i % 2 == 0 && entry.trashedPath) {
            const int fd = ::open(entry.trashedPath->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
        }
    }
    const std::string path = appSupportIn(home) + "/history.json";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << encodeHistory(history);
    // Closed before the test, so that a write which fails only when the buffer is flushed is
    // noticed too.
    out.close();
    if (!out) return std::unexpected("Couldn't write " + path + ".");
    return {};
}

std::map<std::string, std::string> childEnvironment(const std::map<std::string, std::string>& parent,
                                                    const std::string& home) {
    std::map<std::string, std::string> out;
    // Drops every XDG home of the parent, including ones this function doesn't set again, such as
    // XDG_BIN_HOME, which would still point into the user's folders.
    for (const auto& [name, value] : parent)
        if (!isXdgHome(name)) out.emplace(name, value);
    out["HOME"] = home;
    // homeRefusal() requires the marker and HOME to be equal, so the two must be set together.
    out[markerVariable] = home;
    out["XDG_CONFIG_HOME"] = home + "/.config";
    out["XDG_DATA_HOME"] = home + "/.local/share";
    out["XDG_CACHE_HOME"] = home + "/.cache";
    out["XDG_STATE_HOME"] = home + "/.local/state";
    // Without a session's runtime folder the toolkit makes one in the temporary folder: keep it here.
    if (!out.contains("XDG_RUNTIME_DIR")) out["XDG_RUNTIME_DIR"] = home + "/.runtime";
    return out;
}

// to_chars gives the shortest text that reads back as the same number and ignores the locale, so
// the child's readDouble() gets the parent's exact value. 30 becomes "30.0", and 0.5 stays "0.5".
std::string numberText(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

// The extra word is the job, either --micro or a single --scenario=. The entry count isn't passed
// on, since the parent has already written the history.
std::vector<std::string> childArguments(const Options& options, const std::string& extra) {
    return {"bench-ui", "--child", "--seconds=" + numberText(options.seconds),
            "--warmup=" + numberText(options.warmup), extra};
}

std::string preamble(const Options& options, const std::string& chip, int64_t memory,
                     const std::string& osVersion, bool countsInstructions) {
    const std::string dot = " \u00b7 ";
    // Whole division rounds down: 17,179,869,184 bytes print as 16 GB, and 33,500,000,000 as 31
    // GB.
    std::string text = chip + dot + std::to_string(memory / 1'073'741'824) + " GB" + dot + osVersion + dot +
                       std::to_string(options.entries) + " History entries\n";
    if (options.micro) return text;
    // The conversion drops the fraction for display only, so a warm-up of 2.5 prints as 2 s while
    // the child still gets 2.5.
    text += "Warm-up " + std::to_string(static_cast<long long>(options.warmup)) + " s, then " +
            std::to_string(static_cast<long long>(options.seconds)) +
            " s measured. CPU is a percentage of one core" + (countsInstructions ? ";\n" : ".\n");
    if (countsInstructions)
        text += "instructions retired vary less between runs, since CPU time depends on which cores did the "
                "work.\n";
    text += "\n";
    text += row({"scenario", "cpu", "main thread", "instr/s", "layouts/s", "footprint", "telemetry"}) + "\n";
    return text;
}

HomeCheck currentHomeCheck() {
    HomeCheck check;
    check.marker = variable(markerVariable);
    check.home = variable("HOME");
    std::error_code error;
    check.temporaryFolder = fs::temp_directory_path(error).string();
    // The folders the app itself works out are tested along with the variables, which would catch
    // a path that didn't follow the new environment.
    check.mustLieInside.push_back(Paths::appSupportPath());
    check.mustLieInside.push_back(fs::path(platform::UserDefaults::filePath()).parent_path().string());
    for (const auto& [name, value] : processEnvironment())
        if (isXdgHome(name)) check.mustLieInside.push_back(value);
    return check;
}

// Compares whole path components: "/tmp/ab" is not inside "/tmp/a", because the character after
// the prefix is "b" and not a slash. A folder counts as inside itself.
bool insideFolder(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    return path.size() == folder.size() || folder == "/" || path[folder.size()] == '/';
}

// Gives the first reason against the home, or no value when each test passes. The order matters,
// since later tests use the marker, HOME and canonical paths that earlier ones established.
std::optional<std::string> homeRefusal(const HomeCheck& check) {
    if (!check.marker) return std::string(markerVariable) + " is not set";
    if (!check.home || check.home->empty()) return std::string("HOME is not set");
    if (*check.marker != *check.home) return std::string(markerVariable) + " is not HOME";
    const auto home = Paths::canonical(*check.home);
    if (!home) return "the home folder " + *check.home + " does not exist";
    // Both sides are made canonical, so a temporary folder reached through a link still matches
    // the parent of the home.
    const auto temporary = Paths::canonical(check.temporaryFolder);
    if (!temporary) return "the temporary folder " + check.temporaryFolder + " does not exist";
    const fs::path homePath(*home);
    const std::string name = homePath.filename().string();
    if (homePath.parent_path().string() != *temporary || !name.starts_with(homePrefix) ||
        name.size() == std::string_view(homePrefix).size())
        return "the home folder " + *home + " is no throwaway home in " + *temporary;
    for (const std::string& folder : check.mustLieInside) {
        // These folders may not exist yet, hence resolved(). A relative or empty path yields no
        // value and is refused.
        const auto inside = resolved(folder);
        if (!inside || !insideFolder(*inside, *home))
            return folder + " lies outside the home folder " + *home;
    }
    return std::nullopt;
}

void runParent(const Options& options) {
    std::error_code error;
    const fs::path temporary = fs::temp_directory_path(error);
    const std::string home = (temporary / (std::string(homePrefix) + Uuid::random().toString())).string();
    // mkdir fails when the name is already taken, so finish() can only remove a folder that this
    // run made. The mode keeps other users out.
    if (::mkdir(home.c_str(), 0700) != 0) {
        std::printf("Couldn't prepare the benchmark folder: Couldn't create %s: %s.\n", home.c_str(),
                    std::strerror(errno));
        std::fflush(stdout);
        return;
    }
    // Every return below this point has to go through finish(), or the folder stays behind.
    auto finish = [&] {
        std::error_code ignored;
        fs::remove_all(home, ignored);
    };
    // As a shell runs a command: an interrupt from the terminal ends the child, and then the run,
    // but only after the folder is gone; so does an output that nobody reads any more.
    ParentSignals parentSignals;
    if (auto seeded = seed(home, options.entries); !seeded) {
        std::printf("Couldn't prepare the benchmark folder: %s\n", seeded.error().c_str());
        std::fflush(stdout);
        return finish();
    }
    const std::string executable = ownExecutable();
    if (executable.empty()) return finish();
    const auto environment = childEnvironment(processEnvironment(), home);
    const MachineInfo machine = MachineInfo::current();
    std::fputs(
        preamble(options, machine.chip, machine.memory, machine.osVersion, InstructionCounter::available())
            .c_str(),
        stdout);
    // The child writes to the same output, so text still in this process's buffer would appear
    // after the child's lines.
    std::fflush(stdout);
    std::vector<std::string> jobs;
    if (options.micro)
        jobs.push_back("--micro");
    else
        for (Scenario scenario : options.scenarios)
            jobs.push_back("--scenario=" + std::string(toString(scenario)));
    // One child at a time, so that scenarios don't compete for the processor. A child that can't
    // be started is reported and the next job still runs.
    for (const std::string& job : jobs) {
        const auto ended = platform::runSharingOutput(executable, childArguments(options, job), environment);
        if (!ended) {
            std::printf("%s failed: %s\n", job.c_str(), ended.error().c_str());
            std::fflush(stdout);
        } else if (WIFSIGNALED(*ended) && (WTERMSIG(*ended) == SIGINT || WTERMSIG(*ended) == SIGQUIT ||
                                           WTERMSIG(*ended) == SIGPIPE)) {
            // The folder goes first, because raising the signal with its default action ends the
            // process without running destructors.
            finish();
            parentSignals.raiseAgain(WTERMSIG(*ended));
            return;
        }
        // The parent ignores SIGPIPE, so it has to look for itself whether the reader has gone,
        // for instance after a pipe into head.
        if (outputClosed()) break;
    }
    finish();
}

int run(int argc, char** argv, const std::vector<std::string>& arguments) {
    const Options options = Options::parse(arguments);
    // Nothing is created before this test. The usage is printed with status 0, whether it was
    // asked for or the options can't be run.
    if (options.help || options.scenarios.empty() || !options.isRunnable()) {
        std::fputs(usage().c_str(), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (options.child) return runChild(argc, argv, options);
    runParent(options);
    return 0;
}

} // namespace ostrilan::ui::UIBenchmark
