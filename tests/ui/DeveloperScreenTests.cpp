// The Developer screen: its four states, the group on show, the header's and group card's texts
// and buttons as pure functions; findings outside every group (header and installed card, no
// picker); the screen on a real model in each state it can be staged in; and renders with tools
// found.
#include <chrono>
#include <string>
#include <vector>

#include <QApplication>
#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "ScreenTestHelpers.h"
#include "UiTestSupport.h"
#include "app/AppModel.h"
#include "foundation/Fmt.h"
#include "scan/ScanOutcome.h"
#include "ui/components/Buttons.h"
#include "ui/components/CaptionTab.h"
#include "ui/screens/developer/DeveloperText.h"
#include "ui/screens/developer/DeveloperView.h"
#include "ui/windows/MainPanel.h"
#include "ui/windows/OstrilanMainView.h"

using namespace ostrilan;
using namespace ostrilan::ui;
using ostrilan::testing::await;
using ostrilan::testing::Bench;
using ostrilan::testing::settle;
namespace DT = ostrilan::ui::DeveloperText;
using G = DeveloperTools::Group;

namespace {

// One name serves as id and title and becomes the path under /home/u/, so ".npm/_cacache" turns
// into /home/u/.npm/_cacache. The path is only text here; the helper creates no file. Items in one
// finding need different names to keep their ids apart.
FindingItem developerItem(const std::string& name, int64_t size, SafetyLevel safety) {
    FindingItem i;
    i.id = name;
    i.title = name;
    i.path = "/home/u/" + name;
    i.size = size;
    i.safety = safety;
    return i;
}

// The id doubles as the title, and the category is set to developer for each finding made here. No
// total is set on the finding: the bytes live in its items alone. The finding's safety and its
// items' safety are separate arguments, so a caller has to keep them in step.
Finding developerFinding(const std::string& id, SafetyLevel safety, std::vector<FindingItem> items) {
    Finding f;
    f.id = id;
    f.title = id;
    f.explanation = "What " + id + " is.";
    f.category = StorageCategory::developer;
    f.safety = safety;
    f.items = std::move(items);
    return f;
}

// Wraps findings in an otherwise bare outcome: a lone "/" node, empty totals and empty volume
// information. Two outcomes made here therefore differ in their findings and finish time alone,
// and an empty list stands for a scan that met no developer tools.
std::shared_ptr<ScanOutcome> developerOutcome(std::vector<Finding> findings) {
    auto root = ScanNode::make("/", "/", true);
    return std::make_shared<ScanOutcome>(root, std::move(findings), ScanOutcome::Totals{}, VolumeInfo{},
                                         std::chrono::system_clock::now(), 1.0, std::vector<ScanNode::Ptr>{},
                                         0);
}

// Developer findings in three groups, with Node.js versions installed.
std::vector<Finding> toolFindings() {
    // Sizes and order both matter. The npm and cargo findings give 900 MB + 300 MB = 1.2 GB of
    // safe-level bytes, while the 230 MB of Node.js versions are review-level, which is what makes
    // package caches open first in the screen test. The button test also takes findings[1] as its
    // review-level finding, so keep that one second.
    return {developerFinding("npm-cache", SafetyLevel::safe,
                             {developerItem(".npm/_cacache", 900'000'000, SafetyLevel::safe)}),
            developerFinding("nvm-node", SafetyLevel::review,
                             {developerItem("Node.js 22.1.0", 120'000'000, SafetyLevel::review),
                              developerItem("Node.js 20.11.1", 110'000'000, SafetyLevel::review)}),
            developerFinding("cargo-registry", SafetyLevel::safe,
                             {developerItem(".cargo/registry", 300'000'000, SafetyLevel::safe)})};
}

// The group is set directly, so the finding's id "f" does not have to match a known tool. With 0
// bytes the section keeps an empty actionable list; with 9 it gets one safe-level finding holding
// a single 9-byte item.
DeveloperReport::Section section(G group, int64_t safe) {
    DeveloperReport::Section s{group, {}, {}};
    if (safe > 0)
        s.actionable.push_back(
            developerFinding("f", SafetyLevel::safe, {developerItem("x", safe, SafetyLevel::safe)}));
    return s;
}

using uitest::showAt;

} // namespace

