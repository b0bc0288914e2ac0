// The review screen: its texts and states as pure functions of the queue's state, the
// confirmation through its seam, a real run into the freedesktop Trash of the test home, and
// renders of every face in both appearances.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "UiTestSupport.h"
#include "cleanup/CleanupExecutor.h"
#include "cleanup/CleanupQueue.h"
#include "cleanup/FoldLock.h"
#include "cleanup/TrashLedger.h"
#include "foundation/Fmt.h"
#include "ui/components/Buttons.h"
#include "ui/components/ProgressLine.h"
#include "ui/components/Spinner.h"
#include "ui/components/ThemedDialog.h"
#include "ui/screens/review/EmptyNext.h"
#include "ui/screens/review/ItemsPanel.h"
#include "ui/screens/review/ReviewHeader.h"
#include "ui/screens/review/ReviewRow.h"
#include "ui/screens/review/ReviewState.h"
#include "ui/screens/review/ReviewText.h"
#include "ui/screens/review/ReviewView.h"
#include "ui/screens/review/RunPanel.h"
#include "ui/theme/ThemeRuntime.h"

using namespace ostrilan;
using namespace ostrilan::ui;
using ostrilan::testing::Bench;

namespace {

// Builds a queue item whose id and action come from the same path. The path is only text and
// nothing is created on disk, so a test that runs for real must replace both id and action with
// those of a real file. Two items with the same name get the same id, and a verdict given for one
// would then apply to both.
CleanupItem trashCleanupItem(const std::string& name, int64_t size = 1'000'000) {
    CleanupItem item;
    item.id = CleanupItem::trashID("/home/u/.cache/" + name);
    item.title = name;
    item.detail = "~/.cache/" + name;
    item.size = size;
    item.safety = SafetyLevel::safe;
    item.action = CleanupAction::trash("/home/u/.cache/" + name);
    item.source = "System Data";
    return item;
}

// Starts from the Trash item and overrides only what makes it a duplicate, so the detail still
// shows the ~/.cache path. The first path of the action is the copy that goes, the second is the
// one that is kept. The id is made from the first.
CleanupItem duplicateItem(const std::string& name, int64_t size = 2'000'000) {
    CleanupItem item = trashCleanupItem(name, size);
    item.id = CleanupItem::cloneID("/home/u/Pictures/" + name);
    item.action = CleanupAction::cloneReplace("/home/u/Pictures/" + name, "/home/u/Photos/" + name);
    item.source = "Duplicates";
    return item;
}

// The id is derived from the command itself, so building the same command twice yields the same
// id. One test below relies on this to name a verdict's item without keeping the item in a
// variable.
CleanupItem commandItem(const std::string& title, bool needsAdmin = false, int64_t size = 3'000'000) {
    CommandSpec command;
    command.title = title;
    command.executable = "/usr/bin/journalctl";
    // The apostrophe in the second argument is deliberate: it is what the clipboard test needs to
    // show that an argument with a quote in it is escaped for a shell.
    command.arguments = {"--vacuum-size=100M", "it's"};
    command.needsAdmin = needsAdmin;
    CleanupItem item;
    item.id = CleanupItem::commandID(command);
    item.title = title;
    // A command's detail is its text and not a path, which is why its row is expected in a
    // monospaced face.
    item.detail = command.displayString();
    item.size = size;
    item.safety = SafetyLevel::review;
    item.action = CleanupAction::command(command);
    item.source = "System Data";
    return item;
}

// The last field is the put-back record, left out here. A test that needs one, or needs the
// outcome to count as a command, sets the ledger field afterwards.
CleanupOutcome outcome(const CleanupItem& item, bool success, std::string message, int64_t bytes) {
    return {item.id, item.title, success, std::move(message), bytes, std::nullopt};
}

// A queue state as the queue would hold it: the ready items are those not blocked.
ReviewState stagedReview(std::vector<CleanupItem> items, std::map<std::string, Preflight> verdicts = {},
                         std::vector<CleanupOutcome> outcomes = {}) {
    // The flags of a run or a check, the run's size and the id of the running item keep their
    // defaults here. A test for those phases sets them on the returned state.
    ReviewState state;
    state.items = std::move(items);
    state.preflight = std::move(verdicts);
    state.outcomes = std::move(outcomes);
    // An item without a verdict counts as ready, as does one with a warning: only a blocked
    // verdict keeps an item out. The order of the queue is kept.
    for (const auto& item : state.items)
        if (!state.verdict(item.id) || !state.verdict(item.id)->isBlocked()) state.readyItems.push_back(item);
    // Adds up successes only, and leaves out those whose record says they were commands. An
    // outcome with no record counts as trashed: 840,000,000 bytes moved plus a recorded command of
    // 3,000,000 gives 840,000,000.
    for (const auto& o : state.outcomes)
        if (o.success && !(o.ledger && o.ledger->kind == LedgerEntry::Kind::command))
            state.trashedBytesLastRun += o.bytes;
    return state;
}

// Gives every item an explicit verdict. That is not the same as passing no verdicts: both count as
// ready in the totals, but a row without a verdict reads "Checking…".
std::map<std::string, Preflight> allReady(const std::vector<CleanupItem>& items) {
    std::map<std::string, Preflight> verdicts;
    for (const auto& item : items)
        verdicts[item.id] = Preflight::ready();
    return verdicts;
}

} // namespace

// The verb follows the mix of actions: only files, or nothing at all, gives "Move to Trash", only
// commands gives "Run", and both together give "Clean Up". A duplicate counts as an item for the
// Trash, so two caches, one duplicate and one command make 3 and 1.
TEST(ReviewText, CountsAndConsequences) {
    const auto a = trashCleanupItem("a"), b = trashCleanupItem("b"), d = duplicateItem("d"),
               c = commandItem("Vacuum"), c2 = commandItem("Prune");
    struct Case {
        std::vector<CleanupItem> items;
        int trash;
        std::string consequence, verb;
    };
    const Case cases[] = {
        {{}, 0, ".", "Move to Trash"},
        {{a}, 1, "1 item moves to the Trash.", "Move to Trash"},
        {{a, b}, 2, "2 items move to the Trash.", "Move to Trash"},
        {{a, b, d, c},
         3,
         "3 items move to the Trash (duplicates are replaced by a space-free copy of the one you keep) and 1 "
         "cleanup command runs.",
         "Clean Up"},
        {{c}, 0, "1 cleanup command runs.", "Run"},
        {{c, c2}, 0, "2 cleanup commands run.", "Run"},
    };
    // The expected sentence doubles as the label of a failing case, since the loop itself would
    // not say which case it was in.
    for (const Case& k : cases) {
        EXPECT_EQ(ReviewText::trashCount(k.items), k.trash) << k.consequence;
        EXPECT_EQ(ReviewText::consequence(k.items), k.consequence);
        EXPECT_EQ(ReviewText::verb(k.items), k.verb) << k.consequence;
    }
}

