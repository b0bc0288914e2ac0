// The shared finding rows: what a finding's row and its items show for each state of the model
// (pure functions), and the widgets on a real application model: opening and closing through the
// model, "Add" and "In Review", the item buttons, selecting the item's node, copying the command.
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>
#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "UiTestSupport.h"
#include "cleanup/CleanupItem.h"
#include "foundation/Fmt.h"
#include "memory/MemoryMonitor.h"
#include "platform/RunningApps.h"
#include "scan/ScanOutcome.h"
#include "ui/components/Card.h"
#include "ui/components/Labels.h"
#include "ui/screens/findings/FindingItemRow.h"
#include "ui/screens/findings/FindingLook.h"
#include "ui/screens/findings/FindingRowView.h"
#include "ui/theme/ThemeRuntime.h"

using namespace ostrilan;
using namespace ostrilan::ui;
using ostrilan::testing::Bench;
using ostrilan::testing::settle;

namespace {

// The id is the path itself, so two items with one path would share an id. The title is what
// follows the last slash: "/home/u/.cache/a" gives "a". A path without a slash is kept whole,
// because npos + 1 wraps to 0.
FindingItem pathItem(const std::string& path, int64_t size, SafetyLevel safety = SafetyLevel::safe) {
    FindingItem item;
    item.id = path;
    item.title = path.substr(path.rfind('/') + 1);
    item.path = path;
    item.size = size;
    item.safety = safety;
    return item;
}

// Command, manual hint, apps to quit and size override stay unset, so each test adds just the one
// that its expectations depend on. The fixed title is also the text by which the card test finds
// its label.
Finding rowFinding(const std::string& id, std::vector<FindingItem> items,
                   SafetyLevel safety = SafetyLevel::safe) {
    Finding f;
    f.id = id;
    f.title = "Thumbnail cache";
    f.explanation = "Small pictures of your files that file managers keep to show folders faster.";
    f.category = StorageCategory::caches;
    f.safety = safety;
    f.items = std::move(items);
    return f;
}

// The executable holds no "sudo"; the tests expect that word in the shown command, so it has to be
// put in front when the text is built.
CommandSpec aptClean() {
    CommandSpec command;
    command.title = "Clear the apt package cache";
    command.executable = "/usr/bin/apt-get";
    command.arguments = {"clean"};
    command.needsAdmin = true;
    return command;
}

// A tree holding the given paths as files under /home/u/.cache.
std::shared_ptr<ScanOutcome> outcomeOver(const std::vector<Finding>& findings,
                                         const std::vector<std::string>& paths) {
    auto root = ScanNode::make("/home/u/.cache", ".cache", true);
    for (const auto& path : paths) {
        // Every file hangs directly under the root, however deep its path is. The size is a fixed
        // figure unrelated to the sizes of the finding's items, and no test here reads it.
        auto node = ScanNode::make(path, path.substr(path.rfind('/') + 1), false);
        node->size = 1000;
        root->addChild(node);
    }
    return std::make_shared<ScanOutcome>(root, findings, ScanOutcome::Totals{}, VolumeInfo{},
                                         std::chrono::system_clock::now(), 1.0, std::vector<ScanNode::Ptr>{},
                                         0);
}

} // namespace

