// A Linux home with each place this tool exists to find planted in it, classified and reported.
#include <gtest/gtest.h>

#include <chrono>

#include "ScanTestHelpers.h"
#include "TestHome.h"
#include "TreeBuilder.h"
#include "appindex/AppIndex.h"
#include "cli/DiskReport.h"
#include "platform/Paths.h"
#include "scan/Classifier.h"
#include "scan/KnowledgeBase.h"
#include "scan/ScanOutcome.h"

using namespace ostrilan;
using ostrilan::testing::TreeBuilder;

namespace {

// The pointer exists for its initializer alone, which runs before main and hands the environment
// to gtest. gtest owns the object from then on, so nothing here deletes it, and sets it up before
// the first test.
[[maybe_unused]] auto* const linuxPlacesHomeEnvironment =
    ::testing::AddGlobalTestEnvironment(new ostrilan::testing::TestHomeEnvironment);

using scantest::MB;

using scantest::at;

// Looks a finding up by the path of one of its items, because several planted places can share a
// finding: the two rotated logs both belong to "rotated-logs". The path must be absolute, as item
// ids are. The result points into the caller's vector and is good only as long as that vector is
// unchanged; nullptr means that no item has the path.
const Finding* findingOf(const std::vector<Finding>& findings, const std::string& path) {
    for (const auto& finding : findings)
        for (const auto& item : finding.items)
            if (item.id == path) return &finding;
    return nullptr;
}

const FindingItem* itemOf(const Finding& finding, const std::string& path) {
    for (const auto& item : finding.items)
        if (item.id == path) return &item;
    return nullptr;
}

// One row serves as input and as expectation: path, size and isDirectory build the tree, and the
// remaining fields say what must come out. An empty command states that the item must have none.
struct Planted {
    std::string path;
    int64_t size;
    bool isDirectory;
    std::string finding; // the finding's id
    std::string title;   // the finding's title as the report shows it
    StorageCategory category;
    SafetyLevel safety;  // the item's
    std::string command; // the line to paste, when the item has one
    std::string itemTitle;
};

} // namespace

