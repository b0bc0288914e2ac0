// The Settings window in the real program under a virtual X server: opened from the menu bar, a
// theme chosen (the main window paints in it, and the choice is there after a restart), and open
// at login turned on (the autostart entry appears and desktop-file-validate accepts it) and off
// (the entry is gone). The program runs as an installed copy would: from a tree in the test home.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "DesktopTestSupport.h"
#include "platform/InstallTree.h"

namespace ostrilan::testing {
namespace {

namespace fs = std::filesystem;

// "<home>/app", laid out as an installed tree (bin/ and the manifest), with a copy of the program;
// returns the program.
std::string installCopy(const DesktopHome& home) {
    const std::string tree = home.root + "/app";
    fs::create_directories(tree + "/bin");
    fs::create_directories(tree + "/share/ostrilan");
    std::ofstream(tree + "/" + platform::InstallTree::manifestPath)
        << platform::InstallTree::encode({"1.0", "org.ostrilan.Ostrilan", "", platform::InstallTree::Kind::selfContained});
    const std::string program = tree + "/bin/ostrilan";
    fs::copy_file(OSTRILAN_DESKTOP_PATH, program, fs::copy_options::overwrite_existing);
    ::chmod(program.c_str(), 0755);
    // No update check goes out from the test.
    fs::create_directories(home.root + "/config/Ostrilan");
    std::ofstream(home.root + "/config/Ostrilan/Ostrilan.conf") << "[General]\nupdates.automatic=false\n";
    return program;
}

TEST(SettingsEndToEnd, ThemeFromTheMenuSurvivesARestartAndOpenAtLoginComesAndGoes) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    const std::string program = installCopy(home);
    const std::string entry = home.root + "/.config/autostart/org.ostrilan.Ostrilan.desktop";

    const auto first =
        runProgram(home,
                   "painted\n"
                   "menu Settings\u2026\n"
                   "named General\n"
                   "text Ostrilan starts with this computer, so the freeze guard and the console in "
                   "the status area (panel) are there from the start.\n"
                   "click Themes\n"
                   "text Themes change colors and type, never the layout.\n"
                   "click Prism\n"
                   "theme vossel-prism\n"
                   "click General\n"
                   "click Open at login\n"
                   "exists " +
                       entry +
                       "\n"
                       "quit\n",
                   program);
    ASSERT_EQ(first.status, 0) << first.stdoutText << first.stderrText;
    EXPECT_EQ(first.stderrText, "");
    ASSERT_TRUE(fs::exists(entry));
    {
        std::ifstream in(entry);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(text.find("Exec="), std::string::npos) << text;
        EXPECT_NE(text.find(program), std::string::npos) << text;
    }
    if (Shell::which("desktop-file-validate")) {
        const auto valid = Shell::run("desktop-file-validate", {entry}, 60);
        EXPECT_EQ(valid.status, 0) << valid.stdoutText << valid.stderrText;
    }

    // After a restart: the theme is still the chosen one, and the switch turns the entry off.
    const auto second = runProgram(home,
                                   "painted\n"
                                   "theme vossel-prism\n"
                                   "menu Settings\u2026\n"
                                   "click Open at login\n"
                                   "missing " +
                                       entry +
                                       "\n"
                                       "quit\n",
                                   program);
    EXPECT_EQ(second.status, 0) << second.stdoutText << second.stderrText;
    EXPECT_EQ(second.stderrText, "");
    EXPECT_FALSE(fs::exists(entry));
}

// The menu bar's Go items and shortcuts switch sections, and the sidebar item follows the sidebar.
TEST(MenuCommandsEndToEnd, GoMenuShortcutsAndTheSidebarItem) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    DesktopHome home;
    const auto result = runProgram(home, "painted\n"
                                         "key Ctrl+2\n"
                                         "section storage\n"
                                         "key Ctrl+0\n"
                                         "section review\n"
                                         "key Ctrl+Shift+0\n"
                                         "section history\n"
                                         "menu Home\n"
                                         "section overview\n"
                                         "key F9\n"
                                         "menu Expand Sidebar\n"
                                         "menu Collapse Sidebar\n"
                                         "quit\n");
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_EQ(result.stderrText, "");
    EXPECT_NE(result.stdoutText.find("ok section history\n"), std::string::npos) << result.stdoutText;
}

} // namespace
} // namespace ostrilan::testing
