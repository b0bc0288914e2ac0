#include "cli/SwapReportText.h"

#include <gtest/gtest.h>

#include "CliRun.h"

using namespace ostrilan;

TEST(SwapReportText, Lines) {
    EXPECT_EQ(SwapReportText::lines(std::nullopt),
              std::vector<std::string>{"Couldn't read compressed memory."});

    SwapReport empty;
    EXPECT_EQ(SwapReportText::lines(empty),
              (std::vector<std::string>{"Swap: none configured",
                                        "No swap is configured on this computer, so no memory is "
                                        "compressed for it or moved to disk."}));
    SwapReport unused;
    unused.swapTotal = 1073741824;
    EXPECT_EQ(SwapReportText::lines(unused),
              (std::vector<std::string>{
                  "Swap: 0 MB of 1 GB \u00b7 written since startup 0 KB \u00b7 read back 0 KB",
                  "Compressed memory by app (what ends up in swap):"}));

    SwapReport full;
    full.swapUsed = 1073741824;
    full.swapTotal = 2147483648;
    for (int i = 0; i < 14; ++i)
        full.holders.push_back({"id" + std::to_string(i), "App " + std::to_string(i), std::nullopt,
                                int64_t(200 - i) * 1048576, i == 0 ? 1 : 3});
    const auto lines = SwapReportText::lines(full);
    ASSERT_EQ(lines.size(), 14u); // two lines and the first 12 holders
    EXPECT_EQ(lines[2], "  200 MB     App 0 (1 process)");
    EXPECT_EQ(lines[3], "  199 MB     App 1 (3 processes)");
    EXPECT_EQ(lines[13].substr(0, 15), "  189 MB     Ap");
}

// On this machine (no swap configured is an ordinary answer, not a failure).
TEST(SwapReportText, RunsOnThisMachine) {
    auto [status, out] = clitest::runCli("swap");
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(out.starts_with("Swap: ")) << out;
    EXPECT_TRUE(out.find("\nCompressed memory by app (what ends up in swap):\n") != std::string::npos ||
                out.find("\nNo swap is configured on this computer") != std::string::npos)
        << out;
}