TEST(LinuxPlaces, AHomeWithEveryPlaceIsReportedInTheRightCategoryWithItsCommand) {
    using C = StorageCategory;
    using S = SafetyLevel;
    // GIMP and Krita have folders of the same kind and the same 400 MB, so only the app index can
    // send one to "leftovers" and the other to "large-app-data". The two "xdg-logs" rows cover a
    // logs folder and a single log file, both titled after the folder below ~/.local/state.
    const std::vector<Planted> planted{
        {"~/.local/state/drawing/logs", 40 * MB, true, "xdg-logs", "App logs", C::logs, S::review, "",
         "drawing logs"},
        {"~/.local/state/player/session.log", 30 * MB, false, "xdg-logs", "App logs", C::logs, S::review, "",
         "player logs"},
        {"~/.cache/sync.log", 30 * MB, false, "loose-logs", "Loose log files", C::logs, S::review, "",
         "sync.log"},
        {"~/.var/app/org.gimp.GIMP", 400 * MB, true, "leftovers", "Leftovers from apps that aren't installed",
         C::appData, S::review, "", "GIMP data"},
        {"~/.var/app/org.kde.krita", 400 * MB, true, "large-app-data", "Large app data", C::appData,
         S::review, "", "Krita data"},
        {"~/.cache/google-chrome", 200 * MB, true, "chrome-cache", "Google Chrome cache", C::caches, S::safe,
         "", "Google Chrome cache"},
        {"~/.cache/chromium", 90 * MB, true, "chromium-cache", "Chromium cache", C::caches, S::safe, "",
         "Chromium cache"},
        {"~/.cache/mozilla/firefox/x1y2.default-release/cache2", 120 * MB, true, "firefox-cache",
         "Firefox cache", C::caches, S::safe, "", "Firefox cache"},
        {"/var/cache/apt/archives", 1500 * MB, true, "apt-archives", "apt package downloads", C::caches,
         S::safe, "sudo apt-get clean", "apt package downloads"},
        {"/var/log/journal", 900 * MB, true, "journal", "System journal", C::logs, S::keep, "",
         "System journal"},
        {"/var/log/syslog.1", 60 * MB, false, "rotated-logs", "Rotated system logs", C::logs, S::review, "",
         "syslog.1"},
        {"/var/log/apt/term.log.2.gz", 30 * MB, false, "rotated-logs", "Rotated system logs", C::logs,
         S::review, "", "term.log.2.gz"},
        {"~/.pyenv/versions/3.11.4", 250 * MB, true, "pyenv", "Python versions (pyenv)", C::developer,
         S::review, "pyenv uninstall -f 3.11.4", "Python 3.11.4 (pyenv)"},
        {"~/.cache/ccache", 500 * MB, true, "ccache", "ccache compiler cache", C::caches, S::safe,
         "ccache -C", "ccache compiler cache"},
        {"~/.local/share/MobileSync/Backup", 3000 * MB, true, "ios-backups", "iPhone & iPad backups",
         C::backups, S::review, "", "iPhone & iPad backups"},
        {"~/.cache/pip", 200 * MB, true, "pip-cache", "pip download cache", C::caches, S::safe, "",
         "pip download cache"},
        {"~/.npm/_cacache", 200 * MB, true, "npm-cache", "npm download cache", C::caches, S::safe, "",
         "npm download cache"},
        {"~/.cargo/registry", 200 * MB, true, "cargo-cache", "Cargo download cache", C::caches, S::safe, "",
         "Cargo download cache"},
        {"~/.gradle/caches", 200 * MB, true, "gradle-caches", "Gradle cache", C::caches, S::safe, "",
         "Gradle cache"},
        {"~/.m2/repository", 200 * MB, true, "maven", "Maven repository", C::developer, S::review, "",
         "Maven repository"},
        {"~/.local/share/Trash", 80 * MB, true, "trash", "Trash", C::trash, S::safe, "", "Trash"},
        {"~/.cache/some-tool", 150 * MB, true, "dot-cache", "Command-line tool caches", C::caches, S::review,
         "", "some-tool cache"},
    };

    // Krita is an installed Flatpak app; GIMP's folder is all that is left of it.
    const std::string home = Paths::home();
    // The index is filled by hand, so the outcome does not depend on the apps installed on the
    // machine that runs the test.
    AppIndex index(std::vector<AppIndex::Entry>{
        {"Krita", "org.kde.krita", home + "/.local/share/flatpak/app/org.kde.krita", std::nullopt,
         std::nullopt},
    });
    // The tree starts at "/" because the rows lie both in the home folder and under /var.
    TreeBuilder tree("/");
    for (const auto& place : planted)
        tree.add(at(place.path), place.size, place.isDirectory);
    // Which rules are active can depend on files of the machine, so the active set is brought up
    // to date before anything is classified.
    KnowledgeBase::refreshActiveRules();
    Classifier classifier(index);
    ScanNode::Ptr root = tree.finish();
    // The walk comes before findings() and categoryTotals(), since it is the step that writes its
    // results, such as the owner, into the nodes.
    classifier.walk(*root, StorageCategory::other);
    std::vector<Finding> findings = classifier.findings(*root);

    // The findings are passed without a move because the loop below still searches this vector and
    // holds pointers into it.
    auto outcome = ScanOutcome(root, findings, Classifier::categoryTotals(*root), VolumeInfo{},
                               std::chrono::system_clock::now(), 1.0, {}, 0);
    const std::string report = DiskReport::body(outcome, true);

    for (const auto& place : planted) {
        SCOPED_TRACE(place.path);
        const Finding* finding = findingOf(findings, at(place.path));
        // This has to be an ASSERT, as the lines after it dereference the pointer. A place without
        // a finding therefore ends the whole test, and the trace above names the row.
        ASSERT_NE(finding, nullptr);
        EXPECT_EQ(finding->id, place.finding);
        EXPECT_EQ(finding->title, place.title);
        EXPECT_EQ(finding->category, place.category);
        const FindingItem* item = itemOf(*finding, at(place.path));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->title, place.itemTitle);
        EXPECT_EQ(item->safety, place.safety);
        // A missing command is compared as an empty string, so rows with an empty command also
        // check that none is offered. For pyenv the folder name 3.11.4 must turn up as the last
        // argument.
        EXPECT_EQ(item->command ? item->command->shellQuoted() : "", place.command);
        // The dash after the title keeps a short title such as "Trash" from being found in the
        // middle of a sentence of the report.
        EXPECT_NE(report.find(place.title + " \u2014 "), std::string::npos);
        // The leading dot ties this match to an item's line rather than to a finding's heading.
        EXPECT_NE(report.find("\u00b7 " + place.itemTitle + " \u2014 "), std::string::npos);
        if (!place.command.empty()) {
            EXPECT_NE(report.find("$ " + place.command), std::string::npos);
        }
    }

    // The leftover is named after its id, the command-free places say what to do by hand.
    const Finding* leftover = findingOf(findings, at("~/.var/app/org.gimp.GIMP"));
    // Once this holds, itemOf() below cannot return nullptr: findingOf() returns a finding only if
    // one of its items has this very path.
    ASSERT_NE(leftover, nullptr);
    // The whole vector is compared, so a second note would fail as well. The note quotes the full
    // id, while the item's title uses just "GIMP".
    EXPECT_EQ(itemOf(*leftover, at("~/.var/app/org.gimp.GIMP"))->notes,
              std::vector<std::string>{"No installed app matches \u201Corg.gimp.GIMP\u201D."});
    EXPECT_NE(report.find("\u21b3 To make it smaller now, an administrator can run \u201Csudo journalctl "
                          "--vacuum-size=500M\u201D in a terminal."),
              std::string::npos);
    EXPECT_NE(report.find("run \u201Cgio trash --empty\u201D in a terminal."), std::string::npos);
    // The trailing space in "Mac " keeps longer words such as "Machine" from counting. The full
    // report is printed on failure to show where the word came from.
    for (const char* word : {"Finder", "macOS", "the Dock", "Mac "})
        EXPECT_EQ(report.find(word), std::string::npos) << word << " in\n" << report;
}

