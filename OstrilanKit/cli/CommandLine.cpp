/*
 * Turns the words of a command line into one run of a sub-command and an exit status. `dispatch`
 * looks up the first word in a static table whose rows pair the accepted options with a function,
 * checks the other words against that row, and only then calls the function. The function takes
 * the same words apart again with `hasFlag`, `value` and `plainWords`, so a new option has to be
 * both listed in its row and read in its function. Mistakes in the words end in `misused` or
 * `wrongProvider`, which share one status; `bench` skips the table and its check.
 */
#include "cli/CommandLine.h"

#include "cli/AssistantQuestion.h"
#include "cli/BackgroundReportText.h"
#include "cli/CommandLineCleanup.h"
#include "cli/DevicesReport.h"
#include "cli/DiskReport.h"
#include "cli/MemoryReportText.h"
#include "cli/ScanBenchmark.h"
#include "cli/SwapReportText.h"
#include "cli/UpdateCommand.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "conversation/AssistantModel.h"
#include "foundation/Text.h"

namespace ostrilan::CommandLine {

namespace {

// The command is padded with spaces to the column, so "  ostrilan-cli swap", 19 bytes long, gets
// 19 spaces. A command longer than the column keeps its own line and the description goes below
// it, indented. Width is counted in bytes, so only ASCII commands line up.
std::string row(const std::string& command, const std::string& description) {
    // The target lines and the `ask` row in `usageText` are laid out by hand for the same 38
    // columns; a change here has to be made there too.
    constexpr size_t column = 38;
    if (command.size() > column) return command + "\n" + std::string(column, ' ') + description + "\n";
    return command + std::string(column - command.size(), ' ') + description + "\n";
}

void printUsage() {
    std::fputs(usageText().c_str(), stdout);
    std::fflush(stdout);
}

} // namespace

const std::string& usageText() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls cost nothing.
    static const std::string text = [] {
        std::string t = "Ostrilan command-line tools\n\n";
        t += row("  ostrilan-cli report [--detailed]",
                 "Scan the disk and print what Ostrilan found (read-only)");
        t += row("  ostrilan-cli snapshot <dir> [--sections=overview,storage,\u2026] [--light] [--no-scan]",
                 "Render screens to PNG files (for development)");
        // The snapshot run's targets, as it knows them (a test keeps the two lists the same).
        const std::string indent(38, ' ');
        for (const char* line :
             {"Targets: overview, storage, systemData, developer, duplicates, apps,",
              "background, telemetry, memory, localAI, devices, review, history, assistant,",
              "window-overview, window-cpu, window-memory, window-gpu, window-storage,",
              "window-network, window-power, window-thermal, window-ai, briefing-overall,",
              "briefing-memory, briefing-swap, briefing-thermals, briefing-fans, briefing-storage,",
              "briefing-power, briefing-localAI, briefing-freezeGuard, settings-general,",
              "settings-themes, settings-localAI, settings-assistant, menubar, theme:<id>:<section>"})
            t += indent + line + "\n";
        t += row("  ostrilan-cli swap", "Show which apps hold compressed and swapped memory");
        t += row("  ostrilan-cli memory",
                 "Show what holds memory (apps and command-line jobs) and what could be freed");
        t += row("  ostrilan-cli devices",
                 "Read connected iPhones and iPads, and list their backups on this computer");
        t += row("  ostrilan-cli background [--log]",
                 "List services and startup items, which are leftovers, and with --log which crash-loop");
        t += row(
            "  ostrilan-cli clean [--scan] [--yes]",
            "List what Review would remove as safe; with --yes, move it to the Trash (recorded in History)");
        // Its ellipses are multi-byte, so this row is laid out by hand: the command part is 38 columns.
        t += "  ostrilan-cli ask [--provider=\u2026] \"\u2026\" Ask the assistant about this computer "
             "(for development)\n";
        t += row("  ostrilan-cli bench scan|load|classify|duplicates",
                 "Time the scan, saved-scan restore and duplicate search (for development)");
        t += row("  ostrilan-cli bench-ui [options]",
                 "Measure the app's CPU and memory with screens hosted off-screen");
        t += row("  ostrilan-cli update [--feed=URL] [--install=<app>]",
                 "Check for a newer version; with --install, install it over that copy");
        t += row("  ostrilan-cli iconset [<dir>]", "Draw the app icon: an icon set and the hicolor sizes");
        return t;
    }();
    return text;
}