// The arguments are three plain booleans, so swapping two of them still compiles. When the first
// is true, the third chooses between report and nothingFound; when it is false, the second chooses
// between scanning and notScanned.
TEST(DeveloperText, FourStatesOutcomeFirst) {
    EXPECT_EQ(DT::state(true, true, true), DT::State::report); // a new scan leaves the report on screen
    EXPECT_EQ(DT::state(true, false, false), DT::State::nothingFound);
    EXPECT_EQ(DT::state(false, true, false), DT::State::scanning);
    EXPECT_EQ(DT::state(false, false, false), DT::State::notScanned);
}

TEST(DeveloperText, TheGroupOnShow) {
    // With no safe bytes in either section, the first one is still chosen, so a list that has
    // sections has one on show.
    const std::vector<DeveloperReport::Section> none{section(G::xcode, 0), section(G::toolchains, 0)};
    EXPECT_EQ(DT::currentSection(none, std::nullopt), size_t(0));
    // The sections hold 5, 9 and 9 bytes. Index 1 is expected, so the largest wins and the earlier
    // of two equals is kept. A picked group beats size and position, as the next check shows with
    // index 2.
    const std::vector<DeveloperReport::Section> tie{section(G::xcode, 5), section(G::toolchains, 9),
                                                    section(G::packageCaches, 9)};
    EXPECT_EQ(DT::currentSection(tie, std::nullopt), size_t(1));
    EXPECT_EQ(DT::currentSection(tie, G::packageCaches), size_t(2));
    // A picked group the report lacks falls back, and is chosen again once it is back.
    EXPECT_EQ(DT::currentSection(tie, G::containers), size_t(1));
    // An empty list gives no index at all rather than 0, so a caller has to test the result before
    // using it as a subscript.
    EXPECT_EQ(DT::currentSection({}, G::containers), std::nullopt);
}