// Counts, tooltips, sizes and the item list's cap, for one, two, 61 and no items.
TEST(FindingRowLook, CountsTooltipsAndTheSixtyItemList) {
    const Finding one = rowFinding("one", {pathItem("/home/u/.cache/a", 1'000'000)});
    // After the finding come: whether the row is open, whether it is queued, the names of the
    // running apps, and whether to show the safety badge. One item gives no count and the singular
    // tooltip.
    auto look = FindingRowLook::of(one, false, false, {}, false);
    EXPECT_EQ(look.count, std::nullopt);
    EXPECT_EQ(look.actionHelp, "Add to Review");
    EXPECT_EQ(look.actionTitle, "Add");
    EXPECT_EQ(look.action, FindingRowLook::Action::add);
    EXPECT_EQ(look.help, "From Ostrilan's knowledge base");
    EXPECT_EQ(look.badge, std::nullopt);

    const Finding two =
        rowFinding("two", {pathItem("/home/u/.cache/a", 1'000'000), pathItem("/home/u/.cache/b", 2'000'000)});
    look = FindingRowLook::of(two, false, false, {}, true);
    EXPECT_EQ(look.count, "2 items");
    EXPECT_EQ(look.actionHelp, "Add all 2 to Review");
    EXPECT_EQ(look.badge, SafetyLevel::safe);
    // The expected text goes through the same formatter, so this checks the sum, 1'000'000 +
    // 2'000'000, and not the way sizes are written.
    EXPECT_EQ(look.size, Fmt::bytes(3'000'000));

    std::vector<FindingItem> many;
    // One item above the cap, the smallest number that needs the closing line: 61 - 60 leaves "1
    // more".
    for (int i = 0; i < 61; ++i)
        many.push_back(pathItem("/home/u/.cache/f" + std::to_string(i), 10));
    const Finding sixtyOne = rowFinding("many", many);
    look = FindingRowLook::of(sixtyOne, true, false, {}, false);
    EXPECT_EQ(look.itemRows, 60u);
    EXPECT_EQ(look.more, "\u2026and 1 more");
    EXPECT_EQ(FindingRowLook::of(sixtyOne, false, false, {}, false).itemRows, 0u)
        << "closed rows list nothing";
    // Open as well, but two items are below the cap, so nothing is left to announce.
    EXPECT_EQ(FindingRowLook::of(two, true, false, {}, false).more, std::nullopt);

    // A command and no items: no count, the command quoted for a shell, the whole size, and
    // an empty list when opened.
    Finding apt = rowFinding("apt-archives", {});
    apt.command = aptClean();
    // With no items the sum would be 0, so the size shown below can only come from this override.
    apt.sizeOverride = 420'000'000;
    look = FindingRowLook::of(apt, true, false, {}, false);
    EXPECT_EQ(look.count, std::nullopt);
    // No argument here needs quoting, so the parts appear bare, joined by spaces. An argument that
    // does need it is covered by the copy test further down.
    EXPECT_EQ(look.command, "sudo /usr/bin/apt-get clean");
    EXPECT_EQ(look.size, Fmt::bytes(420'000'000));
    EXPECT_EQ(look.itemRows, 0u);
    EXPECT_EQ(look.action, FindingRowLook::Action::add);

    // Queued: "In Review", whatever the count.
    look = FindingRowLook::of(two, false, true, {}, false);
    EXPECT_EQ(look.action, FindingRowLook::Action::inReview);
    EXPECT_EQ(look.actionTitle, "In Review");
    EXPECT_EQ(look.actionHelp, "Already in Review");

    // A size of 0 reads "0 KB"; a tool's finding names its source in lower case.
    Finding empty = rowFinding("empty", {pathItem("/home/u/.cache/z", 0)});
    empty.source = "Docker";
    look = FindingRowLook::of(empty, false, false, {}, false);
    EXPECT_EQ(look.size, "0 KB");
    EXPECT_EQ(look.help, "From Ostrilan's docker");
}

