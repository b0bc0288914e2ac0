// The real program read over AT-SPI as a screen reader reads it: on a private session bus with the
// accessibility bus of at-spi2-core, a reader (libatspi, through tests/desktop/a11y/read_tree.py)
// says that a screen reader is on, starts the program under a virtual X server, and prints the
// application's tree at each point the program's script stops at. The Memory screen's dials give
// their figures, a switch toggled from the keyboard reports its new state, the status console's
// window is among the application's windows, and History's entries are the items of a list.
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "DesktopTestSupport.h"
#include "platform/Shell.h"
#include "readings/VolumeInfo.h"
#include "scan/ScanCache.h"
#include "scan/ScanNode.h"

using namespace ostrilan;
using namespace ostrilan::testing;

namespace {

// One node of a printed tree.
struct Node {
    int depth = 0;
    std::string role, name, line;
    bool has(const std::string& word) const { return line.find(" " + word + " ") != std::string::npos; }
    std::string field(const std::string& key) const {
        const auto at = line.find(" " + key + "=\"");
        if (at == std::string::npos) return {};
        std::string out;
        for (size_t i = at + key.size() + 3; i < line.size() && line[i] != '"'; ++i)
            out += line[i] == '\\' && i + 1 < line.size() ? line[++i] : line[i];
        return out;
    }
};

// The trees the reader printed, by the ready file each was printed for.
std::map<std::string, std::vector<Node>> trees(const std::string& output) {
    std::map<std::string, std::vector<Node>> out;
    std::istringstream in(output);
    std::string line, current;
    static const std::regex node(R"(^( *)(\S+) "((?:[^"\\]|\\.)*)\".*)");
    while (std::getline(in, line)) {
        if (line.rfind("== ", 0) == 0) {
            current = line == "== end" ? std::string() : line.substr(3);
            continue;
        }
        std::smatch m;
        if (current.empty() || !std::regex_match(line, m, node)) continue;
        Node n;
        n.depth = int(m[1].length()) / 2;
        n.role = m[2];
        n.name = m[3];
        n.line = line + " ";
        out[current].push_back(n);
    }
    return out;
}

const Node* find(const std::vector<Node>& tree, const std::string& role, const std::string& name) {
    for (const Node& n : tree)
        if (n.role == role && n.name == name) return &n;
    return nullptr;
}

// The shown nodes a reader can focus that have no name.
std::vector<std::string> unnamed(const std::vector<Node>& tree) {
    std::vector<std::string> out;
    for (const Node& n : tree)
        if (n.has("focusable") && n.has("showing") && n.name.empty()) out.push_back(n.line);
    return out;
}

// Runs the program under the reader on the home, printing the tree at each of `ready`.
Shell::Result underReader(const DesktopHome& home, const std::string& steps,
                          const std::vector<std::string>& ready) {
    const std::string script = home.root + "/drive";
    std::ofstream(script) << steps;
    std::vector<std::string> arguments = {"--", "/usr/bin/python3", OSTRILAN_ATSPI_READER};
    arguments.insert(arguments.end(), ready.begin(), ready.end());
    for (const std::string& a : {std::string("--"), std::string("xvfb-run"), std::string("-a"),
                                 std::string("-f"), home.root + "/Xauthority", std::string("-s"),
                                 std::string("-screen 0 1600x1000x24"), std::string(OSTRILAN_DESKTOP_PATH)})
        arguments.push_back(a);
    return Shell::run("dbus-run-session", arguments, 300, home.environment(script));
}

std::string stopAt(const std::string& file) {
    return "pid " + file + "\nmissing " + file + "\n";
}

bool readerAvailable() {
    if (!Shell::which("xvfb-run") || !Shell::which("dbus-run-session") ||
        !std::filesystem::exists("/usr/bin/python3"))
        return false;
    const auto probe = Shell::run(
        "/usr/bin/python3",
        {"-c", "import gi; gi.require_version('Atspi', '2.0'); from gi.repository import Atspi"}, 60);
    return probe.status == 0 && std::filesystem::exists("/usr/libexec/at-spi-bus-launcher");
}

} // namespace

TEST(AccessibilityEndToEnd, AScreenReaderReadsTheFiguresTheSwitchTheConsoleAndHistorysRows) {
    if (!readerAvailable())
        GTEST_SKIP() << "xvfb-run, dbus-run-session, at-spi2-core or python3-gi with gir1.2-atspi-2.0 is "
                        "missing: run scripts/setup";
    DesktopHome home;
    home.saveScan();
    const std::string memory = home.root + "/ready-memory", off = home.root + "/ready-off",
                      on = home.root + "/ready-on", console = home.root + "/ready-console",
                      history = home.root + "/ready-history";
    auto stop = stopAt;
    const std::string steps = "painted\n"
                              "restored\n"
                              "click Memory\n"
                              "section memory\n"
                              "memory-samples 2\n" +
                              stop(memory) +
                              "menu Settings\u2026\n"
                              "named General\n"
                              "tab-to Scan every week\n" +
                              stop(off) + "key Space\n" + stop(on) +
                              "close-window General\n"
                              "menu Status Console\n"
                              "window Ostrilan Console\n" +
                              stop(console) +
                              "key Escape\n"
                              "gone Ostrilan Console\n"
                              "click Home\n"
                              "section overview\n"
                              "click System Data\n"
                              "section systemData\n"
                              "click Safe to remove\n"
                              "click Add all 12 KB to Review\n"
                              "click Review\n"
                              "section review\n"
                              "click Move to Trash \u00B7 12 KB\n"
                              "click Move to Trash 12 KB\n"
                              "text 3 of 3 done\n"
                              "click Open History\n"
                              "section history\n"
                              "named Put back one.bin\n" +
                              stop(history) + "quit\n";
    const std::string script = home.root + "/drive";
    std::ofstream(script) << steps;
    std::vector<std::string> arguments = {"--", "/usr/bin/python3", OSTRILAN_ATSPI_READER};
    for (const std::string& file : {memory, off, on, console, history})
        arguments.push_back(file);
    for (const std::string& a : {std::string("--"), std::string("xvfb-run"), std::string("-a"),
                                 std::string("-f"), home.root + "/Xauthority", std::string("-s"),
                                 std::string("-screen 0 1600x1000x24"), std::string(OSTRILAN_DESKTOP_PATH)})
        arguments.push_back(a);
    const auto result = Shell::run("dbus-run-session", arguments, 300, home.environment(script));
    ASSERT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    const auto read = trees(result.stdoutText);
    ASSERT_EQ(read.size(), 5u) << result.stdoutText;
    for (const auto& [at, tree] : read)
        EXPECT_EQ(unnamed(tree), std::vector<std::string>{}) << at;

    // The application's windows are frames named by their titles.
    const auto& onMemory = read.at(memory);
    ASSERT_FALSE(onMemory.empty());
    EXPECT_EQ(onMemory.front().role, "application");
    const Node* main = find(onMemory, "frame", "Ostrilan");
    ASSERT_NE(main, nullptr) << result.stdoutText;
    EXPECT_EQ(main->depth, 1);

    // Memory's four dials: labels named by their captions, their figures as their text.
    for (const auto& [caption, figure] : std::vector<std::pair<std::string, std::string>>{
             {"In use", R"(\d+\.\d GB used(, peak \d+\.\d GB)?)"},
             {"Free now", R"(\d+\.\d GB free, for new apps or models)"},
             {"Compressed", R"((\d+\.\d GB|no reading), .+)"},
             {"Swap", R"(\d+\.\d GB on disk, (not )?moving.*)"}}) {
        SCOPED_TRACE(caption);
        const Node* dial = find(onMemory, "label", caption);
        ASSERT_NE(dial, nullptr) << result.stdoutText;
        EXPECT_TRUE(std::regex_match(dial->field("text"), std::regex(figure))) << dial->line;
    }

    // The switch: a check box that says it is off, then, after Space, that it is on.
    const Node* before = find(read.at(off), "check-box", "Scan every week");
    const Node* after = find(read.at(on), "check-box", "Scan every week");
    ASSERT_NE(before, nullptr) << result.stdoutText;
    ASSERT_NE(after, nullptr) << result.stdoutText;
    EXPECT_TRUE(before->has("focused")) << before->line;
    EXPECT_FALSE(before->has("checked")) << before->line;
    EXPECT_TRUE(after->has("checked")) << after->line;
    // Settings' own tabs: General is the tab selected.
    const Node* general = find(read.at(off), "page-tab", "General");
    ASSERT_NE(general, nullptr);
    EXPECT_TRUE(general->has("selected")) << general->line;
    const Node* themes = find(read.at(off), "page-tab", "Themes");
    ASSERT_NE(themes, nullptr);
    EXPECT_FALSE(themes->has("selected")) << themes->line;

    // The console, a window that pops up, is one of the application's windows.
    const Node* consoleWindow = find(read.at(console), "frame", "Ostrilan Console");
    ASSERT_NE(consoleWindow, nullptr) << result.stdoutText;
    EXPECT_EQ(consoleWindow->depth, 1);

    // History: the three files moved are items of a list, named with their size and state, whose
    // actions put them back.
    const auto& onHistory = read.at(history);
    int items = 0;
    for (size_t i = 0; i < onHistory.size(); ++i) {
        const Node& n = onHistory[i];
        if (n.role != "list-item" || n.name.find(".bin, ") == std::string::npos) continue;
        ++items;
        EXPECT_TRUE(std::regex_match(n.name, std::regex(R"((one|two|three)\.bin, 4 KB, .+)"))) << n.line;
        EXPECT_NE(n.line.find("actions=Put back " + n.name.substr(0, n.name.find(','))), std::string::npos)
            << n.line;
        // Its parent is a list.
        for (size_t j = i; j-- > 0;)
            if (onHistory[j].depth == n.depth - 1) {
                EXPECT_EQ(onHistory[j].role, "list") << onHistory[j].line;
                break;
            }
    }
    EXPECT_EQ(items, 3) << result.stdoutText;
}

// Two folders down on the Disk screen, Tab reaches the back button and each crumb above the folder
// shown, and each is a named push button a reader can focus.
TEST(AccessibilityEndToEnd, TabReachesTheDiskScreensBackButtonAndEveryCrumb) {
    if (!readerAvailable())
        GTEST_SKIP() << "xvfb-run, dbus-run-session, at-spi2-core or python3-gi with gir1.2-atspi-2.0 is "
                        "missing: run scripts/setup";
    DesktopHome home;
    // A saved scan of the home: Projects, and in it site, holding one page.
    auto outcome = outcomeWith({home.root + "/notes.txt"}, 4096,
                               std::chrono::system_clock::now() - std::chrono::hours(1));
    writeFile(home.root + "/notes.txt", std::string(4096, 'n'));
    writeFile(home.root + "/Projects/site/index.html", std::string(8192, 'h'));
    auto projects = ScanNode::make(home.root + "/Projects", "Projects", true);
    auto site = ScanNode::make(home.root + "/Projects/site", "site", true);
    auto page = ScanNode::make(home.root + "/Projects/site/index.html", "index.html", false);
    page->size = site->size = projects->size = 8192;
    page->fileCount = site->fileCount = projects->fileCount = 1;
    site->addChild(page);
    projects->addChild(site);
    outcome->root->addChild(projects);
    outcome->root->size += projects->size;
    ScanCache::save(ScanCache::summary(*outcome), *outcome->root, home.savedScanPath());

    const std::string ready = home.root + "/ready-crumbs";
    const std::string volume = VolumeInfo::startupVolumeName();
    const std::string steps = "painted\n"
                              "restored\n"
                              "click Storage\n"
                              "section storage\n"
                              "double-click Projects\n"
                              "double-click site\n"
                              "tab-to Back up one folder\n"
                              "tab-to " +
                              volume +
                              "\n"
                              "tab-to Projects\n" +
                              stopAt(ready) + "quit\n";
    const auto result = underReader(home, steps, {ready});
    ASSERT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    const auto read = trees(result.stdoutText);
    ASSERT_EQ(read.count(ready), 1u) << result.stdoutText;
    const auto& tree = read.at(ready);
    for (const std::string& name : {std::string("Back up one folder"), volume, std::string("Projects")}) {
        const Node* button = find(tree, "push-button", name);
        ASSERT_NE(button, nullptr) << name << "\n" << result.stdoutText;
        EXPECT_TRUE(button->has("focusable")) << button->line;
    }
    EXPECT_TRUE(find(tree, "push-button", "Projects")->has("focused"));
    EXPECT_EQ(unnamed(tree), std::vector<std::string>{});
}
