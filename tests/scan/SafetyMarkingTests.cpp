/*
 * Tests how scan findings are marked before a user removes anything: a blocked reason, notes, a
 * safety level and the repositories behind worktrees. Most tests build findings in memory and pass
 * SafetyMarking::mark invented processes, open files and git inspections, then read the same
 * findings back, since marking edits them in place. The last two create real repositories in a
 * temporary folder, so they need a working git, and compare what the code finds on disk with known
 * results.
 */
#include "scan/SafetyMarking.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/Shell.h"

namespace fs = std::filesystem;
using namespace ostrilan;
using RunningProcesses::WorkingDirectory;

namespace {

// Must match the produced note word for word, because the cases below compare whole note lists.
const std::string brokenNote =
    "Contains a git checkout that's no longer connected to its repository, so git can't "
    "tell what's unsaved. Look inside before removing it.";

// The path doubles as id and title, so it is copied twice and moved only in the last use; moving
// it earlier would leave the later fields without it.
FindingItem newItemAt(std::string path, SafetyLevel safety = SafetyLevel::review) {
    FindingItem item;
    item.id = path;
    item.title = path;
    item.path = std::move(path);
    item.safety = safety;
    return item;
}

// The id matters beyond labelling: it is what gets looked up in the git-aware set. The title is
// copied from finding.id because the parameter has already been moved from.
Finding safetyFinding(std::string id, std::vector<FindingItem> items) {
    Finding finding;
    finding.id = std::move(id);
    finding.title = finding.id;
    finding.items = std::move(items);
    return finding;
}

// Describes a checkout on branch main without running git. Only the number of changes counts here,
// so each entry is the same dummy line. Giving a main repository turns the expected wording from
// "Git repository" into "Worktree of", and ahead stays unset unless a case is about unpushed
// commits.
GitRepoStatus checkout(std::string path, size_t changes = 0, std::optional<std::string> main = std::nullopt,
                       std::optional<int> ahead = std::nullopt) {
    GitRepoStatus s;
    s.path = std::move(path);
    s.branch = "main";
    s.changes.assign(changes, " M file");
    s.mainRepository = std::move(main);
    s.ahead = ahead;
    return s;
}

// Finding ids whose items get git treatment. "caches" is left out on purpose, and the tests use it
// for findings that git results must not touch.
const std::set<std::string> gitAware{"tmp", "claude-worktrees"};

// Runs git in `dir` with a fixed identity; the test fails when git does.
void git(const fs::path& dir, std::vector<std::string> args) {
    // These options have to come before the subcommand. Passing identity and default branch here
    // keeps commits working, and the branch named main, whatever git configuration the machine
    // has.
    std::vector<std::string> full{
        "-c", "user.name=T", "-c", "user.email=t@example.com", "-c", "init.defaultBranch=main",
        "-C", dir.string()};
    full.insert(full.end(), args.begin(), args.end());
    auto result = Shell::run("git", full, 60);
    // A fatal assertion needs a function returning void, and it carries git's own error text into
    // the failure.
    ASSERT_EQ(result.status, 0) << result.stderrText;
}

} // namespace

TEST(SafetyMarkingInUse, FoldersWithRunningProgramsAreBlocked) {
    // Two processes share the name zsh and /tmp/jobs merely starts with the same letters as
    // /tmp/job, so the cases can check that names are merged and that matching respects folder
    // boundaries.
    const std::vector<WorkingDirectory> processes{{10, "zsh", "/tmp/job"},      {11, "vim", "/tmp/job/src"},
                                                  {12, "node", "/tmp/job/web"}, {13, "make", "/tmp/job"},
                                                  {14, "zsh", "/tmp/job/x"},    {15, "cargo", "/tmp/jobs"}};
    struct Case {
        std::string path;
        SafetyLevel before;
        std::optional<std::string> reason;
        SafetyLevel after;
    };
    // For /tmp/job, five processes sit at or below it, but zsh appears twice, leaving make, node,
    // vim and zsh. Three are named in sorted order and the fourth becomes "1 more"; cargo in
    // /tmp/jobs is not counted. Being in use lowers safe to review but leaves keep alone, and
    // /tmp/jo shows that a bare text prefix is no match.
    const std::vector<Case> cases{
        {"/tmp/job/src", SafetyLevel::safe, "In use by vim. Quit it first.", SafetyLevel::review},
        {"/tmp/job/web", SafetyLevel::keep, "In use by node. Quit it first.", SafetyLevel::keep},
        {"/tmp/job", SafetyLevel::safe, "In use by make, node, vim and 1 more. Quit it first.",
         SafetyLevel::review},
        {"/tmp/jobs", SafetyLevel::review, "In use by cargo. Quit it first.", SafetyLevel::review},
        {"/tmp/jo", SafetyLevel::safe, std::nullopt, SafetyLevel::safe},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // "caches" is not git-aware, so these results also show that the in-use check applies
        // regardless of that set.
        std::vector<Finding> findings{safetyFinding("caches", {newItemAt(c.path, c.before)})};
        SafetyMarking::mark(findings, gitAware, processes, {});
        EXPECT_EQ(findings[0].items[0].blockedReason, c.reason);
        EXPECT_EQ(findings[0].items[0].safety, c.after);
    }
}