// The apps to quit first: only running ones, each once, sorted; never on a finding without an action.
TEST(FindingRowLook, QuitFirstOnlyForRunningAppsOfActionableFindings) {
    Finding browser = rowFinding("firefox-cache", {pathItem("/home/u/.cache/mozilla", 5'000'000)});
    // Firefox is listed twice and GIMP is not running, while the running set holds Files, which
    // this finding does not name. What is left is Firefox and Thunderbird, each once.
    browser.quitApps = {"Firefox", "Thunderbird", "Firefox", "GIMP"};
    const std::set<std::string> running = {"Thunderbird", "Firefox", "Files"};
    EXPECT_EQ(FindingRowLook::of(browser, false, false, running, false).quitFirst,
              "Quit Firefox, Thunderbird first");
    EXPECT_EQ(FindingRowLook::of(browser, false, false, {"Files"}, false).quitFirst, std::nullopt);

    // A copy with the same apps and the same running set as above, so the missing quit line can
    // only be due to the safety level.
    Finding kept = browser;
    kept.safety = SafetyLevel::keep;
    auto look = FindingRowLook::of(kept, false, false, running, true);
    EXPECT_EQ(look.quitFirst, std::nullopt);
    EXPECT_EQ(look.action, FindingRowLook::Action::none);
    EXPECT_EQ(look.size, Fmt::bytes(5'000'000)) << "the full size of a finding without an action";

    // Here the safety stays safe and only the hint differs: the hint alone takes away the action
    // and, with it, the quit line. The added item brings the full size to 5'000'000 + 1'000'000.
    Finding manual = browser;
    manual.manualHint = "Remove it with Flatpak: flatpak uninstall --unused";
    manual.items.push_back(pathItem("/home/u/.cache/other", 1'000'000));
    look = FindingRowLook::of(manual, false, false, running, false);
    EXPECT_EQ(look.hint, manual.manualHint);
    EXPECT_EQ(look.quitFirst, std::nullopt);
    EXPECT_EQ(look.action, FindingRowLook::Action::none);
    EXPECT_EQ(look.size, Fmt::bytes(6'000'000));
}

// Which items offer which buttons, and the badge only where the item's safety differs.
TEST(FindingItemLook, ButtonsBadgesAndReviewIDs) {
    // Stands in for the queue's lookup by id, answering that nothing is in Review.
    const auto queuedNone = [](const std::string&) { return false; };
    FindingItem plain = pathItem("/home/u/.cache/a", 0);
    FindingItem review = pathItem("/home/u/.cache/b", 5, SafetyLevel::review);
    FindingItem blocked = pathItem("/home/u/.cache/c", 5);
    blocked.blockedReason = "In use by Files.";
    FindingItem kept = pathItem("/home/u/.cache/d", 5, SafetyLevel::keep);
    // Neither a path nor a command: there is nothing to reveal and nothing that could be queued.
    FindingItem nowhere;
    nowhere.id = "n";
    nowhere.title = "Only the tool knows it";
    nowhere.safety = SafetyLevel::safe;
    // Also without a path, but its own command gives the queue something to run, so it still gets
    // the add button.
    FindingItem withCommand;
    withCommand.id = "toolchain";
    withCommand.title = "nightly-x86_64-unknown-linux-gnu";
    withCommand.safety = SafetyLevel::safe;
    // The fields are filled by position, so reordering CommandSpec or inserting a field in the
    // middle changes what these values mean.
    withCommand.command =
        CommandSpec{"Uninstall", "/usr/bin/rustup", {"toolchain", "uninstall", "nightly"}, {}, false, {}};
    // The finding is safe, so of the items checked for a badge only the review one differs from it
    // and shows its own level; the plain one shows none.
    const Finding f = rowFinding("f", {plain, review, blocked, kept, nowhere, withCommand});

    auto look = FindingItemLook::of(plain, f, false, queuedNone);
    EXPECT_EQ(look.size, "0 KB");
    EXPECT_EQ(look.badge, std::nullopt);
    EXPECT_EQ(look.revealPath, "/home/u/.cache/a");
    EXPECT_EQ(look.queue, FindingItemLook::Queue::add);
    EXPECT_EQ(look.queueSymbol, "plus.circle");
    EXPECT_EQ(look.queueHelp, "Add to Review");
    EXPECT_EQ(FindingItemLook::of(review, f, false, queuedNone).badge, SafetyLevel::review);
    // Three separate reasons for having no queue button: a blocked reason, the keep level, and
    // having neither path nor command.
    for (const FindingItem* none : {&blocked, &kept, &nowhere})
        EXPECT_EQ(FindingItemLook::of(*none, f, false, queuedNone).queue, FindingItemLook::Queue::none)
            << none->title;
    EXPECT_EQ(FindingItemLook::of(blocked, f, false, queuedNone).blocked, "In use by Files.");
    EXPECT_EQ(FindingItemLook::of(nowhere, f, false, queuedNone).revealPath, std::nullopt);
    EXPECT_EQ(FindingItemLook::of(withCommand, f, false, queuedNone).queue, FindingItemLook::Queue::add);

    // The ids are those of the cleanup items the queue would hold.
    for (const FindingItem* item : {&plain, &review, &blocked, &kept, &nowhere, &withCommand}) {
        // The conversion can yield nothing. The expected id is then the empty string, so an item
        // that cannot be queued has an empty review id instead of a made-up one.
        auto made = CleanupItem::from(*item, f);
        EXPECT_EQ(FindingItemLook::reviewID(*item, f), made ? made->id : std::string()) << item->title;
    }
    const std::string id = FindingItemLook::reviewID(plain, f);
    // The predicate says yes to this one id only, so the look turns to "In Review" only if it asks
    // under exactly the id that reviewID returns.
    look = FindingItemLook::of(plain, f, true, [&id](const std::string& asked) { return asked == id; });
    EXPECT_EQ(look.queue, FindingItemLook::Queue::inReview);
    EXPECT_EQ(look.queueSymbol, "checkmark.circle.fill");
    EXPECT_EQ(look.queueHelp, "In Review");
    EXPECT_TRUE(look.selected);

    // A finding with a command is queued whole: its items get no queue button; neither do the
    // items of a finding that offers no action.
    Finding withOwnCommand = f;
    withOwnCommand.command = aptClean();
    Finding manual = f;
    manual.manualHint = "Do it in the app.";
    for (const Finding* whole : {&withOwnCommand, &manual})
        EXPECT_EQ(FindingItemLook::of(plain, *whole, false, queuedNone).queue, FindingItemLook::Queue::none);
}

