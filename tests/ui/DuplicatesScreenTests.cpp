// The Duplicates screen: the four states' texts, the folder chips and how chosen folders join the
// roots, the progress card, the selection row and each set's heading and copy rows as pure
// functions; the screen on a real model with 0, 1 and 20,000 sets (a real search of a test folder,
// the suggested copies added to Review); and renders of results.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "ScreenTestHelpers.h"
#include "UiTestSupport.h"
#include "app/AppModel.h"
#include "cleanup/CleanupQueue.h"
#include "cleanup/DuplicatesModel.h"
#include "foundation/Fmt.h"
#include "platform/AtomicFile.h"
#include "platform/PathDisplay.h"
#include "platform/Paths.h"
#include "platform/XdgUserDirs.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/LazyColumn.h"
#include "ui/screens/duplicates/DuplicatesText.h"
#include "ui/screens/duplicates/DuplicatesView.h"
#include "ui/windows/MainPanel.h"
#include "ui/windows/OstrilanMainView.h"

using namespace ostrilan;
using namespace ostrilan::ui;
using namespace std::chrono_literals;
using ostrilan::testing::await;
using ostrilan::testing::Bench;
using ostrilan::testing::settle;
using ostrilan::testing::waitUntil;
namespace fs = std::filesystem;
namespace D = ostrilan::ui::DuplicatesText;

