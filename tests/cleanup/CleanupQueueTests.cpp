#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <QFuture>

#include "CleanupTestSupport.h"
#include "cleanup/CleanupExecutor.h"
#include "cleanup/CleanupQueue.h"
#include "cleanup/TrashLedger.h"
#include "platform/Paths.h"
#include "platform/Shell.h"

using namespace ostrilan;
using namespace ostrilan::testing;
namespace fs = std::filesystem;

namespace {

// A "Prune" command item from the Tools list, with the id given.
CleanupItem pruneItem(std::string id, std::vector<std::string> arguments, int64_t size = 1000,
                      std::string tool = "docker") {
    // The id is handed on and not derived from the command, so a test can queue the same command
    // under two ids.
    return commandItem({"Prune", std::move(tool), std::move(arguments), {}, false, std::nullopt}, size,
                       "Tools", std::move(id));
}

// The queue's outside world: a running state the test changes, and an executor that records what it
// was asked to do and succeeds (commands included, whatever the machine has installed).
struct World {
    RunningState running;
    // Counts how often the queue asks what is running. A check asks once per pass, so the tests
    // use this as a count of passes.
    int states = 0;
    std::vector<std::string> executed;
    // Called in the middle of a run, before the item's outcome is made, so a test can change the
    // world between two items. It may be left empty.
    std::function<void(const CleanupItem&)> onExecute;

    CleanupQueue::Services services() {
        // The callbacks hold a pointer to this object, so a World has to be declared before its
        // queue and outlive it.
        return {[this] {
                    ++states;
                    return running;
                },
                [] { return false; },
                [this](const CleanupItem& item, CleanupExecutor::Recorder) {
                    executed.push_back(item.id);
                    if (onExecute) onExecute(item);
                    LedgerEntry entry;
                    entry.id = Uuid::random();
                    entry.title = item.title;
                    entry.kind =
                        item.action.isCommand() ? LedgerEntry::Kind::command : LedgerEntry::Kind::trash;
                    entry.size = item.size;
                    // The future is already finished and no file was touched, so an item that was
                    // carried out is still on disk after the run.
                    return QtFuture::makeReadyFuture(
                        CleanupOutcome{item.id, item.title, true, "Done.", item.size, entry});
                }};
    }
};

} // namespace

TEST(CleanupQueue, AddingKeepsOneItemPerPlaceAndPerCommand) {
    application();
    TestFolder folder;
    writeFile(folder / "a/file", "x");
    writeFile(folder / "b/file", "x");
    World world;
    CleanupQueue queue(world.services());

    // The second path lies inside the first, which already covers it, so only the folder is
    // queued.
    queue.add({trashItem(folder / "a"), trashItem(folder / "a/file")});
    EXPECT_EQ(ids(queue.items()), (std::vector<std::string>{"trash:" + folder / "a"}));

    queue.add({trashItem(folder / "b/file")});
    await(queue.check());
    EXPECT_TRUE(queue.preflight().contains("trash:" + folder / "b/file"));
    // The reverse order: the parent arrives after its child and replaces it. The child's preflight
    // result has to go too, or it would describe an item that is no longer queued.
    queue.add({trashItem(folder / "b")});
    EXPECT_EQ(ids(queue.items()),
              (std::vector<std::string>{"trash:" + folder / "a", "trash:" + folder / "b"}));
    EXPECT_FALSE(queue.preflight().contains("trash:" + folder / "b/file"));

    // The first two differ only in id. Commands are compared by what they run, so the first stays
    // and the second is dropped.
    queue.add({pruneItem("cmd:one", {"image", "prune", "--force"}),
               pruneItem("cmd:two", {"image", "prune", "--force"}),
               pruneItem("cmd:three", {"builder", "prune", "--force"})});
    EXPECT_TRUE(queue.contains("cmd:one"));
    EXPECT_FALSE(queue.contains("cmd:two"));
    EXPECT_TRUE(queue.contains("cmd:three"));

    // Lets the pass started by the earlier calls finish, so that the count taken next can only
    // grow through the add that follows.
    await(queue.check());
    int before = world.states;
    queue.add({trashItem(folder / "a")}); // already queued: nothing changes, but a check still runs
    await(queue.check());
    EXPECT_EQ(queue.items().size(), 4u);
    EXPECT_GT(world.states, before);

    queue.remove("cmd:three");
    EXPECT_FALSE(queue.contains("cmd:three"));
    EXPECT_FALSE(queue.preflight().contains("cmd:three"));
}