// The quick queued test agrees with the model's own, queued or not, partly or not.
TEST(FindingRowLook, QueuedAgreesWithTheModel) {
    // Declared before the model so that it is destroyed after it; the model is built on the
    // bench's dependencies. The other tests with a model keep the same order.
    Bench bench;
    AppModel model(bench.dependencies());
    const Finding two = rowFinding(
        "two", {pathItem("/home/u/.cache/a", 10), pathItem("/home/u/.cache/b", 10, SafetyLevel::review)});
    Finding apt = rowFinding("apt", {});
    apt.command = aptClean();
    // No items and no command. "Every item is queued" would hold trivially for an empty list, so
    // this is the case where two implementations could easily differ.
    const Finding none = rowFinding("blocked", {});
    const CleanupQueue& queue = model.cleanup();
    // Looks into the model's live queue through a reference, so the same lambda sees each change
    // made between the calls to agree.
    auto contains = [&queue](const std::string& id) { return queue.contains(id); };
    auto agree = [&](const char* when) {
        // The cast gives all three pointers one type: apt is not const, the other two are, and a
        // braced list in a range-for must have a single element type.
        for (const Finding* f : {&two, static_cast<const Finding*>(&apt), &none})
            EXPECT_EQ(FindingRowLook::isQueued(*f, contains), model.isQueued(*f)) << f->id << " " << when;
    };
    agree("empty queue");
    // Item b has the review level and stays out, leaving the finding half queued.
    model.queue(two, true); // only the safe item
    agree("part queued");
    // Asks for all items while a is already in the queue, so only b is still missing.
    model.queue(two, false);
    model.queue(apt, false);
    agree("all queued");
    // Agreement alone would also hold if both sides always said no; this makes sure that the last
    // round compared a real yes.
    EXPECT_TRUE(model.isQueued(two));
}