TEST(SafetyMarkingGit, InspectionsBecomeNotesReasonsAndSafety) {
    using Inspection = GitSafety::Inspection;
    struct Case {
        std::string name;
        Inspection inspection;
        SafetyLevel before;
        std::vector<std::string> notes;
        std::optional<std::string> reason;
        SafetyLevel after;
        std::vector<std::string> worktreeRepos;
    };
    // A clean linked worktree rises from review to safe because its commits live in the main
    // repository, while a clean ordinary checkout stays at review. Uncommitted changes block the
    // item and are summed, so 3 and 2 give 5, yet the level stays as it was. A broken checkout
    // adds a note instead of a reason, lowers safe to review and cancels promotion. Notes gain a
    // folder prefix once there is more than one checkout, broken ones included.
    const std::vector<Case> cases{
        {"clean linked worktree with unpushed commits is promoted",
         {{checkout("/w/fix", 0, "/src/proj", 2)}, {}},
         SafetyLevel::review,
         {"Worktree of proj on main · no uncommitted changes · 2 unpushed commits (kept in the main "
          "repository)"},
         std::nullopt,
         SafetyLevel::safe,
         {"/src/proj"}},
        {"clean ordinary checkout keeps its safety",
         {{checkout("/w/clone")}, {}},
         SafetyLevel::review,
         {"Git repository on main · no uncommitted changes"},
         std::nullopt,
         SafetyLevel::review,
         {}},
        {"changes over two checkouts are counted together",
         {{checkout("/w/a", 3, "/src/p"), checkout("/w/b", 2, "/src/p")}, {}},
         SafetyLevel::safe,
         {"a: Worktree of p on main · 3 uncommitted changes",
          "b: Worktree of p on main · 2 uncommitted changes"},
         "Has 5 uncommitted changes. Commit or copy them first.",
         SafetyLevel::safe,
         {"/src/p"}},
        {"a single change is singular",
         {{checkout("/w/a", 1)}, {}},
         SafetyLevel::review,
         {"Git repository on main · 1 uncommitted change"},
         "Has 1 uncommitted change. Commit or copy them first.",
         SafetyLevel::review,
         {}},
        {"broken checkout beside a clean worktree",
         {{checkout("/w/fix", 0, "/src/proj")}, {"/w/old"}},
         SafetyLevel::safe,
         {"fix: Worktree of proj on main · no uncommitted changes", brokenNote},
         std::nullopt,
         SafetyLevel::review,
         {"/src/proj"}},
        {"only a broken checkout",
         {{}, {"/w/old"}},
         SafetyLevel::safe,
         {brokenNote},
         std::nullopt,
         SafetyLevel::review,
         {}},
        {"a broken checkout never lowers a kept item",
         {{}, {"/w/old"}},
         SafetyLevel::keep,
         {brokenNote},
         std::nullopt,
         SafetyLevel::keep,
         {}},
        {"worktrees of two repositories are listed once each, sorted",
         {{checkout("/w/2", 0, "/src/b"), checkout("/w/1", 0, "/src/a"), checkout("/w/3", 0, "/src/b")}, {}},
         SafetyLevel::review,
         {"2: Worktree of b on main · no uncommitted changes",
          "1: Worktree of a on main · no uncommitted changes",
          "3: Worktree of b on main · no uncommitted changes"},
         std::nullopt,
         SafetyLevel::safe,
         {"/src/a", "/src/b"}},
        {"two clean clones are told apart by their folders",
         {{checkout("/w/api"), checkout("/w/clients/web")}, {}},
         SafetyLevel::review,
         {"api: Git repository on main · no uncommitted changes",
          "clients/web: Git repository on main · no uncommitted changes"},
         std::nullopt,
         SafetyLevel::review,
         {}},
        {"no checkout changes nothing",
         {{}, {}},
         SafetyLevel::review,
         {},
         std::nullopt,
         SafetyLevel::review,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The item sits at /w, so note prefixes are relative to it: /w/clients/web is shown as
        // "clients/web".
        std::vector<Finding> findings{safetyFinding("tmp", {newItemAt("/w", c.before)})};
        SafetyMarking::mark(findings, gitAware, {}, {{"/w", c.inspection}});
        const auto& item = findings[0].items[0];
        EXPECT_EQ(item.notes, c.notes);
        EXPECT_EQ(item.blockedReason, c.reason);
        EXPECT_EQ(item.safety, c.after);
        EXPECT_EQ(item.worktreeRepos, c.worktreeRepos);
    }
}

TEST(SafetyMarkingGit, InUseReasonWinsOverChangesAndStopsPromotion) {
    // Both items start at review, so the second would rise to safe on its clean worktree alone if
    // no program were using it.
    std::vector<Finding> findings{safetyFinding("tmp", {newItemAt("/w"), newItemAt("/v")})};
    const GitSafety::Inspection changed{{checkout("/w", 2)}, {}};
    const GitSafety::Inspection cleanWorktree{{checkout("/v", 0, "/src/p")}, {}};
    SafetyMarking::mark(findings, gitAware, {{1, "zsh", "/w"}, {2, "vim", "/v/x"}},
                        {{"/w", changed}, {"/v", cleanWorktree}});
    EXPECT_EQ(findings[0].items[0].blockedReason, "In use by zsh. Quit it first.");
    // The note about changes remains even though the in-use text took the place of the reason that
    // would have reported them.
    EXPECT_EQ(findings[0].items[0].notes,
              std::vector<std::string>{"Git repository on main · 2 uncommitted changes"});
    EXPECT_EQ(findings[0].items[1].blockedReason, "In use by vim. Quit it first.");
    EXPECT_EQ(findings[0].items[1].safety, SafetyLevel::review);
}

TEST(SafetyMarkingInUse, AFileHeldOpenOrMappedInsideBlocksTheItem) {
    // None of these folders is a working directory of a process here; the open files alone must
    // block them. /c/app2 shares its first letters with /c/app but holds no open file, so it must
    // stay unblocked.
    std::vector<Finding> findings{
        safetyFinding("caches", {newItemAt("/c/app"), newItemAt("/c/tool"), newItemAt("/c/app2")})};
    // Sorted by path, as the inventory is.
    const std::vector<RunningProcesses::WorkingDirectory> openFiles{
        {7, "editor", "/c/app/state.db"}, {8, "tool", "/c/tool"}, {9, "viewer", "/c/tool/lib/x.so"}};
    SafetyMarking::mark(findings, {}, {}, {}, openFiles);
    EXPECT_EQ(findings[0].items[0].blockedReason, "In use by editor. Quit it first.");
    EXPECT_EQ(findings[0].items[0].safety, SafetyLevel::review);
    // Both a file at the item's own path and one deeper inside count as use.
    EXPECT_EQ(findings[0].items[1].blockedReason, "In use by tool, viewer. Quit it first.");
    EXPECT_EQ(findings[0].items[2].blockedReason, std::nullopt);
}

TEST(SafetyMarkingGit, OnlyGitAwareFindingsAreInspectedAndMarked) {
    // An item without a path has nothing to inspect and must come through marking unchanged.
    FindingItem noPath;
    noPath.id = "cmd";
    std::vector<Finding> findings{safetyFinding("caches", {newItemAt("/a")}),
                                  safetyFinding("tmp", {newItemAt("/b"), noPath}),
                                  safetyFinding("claude-worktrees", {newItemAt("/b"), newItemAt("/c")})};
    // The list follows finding order and keeps repeats, so /b appears twice; /a is skipped for its
    // finding's id and the pathless item for lack of a path.
    EXPECT_EQ(SafetyMarking::pathsToInspect(findings, gitAware),
              (std::vector<std::string>{"/b", "/b", "/c"}));
    const GitSafety::Inspection changed{{checkout("/x", 1)}, {}};
    // /a is given an inspection with changes although its finding is not git-aware, and must still
    // be ignored. /c has no entry, which must leave it unblocked.
    SafetyMarking::mark(findings, gitAware, {}, {{"/a", changed}, {"/b", changed}});
    EXPECT_FALSE(findings[0].items[0].blockedReason);
    EXPECT_TRUE(findings[1].items[0].blockedReason);
    EXPECT_TRUE(findings[2].items[0].blockedReason);
    EXPECT_FALSE(findings[2].items[1].blockedReason);
    EXPECT_EQ(findings[1].items[1], noPath);
}

TEST(SafetyMarkingAnnotate, MarksRealFoldersFromOneInspectionEach) {
    // mkdtemp replaces the X characters in place, so it needs a writable string rather than a
    // constant one.
    std::string pattern = (fs::temp_directory_path() / "marking-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    const fs::path main = root / "proj";
    fs::create_directories(main);
    git(main, {"init", "-q"});
    std::ofstream(main / "a.txt") << "a\n";
    git(main, {"add", "a.txt"});
    git(main, {"commit", "-q", "-m", "one"});
    // The worktree lies one level below the item's folder, so it has to be found by searching
    // inside. Its new branch is why the note expected later says task and not main.
    git(main, {"worktree", "add", "-q", "-b", "task", (root / "tasks/one").string()});
    fs::create_directories(root / "busy");

    // Two findings name the same folder, and both must receive the full result from it.
    std::vector<Finding> findings{
        safetyFinding("tmp", {newItemAt((root / "tasks").string())}),
        safetyFinding("claude-worktrees", {newItemAt((root / "tasks").string())}),
        safetyFinding("tmp", {newItemAt((root / "busy").string(), SafetyLevel::safe)})};
    const fs::path before = fs::current_path();
    fs::current_path(root / "busy"); // this test process now works inside the "busy" item
    SafetyMarking::annotate(findings, gitAware);
    // Restored before any check, since a failing ASSERT leaves the test at once and would strand
    // later tests in this folder.
    fs::current_path(before);

    for (int i : {0, 1}) {
        const auto& item = findings[size_t(i)].items[0];
        EXPECT_EQ(item.safety, SafetyLevel::safe);
        EXPECT_EQ(item.worktreeRepos, std::vector<std::string>{main.string()});
        EXPECT_EQ(item.notes, std::vector<std::string>{"Worktree of proj on task · no uncommitted changes"});
    }
    const auto& busy = findings[2].items[0];
    ASSERT_TRUE(busy.blockedReason);
    // Only the start is compared because the process name depends on how the test binary is
    // called.
    EXPECT_TRUE(busy.blockedReason->starts_with("In use by "));
    EXPECT_EQ(busy.safety, SafetyLevel::review);
    // The error-code overload keeps a failed cleanup from throwing and failing the test.
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

// Inspections started early, one checkout at a time, give what GitSafety::inspect gives for each
// folder: checkouts in search order, the broken ones apart; a folder never offered is inspected
// when asked for, and every path only once.
TEST(SafetyMarkingInspector, GivesTheSameInspectionAsOneSearch) {
    std::string pattern = (fs::temp_directory_path() / "inspector-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    // Created out of alphabetical order, so agreement with a fresh search does not depend on
    // creation order.
    for (const char* name : {"b-clean", "a-changed", "c-clean"}) {
        const fs::path repo = root / "many" / name;
        fs::create_directories(repo);
        git(repo, {"init", "-q"});
        std::ofstream(repo / "a.txt") << "a\n";
        git(repo, {"add", "a.txt"});
        git(repo, {"commit", "-q", "-m", "one"});
    }
    // Overwriting a committed file leaves one checkout with an uncommitted change, so the
    // comparison covers more than clean repositories.
    std::ofstream(root / "many/a-changed/a.txt") << "changed\n";
    fs::create_directories(root / "many/d-broken");
    // A .git file that points to a folder that doesn't exist makes this a checkout cut off from
    // its repository.
    std::ofstream(root / "many/d-broken/.git") << "gitdir: /nowhere/at/all\n";
    fs::create_directories(root / "plain/inner");

    const std::string many = (root / "many").string(), plain = (root / "plain").string();
    bool waited = false;
    // The callback holds a reference to waited, which therefore must be declared before the
    // inspector and outlive it.
    SafetyMarking::CheckoutInspector inspector([&] { waited = true; });
    inspector.offer(many);
    // Offering a folder again must not add a second set of checkouts to its result.
    inspector.offer(many);
    // plain was never offered and is asked for twice: it must be inspected on demand and still
    // give a single entry, so the result holds two paths.
    const auto inspections = inspector.inspections({plain, many, plain});
    EXPECT_TRUE(waited);
    // Fatal, because the lookups below would throw if a path were missing.
    ASSERT_EQ(inspections.size(), 2u);
    EXPECT_EQ(inspections.at(many), GitSafety::inspect(many));
    // Of the four folders in many, three count as checkouts; d-broken is listed apart.
    EXPECT_EQ(inspections.at(many).statuses.size(), 3u);
    EXPECT_EQ(inspections.at(many).broken, std::vector<std::string>{many + "/d-broken"});
    // A folder with no checkouts still gets an entry, and it equals an empty inspection.
    EXPECT_EQ(inspections.at(plain), GitSafety::Inspection{});
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
