// The System Data screen: the four finding groups of an outcome, the header's texts, the
// composition and its unmeasured line, the tab choice and the bulk button as pure functions; the
// screen on a real application model (its faces, the groups worked out once per outcome, only the
// rows in view built, "Add all"); and renders of a saved scan of a Linux home in the main window.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "ScreenTestHelpers.h"
#include "UiTestSupport.h"
#include "appindex/AppIndex.h"
#include "cleanup/CleanupItem.h"
#include "engine/ScanEngine.h"
#include "foundation/Fmt.h"
#include "platform/Paths.h"
#include "scan/ScanCache.h"
#include "scan/ScanOutcome.h"
#include "ui/components/Buttons.h"
#include "ui/components/LazyColumn.h"
#include "ui/screens/findings/FindingRowView.h"
#include "ui/screens/systemdata/Composition.h"
#include "ui/screens/systemdata/FindingGroup.h"
#include "ui/screens/systemdata/GroupPicker.h"
#include "ui/screens/systemdata/SystemDataHeader.h"
#include "ui/screens/systemdata/SystemDataView.h"
#include "ui/theme/ThemeRuntime.h"
#include "ui/windows/MainPanel.h"
#include "ui/windows/OstrilanMainView.h"

using namespace ostrilan;
using namespace ostrilan::ui;
using ostrilan::testing::await;
using ostrilan::testing::Bench;
using ostrilan::testing::settle;
namespace fs = std::filesystem;

namespace {

// One name serves as id, title and file name, so a test can find an item again by its path:
// item("m1", 1'000) lies at /home/u/.cache/m1. Several tests spell that prefix out, so it can't
// change here alone.
FindingItem item(const std::string& name, int64_t size, SafetyLevel safety = SafetyLevel::safe) {
    FindingItem i;
    i.id = name;
    i.title = name;
    i.path = "/home/u/.cache/" + name;
    i.size = size;
    i.safety = safety;
    return i;
}

// The finding's safety is set apart from that of its items, so a review finding may hold safe
// items. A command, a manual hint or a size override is added by the caller after this returns.
Finding finding(const std::string& id, SafetyLevel safety, std::vector<FindingItem> items) {
    Finding f;
    f.id = id;
    f.title = id;
    f.explanation = "What " + id + " is.";
    f.category = StorageCategory::caches;
    f.safety = safety;
    f.items = std::move(items);
    return f;
}

// The root is a bare "/" with no children, so what these outcomes show comes from the findings,
// totals and figures passed in, not from a measured tree. A test whose unreadable folders must
// hang in a tree builds its outcome by hand instead.
std::shared_ptr<ScanOutcome> outcomeOf(std::vector<Finding> findings, ScanOutcome::Totals totals = {},
                                       int64_t unmeasured = 0, std::vector<ScanNode::Ptr> unreadable = {}) {
    auto root = ScanNode::make("/", "/", true);
    return std::make_shared<ScanOutcome>(root, std::move(findings), std::move(totals), VolumeInfo{},
                                         std::chrono::system_clock::now(), 1.0, std::move(unreadable),
                                         unmeasured);
}

// Calling this twice with the same arguments gives equal specs. AddAllQueuesEverySafeItem relies
// on that when it builds the apt-get command again to look up its id in the queue.
CommandSpec command(const std::string& program, std::vector<std::string> arguments, bool admin = false) {
    return CommandSpec{"Clean", "/usr/bin/" + program, std::move(arguments), {}, admin, {}};
}

// Keeps the order of the findings, so comparing two of these lists checks the sorting as well as
// the membership.
std::vector<std::string> ids(const std::vector<Finding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings)
        out.push_back(f.id);
    return out;
}