TEST(DeveloperText, HeaderAndButtons) {
    EXPECT_EQ(DT::caps(0), "DEVELOPER TOOLS \u00B7 \u2248 0 KB");
    // Bytes that come back on their own take the sentence over, and the 5 other bytes go
    // unmentioned. The second text needs the first number to be 0, and a negative first number
    // with nothing else falls through to the "in use" sentence.
    EXPECT_EQ(DT::takeaway(2'000'000'000, 5),
              Fmt::bytes(2'000'000'000) + " is build output and downloads that come back on their own.");
    EXPECT_EQ(DT::takeaway(0, 300), "Nothing goes on its own, but " + Fmt::bytes(300) + " is worth a look.");
    EXPECT_EQ(DT::takeaway(-1, 0), "Everything here is in use.");
    // Zero bytes give no button at all. Once everything is queued the button stays, but disabled,
    // with a checkmark and without a size, which is why the third member of AddButton flips from
    // true to false in the checks below.
    EXPECT_FALSE(DT::addAll(0, false));
    EXPECT_EQ(*DT::addAll(1'000, false),
              (DT::AddButton{"Add all " + Fmt::bytes(1'000) + " to Review", "plus", true}));
    EXPECT_EQ(*DT::addAll(1'000, true), (DT::AddButton{"All in Review", "checkmark", false}));
    EXPECT_FALSE(DT::addSection(0, false));
    EXPECT_EQ(DT::addSection(5, false)->title, "Add the safe " + Fmt::bytes(5) + " to Review");
    EXPECT_EQ(DT::title(G::toolchains), "Languages");
    EXPECT_EQ(
        DT::description(G::projects),
        "Dependencies and build output inside your own projects. Rebuilt by the next install or build.");

    const auto findings = toolFindings();
    // These two predicates stand in for the Review queue, so the rule is tested without a model.
    // An empty list counts as fully queued even with queuedNone, because no finding is left
    // waiting.
    auto queuedNone = [](const Finding&) { return false; };
    auto queuedAll = [](const Finding&) { return true; };
    EXPECT_FALSE(DT::allInReview(findings, true, queuedNone));
    EXPECT_TRUE(DT::allInReview(findings, true, queuedAll));
    EXPECT_TRUE(DT::allInReview({}, true, queuedNone));
    // Only the safe ones count.
    EXPECT_TRUE(DT::allInReview({findings[1]}, true, queuedNone));
}

// The texts name the tools this computer can have; another system's tools (Xcode, simulators,
// OrbStack) only where the scan found them.
TEST(DeveloperText, NamesAnotherSystemsToolsOnlyWhereFound) {
    // Both messages are constants that no scan result can alter, so they must not contain these
    // words at all. The search respects upper and lower case.
    for (const char* text : {DT::nothingMessage, DT::notScannedMessage})
        for (const char* word : {"Xcode", "simulators", "DerivedData"})
            EXPECT_EQ(std::string(text).find(word), std::string::npos) << word << " in " << text;
    // This local lambda hides the helper of the same name. It takes real findings because the
    // texts below depend on their ids, which the helper would set to "f".
    auto section = [](G group, std::vector<Finding> actionable) {
        return DeveloperReport::Section{group, std::move(actionable), {}};
    };
    const auto docker = section(G::containers, {developerFinding("docker", SafetyLevel::review, {})});
    // The id carries a "#review" suffix, and the containers description must still name OrbStack,
    // so the match can't be on the bare id alone.
    const auto orbStack =
        section(G::containers, {developerFinding("orbstack#review", SafetyLevel::review, {})});
    const auto xcode = section(G::xcode, {developerFinding("xcode-deriveddata", SafetyLevel::safe, {})});
    const auto simulators =
        section(G::simulators, {developerFinding("sim-devices", SafetyLevel::review, {})});
    // The first two rows expect the same text, since Docker adds no name to the general list. The
    // last two show that whichever name opens the sentence gets the capital: "Xcode, simulators,
    // ..." but "Simulators, language versions, ...".
    struct Case {
        std::vector<DeveloperReport::Section> sections;
        std::string detail;
    } cases[] = {
        {{docker},
         "Language versions, containers, package caches and the build output inside your projects. Each "
         "group "
         "says what comes back on its own."},
        {{},
         "Language versions, containers, package caches and the build output inside your projects. Each "
         "group "
         "says what comes back on its own."},
        {{xcode, simulators, docker},
         "Xcode, simulators, language versions, containers, package caches and the build output inside your "
         "projects. Each group says what comes back on its own."},
        {{simulators},
         "Simulators, language versions, containers, package caches and the build output inside "
         "your projects. Each group says what comes back on its own."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DT::detail(c.sections), c.detail);
    EXPECT_EQ(DT::description(docker),
              "Docker, VirtualBox, Vagrant, minikube, Android emulators and other virtual machines.");
    EXPECT_EQ(DT::description(orbStack), "Docker, OrbStack, Android emulators and other virtual machines.");
    // When a group has no special case, the overload that takes a section must agree with the one
    // that takes just the group.
    EXPECT_EQ(DT::description(xcode), DT::description(G::xcode));
}

// Findings that belong to a group but none of the outcome's recommendations: no section, so no
// picker and no list; the header and the installed card still show.
TEST(DeveloperText, FindingsWithoutSections) {
    // The second argument, the recommendations, is empty here. The nvm-node finding still reaches
    // findings and installed, but no section is built from it, so code using this report must not
    // index sections on the strength of findings alone.
    const DeveloperReport report({developerFinding("nvm-node", SafetyLevel::safe,
                                                   {developerItem("Node.js 22.1.0", 5, SafetyLevel::safe)})},
                                 {});
    EXPECT_FALSE(report.findings.empty());
    EXPECT_TRUE(report.sections.empty());
    EXPECT_EQ(DT::currentSection(report.sections, std::nullopt), std::nullopt);
    EXPECT_FALSE(report.installed.empty());
}

// One view lives through all three states, so the test also covers the change from one state to
// the next. Bench, model and view are declared in this order so that the view is destroyed first
// and the bench last.
TEST(DeveloperScreen, NotScannedThenReportThenNothingFound) {
    Bench bench;
    AppModel model(bench.dependencies());
    DeveloperView view(model);
    showAt(view, QSize(1000, 700));
    EXPECT_EQ(view.shownState(), DT::State::notScanned);

    // The answer has to be in place before the scan starts. The view is read after await and
    // settle, once the scan is over and pending interface work has had its turn.
    bench.scan->answer = developerOutcome(toolFindings());
    await(model.scan());
    settle();
    EXPECT_EQ(view.shownState(), DT::State::report);
    ASSERT_TRUE(view.report());
    ASSERT_TRUE(view.current());
    // The group with the most safe bytes opens first: package caches (npm, cargo).
    EXPECT_EQ(view.report()->sections[*view.current()].group, G::packageCaches);
    ASSERT_NE(view.addAllButton(), nullptr);
    EXPECT_TRUE(view.addAllButton()->isEnabled());
    // After the click the button is fetched from the view again instead of being held in a
    // pointer, so the test does not depend on the same widget surviving an update.
    view.addAllButton()->click();
    settle();
    EXPECT_EQ(view.addAllButton()->text().toStdString(), "All in Review");
    EXPECT_FALSE(view.addAllButton()->isEnabled());
    EXPECT_NE(view.findChild<QWidget*>("installedCard"), nullptr);
    auto* picker = view.findChild<CaptionTabRow*>("groupPicker");
    ASSERT_NE(picker, nullptr);
    ASSERT_GE(picker->tabs().size(), 2u);
    // Tabs and sections must share one order: pressing tab 0 has to bring up sections[0]. The size
    // check above makes sure there is a group to switch between.
    picker->tabs()[0]->click();
    settle();
    EXPECT_EQ(view.report()->sections[*view.current()].group, view.report()->sections[0].group);

    bench.scan->answer = developerOutcome({});
    await(model.scan());
    settle();
    EXPECT_EQ(view.shownState(), DT::State::nothingFound);
}

TEST(DeveloperRender, ToolsFound) {
    for (Appearance scheme : {Appearance::dark, Appearance::light})
        for (QSize size : {QSize(1040, 680), QSize(1600, 1000)}) {
            const std::string file = std::string("developer-") +
                                     (scheme == Appearance::dark ? "dark" : "light") + "-" +
                                     std::to_string(size.width());
            SCOPED_TRACE(file);
            // The theme is scoped to one pass of the loop, so the four pictures (two appearances
            // at two sizes) don't inherit each other's colours. Their names come out like
            // "developer-dark-1040".
            uitest::ThemeScope theme("ostrilan", scheme);
            Bench bench;
            bench.scan->answer = developerOutcome(toolFindings());
            auto deps = bench.dependencies();
            // The themes must be put into the dependencies before these are moved into the model
            // on the next line; after the move, changes to deps would no longer reach it.
            OstrilanMainView::useThemes(deps);
            AppModel model(std::move(deps));
            // The model holds its own appearance preference. It is set to match the theme scope,
            // so both ask for the same scheme while the window is drawn.
            model.setAppearance(scheme == Appearance::dark ? AppearancePreference::dark
                                                           : AppearancePreference::light);
            await(model.scan());
            model.setSection(AppSection::developer);
            OstrilanMainView view(model);
            showAt(view, size);
            // The panel can hold different screens, so the cast doubles as a check that the
            // developer section is really on show. A different screen gives null and stops this
            // test.
            auto* screen = dynamic_cast<DeveloperView*>(view.panel()->screen());
            ASSERT_NE(screen, nullptr);
            EXPECT_EQ(screen->shownState(), DT::State::report);
            EXPECT_FALSE(uitest::render(view, size, file).isNull());
        }
}
