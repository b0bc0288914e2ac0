/*
 * Runs the built command-line program as a child process and compares its whole standard output,
 * so a change of a single space in the usage text fails the test.
 */
#include <gtest/gtest.h>

#include "platform/Shell.h"

namespace ostrilan {
namespace {

TEST(BenchCommand, PrintsItsFiveUsageLinesForWhatItCantRun) {
    const std::string usage =
        "ostrilan-cli bench scan [<file>] [--walk-only]   Time a full scan by stage (and save it to <file>)\n"
        "ostrilan-cli bench load <file> [--repeat=5]      Time restoring a saved scan, as the app does at "
        "launch\n"
        "ostrilan-cli bench classify <file> [--repeat=5]  Time the knowledge base on a saved scan's tree\n"
        "ostrilan-cli bench duplicates [<folder>\u2026] [--repeat=5]\n"
        "                                                 Time a duplicate search (the home folder by "
        "default)\n";
    // In the last case `--repeat=2` doesn't count as the file, so `classify` still lacks one and
    // prints the usage.
    const std::vector<std::vector<std::string>> cases = {
        {"bench"}, {"bench", "nothing"}, {"bench", "load"}, {"bench", "classify", "--repeat=2"}};
    for (const auto& words : cases) {
        auto result = Shell::run(OSTRILAN_CLI_PATH, words, 60);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.stdoutText, usage) << words.back();
    }
    // The repeat count `x` is no number, yet the answer is about the unreadable file, still with
    // status 0.
    auto unreadable = Shell::run(OSTRILAN_CLI_PATH, {"bench", "load", "/nonexistent/scan", "--repeat=x"}, 60);
    EXPECT_EQ(unreadable.status, 0);
    EXPECT_EQ(unreadable.stdoutText, "can't read /nonexistent/scan\n");
}

} // namespace
} // namespace ostrilan