bool hasFlag(const std::vector<std::string>& words, const std::string& flag) {
    for (const auto& w : words)
        if (w == flag) return true;
    return false;
}

// An option given without text is not the same as an absent one: "--feed=" yields an empty string,
// no such word yields nullopt. With "--install=a --install=b" the result is "a".
std::optional<std::string> value(const std::vector<std::string>& words, const std::string& prefix) {
    for (const auto& w : words)
        if (w.starts_with(prefix)) return w.substr(prefix.size());
    return std::nullopt;
}

int misused(const std::string& problem) {
    // The problem can quote the caller's own words, so it goes through `Text::lineSafe` to keep
    // the message on its line.
    std::fputs(("ostrilan-cli: " + Text::lineSafe(problem) + "\n\n").c_str(), stderr);
    std::fputs(usageText().c_str(), stderr);
    std::fflush(stderr);
    return usageStatus;
}

std::vector<std::string> plainWords(const std::vector<std::string>& words) {
    std::vector<std::string> out;
    // Starts at 1 to pass over the sub-command's own word, which also makes an empty list
    // harmless. A word with a single dash counts as plain, and so does an empty one.
    for (size_t i = 1; i < words.size(); ++i)
        if (!words[i].starts_with("--")) out.push_back(words[i]);
    return out;
}

namespace {

// What a sub-command reads besides its word: exact flags, valued prefixes, and whether it takes
// plain words. Anything else is a mistake the caller must hear about.
struct Accepted {
    // The empty defaults let a table row name just the fields it needs.
    std::vector<std::string> flags{};
    // Each is written with its "=", so a bare "--feed" matches nothing and is reported as unknown.
    std::vector<std::string> prefixes{};
    bool plainWords = false;
};

// Returns the first word the sub-command doesn't accept, or nullopt when all are fine. For
// `clean`, "--scan --now" gives "--now" and "--scan all" gives "all". "--help" is in no row, so
// `dispatch` has to deal with it before calling this.
std::optional<std::string> unknownWord(const std::vector<std::string>& words, const Accepted& accepted) {
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (!w.starts_with("--")) {
            if (accepted.plainWords) continue;
            return w;
        }
        bool known = std::find(accepted.flags.begin(), accepted.flags.end(), w) != accepted.flags.end();
        for (const auto& prefix : accepted.prefixes)
            known = known || w.starts_with(prefix);
        if (!known) return w;
    }
    return std::nullopt;
}

// A provider the command can't ask: said on standard error with the choices there are.
int wrongProvider(const std::string& sentence) {
    // The sentence must bring its own full stop, since " Use " is joined right behind it.
    std::fputs(("ostrilan-cli ask: " + sentence + " Use " + OstrilanCLI::providerChoices() + ".\n").c_str(),
               stderr);
    std::fflush(stderr);
    return usageStatus;
}

// One row of the table in `dispatch`. `run` gets the whole list of words, the sub-command's
// included, and its result becomes the exit status; it may count on `accepted` having been
// checked.
struct SubCommand {
    Accepted accepted;
    std::function<int(const std::vector<std::string>&)> run;
};

} // namespace