TEST(LinuxPlaces, OwnersOfTheDataFoldersAreResolvedThroughTheAppIndex) {
    const std::string home = Paths::home();
    // Steam is entered without an id, so its data folder has to be tied to it through the entry's
    // other fields. Krita is found through the id that names its folder.
    AppIndex index(std::vector<AppIndex::Entry>{
        {"Krita", "org.kde.krita", home + "/.local/share/flatpak/app/org.kde.krita", std::nullopt,
         std::nullopt},
        {"Steam", std::nullopt, "/usr/share/applications/steam.desktop", "steam", std::nullopt},
    });
    struct Case {
        std::string path;
        std::string owner;
        // Three answers are possible: true for an app in the index, false for one judged to be
        // gone, and nullopt where no verdict is given. An unknown folder must stay at nullopt,
        // because false would claim that its app was removed.
        std::optional<bool> installed;
    };
    // An owner has a name even without a match in the index: "GIMP" comes from the end of the id,
    // and "drawing" from the folder above "logs".
    const std::vector<Case> cases{
        {"~/.var/app/org.kde.krita", "Krita", true},
        {"~/.var/app/org.gimp.GIMP", "GIMP", false},
        {"~/.local/share/Steam", "Steam", true},
        {"~/.local/share/Unknown Thing", "Unknown Thing", std::nullopt},
        {"~/.local/state/drawing/logs", "drawing", std::nullopt},
        {"~/.cache/google-chrome", "google-chrome", std::nullopt},
    };
    TreeBuilder tree("/");
    for (const auto& c : cases)
        tree.add(at(c.path), 400 * MB);
    KnowledgeBase::refreshActiveRules();
    Classifier classifier(index);
    ScanNode::Ptr root = tree.finish();
    classifier.walk(*root, StorageCategory::other);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A depth-first search with its own stack of borrowed pointers; root keeps the nodes alive
        // throughout. The loop ends at the first node with the path, or with node still null once
        // the tree is used up.
        std::vector<const ScanNode*> stack{root.get()};
        const ScanNode* node = nullptr;
        while (!stack.empty() && !node) {
            const ScanNode* next = stack.back();
            stack.pop_back();
            if (next->path == at(c.path)) node = next;
            for (const auto& child : next->children)
                stack.push_back(child.get());
        }
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->ownerName, c.owner);
        // Both sides are optionals, so nullopt and false count as different here.
        EXPECT_EQ(node->ownerInstalled, c.installed);
    }
}