TEST(ReviewText, ConfirmationCountsOnlyReadyItems) {
    const auto a = trashCleanupItem("a", 700'000'000), d = duplicateItem("d", 500'000'000),
               c = commandItem("Vacuum");
    // The sizes add up to 700 + 500 + 3 million, the 1,203,000,000 bytes on the confirm button.
    // The sentence about blocked items is part of the message even when, as here, nothing is
    // blocked.
    auto mixed = ReviewText::confirmation(stagedReview({a, d, c}, allReady({a, d, c})));
    EXPECT_EQ(mixed.title, "Clean Up 3 items?");
    EXPECT_EQ(mixed.message,
              "2 items move to the Trash (duplicates are replaced by a space-free copy of the one "
              "you keep) and 1 cleanup command runs. Blocked items are skipped.");
    EXPECT_EQ(mixed.confirm, "Clean Up " + Fmt::bytes(1'203'000'000));

    // The Trash item blocked, the command ready: one item, and it runs.
    auto onlyCommand =
        ReviewText::confirmation(stagedReview({a, c}, {{a.id, Preflight::blocked("In use.")}}));
    // The verb is taken from the ready items alone. Over the whole queue of one file and one
    // command it would be "Clean Up", and the button would promise something that is not going to
    // happen.
    EXPECT_EQ(onlyCommand.title, "Run 1 item?");
    EXPECT_EQ(onlyCommand.confirm, "Run " + Fmt::bytes(c.size));

    // Items two and four are blocked and the other three have no verdict, so the title and the
    // message must both say 3 and not 5.
    std::vector<CleanupItem> five = {trashCleanupItem("1"), trashCleanupItem("2"), trashCleanupItem("3"),
                                     trashCleanupItem("4"), trashCleanupItem("5")};
    auto twoBlocked = ReviewText::confirmation(
        stagedReview(five, {{five[1].id, Preflight::blocked("x")}, {five[3].id, Preflight::blocked("y")}}));
    EXPECT_EQ(twoBlocked.title, "Move to Trash 3 items?");
    EXPECT_EQ(twoBlocked.message, "3 items move to the Trash. Blocked items are skipped.");
}

TEST(ReviewHeader, QueuedAndEmptyTexts) {
    ReviewState empty;
    EXPECT_EQ(ReviewHeader::label(empty), "Review");
    EXPECT_EQ(ReviewHeader::takeaway(empty), "Nothing is waiting to be removed.");
    EXPECT_EQ(
        ReviewHeader::detail(empty),
        "Add what you want gone from Home, Storage or Apps. Nothing is removed until you confirm here, and "
        "files go to the Trash so you can put them back.");

    // An item of no size is still an item: the texts keep the count and write the size out as "0
    // KB" instead of dropping it.
    const auto zero = trashCleanupItem("zero", 0);
    auto one = stagedReview({zero});
    EXPECT_EQ(ReviewHeader::label(one), "Review · 1 item · 0 KB");
    EXPECT_EQ(ReviewHeader::takeaway(one), "1 item, 0 KB, ready to move to the Trash.");
    EXPECT_EQ(ReviewHeader::detail(one),
              "1 item moves to the Trash. You can put anything back from History, and the "
              "space comes back when you empty the Trash.");

    const auto a = trashCleanupItem("a"), d = duplicateItem("d"), c = commandItem("Vacuum");
    // The warned command stays among the ready items, so the total is 1 + 2 + 3 million bytes, and
    // with a command in the mix the sentence ends in "clean up".
    auto mixed = stagedReview({a, d, c}, {{c.id, Preflight::warning("Takes a while.")}});
    EXPECT_EQ(ReviewHeader::label(mixed), "Review · 3 items · " + Fmt::bytes(6'000'000));
    EXPECT_EQ(ReviewHeader::takeaway(mixed), "3 items, " + Fmt::bytes(6'000'000) + ", ready to clean up.");

    // Blocked items are counted in the label and named at the end of the detail.
    std::vector<CleanupItem> five = {trashCleanupItem("1"), trashCleanupItem("2"), trashCleanupItem("3"),
                                     trashCleanupItem("4"), trashCleanupItem("5")};
    auto two =
        stagedReview(five, {{five[0].id, Preflight::blocked("x")}, {five[4].id, Preflight::blocked("y")}});
    // The label describes the whole queue, blocked items included: five items of 1,000,000 bytes
    // each, although only three of them would go.
    EXPECT_EQ(ReviewHeader::label(two), "Review · 5 items · " + Fmt::bytes(5'000'000));
    EXPECT_TRUE(ReviewHeader::detail(two).ends_with(" 2 blocked items are skipped until they're cleared."))
        << ReviewHeader::detail(two);
    // One blocked item changes the noun, the verb and the pronoun of the sentence, so the singular
    // is checked apart from the plural.
    auto single = stagedReview({five[0], five[1]}, {{five[0].id, Preflight::blocked("x")}});
    EXPECT_TRUE(ReviewHeader::detail(single).ends_with(" 1 blocked item is skipped until it's cleared."))
        << ReviewHeader::detail(single);
}

// A sentence that says ready counts only the ready items; blocked ones are named apart.
TEST(ReviewHeader, OnlyReadyItemsAreCalledReady) {
    const auto vacuum = commandItem("Vacuum the journal", true, 1'500'000'000);
    const auto blocked =
        std::map<std::string, Preflight>{{vacuum.id, Preflight::blocked("Needs an administrator.")}};
    // With nothing ready the takeaway speaks of the blocked items instead, with their count and
    // size, and the detail drops the sentence on what moves to the Trash.
    auto alone = stagedReview({vacuum}, blocked);
    EXPECT_EQ(ReviewHeader::takeaway(alone), "1 item, " + Fmt::bytes(1'500'000'000) + ", is blocked.");
    EXPECT_EQ(ReviewHeader::detail(alone), "1 blocked item is skipped until it's cleared.");
    EXPECT_EQ(ItemsPanel::status(alone).text, "1 blocked · 0 ready");
    EXPECT_FALSE(ItemsPanel::toolbar(alone).primary);

    const auto a = trashCleanupItem("a"), b = trashCleanupItem("b");
    // The same queue gives two totals: 2,000,000 bytes in the takeaway for the two ready files,
    // and 1,502,000,000 in the label, which adds the blocked command.
    auto mixed = stagedReview({a, vacuum, b}, blocked);
    EXPECT_EQ(ReviewHeader::takeaway(mixed),
              "2 items, " + Fmt::bytes(2'000'000) + ", ready to move to the Trash.");
    EXPECT_EQ(
        ReviewHeader::detail(mixed),
        "2 items move to the Trash. You can put anything back from History, and the space comes back when "
        "you empty the Trash. 1 blocked item is skipped until it's cleared.");
    EXPECT_EQ(ReviewHeader::label(mixed),
              "Review · 3 items · " + Fmt::bytes(1'502'000'000)); // a count, not a promise

    // The second command is built twice, once as the item and once for its id. The verdict finds
    // its item only because equal commands have equal ids; otherwise "Prune" would count as ready
    // and the takeaway would not say "are blocked".
    auto twoBlocked = stagedReview(
        {vacuum, commandItem("Prune", true)},
        {{vacuum.id, Preflight::blocked("x")}, {commandItem("Prune", true).id, Preflight::blocked("y")}});
    EXPECT_EQ(ReviewHeader::takeaway(twoBlocked), "2 items, " + Fmt::bytes(1'503'000'000) + ", are blocked.");
}

// The themed confirmation lists the ready items with their sizes and where each goes, and marks the
// confirm button as the primary one beside "Cancel".
TEST(ReviewText, TheDialogListsTheReadyItemsAndMarksThePrimaryButton) {
    // Four items are queued and one is blocked, so the dialog must list three, in the order of the
    // queue, each with the destination that fits its action.
    const auto a = trashCleanupItem("a", 700'000'000), d = duplicateItem("d", 500'000'000),
               c = commandItem("Vacuum"), gone = trashCleanupItem("gone");
    auto confirmation =
        ReviewText::confirmation(stagedReview({a, d, c, gone}, {{gone.id, Preflight::blocked("x")}}));
    ASSERT_EQ(confirmation.items.size(), 3u);
    EXPECT_EQ(confirmation.items[0], (DialogItem{"a", Fmt::bytes(700'000'000), "To the Trash"}));
    EXPECT_EQ(confirmation.items[1].destination,
              "To the Trash, a space-free copy of the kept file in its place");
    EXPECT_EQ(confirmation.items[2].destination, "Runs a cleanup command");
    const DialogContent content = ReviewText::dialog(confirmation);
    EXPECT_EQ(content.title, "Clean Up 3 items?");
    EXPECT_EQ(content.message, confirmation.message);
    ASSERT_EQ(content.buttons.size(), 2u);
    // The content puts the confirm button at index 0 and "Cancel" at index 1. Those indexes are
    // also what the dialog reports as its choice, whatever order the buttons are drawn in.
    EXPECT_EQ(content.buttons[0], (DialogButton{confirmation.confirm, DialogButton::Role::accept, true}));
    EXPECT_EQ(content.buttons[1], (DialogButton{"Cancel", DialogButton::Role::decline, false}));
    const DialogLook look = dialogLook(content);
    EXPECT_EQ(look.rows.size(), 3u);
    EXPECT_FALSE(look.more);
    ASSERT_EQ(look.buttons.size(), 2u);
    EXPECT_EQ(look.buttons[0].title, "Cancel"); // declining on the left, the primary on the right
    EXPECT_EQ(look.buttons[1].kind, HButton::Kind::primary);
    // The focus is an index into the content's buttons and not into the look's, where index 0 is
    // "Cancel". Mixing up the two orders would put the keyboard on the wrong button.
    EXPECT_EQ(look.focus, size_t(0)); // focus starts on the default, the confirm button
}

// The dialog as drawn over the window: the theme's own colours, the items and "and N more", in both
// appearances; answered by the keyboard.
TEST(ReviewViewConfirm, TheThemedDialogShowsTheItemsAndAnswersByKeyboard) {
    // Eight items are more than the dialog lists by title: five are shown and the rest are summed
    // up as "and 3 more". The three rows of the test above fit without that line.
    std::vector<CleanupItem> many;
    for (int i = 1; i <= 8; ++i)
        many.push_back(trashCleanupItem("cache " + std::to_string(i), i * 10'000'000));
    const DialogContent content = ReviewText::dialog(ReviewText::confirmation(stagedReview(many)));
    for (auto appearance : {Appearance::dark, Appearance::light}) {
        uitest::ThemeScope theme("ostrilan", appearance);
        ThemedDialog dialog(content);
        const auto& c = ThemeRuntime::colors();
        const QImage image = uitest::render(dialog, dialog.size(),
                                            std::string("review-dialog-") +
                                                (appearance == Appearance::dark ? "dark" : "light"));
        // The point lies close to the top left corner, where nothing but the panel's own
        // background is expected.
        EXPECT_TRUE(uitest::near(uitest::probe(image, 4, 4), c.panel.resolve(appearance)));
        EXPECT_TRUE(uitest::contains(image, c.accentFill.resolve(appearance), 3)) << "the primary button";
        QStringList shown;
        for (auto* label : dialog.findChildren<QLabel*>("itemTitle"))
            shown << label->text();
        EXPECT_EQ(shown, (QStringList{"cache 1", "cache 2", "cache 3", "cache 4", "cache 5"}));
        auto* more = dialog.findChild<QLabel*>("more");
        ASSERT_NE(more, nullptr);
        EXPECT_EQ(more->text(), "and 3 more");
    }
    // An empty choice means that the dialog was closed without pressing a button; otherwise it is
    // the button's index in the content.
    struct Case {
        std::vector<Qt::Key> keys;
        std::optional<size_t> choice;
    };
    // Return presses the focused confirm button, index 0. Tab moves on to "Cancel", and Space
    // presses it, which gives 1. Escape leaves the choice empty.
    for (const Case& k : {Case{{Qt::Key_Escape}, std::nullopt}, Case{{Qt::Key_Return}, size_t(0)},
                          Case{{Qt::Key_Tab, Qt::Key_Space}, size_t(1)}}) {
        // An answer closes the dialog, so each case needs a fresh one.
        ThemedDialog dialog(content);
        // The keys go to whatever holds the focus, and a widget gets that only in an active
        // window. Without an active window the checks below would say nothing about the dialog, so
        // the test stops here.
        ASSERT_TRUE(uitest::activate(dialog));
        EXPECT_EQ(QApplication::focusWidget(), dialog.button(0));
        for (Qt::Key key : k.keys)
            uitest::pressKey(dialog, key);
        EXPECT_EQ(dialog.choice(), k.choice);
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST(ReviewRow, TheRowBeingCleanedShowsASpinner) {
    Bench bench;
    AppModel model(bench.dependencies());
    const auto a = trashCleanupItem("a"), b = trashCleanupItem("b");
    // The rows are drawn from this staged state; the model's own queue stays empty. Both items are
    // ready, so the only thing that tells the two rows apart is the id of the running item set
    // below.
    auto state = stagedReview({a, b}, allReady({a, b}));
    state.isRunning = true;
    state.runningItemID = a.id;
    ReviewRow running(model, a, state, false), waiting(model, b, state, false);
    EXPECT_NE(running.findChild<Spinner*>(), nullptr);
    EXPECT_EQ(running.findChild<ProgressLine*>(), nullptr);
    EXPECT_EQ(waiting.findChild<Spinner*>(), nullptr);
}

// The step is one more than the outcomes so far, held between 1 and the total. One outcome of four
// reads "2 of 4", two of two would be step 3 and stays "2 of 2", and a run of no items reads "1 of
// 1".
TEST(ReviewHeader, RunningStepsNeverPassTheTotal) {
    std::vector<CleanupItem> four = {trashCleanupItem("1"), trashCleanupItem("2"), trashCleanupItem("3"),
                                     trashCleanupItem("4")};
    struct Case {
        std::vector<CleanupItem> items;
        std::vector<CleanupOutcome> outcomes;
        size_t runItems;
        std::string takeaway;
    };
    const Case cases[] = {
        {four, {}, 4, "Cleaning up… 1 of 4"},
        {{four[1], four[2], four[3]},
         {outcome(four[0], true, "Moved to the Trash.", 1)},
         4,
         "Cleaning up… 2 of 4"},
        // A failure stays queued and ready: the run's size, fixed at its start, counts it once.
        {four, {outcome(four[0], false, "Couldn't.", 0)}, 4, "Cleaning up… 2 of 4"},
        // The last item done, the run not yet ended.
        {{}, {outcome(four[0], true, "", 1), outcome(four[1], true, "", 1)}, 2, "Cleaning up… 2 of 2"},
        {{}, {}, 0, "Cleaning up… 1 of 1"},
    };
    for (const Case& k : cases) {
        auto state = stagedReview(k.items, {}, k.outcomes);
        state.isRunning = true;
        // The total must come from this number and not from queued items plus outcomes. A failed
        // item is in both, so four queued and one failed would add up to 5.
        state.runItems = k.runItems;
        EXPECT_EQ(ReviewHeader::takeaway(state), k.takeaway);
        EXPECT_EQ(ReviewHeader::detail(state),
                  "Each item is checked once more right before it goes. Anything that changed is skipped.");
    }
}

// A run of four whose first item fails, through the real queue: the failure stays queued and ready,
// and what the header and the run panel count while the run goes on is the four it set out with.
TEST(ReviewHeader, ARunWithAFailedFirstItemCountsEachItemOnce) {
    Bench bench;
    std::vector<CleanupItem> four;
    for (int i = 0; i < 4; ++i) {
        // The files exist on disk because a run checks each item again before its turn, and one
        // whose file is missing is blocked without reaching the runner below.
        const std::string path = bench.folder + "/run/item-" + std::to_string(i);
        ostrilan::testing::writeFile(path, "x");
        // The sizes fall from 4,000 to 3,997, so the order of adding and an order by size, largest
        // first, are the same. The item that fails is the first one either way.
        CleanupItem item = trashCleanupItem("item-" + std::to_string(i), 4'000 - i);
        // The helper made up a path under /home/u, so the id and the action are both pointed at
        // the real file. Changing only one would leave the item's identity and its target apart.
        item.id = CleanupItem::trashID(path);
        item.action = CleanupAction::trash(path);
        four.push_back(item);
    }
    struct Seen {
        std::string takeaway;
        std::optional<double> fraction;
    };
    std::vector<Seen> seen;
    // The runner below needs the queue, but the queue is built from the services that hold the
    // runner. The pointer closes that circle: it is filled in after the queue is built and read
    // only once the run has begun.
    CleanupQueue* running = nullptr;
    // The first two services give fixed answers, and the third takes the place of the real
    // cleaning. It leaves the files alone and returns a future that is already finished.
    CleanupQueue::Services services{
        [] { return RunningState{}; }, [] { return false; },
        [&](const CleanupItem& item, CleanupExecutor::Recorder) {
            // The state is read as an item starts, before its own outcome exists. Item i therefore
            // sees i outcomes, which gives step i + 1 and a fraction of i / 4.
            const ReviewState state = ReviewState::of(*running);
            seen.push_back({ReviewHeader::takeaway(state), RunPanel::header(state).fraction});
            const bool first = item.id == four[0].id;
            return QtFuture::makeReadyFuture(
                CleanupOutcome{item.id, item.title, !first, first ? "Couldn't." : "Done.", 0, std::nullopt});
        }};
    CleanupQueue queue(services);
    running = &queue;
    TrashLedger ledger(bench.folder + "/history.json");
    queue.add(four);
    ostrilan::testing::await(queue.run(ledger));
    ASSERT_EQ(seen.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(seen[i].takeaway, "Cleaning up\u2026 " + std::to_string(i + 1) + " of 4");
        // The fractions are 0, 0.25, 0.5 and 0.75. All of them are exact in binary, so comparing
        // for equality is sound.
        EXPECT_EQ(seen[i].fraction, i / 4.0);
    }
    // An item that succeeds leaves the queue and one that fails does not, so of the four only the
    // first remains.
    EXPECT_EQ(queue.items().size(), 1u) << "the failed item stays queued";
    // The size fixed at the start of the run goes back to 0 at its end, so that a later state is
    // not measured against an old run.
    EXPECT_EQ(queue.runSize(), 0u) << "no run under way";
}

TEST(ReviewHeader, FinishedRuns) {
    std::vector<CleanupItem> four = {trashCleanupItem("1"), trashCleanupItem("2"), trashCleanupItem("3"),
                                     trashCleanupItem("4")};
    std::vector<CleanupOutcome> failed;
    for (const auto& item : four)
        failed.push_back(outcome(item, false, "Skipped: In use.", 0));
    // When nothing succeeded, the takeaway counts the failures and names no size.
    EXPECT_EQ(ReviewHeader::takeaway(stagedReview({}, {}, failed)), "Done, but 4 items didn't work.");
    EXPECT_EQ(ReviewHeader::takeaway(stagedReview({}, {}, {failed[0]})), "Done, but 1 item didn't work.");

    // Commands free space, but none of it is in the Trash.
    auto command = outcome(commandItem("Vacuum"), true, "Ran.", 3'000'000);
    // The kind in the record is what marks the outcome as a command. Without it these 3,000,000
    // bytes would be counted as lying in the Trash.
    command.ledger = LedgerEntry{};
    command.ledger->kind = LedgerEntry::Kind::command;
    auto commands = stagedReview({}, {}, {command});
    EXPECT_EQ(ReviewHeader::takeaway(commands), "Done.");
    EXPECT_EQ(ReviewHeader::label(commands), "Review");
    EXPECT_EQ(ReviewHeader::detail(commands),
              "Empty the Trash in your file manager when you're sure, and the space "
              "is yours again. Anything can be put back from History until then.");

    // The run freed 843,000,000 bytes in all, but only the 840,000,000 that were moved may be
    // named as being in the Trash.
    auto trashed =
        stagedReview({}, {}, {outcome(four[0], true, "Moved to the Trash.", 840'000'000), command});
    EXPECT_EQ(ReviewHeader::takeaway(trashed), "Done. " + Fmt::bytes(840'000'000) + " is in the Trash.");
}

// The three flags stand for the run panel, the items panel and the suggestions, in that order. The
// suggestions appear only when there are neither queued items nor results nor a run under way.
TEST(ReviewViewFace, FourFaces) {
    const auto a = trashCleanupItem("a");
    using F = ReviewView::Face;
    EXPECT_EQ(ReviewView::face(stagedReview({})), (F{false, false, true}));
    EXPECT_EQ(ReviewView::face(stagedReview({a})), (F{false, true, false}));
    // The run panel shows as soon as a run is under way, before there is a first outcome to list,
    // and the queued items stay visible beneath it.
    auto running = stagedReview({a});
    running.isRunning = true;
    EXPECT_EQ(ReviewView::face(running), (F{true, true, false}));
    auto emptied = stagedReview({}, {}, {outcome(a, true, "Moved.", 1)});
    EXPECT_EQ(ReviewView::face(emptied), (F{true, false, false}));
    // After "Done" with failed items still queued: the items stay, the suggestions stay hidden.
    EXPECT_EQ(ReviewView::face(stagedReview({a}, {{a.id, Preflight::blocked("x")}})),
              (F{false, true, false}));
}

TEST(ItemsPanel, StatusAndToolbar) {
    const auto a = trashCleanupItem("a"), b = trashCleanupItem("b"), c = trashCleanupItem("c");
    using S = ItemsPanel::Status;
    using T = ItemsPanel::Toolbar;

    // A check under way takes precedence over the verdict already known, so the status does not
    // report the blocked item yet. The title leaves that item out all the same: only the second
    // one's 1,000,000 bytes are on the button.
    auto checking = stagedReview({a, b}, {{a.id, Preflight::blocked("x")}});
    checking.isChecking = true;
    EXPECT_EQ(ItemsPanel::status(checking), (S{S::Kind::checking, "Checking each item…"}));
    EXPECT_EQ(ItemsPanel::toolbar(checking),
              (T{false, true, false, "Move to Trash · " + Fmt::bytes(1'000'000)}));

    // Unchecked and warned items count as ready.
    auto fresh = stagedReview({a, b, c}, {{b.id, Preflight::warning("Big.")}});
    EXPECT_EQ(ItemsPanel::status(fresh), (S{S::Kind::allReady, "All 3 checked and ready"}));
    // The third flag is the primary button. It needs at least one ready item and neither a check
    // nor a run under way.
    EXPECT_EQ(ItemsPanel::toolbar(fresh), (T{true, true, true, "Move to Trash · " + Fmt::bytes(3'000'000)}));

    // With every item blocked only the primary button is off. The other two flags stay on, so the
    // queue can still be acted on.
    auto blocked = stagedReview({a, b}, {{a.id, Preflight::blocked("x")}, {b.id, Preflight::blocked("y")}});
    EXPECT_EQ(ItemsPanel::status(blocked), (S{S::Kind::blocked, "2 blocked · 0 ready"}));
    EXPECT_EQ(ItemsPanel::toolbar(blocked), (T{true, true, false, "Move to Trash · 0 KB"}));

    // A run turns off the whole toolbar, and the title says what is happening in place of a size.
    auto running = stagedReview({a});
    running.isRunning = true;
    EXPECT_EQ(ItemsPanel::toolbar(running), (T{false, false, false, "Cleaning up…"}));

    const auto cmd = commandItem("Vacuum");
    EXPECT_EQ(ItemsPanel::toolbar(stagedReview({a, cmd})).primaryTitle,
              "Clean Up · " + Fmt::bytes(4'000'000));
}

// Three groups are formed: blocked, warned, and the rest. Within a group the queue's order is
// kept, so "blocked1" stays ahead of "blocked2". A ready item and an unchecked one share the last
// group, and neither is moved ahead of the other.
TEST(ItemsPanel, BlockedFirstThenWarnedStable) {
    const auto ready = trashCleanupItem("ready"), blocked1 = trashCleanupItem("blocked1"),
               warned = trashCleanupItem("warned"), unchecked = trashCleanupItem("unchecked"),
               blocked2 = trashCleanupItem("blocked2");
    auto state = stagedReview({ready, blocked1, warned, unchecked, blocked2},
                              {{ready.id, Preflight::ready()},
                               {blocked1.id, Preflight::blocked("x")},
                               {warned.id, Preflight::warning("w")},
                               {blocked2.id, Preflight::blocked("y")}});
    std::vector<std::string> titles;
    for (const auto& item : ItemsPanel::sorted(state))
        titles.push_back(item.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"blocked1", "blocked2", "warned", "ready", "unchecked"}));
}

TEST(ReviewRow, LooksByActionVerdictAndSafety) {
    using V = ReviewRow::Look::Verdict;
    auto trash = trashCleanupItem("cache");
    // Five notes are given to show that a row keeps the first three and drops the others.
    trash.notes = {"one", "two", "three", "four", "five"};
    auto adminCommand = commandItem("Vacuum", true);
    auto plainCommand = commandItem("Prune", false);
    auto duplicate = duplicateItem("photo.jpg");
    // A level other than safe, so that the row has a badge to show. Safe items have none.
    duplicate.safety = SafetyLevel::keep;

    // The duplicate is left without a verdict on purpose: its row is the one that must read
    // "Checking…" further down.
    auto state = stagedReview({trash, adminCommand, plainCommand, duplicate},
                              {{trash.id, Preflight::blocked("In use by Files. Quit it first.")},
                               {adminCommand.id, Preflight::blocked("Needs an administrator.")},
                               {plainCommand.id, Preflight::blocked("Not installed.")}});

    auto t = ReviewRow::look(trash, state);
    EXPECT_EQ(t.tileSymbol, "trash");
    EXPECT_EQ(t.tileHelp, "Moves to the Trash");
    EXPECT_EQ(t.source, "from System Data");
    EXPECT_FALSE(t.monospacedDetail) << "a detail that begins with ~ is a path";
    EXPECT_EQ(t.notes, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(t.verdict, V::blocked);
    EXPECT_EQ(t.verdictText, "In use by Files. Quit it first.");
    EXPECT_EQ(t.badge, std::nullopt) << "safe items show no badge";
    EXPECT_EQ(t.revealPath, "/home/u/.cache/cache");
    EXPECT_FALSE(t.copyCommand) << "a Trash item never copies";
    EXPECT_EQ(t.size, Fmt::bytes(1'000'000));
    CleanupItem entryFile = trash;
    // The entry keeps the id of the Trash item and so shares its verdict; only the size differs.
    entryFile.size = 114; // a desktop entry: its bytes, not "0 KB"
    EXPECT_EQ(ReviewRow::look(entryFile, state).size, "114 bytes");

    auto a = ReviewRow::look(adminCommand, state);
    EXPECT_EQ(a.tileSymbol, "terminal");
    EXPECT_TRUE(a.monospacedDetail);
    EXPECT_EQ(a.revealPath, std::nullopt) << "a command has nothing to show in the file manager";
    // The copy button needs three things at once: the item is a command, it needs an
    // administrator, and it is blocked. The Trash item above and the two commands below each lack
    // one of them.
    EXPECT_TRUE(a.copyCommand);
    EXPECT_EQ(a.badge, SafetyLevel::review);

    EXPECT_FALSE(ReviewRow::look(plainCommand, state).copyCommand) << "blocked, but needs no administrator";
    auto readyState = stagedReview({adminCommand}, allReady({adminCommand}));
    EXPECT_FALSE(ReviewRow::look(adminCommand, readyState).copyCommand) << "ready, so it runs here";
    EXPECT_EQ(ReviewRow::look(adminCommand, readyState).verdict, V::none);

    auto d = ReviewRow::look(duplicate, state);
    EXPECT_EQ(d.tileSymbol, "square.on.square");
    EXPECT_EQ(d.revealPath, "/home/u/Pictures/photo.jpg") << "the duplicate, not the kept copy";
    // A missing verdict alone makes the row read as checking; the state's own checking flag was
    // never set here.
    EXPECT_EQ(d.verdict, V::checking);
    EXPECT_EQ(d.verdictText, "Checking…");
    EXPECT_EQ(d.badge, SafetyLevel::keep);

    // The state is changed only now, because every look above describes rows at rest. The spinner
    // follows the running item's id, so the Trash row has none even though a run is under way.
    state.isRunning = true;
    state.runningItemID = duplicate.id;
    EXPECT_TRUE(ReviewRow::look(duplicate, state).spinner);
    EXPECT_FALSE(ReviewRow::look(duplicate, state).removeEnabled);
    EXPECT_FALSE(ReviewRow::look(trash, state).spinner);
    // The controls are drawn faint when both arguments are false, and at full strength as soon as
    // the second is true.
    EXPECT_DOUBLE_EQ(ReviewRow::controlsOpacity(false, false), 0.55);
    EXPECT_DOUBLE_EQ(ReviewRow::controlsOpacity(false, true), 1.0);
}

TEST(RunPanel, HeaderAndLines) {
    std::vector<CleanupItem> four = {trashCleanupItem("1"), trashCleanupItem("2"), trashCleanupItem("3"),
                                     trashCleanupItem("4")};
    auto start = stagedReview(four);
    start.isRunning = true;
    start.runItems = 4;
    // The two numbers come from different places. The fraction is the outcomes over the run's
    // size, 0 of 4, while the text counts successes among the outcomes there are, hence "0 of 0".
    EXPECT_EQ(RunPanel::header(start), (RunPanel::Header{"Cleaning up", true, 0.0, "0 of 0 done", false}));
    auto half =
        stagedReview({four[2], four[3]}, {}, {outcome(four[0], true, "", 1), outcome(four[1], true, "", 1)});
    // Two outcomes over a run of four give 0.5, although only two items are left in the queue.
    half.isRunning = true;
    half.runItems = 4;
    EXPECT_EQ(RunPanel::header(half).fraction, 0.5);
    // The first of four failed: it stays queued and ready, and the run is a quarter done.
    auto failed = stagedReview(four, {}, {outcome(four[0], false, "Couldn't.", 0)});
    failed.isRunning = true;
    failed.runItems = 4;
    EXPECT_EQ(RunPanel::header(failed).fraction, 0.25);
    // The run's size is 0 here, so there is nothing to divide by and the header gives no fraction
    // at all.
    auto nothing = stagedReview({});
    nothing.isRunning = true;
    EXPECT_EQ(RunPanel::header(nothing).fraction, std::nullopt) << "an empty run sweeps";

    // The only item blocked at its turn: it stays queued, as blocked.
    auto skipped = outcome(four[0], false, "Skipped: In use by Files. Quit it first.", 0);
    auto lone = stagedReview({four[0]}, {{four[0].id, Preflight::blocked("In use by Files. Quit it first.")}},
                             {skipped});
    // After a run the title changes, the fraction is gone and the last flag turns on. A skipped
    // item is an outcome but not a success, hence "0 of 1".
    EXPECT_EQ(RunPanel::header(lone),
              (RunPanel::Header{"Last cleanup", false, std::nullopt, "0 of 1 done", true}));
    auto line = RunPanel::line(skipped);
    EXPECT_EQ(line.symbol, "xmark.octagon.fill");
    EXPECT_EQ(line.symbolTint, &ThemeColors::danger);
    EXPECT_EQ(line.messageTint, &ThemeColors::danger);
    EXPECT_EQ(line.message, "Skipped: In use by Files. Quit it first.");
    // A failure freed nothing, so its line carries no size, not even a zero.
    EXPECT_EQ(line.size, std::nullopt);

    // A move with its put-back record; a success of 0 bytes shows no size either.
    auto moved = outcome(four[1], true, "Moved to the Trash. Put it back from History.", 1'500'000);
    moved.ledger = LedgerEntry{};
    auto ok = RunPanel::line(moved);
    EXPECT_EQ(ok.symbol, "checkmark.circle.fill");
    EXPECT_EQ(ok.symbolTint, &ThemeColors::success);
    EXPECT_EQ(ok.messageTint, &ThemeColors::inkFaint);
    EXPECT_EQ(ok.size, Fmt::bytes(1'500'000));
    // Success alone does not bring a size; the bytes must be above zero as well.
    EXPECT_EQ(RunPanel::line(outcome(four[2], true, "Nothing to do.", 0)).size, std::nullopt);
    EXPECT_EQ(RunPanel::header(stagedReview({}, {}, {moved, skipped})).count, "1 of 2 done");
}

TEST(EmptyNext, SuggestionsAndSectionButtons) {
    const auto& rows = EmptyNext::suggestions();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].title, "Home");
    EXPECT_EQ(rows[0].detail, "The few things most worth doing right now.");
    EXPECT_EQ(rows[0].section, AppSection::overview);
    EXPECT_EQ(rows[1].section, AppSection::systemData);
    EXPECT_EQ(rows[2].detail, "Identical files, with one copy kept.");
    EXPECT_EQ(rows[3].title, "Apps");

    Bench bench;
    AppModel model(bench.dependencies());
    // The section is set before the signal is connected, so this first change is not counted and
    // the counter starts at 0.
    model.setSection(AppSection::review);
    int changes = 0;
    QObject::connect(&model, &AppModel::sectionChanged, [&changes] { ++changes; });
    EmptyNext::open(model, AppSection::duplicates);
    EXPECT_EQ(model.section(), AppSection::duplicates);
    EXPECT_EQ(changes, 1);
    // Opening the section a second time must raise no signal, or everything that listens for a
    // section change would do its work again for nothing.
    EmptyNext::open(model, AppSection::duplicates);
    EXPECT_EQ(changes, 1) << "the section already shown changes nothing";

    // The panel shares the model with the calls above, so the counter goes on from 1.
    RunPanel panel(model);
    panel.openHistory();
    EXPECT_EQ(model.section(), AppSection::history);
    EXPECT_EQ(changes, 2);
    panel.openHistory();
    EXPECT_EQ(changes, 2) << "Open History while the history is shown does nothing";
}

TEST(ReviewViewConfirm, OnlyWhileThePrimaryButtonIsEnabled) {
    Bench bench;
    AppModel model(bench.dependencies());
    ReviewView view(model);
    int asked = 0;
    // The seam stands in for the dialog: it gets the texts and returns true to confirm. The view
    // counts as confirming for as long as the call lasts. With nothing queued it must not be
    // called at all, which is what the counter shows.
    view.setConfirm([&](const ReviewText::Confirmation&, QWidget*) {
        EXPECT_TRUE(view.confirming());
        ++asked;
        return false;
    });
    view.requestConfirmation();
    EXPECT_EQ(asked, 0) << "nothing queued";
    EXPECT_FALSE(view.confirming());
}

// A blocked command that needs an administrator: the copy button puts the command on the clipboard
// quoted for a shell (the argument with a quote in it stays one word), and says so; the remove
// button takes the item out of Review.
TEST(ReviewRowButtons, CopyQuotedCommandAndRemove) {
    Bench bench;
    AppModel model(bench.dependencies());
    const auto vacuum = commandItem("Vacuum the journal", true);
    // The item goes into the model's own queue as well as into the staged state. The row draws
    // itself from the state, but its remove button acts on the model, which must hold the item for
    // the last check to mean anything.
    model.cleanup().add({vacuum});
    const auto state = stagedReview({vacuum}, {{vacuum.id, Preflight::blocked("Needs an administrator.")}});
    ReviewRow row(model, vacuum, state, false);
    IconButton *copy = nullptr, *remove = nullptr;
    // The row's icon buttons are told apart by their tooltips, so a changed tooltip leaves a
    // pointer null and stops the test at the assertion below, before anything is clicked.
    for (auto* button : row.findChildren<IconButton*>()) {
        if (button->toolTip() == "Copy the command to run it in a terminal") copy = button;
        if (button->toolTip() == "Take out of Review (nothing is removed)") remove = button;
    }
    ASSERT_TRUE(copy && remove);
    copy->click();
    // The item must hold a command here: std::get throws if the action is of another kind.
    const auto& command = std::get<CleanupAction::Command>(vacuum.action.value).commandSpec;
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), command.shellQuoted());
    // The exact text is spelled out too, since comparing with shellQuoted() alone would pass
    // whatever that returned. The item needs an administrator, so sudo comes first. The plain
    // option is left as it is, and the apostrophe is written by closing the quotes, escaping it
    // and opening them again.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "sudo /usr/bin/journalctl --vacuum-size=100M 'it'\\''s'");
    EXPECT_EQ(model.toast(), "Copied the command. Paste it in a terminal.");
    remove->click();
    EXPECT_FALSE(model.cleanup().contains(vacuum.id));
}

// The whole road on the test home: a safe file queued, the confirmation answered through the seam
// (first "Cancel", then the confirm button), the file in the freedesktop Trash and the result on
// the run panel.
TEST(ReviewViewRun, ConfirmedItemGoesToTheTrashAndTheRunPanelSaysSo) {
    Bench bench;
    // HOME here and XDG_DATA_HOME below must be set by the time this runs, since a std::string
    // cannot be made from a null pointer.
    const std::string folder = std::string(std::getenv("HOME")) + "/.cache/ostrilan-review-run";
    const std::string victim = folder + "/old cache.bin";
    ostrilan::testing::writeFile(victim, std::string(8192, 'v'));
    auto scanned = ostrilan::testing::outcomeWith({victim}, 8192, bench.clock.now);

    AppModel model(bench.dependencies());
    ReviewView view(model);
    std::vector<ReviewText::Confirmation> asked;
    // The seam holds this by reference, so one and the same seam declines the first request and
    // accepts the second.
    bool answer = false;
    view.setConfirm([&](const ReviewText::Confirmation& confirmation, QWidget* parent) {
        EXPECT_EQ(parent, &view);
        asked.push_back(confirmation);
        return answer;
    });
    model.queue(scanned->findings.front(), true);
    const std::string id = CleanupItem::trashID(victim);
    // Both conditions are needed. No check is under way before the first one starts either, so
    // only the verdict's presence shows that it has been done.
    ASSERT_TRUE(ostrilan::testing::waitUntil(
        [&] { return !model.cleanup().isChecking() && model.cleanup().preflight().count(id) == 1; }));
    // The view follows the model through events, so these are served before its rows and buttons
    // are looked at.
    ostrilan::testing::settle();
    ASSERT_EQ(model.cleanup().preflight().at(id), Preflight::ready())
        << model.cleanup().preflight().at(id).message;
    EXPECT_EQ(view.itemsPanel()->rowIDs(), std::vector<std::string>{id});
    EXPECT_TRUE(view.itemsPanel()->primaryButton()->isEnabled());

    view.requestConfirmation();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Move to Trash 1 item?");
    EXPECT_EQ(asked[0].message, "1 item moves to the Trash. Blocked items are skipped.");
    EXPECT_EQ(asked[0].confirm, "Move to Trash " + Fmt::bytes(8192));
    // Had the declined request started a run by mistake, it would show only after events are
    // served, so the checks below wait for that.
    ostrilan::testing::settle();
    EXPECT_FALSE(model.cleanup().isRunning());
    EXPECT_TRUE(std::filesystem::exists(victim)) << "Cancel leaves everything as it was";

    answer = true;
    // Read before the request, so that the wait below notices the change however quickly the run
    // ends.
    const int revision = model.ledger().revision();
    view.requestConfirmation();
    // The flag is cleared once the seam has answered, and is not held until the run is over.
    EXPECT_FALSE(view.confirming());
    // The model raises the history's revision as the last step of a run.
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return model.ledger().revision() > revision; }));
    ostrilan::testing::settle();

    EXPECT_FALSE(std::filesystem::exists(victim));
    // The Trash keeps the file's own name as long as that name is free. A file left over from an
    // earlier run would change it, so the test removes the trashed file at its end.
    const std::string trashed = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files/old cache.bin";
    EXPECT_TRUE(std::filesystem::exists(trashed));
    ASSERT_EQ(model.cleanup().outcomes().size(), 1u);
    const CleanupOutcome& result = model.cleanup().outcomes().front();
    EXPECT_TRUE(result.success) << result.message;
    ASSERT_FALSE(model.ledger().entries().empty());
    EXPECT_EQ(model.ledger().entries().front().originalPath, victim);

    EXPECT_TRUE(view.runPanel()->isVisibleTo(&view));
    EXPECT_FALSE(view.itemsPanel()->isVisibleTo(&view));
    EXPECT_FALSE(view.emptyNext()->isVisibleTo(&view));
    EXPECT_EQ(view.runPanel()->shownCount(), "1 of 1 done");
    ASSERT_EQ(view.runPanel()->shownLines().size(), 1u);
    // What the panel shows is compared with the recorded outcome, not with fixed words, so the two
    // cannot drift apart.
    EXPECT_EQ(view.runPanel()->shownLines()[0].first.toStdString(), result.title);
    EXPECT_EQ(view.runPanel()->shownLines()[0].second.toStdString(), result.message);
    // The size is taken from the outcome as well, because what the run reports need not be the
    // 8,192 bytes written above.
    EXPECT_EQ(view.header()->takeawayLabel()->text().toStdString(),
              "Done. " + Fmt::bytes(result.bytes) + " is in the Trash.");

    // "Done" puts the results away and brings the suggestions back; the history keeps the entry.
    view.runPanel()->doneButton()->click();
    ostrilan::testing::settle();
    EXPECT_TRUE(model.cleanup().outcomes().empty());
    EXPECT_TRUE(view.emptyNext()->isVisibleTo(&view));
    EXPECT_FALSE(view.runPanel()->isVisibleTo(&view));
    EXPECT_FALSE(model.ledger().entries().empty());
    ThemeRuntime::setColorScheme(Appearance::dark);
    uitest::render(view, QSize(900, 640), "review-after-run-dark",
                   ThemeRuntime::resolve(ThemeRuntime::colors().window));
    // Takes away the forced appearance, so that the tests after this one do not inherit it.
    ThemeRuntime::setColorScheme(std::nullopt);

    // Errors while tidying up are swallowed: a leftover file should not turn a passed test into a
    // failed one.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::remove(trashed, ignored);
}

// A run whose fold finds the history's lock held by another holder: the fold waits on a worker, the
// window answers all along, and once the fold gives up the run is over and Review says the history
// is behind, as the command line does. The lines wait in the journal for the next fold.
TEST(ReviewViewRun, ARunWhoseFoldFindsTheLockHeldNeverHoldsTheWindowAndSaysTheHistoryIsBehind) {
    Bench bench;
    const std::string folder = std::string(std::getenv("HOME")) + "/.cache/ostrilan-review-locked";
    const std::string victim = folder + "/locked cache.bin";
    ostrilan::testing::writeFile(victim, std::string(4096, 'v'));
    auto scanned = ostrilan::testing::outcomeWith({victim}, 4096, bench.clock.now);

    AppModel model(bench.dependencies());
    ReviewView view(model);
    view.setConfirm([](const ReviewText::Confirmation&, QWidget*) { return true; });
    model.queue(scanned->findings.front(), true);
    const std::string id = CleanupItem::trashID(victim);
    ASSERT_TRUE(ostrilan::testing::waitUntil(
        [&] { return !model.cleanup().isChecking() && model.cleanup().preflight().count(id) == 1; }));
    // The history has to be open before the lock is taken, so that it is the run's fold, and not
    // the opening, that meets the other holder.
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return model.ledger().isOpen(); }));
    ostrilan::testing::settle();

    // Another holder keeps the lock for four seconds; a fold gives up on it after one.
    ::setenv("OSTRILAN_TEST_FOLD_LOCK", "wait=1000", 1);
    // The promise tells the main thread that the lock is really held, and the flag tells the
    // holder that it may let go early.
    std::promise<void> locked;
    std::atomic<bool> release{false};
    std::thread holder([&] {
        FoldLock other = FoldLock::hold(bench.folder + "/history.lock");
        locked.set_value();
        // The deadline lets the holder end by itself even if the flag is never set. It is well
        // beyond the one second the fold waits, so the fold gives up before the lock comes free.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        while (!release && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    // Without this wait the run could reach the lock first, and the test would pass or fail by
    // chance.
    locked.get_future().wait();
    // The longest the main thread went without serving its events.
    auto last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longest{};
    QTimer beat;
    // The timer fires only when the main thread serves its events, so a blocked thread shows up as
    // a long gap between two beats. At rest the gap is about the 5 milliseconds set below.
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, now - last);
        last = now;
    });
    beat.start(5);

    const int revision = model.ledger().revision();
    view.requestConfirmation();
    // The result is kept and not asserted at once. A failed assertion returns from the test, and
    // destroying a std::thread that has not been joined ends the whole program, so the holder is
    // let go and joined first.
    const bool ran = ostrilan::testing::waitUntil([&] { return model.ledger().revision() > revision; });
    ostrilan::testing::settle();
    beat.stop();
    // Set before the join, which would otherwise sit out what is left of the four seconds.
    release = true;
    holder.join();
    ::unsetenv("OSTRILAN_TEST_FOLD_LOCK");
    ASSERT_TRUE(ran);

    // The limit lies below the 1,000 milliseconds the fold waits for the lock. Had the fold waited
    // on the main thread, the longest gap would have been about that long and gone over it.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), 800);
    EXPECT_FALSE(std::filesystem::exists(victim));
    // The run itself is a success: the file is in the Trash, and only the history has yet to catch
    // up.
    ASSERT_EQ(model.cleanup().outcomes().size(), 1u);
    EXPECT_TRUE(model.cleanup().outcomes().front().success);
    EXPECT_TRUE(model.ledger().isBehind());
    EXPECT_TRUE(view.header()->detailLabel()->text().toStdString().ends_with(TrashLedger::behindSentence))
        << view.header()->detailLabel()->text().toStdString();
    // The record waits in the journal, and the next fold that has the lock brings the history up to date.
    ostrilan::testing::await(model.ledger().flushInBackground());
    EXPECT_FALSE(model.ledger().isBehind());
    // A second ledger reads the history from disk, which shows that the entry was written there
    // and is not just held in the model's memory.
    TrashLedger reread(bench.folder + "/history.json");
    ASSERT_FALSE(reread.entries().empty());
    EXPECT_EQ(reread.entries().front().originalPath, victim);

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    // A trashed file has two parts, the file under files and its record under info, and both are
    // removed.
    std::filesystem::remove(std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files/locked cache.bin",
                            ignored);
    std::filesystem::remove(
        std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/info/locked cache.bin.trashinfo", ignored);
}

// A file that disappears after it was queued is blocked by the run's own check: the run panel lists
// only what went, and the blocked item stays queued beneath it with its reason.
TEST(ReviewViewRun, ItemGoneBeforeTheRunStaysBlockedUnderTheResults) {
    Bench bench;
    const std::string folder = std::string(std::getenv("HOME")) + "/.cache/ostrilan-review-skip";
    const std::string kept = folder + "/goes.bin", gone = folder + "/-gone.bin";
    ostrilan::testing::writeFile(kept, std::string(4096, 'k'));
    ostrilan::testing::writeFile(gone, std::string(4096, 'g'));
    // Both files come in one finding, and queueing that finding yields two items. That is why the
    // wait below looks for two verdicts.
    auto scanned = ostrilan::testing::outcomeWith({kept, gone}, 4096, bench.clock.now);

    AppModel model(bench.dependencies());
    ReviewView view(model);
    view.setConfirm([](const ReviewText::Confirmation&, QWidget*) { return true; });
    model.queue(scanned->findings.front(), true);
    ASSERT_TRUE(ostrilan::testing::waitUntil(
        [&] { return !model.cleanup().isChecking() && model.cleanup().preflight().size() == 2; }));
    // Deleted only after both verdicts are in, so the first check saw the file and only the one
    // made during the run can find it missing.
    std::filesystem::remove(gone);
    const int revision = model.ledger().revision();
    view.requestConfirmation();
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return model.ledger().revision() > revision; }));
    ostrilan::testing::settle();

    // The missing file leaves no outcome, just a blocked verdict. That is why the panel counts "1
    // of 1" and not "1 of 2".
    ASSERT_EQ(model.cleanup().outcomes().size(), 1u);
    EXPECT_TRUE(model.cleanup().outcomes().front().success);
    const std::string goneID = CleanupItem::trashID(gone);
    ASSERT_EQ(model.cleanup().preflight().count(goneID), 1u);
    EXPECT_TRUE(model.cleanup().preflight().at(goneID).isBlocked());
    EXPECT_TRUE(view.runPanel()->isVisibleTo(&view));
    EXPECT_EQ(view.runPanel()->shownCount(), "1 of 1 done");
    EXPECT_EQ(view.itemsPanel()->rowIDs(), std::vector<std::string>{goneID});
    EXPECT_FALSE(view.itemsPanel()->primaryButton()->isEnabled()) << "nothing ready is left";
    EXPECT_FALSE(view.emptyNext()->isVisibleTo(&view));
    // "Done" puts the results away; the blocked item keeps the suggestions hidden.
    view.runPanel()->doneButton()->click();
    ostrilan::testing::settle();
    EXPECT_FALSE(view.runPanel()->isVisibleTo(&view));
    EXPECT_TRUE(view.itemsPanel()->isVisibleTo(&view));
    EXPECT_FALSE(view.emptyNext()->isVisibleTo(&view));
    ThemeRuntime::setColorScheme(Appearance::light);
    uitest::render(view, QSize(900, 640), "review-skipped-light",
                   ThemeRuntime::resolve(ThemeRuntime::colors().window));
    ThemeRuntime::setColorScheme(std::nullopt);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Every face of the screen in both appearances, written to the renders folder, with a probe of the