TEST(CleanupQueue, RequestsDuringAPassCauseExactlyOneMorePass) {
    application();
    TestFolder folder;
    writeFile(folder / "x", "x");
    World world;
    CleanupQueue queue(world.services());
    // This pass is under way when the two items arrive. Both adds and the second check ask for
    // another pass, and the three requests are merged into one, which gives 2 in total.
    QFuture<void> first = queue.check();
    EXPECT_TRUE(queue.isChecking());
    queue.add({trashItem(folder / "x")});
    // This file is never created. The item is accepted into the queue all the same and only the
    // check blocks it.
    queue.add({trashItem(folder / "y")});
    QFuture<void> last = queue.check();
    await(last);
    EXPECT_TRUE(first.isFinished());
    EXPECT_EQ(world.states, 2);
    EXPECT_FALSE(queue.isChecking());
    EXPECT_EQ(queue.preflight().at("trash:" + folder / "x"), Preflight::ready());
    EXPECT_EQ(queue.preflight().at("trash:" + folder / "y"), Preflight::blocked("It's not there anymore."));
    EXPECT_EQ(queue.readyItems().size(), 1u);
    // Only the item that is ready counts. The 100 is the size the item was given, not the single
    // byte in the file.
    EXPECT_EQ(queue.readyBytes(), 100);
}

TEST(CleanupQueue, ARunGoesLargeToSmallThenCommandsAndSkipsWhatBecameBlocked) {
    application();
    TestFolder folder;
    writeFile(folder / "large", "x");
    writeFile(folder / "small", "x");
    writeFile(folder / "editor-cache", "x");
    writeFile(folder / "already-blocked", "x");
    World world;
    CleanupQueue queue(world.services());
    TrashLedger ledger(folder / "history.json");

    // Ready at first, because Editor isn't running yet. The other item names Viewer, which is
    // running from the start, so that one is blocked before the run begins.
    CleanupItem editorCache = trashItem(folder / "editor-cache", 500);
    editorCache.quitApps = {"Editor"};
    CleanupItem blocked = trashItem(folder / "already-blocked", 900);
    blocked.quitApps = {"Viewer"};
    world.running.appNames = {"Viewer"};
    // Puts an executable of this name in the home's .local/bin for the length of the test, so the
    // command's check doesn't depend on what the machine has installed.
    FakeTool pnpm("pnpm");
    queue.add({pruneItem("cmd:prune", {"store", "prune"}, 1000, "pnpm"), trashItem(folder / "small", 10),
               blocked, editorCache, trashItem(folder / "large", 1000)});
    // The editor is opened while the first item runs.
    world.onExecute = [&](const CleanupItem&) { world.running.appNames.insert("Editor"); };
    await(queue.run(ledger));

    // The items were added in mixed order. Files go by size, 1000 before 10, and the command comes
    // last although its size is 1000 as well.
    EXPECT_EQ(world.executed, (std::vector<std::string>{"trash:" + folder / "large",
                                                        "trash:" + folder / "small", "cmd:prune"}));
    std::vector<std::string> messages;
    // The item that was blocked from the start has no outcome, while the one that became blocked
    // during the run is reported as skipped, in its place by size (500). Both stay in the queue.
    for (const auto& outcome : queue.outcomes())
        messages.push_back(outcome.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"Done.", "Skipped: Quit Editor first.", "Done.", "Done."}));
    EXPECT_EQ(ids(queue.items()), (std::vector<std::string>{blocked.id, editorCache.id}));
    // 1000 + 10 from the two files; the command's 1000 is not counted as trashed.
    EXPECT_EQ(queue.trashedBytesLastRun(), 1010);
    EXPECT_FALSE(queue.isRunning());
    EXPECT_FALSE(queue.runningItemID());

    // Skipped items leave no record. The three that ran share one run id, which ties them together
    // in the history.
    ASSERT_EQ(ledger.entries().size(), 3u);
    const auto runID = ledger.entries()[0].runID;
    ASSERT_TRUE(runID);
    for (const auto& entry : ledger.entries())
        EXPECT_EQ(entry.runID, runID);
    EXPECT_EQ(ledger.entries()[0].source, "Tools"); // newest first
    EXPECT_EQ(ledger.entries()[2].source, "Storage");
    EXPECT_EQ(TrashLedger(folder / "history.json").entries(), ledger.entries());

    queue.dismissOutcomes();
    EXPECT_TRUE(queue.outcomes().empty());
}