// The row on a real model: the header opens and closes it through the model, "Add" queues without
// opening it and turns into "In Review"; the items select their node, queue themselves once, and the
// command is copied quoted for a shell.
TEST(FindingRowView, OpensQueuesSelectsAndCopies) {
    Bench bench;
    AppModel model(bench.dependencies());
    const std::string a = "/home/u/.cache/a", b = "/home/u/.cache/b", gone = "/home/u/.cache/not-in-tree";
    // One item for each case followed below: a safe one in the tree, a review one in the tree, and
    // one whose path the tree does not hold.
    Finding f =
        rowFinding("thumbs", {pathItem(a, 100), pathItem(b, 200, SafetyLevel::review), pathItem(gone, 5)});
    auto outcome = outcomeOver({f}, {a, b});
    FindingRowView row(model, f, outcome, false, [] { return std::set<std::string>{}; });
    EXPECT_FALSE(row.look().expanded);
    EXPECT_TRUE(row.itemRows().empty());

    // The click changes the model at once, which is checked before settle(). The item rows are
    // looked at only after settle(), once pending updates have been handled.
    row.header()->click();
    EXPECT_TRUE(model.expandedFindings().contains("thumbs"));
    settle();
    ASSERT_EQ(row.itemRows().size(), 3u);
    // Built after the click and checked without settling, so a new row has to read its open state
    // from the model when it is constructed.
    FindingRowView twin(model, f, outcome, false, [] { return std::set<std::string>{}; });
    EXPECT_TRUE(twin.look().expanded) << "every row of a finding opens together";

    ASSERT_NE(row.actionButton(), nullptr);
    EXPECT_EQ(row.actionButton()->text(), "Add");
    // This button queues the review item along with the safe ones, hence three items in the
    // message.
    row.actionButton()->click();
    settle();
    EXPECT_TRUE(model.expandedFindings().contains("thumbs")) << "the button does not close the row";
    EXPECT_EQ(model.toast(), "Added 3 items to Review.");
    EXPECT_EQ(row.actionButton()->text(), "In Review");
    EXPECT_FALSE(row.actionButton()->isEnabled());
    EXPECT_EQ(row.actionButton()->toolTip(), "Already in Review");
    // Only b stays in Review. That turns the row's button back to "Add", and it also sets up the
    // steps below: a and the outside item can be queued again, b cannot.
    model.cleanup().remove(CleanupItem::trashID(a));
    model.cleanup().remove(CleanupItem::trashID(gone));
    settle();
    EXPECT_EQ(row.actionButton()->text(), "Add") << "back as soon as one item leaves Review";

    // These item pointers are used again after later calls to settle(), so the row has to keep its
    // item widgets while its list is unchanged. Rebuilding them on each model change would leave
    // the pointers dangling.
    FindingItemRow* first = row.itemRows()[0];
    ASSERT_NE(first->node(), nullptr);
    EXPECT_EQ(first->look().queue, FindingItemLook::Queue::add);
    ASSERT_NE(first->revealButton(), nullptr);
    first->click();
    EXPECT_EQ(model.selectedNode(), first->node());
    settle();
    EXPECT_TRUE(first->look().selected);
    // The twin was not clicked; it can only have learned of the selection from the model.
    EXPECT_TRUE(twin.itemRows().at(0)->look().selected) << "the selection is the model's";

    FindingItemRow* second = row.itemRows()[1];
    EXPECT_EQ(second->look().badge, SafetyLevel::review);
    ASSERT_NE(second->queueButton(), nullptr);
    EXPECT_EQ(second->queueButton()->toolTip(), "In Review");
    // Cleared first so that any message found after the click must come from that click.
    model.setToast(std::nullopt);
    second->queueButton()->click();
    EXPECT_EQ(model.toast(), std::nullopt) << "an item already in Review changes nothing";
    EXPECT_EQ(model.selectedNode(), first->node()) << "a row's button does not select its node";

    FindingItemRow* outside = row.itemRows()[2];
    EXPECT_EQ(outside->node(), nullptr);
    EXPECT_NE(outside->revealButton(), nullptr) << "still shown in the file manager";
    // The first item is still selected from before, so this shows that a click without a node
    // neither moves nor clears the selection.
    outside->click();
    EXPECT_EQ(model.selectedNode(), first->node()) << "a path outside the tree selects nothing";
    ASSERT_NE(outside->queueButton(), nullptr);
    // Works because this item was taken out of Review above. A single item is announced by its
    // title, in curly quotes, instead of by a count.
    outside->queueButton()->click();
    EXPECT_EQ(model.toast(), "Added \u201Cnot-in-tree\u201D to Review.");

    row.header()->click();
    settle();
    EXPECT_FALSE(model.expandedFindings().contains("thumbs"));
    EXPECT_TRUE(row.itemRows().empty());
}

