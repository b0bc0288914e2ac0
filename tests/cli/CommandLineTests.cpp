#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "CliRun.h"
#include "cli/CommandLine.h"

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
    EXPECT_NE(usage.find("[--no-scan]\n" + std::string(38, ' ') +
                         "Render screens to PNG files (for development)\n"),
              std::string::npos);
    EXPECT_TRUE(
        usage.ends_with("  ostrilan-cli iconset <dir>          Draw the app icon as an .iconset folder\n"));
    int lines = 0;
    for (char c : usage)
        lines += c == '\n';
    EXPECT_EQ(lines, 17);
}

TEST(CommandLine, OptionWords) {
    std::vector<std::string> words{"ask", "--provider=ollama", "why", "--provider=grok", "-x", "--scan=1"};
    EXPECT_EQ(CommandLine::value(words, "--provider="), "ollama");
    EXPECT_EQ(CommandLine::value(words, "--feed="), std::nullopt);
    EXPECT_FALSE(CommandLine::hasFlag(words, "--scan"));
    EXPECT_EQ(CommandLine::plainWords(words), (std::vector<std::string>{"why", "-x"}));
}

TEST(CommandLine, UnknownWordsPrintUsage) {
    for (const char* arguments : {"", "--help", "Report", "frobnicate"}) {
        CliRun run = runCli(arguments);
        EXPECT_EQ(run.status, 0) << arguments;
        EXPECT_EQ(run.out, CommandLine::usageText()) << arguments;
    }
}