// colour that tells failures and blocks apart from the rest.
TEST(ReviewViewRender, EveryStateInBothAppearances) {
    Bench bench;
    // The model's queue stays empty throughout. Each face is handed to a view as a staged state,
    // so nothing is checked or run and the pictures do not depend on timing.
    AppModel model(bench.dependencies());

    auto cache = trashCleanupItem("Browser cache", 840'000'000);
    cache.notes = {"Rebuilds itself the next time the app runs."};
    auto logs = trashCleanupItem("Old logs", 12'000'000);
    auto photo = duplicateItem("IMG_0042.jpg", 4'200'000);
    auto vacuum = commandItem("Vacuum the journal", true, 300'000'000);
    const std::vector<CleanupItem> queued = {cache, logs, photo, vacuum};
    // One verdict of each kind, so that a single picture shows ready, warned and blocked rows
    // together.
    const std::map<std::string, Preflight> verdicts = {
        {cache.id, Preflight::ready()},
        {logs.id, Preflight::warning("Firefox is open; it may write a new one.")},
        {photo.id, Preflight::ready()},
        {vacuum.id, Preflight::blocked("Needs an administrator, and Ostrilan's helper isn't installed.")}};

    struct Face {
        std::string name;
        ReviewState state;
        bool danger; // a failure or a block is on screen
    };
    std::vector<Face> faces;
    faces.push_back({"empty", stagedReview({}), false});
    faces.push_back({"queued", stagedReview(queued, verdicts), true});
    // Without verdicts no row is blocked, so this face must show no trace of the danger colour
    // even though the same four items are queued.
    auto checking = stagedReview(queued);
    checking.isChecking = true;
    faces.push_back({"checking", checking, false});
    // The cache has left the queue for the outcomes. Its verdict is still in the map but has no
    // effect, since verdicts are looked up by the items queued. The blocked command is what puts
    // the danger colour on this face.
    auto running = stagedReview({logs, photo, vacuum}, verdicts,
                                {outcome(cache, true, "Moved to the Trash.", 840'000'000)});
    running.isRunning = true;
    running.runItems = 4;
    running.runningItemID = photo.id;
    faces.push_back({"running", running, true});
    // Two things call for the danger colour here: the failed line in the results, and the blocked
    // command still queued.
    faces.push_back({"finished",
                     stagedReview({vacuum}, verdicts,
                                  {outcome(cache, true, "Moved to the Trash.", 840'000'000),
                                   outcome(logs, false, "Skipped: Firefox is using it. Quit it first.", 0)}),
                     true});

    for (auto appearance : {Appearance::dark, Appearance::light}) {
        uitest::ThemeScope theme("ostrilan", appearance);
        const auto& c = ThemeRuntime::colors();
        for (const Face& face : faces) {
            // Each picture gets a new view, so nothing is carried over from the face or the
            // appearance before it.
            ReviewView view(model);
            view.refresh(face.state);
            const std::string name =
                "review-" + face.name + (appearance == Appearance::dark ? "-dark" : "-light");
            const QImage image = uitest::render(view, QSize(900, 760), name, c.window.resolve(appearance));
            // The comparison works both ways: the colour must be present where something failed or
            // is blocked, and absent from the empty and checking faces.
            EXPECT_EQ(uitest::contains(image, c.danger.resolve(appearance), 3), face.danger) << name;
            EXPECT_TRUE(uitest::contains(image, c.card.resolve(appearance), 2))
                << name << ": a card is drawn";
        }
    }
}