// A finding with a command is queued as one piece, so its item keeps the reveal button but gets no
// queue button.
TEST(FindingRowView, CommandRowCopiesQuotedAndItsItemsHaveNoQueueButton) {
    Bench bench;
    AppModel model(bench.dependencies());
    Finding apt =
        rowFinding("apt-archives", {pathItem("/var/cache/apt/archives/vim_9.0_amd64.deb", 1'500'000)});
    apt.command = aptClean();
    // The apostrophe forces quoting. Inside single quotes a shell cannot escape it, so the quote
    // is closed, an escaped apostrophe added and the quote opened again: it's becomes 'it'\''s',
    // while clean stays bare.
    apt.command->arguments = {"clean", "it's"};
    apt.quitApps = {"Software"};
    // The tree holds no files, so the item has no node here; the reveal button expected below
    // depends on the item's path alone.
    FindingRowView row(model, apt, outcomeOver({apt}, {}), true,
                       [] { return std::set<std::string>{"Software"}; });
    EXPECT_EQ(row.quitFirstText(), "Quit Software first");
    ASSERT_NE(row.copyButton(), nullptr);
    row.copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "sudo /usr/bin/apt-get clean 'it'\\''s'");
    EXPECT_EQ(model.toast(), "Copied the command. Paste it in a terminal.");
    EXPECT_FALSE(model.expandedFindings().contains("apt-archives")) << "copying does not open the row";
    // Opens the row directly, without a click on the header, and through the same model state.
    row.toggle();
    settle();
    ASSERT_EQ(row.itemRows().size(), 1u);
    EXPECT_EQ(row.itemRows()[0]->queueButton(), nullptr);
    EXPECT_NE(row.itemRows()[0]->revealButton(), nullptr);
}

namespace {

// Running apps that say which threads asked for them.
class CountedRunningApps : public platform::RunningApps {
  public:
    std::vector<App> list() const override {
        std::lock_guard hold(lock_);
        // Compares the calling thread with the one the application object lives on, which is the
        // main thread in these tests.
        onMain_ += QThread::currentThread() == QCoreApplication::instance()->thread() ? 1 : 0;
        ++asked_;
        // The name has to match the finding's quitApps entry, since the quit line is worked out
        // from names.
        return {{4242, std::nullopt, "Software", "/usr/share/applications/software.desktop"}};
    }
    bool quit(const App&) override { return false; }
    bool launch(const std::string&) override { return false; }
    int onMain() const {
        std::lock_guard hold(lock_);
        return onMain_;
    }
    int asked() const {
        std::lock_guard hold(lock_);
        return asked_;
    }

  private:
    mutable std::mutex lock_;
    mutable int onMain_ = 0, asked_ = 0;
};

} // namespace

// A row given no source of running apps takes those of the memory monitor's last sample (listed on
// its worker): none before the first sample, and no process is ever listed on the main thread.
TEST(FindingRowView, TakesTheRunningAppsFromTheMemoryMonitorsLastSample) {
    Bench bench;
    CountedRunningApps running;
    auto d = bench.dependencies();
    // Both replacements are made before the model is built from these dependencies. The sample can
    // be empty because only the list of apps matters here. The apps are passed as a plain pointer,
    // so running must outlive the model, which its earlier declaration ensures.
    d.memory->memory.sample = [] { return MemoryMonitor::Sample{}; };
    d.memory->memory.runningApps = &running;
    AppModel model(d);
    Finding apt =
        rowFinding("apt-archives", {pathItem("/var/cache/apt/archives/vim_9.0_amd64.deb", 1'500'000)});
    apt.command = aptClean();
    apt.quitApps = {"Software"};
    // No source is passed, unlike in the other tests; this is the fallback being tested.
    FindingRowView row(model, apt, outcomeOver({apt}, {}), true);
    EXPECT_EQ(row.quitFirstText(), "") << "before the first sample nothing is known to run";
    // Waits for the sample to finish, so the list of apps is there before the row is refreshed and
    // read again.
    ostrilan::testing::await(model.memory().refresh());
    settle();
    row.refresh();
    EXPECT_EQ(row.quitFirstText(), "Quit Software first");
    // Without this the zero below would prove nothing, as it would also hold if the apps had not
    // been listed at all.
    EXPECT_GT(running.asked(), 0);
    EXPECT_EQ(running.onMain(), 0);
}