int dispatch(const std::vector<std::string>& words) {
    // The empty test comes first because the lines below read words[0] freely. The help words
    // count only when they stand alone: "help swap" goes on to the lookup and ends as an unknown
    // sub-command.
    if (words.empty() ||
        (words.size() == 1 && (words[0] == "--help" || words[0] == "-h" || words[0] == "help"))) {
        printUsage();
        return 0;
    }
    // Each sub-command joins this table once its operation exists; until then its word prints the usage.
    static const std::map<std::string, SubCommand> commands = {
        {"report",
         {{.flags = {"--detailed"}},
          [](const std::vector<std::string>& w) {
              OstrilanCLI::report(hasFlag(w, "--detailed"));
              return 0;
          }}},
        {"ask",
         {{.prefixes = {"--provider="}, .plainWords = true},
          [](const std::vector<std::string>& w) {
              // Plain words are joined with single spaces, so an unquoted question works as well:
              // ask why is "disk full" becomes "why is disk full".
              std::string question;
              for (const auto& word : plainWords(w))
                  question += (question.empty() ? "" : " ") + word;
              std::optional<AssistantProvider> provider;
              // An empty "--provider=" is treated like no option: `provider` stays unset and no
              // error is printed.
              if (auto raw = value(w, "--provider="); raw && !raw->empty()) {
                  provider = Assistant::providerFromString(*raw);
                  if (!provider)
                      return wrongProvider("there is no provider named " + Text::lineSafe(*raw) + ".");
                  // A known provider can still be refused here; the reason is printed and nothing
                  // is asked.
                  if (auto refused = AssistantModel::refusal(*provider)) return wrongProvider(*refused);
              }
              // The default question stands in only when there are no plain words at all. With ask
              // "" the question is empty but one plain word exists, so the empty question is
              // passed on.
              OstrilanCLI::ask(question.empty() && plainWords(w).empty() ? OstrilanCLI::defaultQuestion
                                                                         : question,
                               provider);
              return 0;
          }}},
        {"devices",
         {{},
          [](const std::vector<std::string>&) {
              OstrilanCLI::devicesReport();
              return 0;
          }}},
        {"background",
         {{.flags = {"--log"}},
          [](const std::vector<std::string>& w) {
              OstrilanCLI::backgroundReport(hasFlag(w, "--log"));
              return 0;
          }}},
        {"clean",
         {{.flags = {"--scan", "--yes"}},
          [](const std::vector<std::string>& w) {
              // A failed run gives 1, which a script can tell from the 2 of a mistyped command
              // line.
              return OstrilanCLI::clean(hasFlag(w, "--scan"), hasFlag(w, "--yes")) ? 0 : 1;
          }}},
        {"memory",
         {{},
          [](const std::vector<std::string>&) {
              OstrilanCLI::memoryReport();
              return 0;
          }}},
        {"swap",
         {{},
          [](const std::vector<std::string>&) {
              OstrilanCLI::swapReport();
              return 0;
          }}},
        {"update",
         {{.prefixes = {"--feed=", "--install="}},
          [](const std::vector<std::string>& w) {
              return OstrilanCLI::update(value(w, "--feed="), value(w, "--install=")) ? 0 : 1;
          }}},
    };
    // The benchmark reads its own words. The program's entry runs these drawing sub-commands before
    // this dispatch; here they only reach the usage (`snapshot --help`).
    static const std::set<std::string> unchecked = {"snapshot", "bench-ui", "iconset"};
    // Taken before the lookup, so neither `unknownWord` nor the "--help" test sees these words;
    // the benchmark gets them all without the first.
    if (words[0] == "bench") {
        ScanBenchmark::run(std::vector<std::string>(words.begin() + 1, words.end()));
        return 0;
    }
    auto it = commands.find(words[0]);
    if (it == commands.end()) {
        // These names are known, so they print the usage with status 0, whatever words follow,
        // instead of being called a mistake.
        if (unchecked.contains(words[0])) {
            printUsage();
            return 0;
        }
        return misused("there is no sub-command named " + words[0] + ".");
    }
    // Must come before the check of the words, which would reject "--help". It wins over the other
    // options: "clean --yes --help" prints the usage and cleans nothing.
    if (hasFlag(words, "--help")) {
        printUsage();
        return 0;
    }
    // Nothing has run yet at this point. "memory --log" answers "memory takes no option --log."
    // and "swap now" answers "swap takes no word now.".
    if (auto word = unknownWord(words, it->second.accepted))
        return misused(words[0] + " takes no " + (word->starts_with("--") ? "option " : "word ") + *word +
                       ".");
    return it->second.run(words);
}

} // namespace ostrilan::CommandLine