namespace {

using Clock = std::chrono::system_clock;

// Builds a record in memory only, so the paths need not exist. The allocated size equals the
// logical size, which lets the tests state expected freed bytes as plain file sizes. Leaving out
// the offset means the copy has no known place on disk, and leaving out the date means its change
// time is unknown.
DuplicateFile file(const std::string& path, int64_t size, std::optional<int64_t> offset = std::nullopt,
                   std::optional<Date> modified = std::nullopt) {
    DuplicateFile f;
    f.path = path;
    f.size = size;
    f.allocated = size;
    f.physicalOffset = offset;
    f.modified = modified;
    return f;
}

// The set takes its size from the first file, or 0 when there are none. Without an explicit keeper
// it asks suggestKeeper, so tests that rely on the suggestion also exercise that rule; passing a
// keeper pins the choice whatever the rule says.
DuplicateGroup group(const std::string& id, std::vector<DuplicateFile> files, std::string keeper = {}) {
    DuplicateGroup g;
    g.id = id;
    // The size has to be read before the files are moved into the set, because the parameter must
    // not be relied on after the move. For the same reason the keeper is suggested from g.files.
    g.size = files.empty() ? 0 : files.front().size;
    g.files = std::move(files);
    g.keeperPath = keeper.empty() ? DuplicateGroup::suggestKeeper(g.files) : keeper;
    return g;
}

// Expected paths are built from this rather than written out, so the tests hold for whichever home
// folder the process runs with.
std::string home() {
    return Paths::home();
}

using uitest::showAt;

// A saved search of `count` sets of two copies each (Documents and Downloads) for the model to load.
void saveGroups(DuplicatesModel& model, size_t count) {
    // This only writes the file at the model's save path. The model holds none of these sets until
    // the caller runs restore, so callers save first and then await restore before they read
    // groups().
    DuplicatesModel::Saved saved;
    saved.date = Clock::now() - 2h;
    saved.duration = 125;
    saved.roots = {home()};
    for (size_t i = 0; i < count; ++i) {
        const std::string name = "photo-" + std::to_string(i) + ".jpg";
        // The index is added to the size, so no two sets share one: photo-0 is 2,000,000 bytes and
        // photo-1 is 2,000,001. The files carry no offsets, so nothing marks the two copies as
        // already sharing storage.
        saved.groups.push_back(
            group("g" + std::to_string(i), {file(home() + "/Documents/album/" + name, 2'000'000 + int64_t(i)),
                                            file(home() + "/Downloads/" + name, 2'000'000 + int64_t(i))}));
    }
    // The first set's kept copy has a second name, as a hard link gives it.
    if (count > 0) saved.groups[0].files[0].otherNames = {home() + "/Pictures/Holiday/photo-0.jpg"};
    // An output file stream does not create missing folders. Without this the stream would fail to
    // open and the write would be lost without an error here.
    fs::create_directories(fs::path(model.savePath()).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement. That
    // matters because callers restore from the same path straight afterwards.
    std::ofstream(model.savePath()) << DuplicatesModel::encode(saved).dump();
}

} // namespace

// Covers how the three flags choose a state and what texts and button follow from it. The time is
// passed in rather than read by the functions, so phrases such as "just now" do not depend on how
// fast the test runs.
TEST(DuplicatesText, FourStates) {
    using S = D::State;
    EXPECT_EQ(D::state(false, false, false), S::neverSearched);
    // The first flag wins: a running search is reported as searching even when an earlier search
    // has finished and its sets are still there.
    EXPECT_EQ(D::state(true, true, true), S::searching);
    // With no search running, the second flag tells a finished search from none at all, and the
    // third tells whether it left any sets.
    EXPECT_EQ(D::state(false, true, true), S::found);
    EXPECT_EQ(D::state(false, true, false), S::nothingFound);
    const Date now = Clock::now();
    // One row per state, compared as a whole button: title, symbol, kind, enabled and help.
    // Searching again is the primary action only when nothing was found; with sets on screen it
    // steps back to secondary.
    struct Case {
        S state;
        std::string takeaway;
        D::SearchButton button;
    } cases[] = {
        {S::neverSearched,
         "Find files stored more than once.",
         {"Find duplicates", "magnifyingglass", HButton::Kind::primary, true,
          "Reads only. Nothing is moved or removed."}},
        {S::searching,
         "Looking for files stored more than once\u2026",
         {"Stop", std::nullopt, HButton::Kind::secondary, true, {}}},
        {S::found,
         Fmt::bytes(4'200'000'000) + " is stored more than once.",
         {"Look again", "magnifyingglass", HButton::Kind::secondary, true,
          "Reads only. Nothing is moved or removed."}},
        {S::nothingFound,
         "No duplicates found.",
         {"Look again", "magnifyingglass", HButton::Kind::primary, true,
          "Reads only. Nothing is moved or removed."}},
    };
    // The same byte figure goes to all four states, though only the found state's sentence uses
    // it.
    for (const auto& c : cases) {
        EXPECT_EQ(D::takeaway(c.state, 4'200'000'000), c.takeaway);
        EXPECT_EQ(D::searchButton(c.state, true), c.button);
    }
    // Sets can be found whose copies already occupy the same storage. The figure is then 0 and
    // gets its own sentence instead of claiming that nothing is stored more than once.
    EXPECT_EQ(D::takeaway(S::found, 0), "These copies already share their storage.");
    // The second argument says whether there is any folder to look in. Without one the button is
    // disabled and its help gives the reason in place of the usual note.
    const auto noRoots = D::searchButton(S::neverSearched, false);
    EXPECT_FALSE(noRoots.enabled);
    EXPECT_EQ(noRoots.help, "Add a folder to look in first");

    EXPECT_EQ(D::kicker(S::neverSearched, 0, now, now), "Duplicates");
    // While searching, the count of 3 and the time belong to the previous result, so neither is
    // shown.
    EXPECT_EQ(D::kicker(S::searching, 3, now, now), "Duplicates");
    EXPECT_EQ(D::kicker(S::nothingFound, 0, now - 5s, now), "Duplicates \u00B7 scanned just now");
    EXPECT_EQ(D::kicker(S::found, 1, now - 10s, now), "Duplicates \u00B7 1 set \u00B7 scanned just now");
    // With no known search time the "scanned" part is dropped, but the count stays.
    EXPECT_EQ(D::kicker(S::found, 12, std::nullopt, now), "Duplicates \u00B7 12 sets");

    // The smallest size searched for is quoted, since smaller duplicates may well exist:
    // 10,000,000 bytes reads as 10 MB.
    EXPECT_EQ(D::description(S::nothingFound, 10'000'000),
              "Nothing in these folders is stored twice, at least not files of 10 MB or more.");
    EXPECT_TRUE(D::description(S::found, 10'000'000).starts_with("Ostrilan keeps one copy of each."));
    EXPECT_TRUE(D::description(S::searching, 10'000'000).starts_with("Ostrilan keeps one copy of each."));
}

// Copies outside the user's folders become clones only where the file system can share data;
// elsewhere (ext4, tmpfs) the heading says they are left alone, and so does its help.
TEST(DuplicatesText, ClonesArePromisedOnlyWhereTheFileSystemCanShareData) {
    using R = D::CloneReach;
    using S = D::State;
    EXPECT_EQ(D::cloneReach(0, 0), R::all); // nothing to tell: the standard text
    // The first number counts the copies concerned and the second those whose file system can
    // share data: 3 of 3 is all, 1 of 3 is some, 0 of 3 is none.
    EXPECT_EQ(D::cloneReach(3, 3), R::all);
    EXPECT_EQ(D::cloneReach(3, 1), R::some);
    EXPECT_EQ(D::cloneReach(3, 0), R::none);
    EXPECT_EQ(
        D::description(S::found, 1, R::all),
        "Ostrilan keeps one copy of each. In your own folders the others go to the Trash; everywhere else "
        "they become clones, so every path keeps working and the data is stored once.");
    EXPECT_EQ(
        D::description(S::found, 1, R::none),
        "Ostrilan keeps one copy of each. In your own folders the others go to the Trash; everywhere else "
        "they are left alone, since this computer's file system can't store one copy for several paths.");
    EXPECT_NE(D::description(S::searching, 1, R::some).find("left alone where it can't"), std::string::npos);
    // With nothing found there are no copies to make promises about, so the reach must not change
    // the text.
    EXPECT_EQ(D::description(S::nothingFound, 10'000'000, R::none),
              D::description(S::nothingFound, 10'000'000));
    EXPECT_EQ(D::descriptionHelp(R::all), D::descriptionHelpText);
    EXPECT_EQ(D::descriptionHelp(R::none).find("replaced with a clone"), std::string::npos);
    EXPECT_NE(D::descriptionHelp(R::none).find("a copy is left alone"), std::string::npos);
}

TEST(DuplicatesText, ChosenFoldersJoinTheRootsOnce) {
    // The home folder is shortened to "~" both on the chip and in the help of its remove button.
    EXPECT_EQ(D::chip(home()), (D::Chip{"~", "Stop looking in ~"}));
    // Stands in for the check that two paths lead to the same folder. It matches in one direction
    // only, with the existing root first and the new folder second, so the expected result depends
    // on addRoots asking in that order. It is false for two equal strings, so plain repeats have
    // to be caught by addRoots itself.
    auto same = [](const std::string& a, const std::string& b) {
        return a == "/data/link" && b == "/data/real";
    };
    const std::vector<std::string> roots{"/data/link", "/home/u"};
    // Traced in order: /home/u is already a root, /a and /b join, the second /a is a repeat, /c
    // joins, and /data/real is dropped because it is the same folder as /data/link. Existing roots
    // keep their place at the front and new ones follow in the order chosen.
    EXPECT_EQ(D::addRoots(roots, {"/home/u", "/a", "/b", "/a", "/c", "/data/real"}, same),
              (std::vector<std::string>{"/data/link", "/home/u", "/a", "/b", "/c"}));
    EXPECT_EQ(D::addRoots(roots, {}, same), roots);
    ASSERT_EQ(D::minSizes().size(), 4u);
    EXPECT_EQ(D::minSizes()[0].label, "Files of 1 MB or more");
    EXPECT_EQ(D::minSizes()[3].bytes, 1'000'000'000);
}

TEST(DuplicatesText, ProgressCard) {
    // No snapshot means the search has not reported yet, which is a different caption from a
    // snapshot still in its first phase.
    EXPECT_EQ(D::phaseCaption(std::nullopt), "Starting\u2026");
    EXPECT_EQ(D::progressLine(std::nullopt), "0 files looked at");
    DuplicateProgress::Snapshot s;
    s.filesSeen = 12'345;
    // A fresh snapshot starts in the listing phase, so only the count had to be set.
    EXPECT_EQ(D::phaseCaption(s), "Listing files");
    EXPECT_EQ(D::progressLine(s), Fmt::count(12'345) + " files looked at");
    // While listing, the amount of work ahead is unknown, so there is no fraction to draw.
    EXPECT_FALSE(D::fraction(s));
    s.phase = DuplicateProgress::Phase::sampling;
    EXPECT_EQ(D::phaseCaption(s), "Comparing the start and end of same-size files");
    s.phase = DuplicateProgress::Phase::hashing;
    EXPECT_FALSE(D::fraction(s)); // no total yet
    // Once a total is known the fraction is bytes hashed over bytes to hash, here 1,000 / 4,000 =
    // 0.25, and the line gains its second part about bytes compared.
    s.bytesToHash = 4'000;
    s.bytesHashed = 1'000;
    EXPECT_DOUBLE_EQ(*D::fraction(s), 0.25);
    EXPECT_EQ(D::progressLine(s), Fmt::count(12'345) + " files looked at \u00B7 " + Fmt::bytes(1'000) +
                                      " of " + Fmt::bytes(4'000) + " compared");
    EXPECT_EQ(D::phaseCaption(s), "Confirming identical content");
    s.phase = DuplicateProgress::Phase::done;
    EXPECT_EQ(D::phaseCaption(s), "Done");
}

TEST(DuplicatesText, SelectionRowAndToast) {
    EXPECT_EQ(D::selectionSummary(0), "Check the copies to deal with, or pick the suggested ones.");
    EXPECT_EQ(D::selectionSummary(1), "1 copy picked. Review shows each one before anything happens.");
    EXPECT_EQ(D::selectionSummary(3), "3 copies picked. Review shows each one before anything happens.");
    // With nothing picked the title carries neither a count nor a size, rather than "Add 0".
    EXPECT_EQ(D::addTitle(0, 0), "Add to Review");
    EXPECT_EQ(D::addTitle(1, 1'200'000'000), "Add 1 to Review \u00B7 " + Fmt::bytes(1'200'000'000));
    EXPECT_EQ(D::addedToast(1), "Added 1 duplicate to Review.");
    EXPECT_EQ(D::addedToast(3), "Added 3 duplicates to Review.");
    // The caption takes whole seconds and leaves their wording to Fmt::duration; 125 is also the
    // duration saveGroups stores.
    EXPECT_EQ(D::resultsCaption(125), "Sets of copies \u00B7 found in " + Fmt::duration(125));
}

TEST(DuplicatesText, GroupHeadings) {
    const auto plain = D::groupHeading(group(
        "a", {file(home() + "/Documents/a.mov", 5'000'000), file(home() + "/Downloads/a.mov", 5'000'000)}));
    EXPECT_EQ(plain.name, "a.mov");
    // Two copies of 5,000,000 bytes free only 5,000,000, because one of them is kept.
    EXPECT_EQ(plain.facts, "2 copies of " + Fmt::bytes(5'000'000));
    EXPECT_EQ(plain.factsHelp, "");
    EXPECT_EQ(plain.freed, Fmt::bytes(5'000'000));
    EXPECT_TRUE(plain.freedLarge);
    EXPECT_EQ(plain.freedTint, Tint(&ThemeColors::ink));
    // Two copies sharing one extent: nothing to free.
    const auto clones = D::groupHeading(group("b", {file(home() + "/Documents/b.bin", 9'000, 4096),
                                                    file(home() + "/Downloads/b.bin", 9'000, 4096)}));
    // Both copies report offset 4096, so removing one would release nothing. The heading says so
    // in the facts, explains it in the help, and shows words in a faint tint where the figure
    // would be.
    EXPECT_TRUE(clones.facts.ends_with(" \u00B7 some already share storage"));
    EXPECT_FALSE(clones.factsHelp.empty());
    EXPECT_EQ(clones.freed, "Nothing to free");
    EXPECT_FALSE(clones.freedLarge);
    EXPECT_EQ(clones.freedTint, Tint(&ThemeColors::inkFaint));
    // A set without files has no first file to take a name or icon from, so both must come back
    // empty instead of being read from an empty list.
    const auto empty = D::groupHeading(group("c", {}));
    EXPECT_EQ(empty.name, "");
    EXPECT_EQ(empty.iconPath, "");
}

// A set's figure counts only what dealing with it frees: a copy left alone (this disk can't clone it)
// frees nothing, and storage a left-alone copy shares with one that goes stays taken.
TEST(DuplicatesText, ASetsFigureCountsOnlyTheCopiesThatGo) {
    using A = DuplicateAction;
    // The copies stand for the three roles: one to keep, one in a folder of the user's that goes
    // to the Trash, and one elsewhere that would become a clone.
    const auto holiday = group("h", {file(home() + "/Documents/holiday.mp4", 30'000'000),
                                     file(home() + "/Downloads/holiday.mp4", 30'000'000),
                                     file(home() + "/projects/site/holiday.mp4", 30'000'000)});
    // The action lists below follow the order of the files and put leave at index 0 for the kept
    // copy. If the suggestion ever picked another file, those lists would no longer describe this
    // set, so the test stops here.
    ASSERT_EQ(holiday.keeperPath, home() + "/Documents/holiday.mp4");
    struct Case {
        const char* name;
        std::vector<A> offered;
        int64_t freed;
    };
    // An empty list means the set's own rule decides: the Downloads copy is trashed and the
    // project copy cloned, 2 × 30,000,000 = 60,000,000. Leaving the clone out halves that, and
    // leaving all of them out gives 0.
    for (const Case& c : {
             Case{"as the set's rule has it: a trash and a clone", {}, 60'000'000},
             Case{"the clone left alone on this disk", {A::leave, A::trash, A::leave}, 30'000'000},
             Case{"every copy left alone", {A::leave, A::leave, A::leave}, 0},
             Case{"both go", {A::leave, A::trash, A::clone}, 60'000'000},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(D::freedBy(holiday, c.offered), c.freed);
        // The heading has to agree with freedBy for the same actions; a figure below 1 byte is
        // shown as words instead of a size.
        EXPECT_EQ(D::groupHeading(holiday, c.offered).freed,
                  c.freed < 1 ? std::string("Nothing to free") : Fmt::bytes(c.freed));
    }
    // A copy that goes sharing its extent with one left alone frees nothing.
    const auto shared = group("s", {file(home() + "/Documents/s.bin", 8'000'000, 100),
                                    file(home() + "/Downloads/s.bin", 8'000'000, 200),
                                    file(home() + "/.config/app/s.bin", 8'000'000, 200)});
    // The Downloads copy goes, but the copy in .config still holds the extent at 200, so no
    // storage is released.
    EXPECT_EQ(D::freedBy(shared, {A::leave, A::trash, A::leave}), 0);
    // When both copies at 200 go, their extent is released once: 8,000,000 bytes, not 16,000,000.
    EXPECT_EQ(D::freedBy(shared, {A::leave, A::trash, A::clone}), 8'000'000);
}

// The App data box's help says what this disk does with copies there, as the heading does.
TEST(DuplicatesText, TheAppDataHelpSpeaksOfThisDisk) {
    // This opening is the same whatever the disk can do; only the sentence about the copies' fate
    // varies.
    const std::string start =
        "Also look in hidden folders of your home folder, such as ~/.config and ~/.local. ";
    EXPECT_EQ(D::appDataHelp(D::CloneReach::none),
              start + "Copies found there are left alone, never deleted: this file system can't share data "
                      "between files.");
    EXPECT_EQ(D::appDataHelp(D::CloneReach::some),
              start + "Copies found there are replaced by clones where the file system can share data, and "
                      "left alone where it can't; never deleted.");
    EXPECT_NE(D::appDataHelp(D::CloneReach::all).find("replaced by clones"), std::string::npos);
    EXPECT_EQ(D::appDataHelp(D::CloneReach::none).find("replaced by clones"), std::string::npos);
}

TEST(DuplicatesText, EachCopyShowsWhatHappensToIt) {
    // One moment is used for the files' dates and the calls, so "30 seconds ago" stays exactly
    // that.
    const Date now = Clock::now();
    const std::string keeper = home() + "/Documents/x.iso";
    // The five copies cover one outcome each: the keeper, a Downloads copy, a project copy dated
    // an hour ahead, an iCloud copy without a date, and a Desktop copy at the keeper's own offset,
    // 100. The keeper is passed explicitly so the suggestion rule has no say.
    DuplicateGroup g = group("x",
                             {file(keeper, 7'000'000, 100, now - 2h),
                              file(home() + "/Downloads/x.iso", 7'000'000, 200, now - 30s),
                              file(home() + "/Projects/p/x.iso", 7'000'000, 300, now + 1h),
                              file(home() + "/Library/Mobile Documents/x.iso", 7'000'000, 400),
                              file(home() + "/Desktop/x.iso", 7'000'000, 100)},
                             keeper);
    // These replace the question whether the disk holding a path can share data, so the result
    // does not depend on the file system the tests run on.
    auto clones = [](const std::string&) { return true; };
    auto noClones = [](const std::string&) { return false; };
    using O = D::CopyLook::Outcome;
    const auto kept = D::copyLook(g, g.files[0], false, now, clones);
    EXPECT_TRUE(kept.isKeeper);
    EXPECT_FALSE(kept.keepButton);
    EXPECT_FALSE(kept.badge);
    EXPECT_EQ(kept.outcome, O::keeping);
    EXPECT_EQ(kept.outcomeText, "Keeping this one");
    EXPECT_EQ(kept.folder, "~/Documents");
    EXPECT_EQ(kept.details, "Documents \u00B7 changed " + Fmt::ago(now - 2h, now));
    EXPECT_TRUE(kept.otherNames.empty());
    // A kept file with more names (hard links) shows every one of them.
    DuplicateGroup linked = g;
    // The names are added to a copy of the set, leaving g as it was for the checks that follow. A
    // name under the home folder is shortened with "~"; one outside it is shown in full.
    linked.files[0].otherNames = {home() + "/Documents/x-link.iso", "/srv/images/x.iso"};
    EXPECT_EQ(
        D::copyLook(linked, linked.files[0], false, now, clones).otherNames,
        (std::vector<std::string>{"Also named ~/Documents/x-link.iso", "Also named /srv/images/x.iso"}));

    const auto downloads = D::copyLook(g, g.files[1], true, now, clones);
    // A copy bound for the Trash asks for review, whereas the clone further down is marked safe,
    // since its path keeps working.
    EXPECT_EQ(downloads.badge, SafetyLevel::review);
    EXPECT_EQ(downloads.outcome, O::checkbox);
    EXPECT_EQ(downloads.outcomeText, "Move to Trash");
    EXPECT_TRUE(downloads.selected);
    EXPECT_EQ(downloads.details, "Downloads \u00B7 changed just now");

    const auto project = D::copyLook(g, g.files[2], false, now, clones);
    EXPECT_EQ(project.badge, SafetyLevel::safe);
    EXPECT_EQ(project.outcomeText, "Replace with a clone");
    EXPECT_NE(project.outcomeHelp.find("a copy that shares its data on disk"), std::string::npos);
    // The change date lies an hour ahead of now, so a dash is shown rather than a negative age.
    EXPECT_EQ(project.details, "Projects \u00B7 changed \u2014");
    // Where the disk can't share data, no clone is offered.
    const auto noShare = D::copyLook(g, g.files[2], false, now, noClones);
    // The very same copy as above changes outcome with the disk's answer alone: no badge and no
    // checkbox. It can still be chosen as the one to keep.
    EXPECT_EQ(noShare.outcome, O::leftAlone);
    EXPECT_FALSE(noShare.badge);
    EXPECT_EQ(noShare.outcomeText, "Left alone");
    EXPECT_TRUE(noShare.keepButton);
    EXPECT_EQ(D::offered(g, g.files[2], noClones), DuplicateAction::leave);

    const auto cloud = D::copyLook(g, g.files[3], false, now, clones);
    // The iCloud copy is left alone even though cloning is reported to work, so its place
    // outweighs the disk's ability. Having no date, it reads "Unknown", unlike the dash for a date
    // in the future.
    EXPECT_EQ(cloud.outcomeText, "Left alone (iCloud)");
    EXPECT_TRUE(cloud.details.starts_with("iCloud Drive \u00B7 changed Unknown"));
    const auto sameExtent = D::copyLook(g, g.files[4], false, now, clones);
    // It shares offset 100 with the keeper, so there is nothing to replace and no badge to show.
    EXPECT_EQ(sameExtent.outcomeText, "Already a clone");
    EXPECT_FALSE(sameExtent.badge);
}

// No sets: a real search of an empty folder ends in "No duplicates found." with no results card.
TEST(DuplicatesScreen, ASearchThatFindsNothing) {
    const fs::path folder = fs::path(home()) / "dup-empty";
    fs::create_directories(folder);
    Bench bench;
    AppModel model(bench.dependencies());
    // The options are read, changed and set as a whole, which keeps the fields not mentioned here.
    // Narrowing the roots to the test folder keeps the search away from the rest of the home
    // folder.
    DuplicateOptions o = model.duplicates().options();
    o.roots = {folder.string()};
    o.minSize = 10'000'000;
    model.duplicates().setOptions(o);
    DuplicatesView view(model);
    showAt(view, QSize(1000, 700));
    EXPECT_EQ(view.shownState(), D::State::neverSearched);
    view.search();
    // Both conditions are needed: a model that has not searched yet is also not scanning, so that
    // half alone could end the wait before any search has run.
    ASSERT_TRUE(
        waitUntil([&] { return model.duplicates().hasScanned() && !model.duplicates().isScanning(); }));
    settle();
    EXPECT_EQ(view.shownState(), D::State::nothingFound);
    EXPECT_EQ(view.column()->count(), 2u); // the heading and where to look
    fs::remove_all(folder);
}

// One set, found by a real search: the suggested copy is picked; adding it queues one item and
// says so; the chooser adds a folder once.
TEST(DuplicatesScreen, OneSetFoundAndAddedToReview) {
    const fs::path folder = fs::path(home()) / "Documents" / "dup-one";
    fs::create_directories(folder / "b");
    // At 1,100,000 bytes the files sit just above the 1,000,000 minimum set below; smaller ones
    // would be passed over.
    const std::string bytes(1'100'000, 'd');
    for (const char* name : {"a/copy.bin", "b/copy.bin"})
        ostrilan::testing::writeFile((folder / name).string(), bytes);
    Bench bench;
    AppModel model(bench.dependencies());
    DuplicateOptions o = model.duplicates().options();
    o.roots = {folder.string()};
    o.minSize = 1'000'000;
    model.duplicates().setOptions(o);
    DuplicatesView view(model);
    showAt(view, QSize(1000, 700));
    // Answers in place of the folder dialog. The second folder lies inside the first and still
    // becomes a root of its own, which sets up the overlap that the search has to cope with.
    view.setChooseFolders([&](QWidget*) {
        return std::vector<std::string>{folder.string(), (folder / "b").string()};
    });
    view.addFolder();
    EXPECT_EQ(model.duplicates().options().roots,
              (std::vector<std::string>{folder.string(), (folder / "b").string()}));
    view.addFolder(); // both again: nothing changes
    EXPECT_EQ(model.duplicates().options().roots.size(), 2u);
    view.search();
    ASSERT_TRUE(
        waitUntil([&] { return model.duplicates().hasScanned() && !model.duplicates().isScanning(); }));
    settle();
    ASSERT_EQ(model.duplicates().groups().size(), 1u); // one file is counted once, whatever the roots
    // b/copy.bin can be reached through both roots. Counting it per root would give three files
    // here instead of two.
    EXPECT_EQ(model.duplicates().groups()[0].files.size(), 2u);
    EXPECT_EQ(view.shownState(), D::State::found);
    // The suggested copy is already picked when the results arrive, so addToReview below needs no
    // click first.
    EXPECT_EQ(view.selection().count, 1u);
    view.addToReview();
    settle();
    EXPECT_EQ(model.cleanup().items().size(), 1u);
    EXPECT_EQ(model.toast(), std::optional<std::string>("Added 1 duplicate to Review."));
    fs::remove_all(folder);
}

// A real search of a file with two names (hard links) and one copy: one set of two, and the kept
// file's row shows its other name under its folder.
TEST(DuplicatesScreen, AKeptFileWithTwoNamesShowsBoth) {
    const fs::path folder = fs::path(home()) / "Documents" / "dup-links";
    const fs::path downloads = fs::path(home()) / "Downloads" / "dup-links";
    const std::string bytes(1'100'000, 't');
    ostrilan::testing::writeFile((folder / "thesis.pdf").string(), bytes);
    // The link can only be made once the file exists. It adds a second name for the same data, not
    // another copy, so the set has two files rather than three.
    fs::create_hard_link(folder / "thesis.pdf", folder / "thesis-link.pdf");
    ostrilan::testing::writeFile((downloads / "thesis.pdf").string(), bytes);
    Bench bench;
    AppModel model(bench.dependencies());
    DuplicateOptions o = model.duplicates().options();
    o.roots = {folder.string(), downloads.string()};
    o.minSize = 1'000'000;
    model.duplicates().setOptions(o);
    DuplicatesView view(model);
    showAt(view, QSize(1000, 700));
    view.search();
    ASSERT_TRUE(
        waitUntil([&] { return model.duplicates().hasScanned() && !model.duplicates().isScanning(); }));
    settle();
    ASSERT_EQ(model.duplicates().groups().size(), 1u);
    const DuplicateGroup& set = model.duplicates().groups()[0];
    ASSERT_EQ(set.files.size(), 2u);
    const DuplicateFile* kept = set.keeper();
    ASSERT_NE(kept, nullptr);
    // Documents is preferred over Downloads as the place of the kept copy, whichever of its two
    // names was met first.
    EXPECT_EQ(fs::path(kept->path).parent_path(), folder);
    // Whichever name the search met first is the path; the other is its other name.
    const std::string other =
        (folder / (fs::path(kept->path).filename() == "thesis.pdf" ? "thesis-link.pdf" : "thesis.pdf"))
            .string();
    EXPECT_EQ(kept->otherNames, std::vector<std::string>{other});
    // Collects the lines really on screen. Comparing the whole list also proves that the name
    // appears once and that the Downloads copy shows no such line.
    std::vector<std::string> lines;
    for (auto* label : view.findChildren<ElidedLabel*>())
        if (label->isVisible() && label->text().startsWith("Also named"))
            lines.push_back(label->text().toStdString());
    EXPECT_EQ(lines, std::vector<std::string>{"Also named " + Fmt::path(other)});
    fs::remove_all(folder);
    fs::remove_all(downloads);
}

// A set queued, then another copy chosen to keep: Review holds the set's copies under the new
// keeper, never the copy now kept. A set with nothing in Review gets nothing queued by the choice,
// and the other sets' items stay as they are.
TEST(DuplicatesScreen, ChoosingAKeeperReplacesTheSetsItemsInReview) {
    Bench bench;
    AppModel model(bench.dependencies());
    saveGroups(model.duplicates(), 2);
    await(model.duplicates().restore({}));
    ASSERT_EQ(model.duplicates().groups().size(), 2u);
    DuplicatesView view(model);
    showAt(view, QSize(1000, 800));
    // Queues what is picked by default: the Downloads copy of both sets, as the Documents copies
    // are the suggested keepers.
    view.addToReview();
    settle();
    // Reads the queue afresh on each call and sorts the result, so the checks do not depend on
    // queue order. The expected lists have to be written in sorted order too.
    auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& item : model.cleanup().items())
            out.push_back(item.id);
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::string documents = home() + "/Documents/album/", downloads = home() + "/Downloads/";
    ASSERT_EQ(ids(), (std::vector<std::string>{CleanupItem::trashID(downloads + "photo-0.jpg"),
                                               CleanupItem::trashID(downloads + "photo-1.jpg")}));
    // Finds the keep button by its accessible name and clicks it, as a user would; false means no
    // visible row offers that copy. Settling first lets pending row changes finish.
    auto keep = [&](const std::string& path) {
        settle();
        for (auto* button : view.findChildren<HButton*>())
            if (button->isVisible() && button->accessibleName().toStdString() == "Keep " + path) {
                // Returning right after the click matters: the choice can rebuild the rows, and
                // the remaining pointers in the list may then no longer be valid.
                button->click();
                settle();
                return true;
            }
        return false;
    };
    ASSERT_TRUE(keep(downloads + "photo-0.jpg"));
    EXPECT_EQ(model.duplicates().groups()[0].keeperPath, downloads + "photo-0.jpg");
    // For photo-0 the roles have swapped: its Downloads copy is now kept, so its item gave way to
    // one for the Documents copy. The item for photo-1 is untouched.
    EXPECT_EQ(ids(), (std::vector<std::string>{CleanupItem::trashID(documents + "photo-0.jpg"),
                                               CleanupItem::trashID(downloads + "photo-1.jpg")}));

    // Empties Review of the second set, so the next choice of keeper has nothing to replace and
    // must not queue anything.
    model.cleanup().remove(CleanupItem::trashID(downloads + "photo-1.jpg"));
    ASSERT_TRUE(keep(downloads + "photo-1.jpg"));
    EXPECT_EQ(ids(), (std::vector<std::string>{CleanupItem::trashID(documents + "photo-0.jpg")}));
}

// A set outside the user's folders on a file system that cannot clone: the heading says the other
// copy stays; where it can clone, the standard promise.
TEST(DuplicatesScreen, TheHeadingFollowsWhatTheFileSystemCanClone) {
    // The folder sits directly in the home folder, not in Documents or Downloads, so its copies
    // are ones that would become clones rather than go to the Trash.
    const fs::path folder = fs::path(home()) / "dup-projects";
    fs::create_directories(folder / "a");
    fs::create_directories(folder / "b");
    const std::string bytes(1'100'000, 'p');
    for (const char* name : {"a/lib.bin", "b/lib.bin"})
        ostrilan::testing::writeFile((folder / name).string(), bytes);
    Bench bench;
    AppModel model(bench.dependencies());
    DuplicateOptions o = model.duplicates().options();
    o.roots = {folder.string()};
    o.minSize = 1'000'000;
    model.duplicates().setOptions(o);
    // Asks whether a label would be visible within the given root, which unlike isVisible does not
    // require the root itself to be on screen.
    auto shows = [](QWidget& root, const std::string& part) {
        for (QLabel* label : root.findChildren<QLabel*>())
            if (label->isVisibleTo(&root) && label->text().toStdString().find(part) != std::string::npos)
                return true;
        return false;
    };
    // Both passes share one model, so only the first one searches; the second builds a new view on
    // the same result. What differs is the answer about cloning, given to the view before it is
    // shown.
    for (bool clones : {false, true}) {
        SCOPED_TRACE(clones ? "clones" : "no clones");
        DuplicatesView view(model);
        view.setCloneWorks([clones](const std::string&) { return clones; });
        showAt(view, QSize(1000, 700));
        if (!model.duplicates().hasScanned()) {
            view.search();
            ASSERT_TRUE(waitUntil(
                [&] { return model.duplicates().hasScanned() && !model.duplicates().isScanning(); }));
        }
        view.refresh();
        settle();
        ASSERT_EQ(model.duplicates().groups().size(), 1u);
        EXPECT_EQ(view.cloneReach(), clones ? D::CloneReach::all : D::CloneReach::none);
        // One phrase must be present and the other absent in each pass, so a heading that mixed
        // both promises would fail.
        EXPECT_EQ(shows(view, "they are left alone"), !clones);
        EXPECT_EQ(shows(view, "become clones"), clones);
    }
    fs::remove_all(folder);
}

// 20,000 sets load from the snapshot; the column lists them all and builds only those in view.
TEST(DuplicatesScreen, TwentyThousandSetsAreListedLazily) {
    Bench bench;
    AppModel model(bench.dependencies());
    saveGroups(model.duplicates(), 20'000);
    await(model.duplicates().restore({}));
    ASSERT_EQ(model.duplicates().groups().size(), 20'000u);
    DuplicatesView view(model);
    showAt(view, QSize(1000, 800));
    EXPECT_EQ(view.shownState(), D::State::found);
    // Four rows besides the sets, then one row per set.
    EXPECT_EQ(view.column()->count(), 4u + 20'000);
    EXPECT_LT(view.column()->built().size(), 40u);
    // The selection covers all sets, including those whose rows have not been built, so it cannot
    // come from the widgets.
    EXPECT_EQ(view.selection().count, 20'000u);
    // A long jump shows that rows left behind are let go: if built rows piled up, the second count
    // could exceed the limit.
    view.column()->scrollToRow(15'000);
    settle();
    EXPECT_LT(view.column()->built().size(), 40u);
}

TEST(DuplicatesRender, Results) {
    // Two appearances at two sizes make four renders, each with its own bench and model so nothing
    // carries over between them.
    for (Appearance scheme : {Appearance::dark, Appearance::light})
        for (QSize size : {QSize(1040, 680), QSize(1600, 1000)}) {
            const std::string file = std::string("duplicates-") +
                                     (scheme == Appearance::dark ? "dark" : "light") + "-" +
                                     std::to_string(size.width());
            SCOPED_TRACE(file);
            uitest::ThemeScope theme("ostrilan", scheme);
            Bench bench;
            auto deps = bench.dependencies();
            // The themes have to be set up in the dependencies before these are moved into the
            // model on the next line.
            OstrilanMainView::useThemes(deps);
            AppModel model(std::move(deps));
            model.setAppearance(scheme == Appearance::dark ? AppearancePreference::dark
                                                           : AppearancePreference::light);
            saveGroups(model.duplicates(), 30);
            await(model.duplicates().restore({}));
            // Chosen before the main view is built, so the panel's screen is the Duplicates one;
            // the cast below gives null if another screen is there.
            model.setSection(AppSection::duplicates);
            OstrilanMainView view(model);
            showAt(view, size);
            auto* screen = dynamic_cast<DuplicatesView*>(view.panel()->screen());
            ASSERT_NE(screen, nullptr);
            EXPECT_EQ(screen->shownState(), D::State::found);
            EXPECT_FALSE(uitest::render(view, size, file).isNull());
            // Each folder chip's "×" on the line of its folder symbol.
            const auto removes = view.findChildren<QWidget*>("chipRemove");
            // Without this check a renamed or missing chip button would leave the loop with
            // nothing to do, and the alignment test would pass without testing.
            ASSERT_FALSE(removes.empty());
            for (QWidget* remove : removes) {
                auto* symbol = remove->parentWidget()->findChild<QWidget*>("chipSymbol");
                ASSERT_NE(symbol, nullptr);
                EXPECT_NEAR(remove->geometry().center().y(), symbol->geometry().center().y(), 1);
            }
        }
}

// The copies' places come from the desktop's user folders where user-dirs.dirs names them.
TEST(DuplicatesText, UserFoldersFromUserDirs) {
    namespace X = platform::XdgUserDirs;
    // One line per case: $HOME replaced, a trailing slash dropped, a folder equal to the home
    // itself, an absolute path with an escaped space, and a relative path. DOWNLOAD is left out on
    // purpose to test a missing entry.
    const std::string text = "# written by xdg-user-dirs-update\n"
                             "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                             "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente/\"\n"
                             "XDG_PUBLICSHARE_DIR=\"$HOME\"\n"
                             "XDG_VIDEOS_DIR=\"/data/My\\ Videos\"\n"
                             "XDG_MUSIC_DIR=relative/not/allowed\n";
    EXPECT_EQ(X::parse(text, "DESKTOP", "/home/u"), std::optional<std::string>("/home/u/Schreibtisch"));
    EXPECT_EQ(X::parse(text, "DOCUMENTS", "/home/u"), std::optional<std::string>("/home/u/Dokumente"));
    EXPECT_EQ(X::parse(text, "PUBLICSHARE", "/home/u"), std::nullopt); // the home itself: not set
    EXPECT_EQ(X::parse(text, "VIDEOS", "/home/u"), std::optional<std::string>("/data/My Videos"));
    // A path that is neither absolute nor based on $HOME is refused, and so reads the same as an
    // entry that is not there.
    EXPECT_EQ(X::parse(text, "MUSIC", "/home/u"), std::nullopt);
    EXPECT_EQ(X::parse(text, "DOWNLOAD", "/home/u"), std::nullopt);

    // The file of the test's configuration folder, for a home folder not asked of before (the file is
    // read once per home).
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // An empty XDG_CONFIG_HOME counts as unset, and the configuration folder is then .config in
    // the home folder.
    const std::string config = configHome && *configHome ? configHome : home() + "/.config";
    // Must be written before the first location is asked for under the other home, because that
    // first question is when the file is read.
    ostrilan::testing::writeFile(config + "/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Telechargements\"\n");
    const std::string other = home() + "/user-dirs-home";
    using K = DuplicateLocation::Kind;
    EXPECT_EQ(DuplicateLocation(other + "/Telechargements/a.iso", other).kind, K::downloads);
    // The file names only the download folder, so Videos and Documents fall back to their usual
    // names under that home.
    EXPECT_EQ(DuplicateLocation(other + "/Videos/a.mov", other).kind, K::media);
    EXPECT_EQ(DuplicateLocation(other + "/Documents/a.pdf", other).kind, K::documents);
    // Takes the file away again so that homes asked about later do not pick up its download
    // folder.
    fs::remove(config + "/user-dirs.dirs");
}