// Every file that goes to the Trash is measured by the check when it came without a size (an app's
// desktop entry), so that Review shows it and its record holds it; a size it came with stays.
TEST(CleanupQueue, ATrashItemWithoutASizeIsMeasuredByItsCheck) {
    application();
    TestFolder folder;
    writeFile(folder / "krita.desktop", std::string(136, 'd'));
    writeFile(folder / "sized.bin", std::string(10, 's'));
    fs::create_symlink(folder / "sized.bin", folder / "link");
    fs::create_directories(folder / "folder");
    World world;
    CleanupQueue queue(world.services());
    TrashLedger ledger(folder / "history.json");
    // A size of 0 stands for not measured. The second item claims 4096 although its file has 10
    // bytes, which shows that a given size isn't replaced, and the folder stays at 0.
    queue.add({trashItem(folder / "krita.desktop", 0), trashItem(folder / "sized.bin", 4096),
               trashItem(folder / "link", 0), trashItem(folder / "folder", 0)});
    await(queue.check());
    std::map<std::string, int64_t> sizes;
    for (const auto& item : queue.items())
        sizes[item.id] = item.size;
    EXPECT_EQ(sizes, (std::map<std::string, int64_t>{
                         {"trash:" + folder / "krita.desktop", 136},
                         {"trash:" + folder / "sized.bin", 4096},
                         // a link is its own few bytes: the length of the path it holds
                         {"trash:" + folder / "link", int64_t((folder / "sized.bin").size())},
                         {"trash:" + folder / "folder", 0}}));
    await(queue.run(ledger));
    // Without this flag the test would pass even if the outcome for the desktop entry were
    // missing, since the loop would then compare nothing.
    bool recorded = false;
    for (const auto& outcome : queue.outcomes())
        if (outcome.id == "trash:" + folder / "krita.desktop") {
            recorded = true;
            EXPECT_EQ(outcome.bytes, 136);
            ASSERT_TRUE(outcome.ledger);
            EXPECT_EQ(outcome.ledger->size, 136);
        }
    EXPECT_TRUE(recorded);
}

TEST(CleanupQueue, ARunOverNothingEndsWithACheckAndAWarningItemIsCarriedOut) {
    application();
    TestFolder folder;
    World world;
    CleanupQueue queue(world.services());
    TrashLedger ledger(folder / "history.json");
    bool sawRunning = false;
    // An empty run is over by the time the wait returns, so the running state can only be observed
    // from the signal.
    QObject::connect(&queue, &CleanupQueue::changed, [&] { sawRunning = sawRunning || queue.isRunning(); });
    await(queue.run(ledger));
    EXPECT_TRUE(sawRunning);
    EXPECT_FALSE(queue.isRunning());
    EXPECT_TRUE(queue.outcomes().empty());
    EXPECT_EQ(world.states, 2); // the opening check and the closing one

    // A checkout git can't read only warns.
    const std::string repo = folder / "broken";
    // Writing the file also creates the folder, which git needs to exist before -C can enter it.
    writeFile(repo + "/file", "x");
    ASSERT_EQ(Shell::run("git", {"-C", repo, "init", "-q"}, 30).status, 0);
    fs::remove_all(repo + "/.git/objects");
    queue.add({trashItem(repo)});
    await(queue.check());
    EXPECT_EQ(queue.preflight().at("trash:" + repo).kind, Preflight::Case::warning);
    await(queue.run(ledger));
    // A warning, unlike a block, doesn't hold an item back from the run.
    EXPECT_EQ(world.executed, std::vector<std::string>{"trash:" + repo});
}