// The widget counterpart of the cap checked on the pure look: the row must build only the 60 item
// rows and a label for the one left over.
TEST(FindingRowView, SixtyOneItemsShowSixtyRowsAndTheRest) {
    Bench bench;
    AppModel model(bench.dependencies());
    std::vector<FindingItem> items;
    for (int i = 0; i < 61; ++i)
        items.push_back(pathItem("/home/u/.cache/f" + std::to_string(i), 10));
    const Finding f = rowFinding("many", items);
    // Set before the row exists, so it is built already open and its rows can be counted without
    // settle().
    model.setExpandedFindings({"many"});
    FindingRowView row(model, f, outcomeOver({f}, {}), false, {});
    EXPECT_EQ(row.itemRows().size(), 60u);
    ASSERT_NE(row.moreLabel(), nullptr);
    EXPECT_EQ(row.moreLabel()->text().toStdString(), "\u2026and 1 more");
}

// The card's corners follow the theme: 3 points under square corners, 12 otherwise; the card shows
// the safety badge.
TEST(FindingCard, CornersFollowTheThemeAndTheBadgeShows) {
    Bench bench;
    AppModel model(bench.dependencies());
    const Finding f = rowFinding("one", {pathItem("/home/u/.cache/a", 1'000'000)});
    {
        // The inner block ends this scope before the next theme is set, so the two do not overlap.
        uitest::ThemeScope scope("launch", ui::Appearance::dark);
        EXPECT_EQ(Card::radius(), 3);
    }
    uitest::ThemeScope scope("ostrilan", ui::Appearance::light);
    EXPECT_EQ(Card::radius(), 12);
    // The scheme is switched before each card is built, so the card is created and drawn under the
    // colours it is compared with.
    for (Appearance scheme : {Appearance::light, Appearance::dark}) {
        ThemeRuntime::setColorScheme(scheme);
        FindingCard card(model, f, outcomeOver({f}, {"/home/u/.cache/a"}),
                         [] { return std::set<std::string>{}; });
        EXPECT_EQ(card.row()->look().badge, SafetyLevel::safe);
        // Given the height it asks for at this width, so the layout is not squeezed or stretched
        // when it is drawn.
        card.resize(640, card.heightForWidth(640));
        const QImage image = uitest::render(
            card, card.size(), std::string("finding-card-") + (scheme == Appearance::dark ? "dark" : "light"),
            ThemeRuntime::resolve(ThemeRuntime::colors().window));
        // The title is drawn in ink: the labels inside the clickable header keep their own colours.
        QLabel* title = nullptr;
        // Found by its text, which must stay the same as the title in rowFinding; if that changes,
        // the assertion below stops the test before the pointer is used.
        for (auto* label : card.findChildren<QLabel*>())
            if (label->text() == "Thumbnail cache") title = label;
        ASSERT_NE(title, nullptr);
        // The label sits inside nested widgets, so its corner is converted to the card's
        // coordinates, which are those of the image. Searching only that rectangle keeps ink drawn
        // elsewhere on the card from satisfying the check.
        const QPoint at = title->mapTo(&card, QPoint(0, 0));
        EXPECT_TRUE(uitest::contains(image, ThemeRuntime::resolve(ThemeRuntime::colors().ink), 40,
                                     QRectF(at, title->size())));
    }
}
