/*
 * Checks the command line at two levels: the `CommandLine` helpers are called directly, and the
 * built program is run to see what it prints and returns. Both levels share `usageText()`, so the
 * runs compare against the same text whose layout the first test pins down.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "CliRun.h"
#include "cli/CommandLine.h"
#include "platform/Shell.h"

using namespace ostrilan;

using clitest::CliRun;
using clitest::runCli;

TEST(CommandLine, UsageTextLayout) {
    const std::string& usage = CommandLine::usageText();
    EXPECT_TRUE(usage.starts_with("Ostrilan command-line tools\n\n"));
    EXPECT_NE(
        usage.find("\n  ostrilan-cli report [--detailed]    Scan the disk and print what Ostrilan found "
                   "(read-only)\n"),
        std::string::npos);
    EXPECT_NE(usage.find("\n  ostrilan-cli ask [--provider=\u2026] \"\u2026\" Ask the assistant about this "
                         "computer (for development)\n"),
              std::string::npos);
    // Descriptions start at column 38: `  ostrilan-cli report [--detailed]` is 34 characters, plus
    // four spaces. A description that moves to its own line is indented by the same 38.
    EXPECT_NE(usage.find("[--no-scan]\n" + std::string(38, ' ') +
                         "Render screens to PNG files (for development)\n"),
              std::string::npos);
    EXPECT_TRUE(usage.ends_with(
        "  ostrilan-cli iconset [<dir>]        Draw the app icon: an icon set and the hicolor sizes\n"));
    int lines = 0;
    for (char c : usage)
        lines += c == '\n';
    EXPECT_EQ(lines, 24); // the snapshot targets take seven lines
}

TEST(CommandLine, OptionWords) {
    std::vector<std::string> words{"ask", "--provider=ollama", "why", "--provider=grok", "-x", "--scan=1"};
    // `--provider=` appears twice, and the first value wins over `grok`.
    EXPECT_EQ(CommandLine::value(words, "--provider="), "ollama");
    EXPECT_EQ(CommandLine::value(words, "--feed="), std::nullopt);
    // A flag must match the whole word, so `--scan=1` doesn't count as `--scan`.
    EXPECT_FALSE(CommandLine::hasFlag(words, "--scan"));
    // The leading sub-command and the words starting with two dashes are dropped, while `-x` with
    // its single dash stays a plain word.
    EXPECT_EQ(CommandLine::plainWords(words), (std::vector<std::string>{"why", "-x"}));
}

TEST(CommandLine, NoWordOrAHelpRequestPrintsTheUsage) {
    // The empty string runs the program with no words at all. `clean --help` must print the usage
    // in place of cleaning.
    for (const char* arguments : {"", "--help", "-h", "help", "clean --help"}) {
        CliRun run = runCli(arguments);
        EXPECT_EQ(run.status, 0) << arguments;
        EXPECT_EQ(run.out, CommandLine::usageText()) << arguments;
    }
}

// A mistyped word runs nothing and says so, on standard error with status 2: a script that calls
// the program hears of it.
TEST(CommandLine, UnknownSubCommandsOptionsAndWordsAreMistakes) {
    struct Case {
        std::vector<std::string> words;
        std::string first; // the first line on standard error
    };
    // Names are case-sensitive, as `Report` and `--Yes` show. The message names the offending word
    // and not the first one after the sub-command: `report --detailed now` complains of `now`.
    const Case cases[] = {
        {{"reprot"}, "ostrilan-cli: there is no sub-command named reprot."},
        {{"Report"}, "ostrilan-cli: there is no sub-command named Report."},
        {{"report", "--detailled"}, "ostrilan-cli: report takes no option --detailled."},
        {{"report", "--detailed", "now"}, "ostrilan-cli: report takes no word now."},
        {{"clean", "--Yes"}, "ostrilan-cli: clean takes no option --Yes."},
        {{"clean", "--scan=1"}, "ostrilan-cli: clean takes no option --scan=1."},
        {{"swap", "-x"}, "ostrilan-cli: swap takes no word -x."},
        {{"update", "--fed=https://127.0.0.1:9/"},
         "ostrilan-cli: update takes no option --fed=https://127.0.0.1:9/."},
        {{"ask", "--provder=claude", "why"}, "ostrilan-cli: ask takes no option --provder=claude."},
    };
    for (const auto& c : cases) {
        // `runCli` drops standard error, which is where the message is expected, so this goes
        // through `Shell::run`.
        Shell::Result run = Shell::run(OSTRILAN_CLI_PATH, c.words, 60);
        std::string shown = c.words.front() + (c.words.size() > 1 ? " " + c.words[1] : "");
        EXPECT_EQ(run.status, 2) << shown;
        EXPECT_EQ(run.stdoutText, "") << shown;
        EXPECT_EQ(run.stderrText, c.first + "\n\n" + CommandLine::usageText()) << shown;
    }
}