// One finding of each case the groups tell apart.
std::shared_ptr<ScanOutcome> everyCase() {
    // Its item is safe and it has a command, yet it belongs in the leave group: the finding's own
    // keep level outweighs both.
    Finding keepWithCommand = finding("keep-command", SafetyLevel::keep, {item("k", 7'000)});
    keepWithCommand.command = command("journalctl", {"--vacuum-size=100M"}, true);
    // A manual hint moves this one out of the review group and into the manual one, with its
    // 11,000 bytes.
    Finding reviewWithHint =
        finding("review-hint", SafetyLevel::review, {item("h", 11'000, SafetyLevel::review)});
    reviewWithHint.manualHint = "Remove it in the app's own settings.";
    // The finding and its item are both safe, but the single item is blocked. That leaves nothing
    // to act on, so the finding goes to the leave group and counts its full 13,000 there.
    FindingItem blocked = item("b", 13'000);
    blocked.blockedReason = "In use by Files.";
    Finding allBlocked = finding("all-blocked", SafetyLevel::safe, {blocked});
    // It has no items, so its size comes from the override alone: 400,000 puts it first in the
    // safe group.
    Finding safeCommand = finding("apt-archives", SafetyLevel::safe, {});
    safeCommand.command = command("apt-get", {"clean"}, true);
    safeCommand.sizeOverride = 400'000;
    // The blocked third item of the mixed finding. Its 5,000 bytes turn up in no group's sum: the
    // safe piece counts 1,000, the review piece 2,000, and the finding has no piece in the leave
    // group.
    FindingItem stuck = item("m3", 5'000, SafetyLevel::review);
    stuck.blockedReason = "Open in an editor.";
    Finding mixed = finding("mixed", SafetyLevel::review,
                            {item("m1", 1'000), item("m2", 2'000, SafetyLevel::review), stuck});
    // Listed first in the outcome and the largest by size, so that neither the order of input nor
    // plain sorting by size could put it last by chance.
    Finding dotfolders = finding("dotfolders", SafetyLevel::safe, {item("d", 900'000)});
    Finding small = finding("small", SafetyLevel::safe, {item("s", 3'000)});
    return outcomeOf({dotfolders, keepWithCommand, reviewWithHint, allBlocked, safeCommand, mixed, small});
}

// Allocated (not written) file space, so that a large tree costs no time to make.
void allocate(const fs::path& path, off_t bytes) {
    // O_CREAT makes the file but not the folders above it, so these must exist before the open.
    fs::create_directories(path.parent_path());
    // O_TRUNC empties a file left by an earlier run, so the final size is the one asked for now.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed ASSERT returns from this helper alone; the caller goes on with its next file. The
    // macro also needs the function to return void.
    ASSERT_GE(fd, 0) << path;
    // posix_fallocate returns its error number instead of setting errno, so any value but 0 means
    // failure.
    if (::posix_fallocate(fd, 0, bytes) != 0) {
        // A file system without allocation: write it.
        std::string chunk(1 << 20, 'x');
        // The last chunk is cut to what is left: for 2.5 MiB the loop writes 1 MiB, 1 MiB and then
        // half a MiB.
        for (off_t left = bytes; left > 0; left -= off_t(chunk.size()))
            (void)!::write(fd, chunk.data(), size_t(std::min<off_t>(left, off_t(chunk.size()))));
    }
    ::close(fd);
}

using uitest::MB;

// A Linux home as it looks after a year of use: a browser's and tools' caches, two Rust toolchains,
// package caches, logs under ~/.local/state, a Flatpak app's data whose app is gone, the Trash and
// the user's own files.
void makeLinuxHome(const fs::path& home) {
    // Each part above the knowledge base's 50 MB, so that it becomes a finding of its own.
    allocate(home / ".cache/mozilla/firefox/k3x9.default-release/cache2/entries/0A1F", 240 * MB);
    // A new top-level folder in this list must also be added to the clean-up list at the end of
    // SavedScanOfALinuxHome, or it stays behind in the home folder.
    allocate(home / ".cache/thumbnails/large/5c0e.png", 70 * MB);
    allocate(home / ".cache/pip/http-v2/a/b/c/wheel", 130 * MB);
    allocate(home / ".cache/yarn/v6/npm-react-18.2.0/package.tgz", 90 * MB);
    allocate(home / ".cache/go-build/3f/3f00-d", 75 * MB);
    allocate(home / ".rustup/toolchains/stable-x86_64-unknown-linux-gnu/lib/librustc_driver.so", 260 * MB);
    allocate(home / ".rustup/toolchains/nightly-2024-05-01-x86_64-unknown-linux-gnu/lib/librustc_driver.so",
             240 * MB);
    allocate(home / ".rustup/downloads/rust-std-nightly.tar.xz", 60 * MB);
    allocate(home / ".cargo/registry/cache/index.crates.io-6f17d22bba15001f/serde-1.0.197.crate", 110 * MB);
    allocate(home / ".npm/_cacache/content-v2/sha512/ab/cd/blob", 85 * MB);
    allocate(home / ".local/state/gnome-builder/logs/builder.log", 65 * MB);
    allocate(home / ".local/state/wireplumber/wireplumber.log", 55 * MB);
    allocate(home / ".var/app/com.spotify.Client/cache/storage/data", 120 * MB);
    allocate(home / ".local/share/Trash/files/ubuntu-22.04.iso", 150 * MB);
    // The user's own files, the first of them below the 50 MB that the entries above exceed. The
    // whole tree comes to 1,960 MB, which the disk under the home folder must have room for.
    allocate(home / "Documents/thesis.pdf", 30 * MB);
    allocate(home / "Videos/trip.mp4", 180 * MB);
}

// Tool queries pointed at programs that do not exist, so no process starts.
ScanEngine::Sources quietSources(const std::string& root) {
    // The real root is the folder under test, while the volume figures are made up: 512 GB in
    // total with 180 GB free, whatever disk the test runs on.
    ScanEngine::Sources sources;
    sources.realRoot = root;
    sources.readVolume = [] {
        VolumeInfo volume;
        volume.containerTotal = 512'000'000'000;
        volume.containerFree = 180'000'000'000;
        return volume;
    };
    // The loop goes through pointers so that it changes the fields themselves. The file name is
    // kept and the folder replaced: a tool at /usr/bin/docker would become /nonexistent/docker. A
    // tool path added to the sources needs a place in this list, or the scan may start the real
    // program.
    for (std::string* tool : {&sources.tools.xcrun, &sources.tools.brew, &sources.tools.docker,
                              &sources.tools.mdls, &sources.tools.tmutil, &sources.tools.xcodeSelect})
        *tool = "/nonexistent/" + fs::path(*tool).filename().string();
    sources.tools.simulatorFolders = {"/nonexistent/CoreSimulator"};
    sources.tools.applicationFolders = {"/nonexistent/Applications"};
    sources.kept = [] { return std::vector<std::string>{}; };
    return sources;
}

// Shows the widget off screen at `size` and serves the events it makes, so that its rows exist.
using uitest::showAt;

} // namespace

// Every grouping case: which group a finding lands in, in what order, and what it counts there.
TEST(FindingGroups, EveryCaseLandsInOneGroupInOrder) {
    // Seven findings go in and eight entries come out over the four groups, because "mixed" is
    // split into a safe and a review piece.
    const auto outcome = everyCase();
    using G = FindingGroup;
    EXPECT_EQ(ids(FindingGroups::findings(G::safe, *outcome)),
              (std::vector<std::string>{"apt-archives", "small", "mixed#safe", "dotfolders"}))
        << "the command finding by its whole size, the dot-folders finding last though it is the largest";
    // The piece carries the finding's id with "#review" added, so the two halves of a split
    // finding keep distinct ids.
    EXPECT_EQ(ids(FindingGroups::findings(G::review, *outcome)), (std::vector<std::string>{"mixed#review"}));
    EXPECT_EQ(ids(FindingGroups::findings(G::manual, *outcome)), (std::vector<std::string>{"review-hint"}));
    EXPECT_EQ(ids(FindingGroups::findings(G::leave, *outcome)),
              (std::vector<std::string>{"keep-command", "all-blocked"}));
    // The sum is 1,304,000. "mixed" adds only its safe 1,000 here, not the 8,000 of its three
    // items.
    EXPECT_EQ(FindingGroups::bytes(G::safe, *outcome), 400'000 + 3'000 + 1'000 + 900'000);
    EXPECT_EQ(FindingGroups::bytes(G::review, *outcome), 2'000) << "each piece counts only its own items";
    EXPECT_EQ(FindingGroups::bytes(G::manual, *outcome), 11'000);
    EXPECT_EQ(FindingGroups::bytes(G::leave, *outcome), 7'000 + 13'000) << "keep and blocked count in full";

    // Kept all at once: the same findings, pieces included, and bytes as the fresh computation.
    const GroupedFindings grouped = GroupedFindings::of(*outcome);
    for (G group : FindingGroups::allCases) {
        const auto kept = grouped.findings(group), fresh = FindingGroups::findings(group, *outcome);
        // This has to be an ASSERT: the loop below indexes both lists by the length of the first,
        // which is valid only when they are equally long.
        ASSERT_EQ(ids(kept), ids(fresh));
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].items, fresh[i].items) << kept[i].id;
            EXPECT_EQ(kept[i].safety, fresh[i].safety) << kept[i].id;
        }
        EXPECT_EQ(grouped.bytes(group), FindingGroups::bytes(group, *outcome));
    }
    EXPECT_EQ(grouped.shown(), (std::vector<G>{G::safe, G::review, G::manual, G::leave}));
    EXPECT_EQ(grouped.reclaimableSafe, outcome->reclaimableSafe());

    // Without findings no group is shown at all, while asking a group for its bytes still works
    // and gives 0.
    const auto none = outcomeOf({});
    const GroupedFindings empty = GroupedFindings::of(*none);
    EXPECT_TRUE(empty.shown().empty());
    for (G group : FindingGroups::allCases)
        EXPECT_EQ(empty.bytes(group), 0);
}

// Over many generated findings (every mix of safety, commands, hints, blocked and pathless items,
// low-priority ids and ties), the groups kept at once equal the fresh computation piece by piece.
TEST(FindingGroups, KeptGroupsEqualTheFreshOnesOverManyFindings) {
    std::vector<Finding> findings;
    // A fixed seed instead of a random one, so that a failure comes back on the next run. Each
    // call advances the seed, so one more call of next() anywhere changes the findings made after
    // it.
    unsigned seed = 7;
    auto next = [&seed](unsigned n) {
        // Unsigned arithmetic wraps around by definition, so the overflow here is harmless. The
        // result is taken from the upper bits because the low bits of such a generator repeat
        // after a short cycle.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const SafetyLevel levels[] = {SafetyLevel::safe, SafetyLevel::review, SafetyLevel::keep};
    for (int i = 0; i < 400; ++i) {
        std::vector<FindingItem> items;
        // next(5) gives 0 to 4, so some findings have no items at all.
        for (unsigned k = 0, n = next(5); k < n; ++k) {
            // Sizes are one of 0, 1,000, 2,000 and 3,000. With so few values many findings tie,
            // which puts the order among equals to the test as well.
            FindingItem it = item("f" + std::to_string(i) + "-" + std::to_string(k), int64_t(next(4)) * 1000,
                                  levels[next(3)]);
            if (next(6) == 0) it.blockedReason = "In use.";
            // The path is optional, and about one item in eight goes without.
            if (next(8) == 0) it.path.reset();
            items.push_back(it);
        }
        // About one finding in ten takes the first id. The second is drawn from the rest, so it
        // comes to about 7.5 percent.
        const std::string id = next(10) == 0   ? "dotfolders"
                               : next(12) == 0 ? "large-app-data"
                                               : "f" + std::to_string(i);
        // The index after "#" keeps ids unique even where the base id repeats. Without it,
        // comparing ids couldn't tell two such findings apart.
        Finding f = finding(id + "#" + std::to_string(i), levels[next(3)], items);
        if (next(7) == 0) f.command = command("tool", {std::to_string(i)});
        if (next(9) == 0) f.manualHint = "By hand.";
        // The override can be 0 and can disagree with the sum of the items, so the size given and
        // the size added up are both exercised.
        if (next(5) == 0) f.sizeOverride = int64_t(next(5)) * 1000;
        findings.push_back(f);
    }
    const auto outcome = outcomeOf(findings);
    const GroupedFindings grouped = GroupedFindings::of(*outcome);
    size_t listed = 0;
    for (FindingGroup group : FindingGroups::allCases) {
        const auto kept = grouped.findings(group), fresh = FindingGroups::findings(group, *outcome);
        ASSERT_EQ(ids(kept), ids(fresh)) << FindingGroups::rawValue(group);
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].items, fresh[i].items) << kept[i].id;
            EXPECT_EQ(kept[i].safety, fresh[i].safety) << kept[i].id;
        }
        EXPECT_EQ(grouped.bytes(group), FindingGroups::bytes(group, *outcome))
            << FindingGroups::rawValue(group);
        listed += kept.size();
    }
    // With 400 findings the four groups must list at least 400 entries. A split finding adds one
    // more, hence no exact count.
    EXPECT_GE(listed, findings.size()) << "every finding is listed, a split one twice";
}

TEST(FindingGroups, RawValuesTitlesAndExplanations) {
    EXPECT_EQ(FindingGroups::fromRawValue("safe"), FindingGroup::safe);
    EXPECT_EQ(FindingGroups::fromRawValue("leave"), FindingGroup::leave);
    // The match is case sensitive: a value in other letters is unknown, and the screen then falls
    // back to its first group.
    EXPECT_EQ(FindingGroups::fromRawValue("Safe"), std::nullopt);
    EXPECT_EQ(FindingGroups::fromRawValue(""), std::nullopt);
    // Going through allCases means that a group added later is checked for its round trip without
    // a change here.
    for (FindingGroup group : FindingGroups::allCases)
        EXPECT_EQ(FindingGroups::fromRawValue(FindingGroups::rawValue(group)), group);
    EXPECT_EQ(FindingGroups::title(FindingGroup::review), "Worth a look");
    EXPECT_EQ(FindingGroups::explanation(FindingGroup::manual),
              "These need another app or an administrator. Ostrilan says how.");
    // The expected text is built with the same shortSystemName() the code has to use, so the test
    // doesn't fix one system's name.
    const std::string leave = FindingGroups::explanation(FindingGroup::leave);
    EXPECT_EQ(leave, "Managed by " + shortSystemName() +
                         " or holding your own data. Explained, so you know what it is.");
    EXPECT_EQ(leave.find("macOS"), std::string::npos);
}

TEST(SystemDataHeader, CapsLineAndTakeaway) {
    // An outcome with neither totals nor findings still gets a full line: the figure reads "0 KB"
    // and the takeaway has a sentence of its own.
    auto none = outcomeOf({});
    EXPECT_EQ(SystemDataHeader::caps(*none), "SYSTEM DATA \u00B7 \u2248 0 KB");
    EXPECT_EQ(SystemDataHeader::takeaway(*none),
              "Everything in it is in use or managed by " + shortSystemName() + ".");

    // The totals are 5 MB of caches and 9 MB of user files. The caps line must read 5 MB, not 14
    // MB, since the user's own files are no part of System Data.
    auto review = outcomeOf({finding("r", SafetyLevel::review, {item("r", 5'000'000, SafetyLevel::review)})},
                            {{StorageCategory::caches, 5'000'000}, {StorageCategory::userFiles, 9'000'000}});
    EXPECT_EQ(SystemDataHeader::takeaway(*review),
              "Nothing goes on its own, but " + Fmt::bytes(5'000'000) + " is worth a look.");
    EXPECT_EQ(SystemDataHeader::caps(*review), "SYSTEM DATA \u00B7 \u2248 " + Fmt::bytes(5'000'000));

    // This outcome has both safe and review findings, and the sentence about the safe part wins.
    // The one about review is for when nothing is safe to remove.
    auto safe = everyCase();
    EXPECT_EQ(SystemDataHeader::takeaway(*safe),
              Fmt::bytes(safe->reclaimableSafe()) + " of it can go without losing anything.");
    EXPECT_EQ(SystemDataHeader::detail().find("macOS"), std::string::npos);
}

// The bar and legend hold the System Data categories above 0, largest first; the line about what
// went unmeasured shows from 1,000,000,001 bytes on.
TEST(Composition, PartsAndTheUnmeasuredLine) {
    using C = StorageCategory;
    // Each entry tests a rule: trash and userFiles are the largest but not System Data, appData is
    // 0 and drops out, and caches and developer tie at 4,000. The tie comes out with developer
    // first although caches is given first.
    auto outcome = outcomeOf({},
                             {{C::trash, 90'000'000'000},
                              {C::userFiles, 80'000'000'000},
                              {C::caches, 4'000},
                              {C::logs, 9'000},
                              {C::developer, 4'000},
                              {C::unmeasured, 1'000'000'000},
                              {C::appData, 0}},
                             1'000'000'000);
    const auto parts = Composition::parts(*outcome);
    EXPECT_EQ(
        parts,
        (std::vector<Composition::Part>{
            {C::unmeasured, 1'000'000'000}, {C::logs, 9'000}, {C::developer, 4'000}, {C::caches, 4'000}}));
    // Segments follow the order of the parts, so index 0 is the unmeasured one, which is drawn
    // hatched to set it off from measured categories.
    const auto segments = Composition::segments(parts);
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_EQ(segments[0].id, "unmeasured");
    EXPECT_TRUE(segments[0].hatched);
    EXPECT_FALSE(segments[1].hatched);
    EXPECT_EQ(segments[1].label, std::string(title(C::logs)));

    // The limit itself is left out: 1,000,000,000 gives no line, and one byte more, below, gives
    // one.
    EXPECT_EQ(Composition::unmeasured(*outcome, true, "/home/u"), std::nullopt)
        << "exactly 1 GB shows nothing";
    // The totals are empty here and the line still appears, so it goes by the outcome's separate
    // unmeasured figure and not by the unmeasured category in the totals.
    auto over = outcomeOf({}, {}, 1'000'000'001);
    // The second argument is whether access was granted. Granted leaves out the button, and
    // denied, below, offers it.
    auto granted = Composition::unmeasured(*over, true, "/home/u");
    ASSERT_TRUE(granted);
    EXPECT_EQ(granted->amount, Fmt::bytes(1'000'000'001) + " couldn't be measured.");
    // A second scan measures it no better here: the line says what it is and promises nothing.
    EXPECT_EQ(granted->rest,
              " It is space the file system holds outside the folders Ostrilan could read: its "
              "own records, files deleted while a program still has them open, and folders it "
              "couldn't open.");
    EXPECT_EQ(granted->rest.find("Scan again"), std::string::npos);
    EXPECT_FALSE(granted->button);
    // No unreadable folders were passed in, so the list after the colon is empty.
    EXPECT_EQ(granted->help, "Hidden from Ostrilan: ");
    auto denied = Composition::unmeasured(*over, false, "/home/u");
    ASSERT_TRUE(denied);
    EXPECT_TRUE(denied->button);
    // The rest starts with a space because it is set right after the amount, which ends in a full
    // stop.
    EXPECT_TRUE(denied->rest.starts_with(" "));
    EXPECT_EQ(denied->rest.find("macOS"), std::string::npos);
    EXPECT_TRUE(Composition::parts(*outcomeOf({}, {{C::caches, 0}})).empty());
}

// Inside the home folder first (by folder, not by text: /home/u2 is not in /home/u), then the
// shallower; the tooltip names six.
TEST(Composition, NotableUnreadableFoldersHomeFirstAtAFolderBoundary) {
    auto root = ScanNode::make("/", "/", true);
    // Adds the paths as a line of nodes, each the child of the one before, and returns the last.
    // Each chain starts at the root, so the first path sits at depth 1 however many folders it
    // names.
    auto chain = [&root](const std::vector<std::string>& paths) {
        ScanNode::Ptr parent = root;
        for (const auto& path : paths) {
            auto node = ScanNode::make(path, fs::path(path).filename().string(), true);
            parent->addChild(node);
            parent = node;
        }
        return parent;
    };
    auto deepOther = chain({"/srv", "/srv/a", "/srv/a/b", "/srv/a/b/c"});
    auto homeSelf = chain({"/home", "/home/u"});
    auto homeDeep = chain({"/home/u/.local", "/home/u/.local/share", "/home/u/.local/share/keyrings"});
    // Its path has two parts, but the node hangs straight off the root and so has depth 1, like
    // /root and /lost+found. That is why it may come before them in the expected order.
    auto neighbour = chain({"/home/u2"});
    auto root1 = chain({"/root"});
    auto lost = chain({"/lost+found"});
    auto var = chain({"/var", "/var/lib", "/var/lib/docker"});
    // Given out of order on purpose, with the deepest folder outside home first. Among folders of
    // equal depth the result keeps this order: /home/u2, /root, /lost+found.
    const std::vector<ScanNode::Ptr> unreadable{deepOther, homeDeep, neighbour, root1, homeSelf, lost, var};
    // Built by hand because outcomeOf makes a root of its own, and these nodes must hang below
    // this one. The 2,000,000,000 unmeasured bytes lie above the limit, so unmeasured() has a
    // value to read further down.
    auto outcome =
        std::make_shared<ScanOutcome>(root, std::vector<Finding>{}, ScanOutcome::Totals{}, VolumeInfo{},
                                      std::chrono::system_clock::now(), 1.0, unreadable, 2'000'000'000);
    // All seven folders come back, sorted. The cut to six is made later, when the tooltip's text
    // is put together.
    const auto notable = Composition::notableUnreadable(*outcome, "/home/u");
    std::vector<std::string> paths;
    for (const auto& node : notable)
        paths.push_back(node->path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/home/u", "/home/u/.local/share/keyrings", "/home/u2",
                                               "/root", "/lost+found", "/var/lib/docker", "/srv/a/b/c"}));
    // A folder counts as inside itself, a slash at the end of the home path makes no difference,
    // and "/" holds every path.
    EXPECT_TRUE(Composition::isInside("/home/u", "/home/u"));
    EXPECT_TRUE(Composition::isInside("/home/u/x", "/home/u/"));
    EXPECT_FALSE(Composition::isInside("/home/u2", "/home/u"));
    EXPECT_TRUE(Composition::isInside("/anything", "/"));

    // Shown through the home folder of this process, as "~".
    const std::string home = Paths::home();
    auto mine = ScanNode::make(home, "home", true);
    auto cache = ScanNode::make(home + "/.cache/private", "private", true);
    mine->addChild(cache);
    // The child comes before its parent here, yet the text starts with "~", so the tooltip uses
    // the sorted list.
    auto local = std::make_shared<ScanOutcome>(mine, std::vector<Finding>{}, ScanOutcome::Totals{},
                                               VolumeInfo{}, std::chrono::system_clock::now(), 1.0,
                                               std::vector<ScanNode::Ptr>{cache, mine}, 2'000'000'000);
    EXPECT_EQ(Composition::unmeasured(*local, true, home)->help, "Hidden from Ostrilan: ~, ~/.cache/private");
    // /srv/a/b/c is the seventh in the order above and so the one left out.
    EXPECT_EQ(Composition::unmeasured(*outcome, true, "/home/u")->help.find("/srv"), std::string::npos)
        << "only the first six";
}

TEST(SystemDataView, SelectionFallsBackWithoutWritingTheModel) {
    using G = FindingGroup;
    EXPECT_EQ(SystemDataView::selection({G::safe, G::leave}, std::nullopt), G::safe);
    // "manual" is a valid group but not among those shown, so the first shown one is used. The
    // function gets values and returns one, which leaves the stored choice as it was for when that
    // group has findings again.
    EXPECT_EQ(SystemDataView::selection({G::safe, G::leave}, std::string("manual")), G::safe);
    EXPECT_EQ(SystemDataView::selection({G::safe, G::leave}, std::string("leave")), G::leave);
    EXPECT_EQ(SystemDataView::selection({G::leave}, std::string("Safe")), G::leave);
    // With no groups there is nothing to fall back to, so the stored choice is ignored and no tab
    // is selected.
    EXPECT_EQ(SystemDataView::selection({}, std::string("safe")), std::nullopt);
    // The first argument says whether there are results, the second whether a scan runs. Results
    // win when both hold, so a new scan doesn't blank the screen.
    EXPECT_EQ(SystemDataView::face(false, false), SystemDataView::Face::empty);
    EXPECT_EQ(SystemDataView::face(false, true), SystemDataView::Face::scanning);
    EXPECT_EQ(SystemDataView::face(true, true), SystemDataView::Face::results);
    using K = SystemDataView::Row::Kind;
    // These two rows need no findings. FacesFollowTheModel counts the same two in the real column.
    EXPECT_EQ(SystemDataView::rows(0, false),
              (std::vector<SystemDataView::Row>{{K::header}, {K::composition}}));
    EXPECT_EQ(SystemDataView::rows(2, true).size(), 6u);
}

TEST(FindingListHeader, BulkButtonStates) {
    const auto outcome = everyCase();
    const auto grouped = GroupedFindings::of(*outcome);
    // A reference into `grouped`, which must therefore outlive it.
    const auto& safe = grouped.entries(FindingGroup::safe);
    // The two predicates stand for the question whether an entry is already queued, so the
    // button's states can be checked without a model.
    auto never = [](const GroupedFindings::Entry&) { return false; };
    auto always = [](const GroupedFindings::Entry&) { return true; };
    // The safe entries are passed for the other groups too, which shows that the group alone
    // decides whether there is a button.
    for (FindingGroup group : {FindingGroup::review, FindingGroup::manual, FindingGroup::leave})
        EXPECT_EQ(FindingListHeader::bulk(group, safe, outcome->reclaimableSafe(), always), std::nullopt);
    auto open = FindingListHeader::bulk(FindingGroup::safe, safe, outcome->reclaimableSafe(), never);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->title, "Add all " + Fmt::bytes(outcome->reclaimableSafe()) + " to Review");
    EXPECT_TRUE(open->enabled);
    EXPECT_EQ(open->symbol, "plus");
    auto done = FindingListHeader::bulk(FindingGroup::safe, safe, outcome->reclaimableSafe(), always);
    EXPECT_EQ(done, (FindingListHeader::Bulk{"All in Review", "checkmark", false}));
    // Nothing safe to free: the figure reads "0 KB" and the button is off.
    auto zero = outcomeOf({finding("z", SafetyLevel::safe, {item("z", 0)})});
    const auto zeroGroups = GroupedFindings::of(*zero);
    auto nothing = FindingListHeader::bulk(FindingGroup::safe, zeroGroups.entries(FindingGroup::safe),
                                           zero->reclaimableSafe(), never);
    EXPECT_EQ(nothing, (FindingListHeader::Bulk{"Add all 0 KB to Review", "plus", false}));
}

// The faces: the empty state and its scan button, the scanning face, then the results, which stay
// while a later scan runs; without findings neither tabs nor list.
TEST(SystemDataView, FacesFollowTheModel) {
    Bench bench;
    // Holds the fake scan open until the test lets it go, so that the scanning face can be looked
    // at without depending on time.
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    auto deps = bench.dependencies();
    auto answer = outcomeOf({});
    // The future is captured as a shared_future because the engine is stored as a copyable
    // function, and a plain future can't be copied.
    deps.scanEngine = [opened, answer](ScanProgress&, const AppIndex&,
                                       const std::function<void(ScanEngine::Stage)>& stage) {
        // The stage is reported before the wait, so the model has heard from the scan by the time
        // it blocks.
        stage(ScanEngine::Stage::measuring);
        opened.wait();
        return answer;
    };
    AppModel model(std::move(deps));
    SystemDataView view(model);
    EXPECT_EQ(view.shownFace(), SystemDataView::Face::empty);
    HButton* scan = nullptr;
    for (auto* button : view.findChildren<HButton*>())
        if (button->text() == SystemDataView::scanTitle) scan = button;
    ASSERT_NE(scan, nullptr);
    scan->click();
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return model.isScanning(); }));
    // The model's flag can change before the view has handled the news, so pending events are
    // served before the face is read.
    settle();
    EXPECT_EQ(view.shownFace(), SystemDataView::Face::scanning);
    gate->set_value();
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return !model.isScanning(); }));
    settle();
    EXPECT_EQ(view.shownFace(), SystemDataView::Face::results);
    EXPECT_EQ(view.selected(), std::nullopt) << "no findings: no tabs and no list";
    ASSERT_NE(view.column(), nullptr);
    EXPECT_EQ(view.column()->count(), 2u);
}

// The groups are worked out once for an outcome, whatever is chosen or queued, and again when the
// model says the outcome changed; of 3,000 findings only those in view are widgets.
TEST(SystemDataView, GroupsOncePerOutcomeAndOnlyVisibleRowsBuilt) {
    Bench bench;
    std::vector<Finding> findings;
    for (int i = 0; i < 3000; ++i) {
        // Every third finding is for review: 1,000 of the 3,000, with 2,000 left in the safe group
        // shown first.
        const SafetyLevel s = i % 3 == 0 ? SafetyLevel::review : SafetyLevel::safe;
        findings.push_back(
            finding("f" + std::to_string(i), s, {item("f" + std::to_string(i), 1'000 + i, s)}));
    }
    bench.scan->answer = outcomeOf(findings, {{StorageCategory::caches, 5'000'000}});
    AppModel model(bench.dependencies());
    // The scan ends before the view exists, so the view starts on finished results and the count
    // of computations below starts at exactly 1.
    await(model.scan());
    SystemDataView view(model);
    showAt(view, QSize(800, 600));
    EXPECT_EQ(view.groupComputations(), 1);
    EXPECT_EQ(view.selected(), FindingGroup::safe);
    const size_t built = view.findingRows().size();
    EXPECT_GT(built, 0u);
    EXPECT_LT(built, 60u) << "only the rows in and near the view are widgets";

    model.setSystemDataGroup(std::string("review"));
    settle();
    EXPECT_EQ(view.selected(), FindingGroup::review);
    // Index 1 is a safe finding, as 1 % 3 isn't 0. Queueing it changes the cleanup queue but not
    // the outcome, so the groups stay as they are.
    model.queue(findings[1], false);
    settle();
    EXPECT_EQ(view.groupComputations(), 1);

    // Scrolled far down, the rows there are built and the top ones are gone.
    view.column()->scrollToRow(view.column()->count() - 1);
    settle();
    ASSERT_FALSE(view.findingRows().empty());
    // Row 0 must have lost its widget. If rows were built but not dropped, scrolling through the
    // list would pile up thousands of them.
    EXPECT_EQ(view.column()->rowWidget(0), nullptr);
    EXPECT_LT(view.findingRows().size(), 60u);

    // The path item() gave to finding f3. Keeping it changes the outcome, unlike the choice of a
    // tab or the queueing above, so one more computation is due.
    model.keep("/home/u/.cache/f3");
    settle();
    EXPECT_EQ(view.groupComputations(), 2) << "a changed outcome is grouped again";
}

// "Add all" queues the safe items of every actionable finding, also of those listed under
// "Worth a look", and then reads "All in Review"; the review piece stays unqueued.
TEST(SystemDataView, AddAllQueuesEverySafeItem) {
    Bench bench;
    bench.scan->answer = everyCase();
    AppModel model(bench.dependencies());
    await(model.scan());
    SystemDataView view(model);
    // Tall enough for the whole short list, so the rows needn't be scrolled into view.
    showAt(view, QSize(900, 2400));
    // The pointer is used again after the click, so the header has to update its button in place
    // and not be replaced when the queue changes.
    FindingListHeader* header = view.listHeader();
    ASSERT_NE(header, nullptr);
    ASSERT_NE(header->bulkButton(), nullptr);
    EXPECT_EQ(header->bulkButton()->text().toStdString(),
              "Add all " + Fmt::bytes(model.outcome()->reclaimableSafe()) + " to Review");
    header->bulkButton()->click();
    settle();
    const auto& queue = model.cleanup();
    EXPECT_TRUE(queue.contains(CleanupItem::trashID("/home/u/.cache/m1")))
        << "the safe part of a review finding";
    // m2 needs a look first. It belongs to the same finding as m1, so queueing whole findings
    // would wrongly take it along.
    EXPECT_FALSE(queue.contains(CleanupItem::trashID("/home/u/.cache/m2")));
    EXPECT_TRUE(queue.contains(CleanupItem::commandID(command("apt-get", {"clean"}, true))));
    // The four are the files d, s and m1 and the apt-get command. The keep, hinted and blocked
    // findings add nothing.
    EXPECT_EQ(model.toast(), "Added 4 safe items to Review.");
    EXPECT_EQ(header->bulkButton()->text().toStdString(), "All in Review");
    EXPECT_FALSE(header->bulkButton()->isEnabled());
    // The review tab's row of the piece with only review items stays "Add".
    model.setSystemDataGroup(std::string("review"));
    settle();
    ASSERT_EQ(view.findingRows().size(), 1u);
    EXPECT_EQ(view.findingRows()[0]->look().action, FindingRowLook::Action::add);
}

namespace {

// The main window on the System Data section over a saved scan, at the minimum and a wide size,
// dark and light; in the wide one the largest safe finding is open.
void renderWindow(const std::string& savedScan, const std::string& name) {
    // Two schemes by two sizes make four images, each with a bench and model of its own so that no
    // setting carries over from one to the next.
    for (Appearance scheme : {Appearance::dark, Appearance::light})
        for (QSize size : {QSize(1040, 680), QSize(1600, 1000)}) {
            const std::string file = "systemdata-" + name + "-" +
                                     (scheme == Appearance::dark ? "dark" : "light") + "-" +
                                     std::to_string(size.width());
            // Names the combination in each failure message, as the checks below run four times
            // from the same lines.
            SCOPED_TRACE(file);
            uitest::ThemeScope theme("ostrilan", scheme);
            Bench bench;
            auto deps = bench.dependencies();
            // Has to come before the dependencies are moved into the model on the next line.
            OstrilanMainView::useThemes(deps);
            AppModel model(std::move(deps));
            model.setAppearance(scheme == Appearance::dark ? AppearancePreference::dark
                                                           : AppearancePreference::light);
            // The scan is copied to the place this model reads its saved results from, which must
            // be done before the restore. The file passed in stays untouched for the next round.
            fs::copy_file(savedScan, model.savedScanPath(), fs::copy_options::overwrite_existing);
            await(model.restoreSavedResults());
            ASSERT_NE(model.outcome(), nullptr);
            model.setSection(AppSection::systemData);
            if (size.width() > 1040) {
                auto grouped = GroupedFindings::of(*model.outcome());
                // front() on an empty list is undefined, and a saved scan of a real disk may have
                // nothing safe in it.
                if (!grouped.findings(FindingGroup::safe).empty())
                    model.setExpandedFindings({grouped.findings(FindingGroup::safe).front().id});
            }
            OstrilanMainView view(model);
            showAt(view, size);
            // The cast gives null when the panel shows another section, so the check after it also
            // proves that setSection reached the window.
            auto* screen = dynamic_cast<SystemDataView*>(view.panel()->screen());
            ASSERT_NE(screen, nullptr);
            EXPECT_EQ(screen->shownFace(), SystemDataView::Face::results);
            EXPECT_FALSE(screen->findingRows().empty());
            const QImage image = uitest::render(view, size, file);
            EXPECT_FALSE(image.isNull());
        }
}

} // namespace

TEST(SystemDataRender, SavedScanOfALinuxHome) {
    const fs::path home = std::getenv("HOME");
    makeLinuxHome(home);
    // An index of no installed apps. This is what makes the Flatpak data in the home belong to an
    // app that is gone.
    auto index = AppIndex::build({}, {});
    ScanProgress progress;
    auto outcome = ScanEngine::run(
        progress, *index, [](ScanEngine::Stage) {}, quietSources(home.string()));
    ASSERT_NE(outcome, nullptr);
    const auto grouped = GroupedFindings::of(*outcome);
    EXPECT_FALSE(grouped.findings(FindingGroup::safe).empty());
    // Written into the scanned home, but after the scan has finished, so the file doesn't show up
    // in its own results.
    const std::string saved = (home / "linux-home-scan.bin").string();
    ScanCache::save(ScanCache::summary(*outcome), *outcome->root, saved);
    renderWindow(saved, "linux-home");
    // With an error_code remove_all reports failure instead of throwing, so a folder that can't be
    // removed doesn't fail the test.
    std::error_code ignored;
    for (const char* top : {".cache", ".rustup", ".cargo", ".npm", ".local/state", ".var",
                            ".local/share/Trash", "Documents", "Videos", "linux-home-scan.bin"})
        fs::remove_all(home / top, ignored);
}

// This machine's own disk: a saved scan of "/" named by OSTRILAN_SYSTEMDATA_SCAN (the last scan
// that `ostrilan-cli report` saves), rendered the same way.
TEST(SystemDataRender, SavedScanOfThisMachine) {
    const char* saved = std::getenv("OSTRILAN_SYSTEMDATA_SCAN");
    // The order matters: the pointer is tested before it is made into a path. Without the variable
    // the test counts as skipped, not failed.
    if (!saved || !fs::exists(saved)) GTEST_SKIP() << "set OSTRILAN_SYSTEMDATA_SCAN to a saved scan of /";
    renderWindow(saved, "this-machine");
}

// The keyboard: Tab goes through the tabs, the list's button and the rows in their order on
// screen (rows made later included); Space on a row's header opens it.
TEST(SystemDataView, TabFollowsTheRowsAndSpaceOpensARow) {
    Bench bench;
    std::vector<Finding> findings;
    // Forty rows are more than a window 700 high has room for, so the focus order is tested on a
    // column that builds its rows in part.
    for (int i = 0; i < 40; ++i)
        findings.push_back(
            finding("f" + std::to_string(i), SafetyLevel::safe, {item("f" + std::to_string(i), 100 + i)}));
    bench.scan->answer = outcomeOf(findings, {{StorageCategory::caches, 5'000'000}});
    AppModel model(bench.dependencies());
    await(model.scan());
    SystemDataView view(model);
    showAt(view, QSize(800, 700));
    LazyColumn* column = view.column();
    ASSERT_NE(column, nullptr);
    // The row a widget of the column belongs to.
    auto rowOf = [column](QWidget* widget) -> int {
        // isAncestorOf doesn't count a widget as its own ancestor, so the row itself is compared
        // separately. The result is -1 for a widget outside the built rows.
        for (size_t index : column->built())
            if (QWidget* row = column->rowWidget(index); row == widget || row->isAncestorOf(widget))
                return int(index);
        return -1;
    };
    auto tabs = view.findChildren<GroupTab*>();
    ASSERT_FALSE(tabs.empty());
    int last = -1;
    int seen = 0;
    // Qt's focus chain is a ring with no end, so the walk stops when it is back at the first tab,
    // leaves the column, or has seen 60 widgets.
    for (QWidget* w = tabs.front(); w && seen < 60; w = w->nextInFocusChain()) {
        if (seen > 0 && w == tabs.front()) break; // the window's chain came round
        // The chain also holds hidden widgets and ones that Tab skips. They are passed over
        // without being counted.
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(&view)) continue;
        const int row = rowOf(w);
        if (row < 0) break; // out of the column
        // Equal is allowed because several widgets can share a row, as the tabs do. Only a step
        // back up is an error.
        EXPECT_GE(row, last) << "Tab goes down the rows";
        last = row;
        ++seen;
    }
    EXPECT_GT(seen, 5);

    auto rows = view.findingRows();
    ASSERT_FALSE(rows.empty());
    FindingRowHeader* header = rows.front()->header();
    EXPECT_TRUE(header->focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(header->accessibleName().toStdString(), rows.front()->finding().title);
    // Press and release are both sent, as a real key stroke would, straight to the header. The
    // test therefore doesn't depend on the window being active off screen.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(header, &press);
    QApplication::sendEvent(header, &release);
    EXPECT_TRUE(model.expandedFindings().contains(rows.front()->finding().id));
}
