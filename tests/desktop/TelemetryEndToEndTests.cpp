// The telemetry dashboard in the real desktop program: opened from the sidebar it samples once a
// second (its charts grow), switches chart tabs, exports the last minutes into a folder the save
// dialog names (the files are written and parse; the folder is handed to the file manager), pops
// out into the telemetry window and, once every dashboard is gone, the sampler stops.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <QByteArray>
#include <QJsonDocument>

#include "DesktopTestSupport.h"

namespace ostrilan::testing {
namespace {

namespace fs = std::filesystem;

std::string wholeFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(TelemetryEndToEnd, SamplesSwitchesTabsExportsAndStopsWhenClosed) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    // The file manager's stand-in, where the program looks for the user's own tools: records what
    // it was asked to show.
    const std::string bin = home.root + "/.local/bin";
    fs::create_directories(bin);
    const std::string opened = home.root + "/opened";
    {
        std::ofstream opener(bin + "/xdg-open");
        opener << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened << "'\n";
    }
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    const std::string script = "painted\n"
                               "click Telemetry\n"
                               "section telemetry\n"
                               "telemetry-viewers 1\n"
                               "telemetry-samples 1\n"
                               "telemetry-samples 5\n"
                               "click CPU\n"
                               "click Thermal\n"
                               "click Network\n"
                               "click Export\n"
                               "dialog Export telemetry\n"
                               "click Export\n"
                               "exists " +
                               opened +
                               "\n"
                               "telemetry-samples 1\n"
                               "click Pop out\n"
                               "window Ostrilan Telemetry\n"
                               "telemetry-viewers 2\n"
                               "close-window Ostrilan Telemetry\n"
                               "telemetry-viewers 1\n"
                               "click Storage\n"
                               "section storage\n"
                               "telemetry-stopped\n"
                               "quit\n";
    const auto result = runProgram(home, script);
    ASSERT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_NE(result.stdoutText.find("ok telemetry-stopped\n"), std::string::npos) << result.stdoutText;

    // The charts moved: each sampling step saw more points on the visible chart.
    std::vector<int> points;
    const std::regex samples("samples (\\d+) (\\d+)");
    for (std::sregex_iterator it(result.stdoutText.begin(), result.stdoutText.end(), samples), end; it != end;
         ++it)
        points.push_back(std::stoi((*it)[2]));
    ASSERT_EQ(points.size(), 3u) << result.stdoutText;
    EXPECT_GT(points[1], points[0]);
    EXPECT_GE(points[1] - points[0], 5);
    EXPECT_GT(points[2], points[1]);

    // The export: one folder under the home named for its time, three files that parse.
    std::vector<fs::path> exports;
    for (const auto& entry : fs::directory_iterator(home.root))
        if (entry.is_directory() && entry.path().filename().string().starts_with("Ostrilan telemetry "))
            exports.push_back(entry.path());
    ASSERT_EQ(exports.size(), 1u);
    const std::string csv = wholeFile(exports[0] / "telemetry.csv");
    const auto rows = std::count(csv.begin(), csv.end(), '\n');
    EXPECT_GE(rows, 1 + 6) << csv; // the header and a row per reading so far
    EXPECT_TRUE(csv.starts_with("time,")) << csv.substr(0, 80);
    EXPECT_TRUE(fs::exists(exports[0] / "programs.csv"));
    QJsonParseError error;
    const QJsonDocument machine =
        QJsonDocument::fromJson(QByteArray::fromStdString(wholeFile(exports[0] / "machine.json")), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_TRUE(machine.isObject());

    // Revealed: without the file manager's bus interface, its folder goes to the desktop's opener.
    EXPECT_NE(wholeFile(opened).find("file://" + home.root), std::string::npos) << wholeFile(opened);
}

} // namespace
} // namespace ostrilan::testing
