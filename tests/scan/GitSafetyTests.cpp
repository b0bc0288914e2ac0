/*
 * These tests check how git checkouts are found, read and summarised without running programs that
 * a checkout's own configuration names. Most of them build real repositories in a temporary folder
 * with plain git, then compare what GitSafety reports with known values or with git's own answer.
 * The fixtures rely on file times: a file whose time differs from the index makes git read its
 * contents, which is what would start a filter program. Several tests hand files to another user
 * id, so the process needs the privilege to change ownership.
 */
#include "scan/GitQuickStatus.h"
#include "scan/GitSafety.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include <unistd.h>

#include "TestHome.h"
#include "platform/Shell.h"

namespace fs = std::filesystem;
using namespace ostrilan;

namespace {

// mkdtemp replaces the X characters in place, which is why the pattern is a local string passed
// through data().
fs::path makeTempDir(const char* stem) {
    std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    return ::mkdtemp(pattern.data());
}

// The folder is created by the member initialiser and removed with all its contents when the test
// scope ends. The error code overload keeps a failed removal from throwing out of the destructor.
struct TempDir {
    fs::path path = makeTempDir("gitsafety");
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Replaces an existing file. The temporary stream is closed at the end of the statement, so the
// contents are written out before the function returns and git can read them at once.
void writeFile(const fs::path& file, const std::string& contents) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
}

// Fixture set-up only; never hardened, so it must not run while a planted driver is in place.
void setupGit(const fs::path& dir, std::vector<std::string> arguments) {
    // Identity and branch name are passed on each call so that results do not depend on the
    // machine's git configuration. Allowing the file protocol lets a submodule be added from a
    // local path, which git otherwise refuses.
    std::vector<std::string> full{"-c", "user.name=Test",
                                  "-c", "user.email=test@example.com",
                                  "-c", "init.defaultBranch=main",
                                  "-c", "protocol.file.allow=always",
                                  "-C", dir.string()};
    full.insert(full.end(), arguments.begin(), arguments.end());
    auto result = Shell::run("git", full, 60);
    // A failed assertion here returns from this helper only; the calling test records the failure
    // and carries on.
    ASSERT_EQ(result.status, 0) << result.stderrText;
}

// Leaves one commit on main with no upstream. The map must not be empty, since git refuses a first
// commit with nothing in it. The files are about as new as the index, unlike those of
// makeSettledRepo.
void makeRepo(const fs::path& dir,
              const std::map<std::string, std::string>& files = {{"README", "hello\n"}}) {
    fs::create_directories(dir);
    setupGit(dir, {"init", "-q"});
    for (const auto& [name, contents] : files)
        writeFile(dir / name, contents);
    setupGit(dir, {"add", "-A"});
    setupGit(dir, {"commit", "-q", "-m", "first"});
}

// Makes git look at the file's contents again: same size, older time than the index recorded.
void ageFile(const fs::path& file) {
    // The shift is relative to the file's present time, so a second call moves it a further 48
    // hours back.
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(48));
}

// The command leaves the marker file as evidence that it ran, then cat passes the contents through
// unchanged, so the filter itself causes no difference. The path is placed inside quotes and must
// not contain any.
std::string markerCommand(const fs::path& marker) {
    return "sh -c 'touch \"" + marker.string() + "\"; cat'";
}

// Builds the expected arguments, eight strings per driver: two names give 16. Setting required to
// false matters because git treats a required driver without a command as an error. Callers
// compare whole vectors, so names must be given in the order filterOverrides returns them.
std::vector<std::string> overridesFor(std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    for (const char* name : names)
        for (const char* setting : {"clean=", "smudge=", "process=", "required=false"}) {
            out.push_back("-c");
            out.push_back(std::string("filter.") + name + "." + setting);
        }
    return out;
}

} // namespace

TEST(GitSafetyParse, BranchLinesAndChanges) {
    // No branch value means the output had no "##" line. For ahead, no value means no upstream was
    // named, while 0 means there is one and no commits were reported ahead of it.
    struct Case {
        std::string output;
        std::optional<std::string> branch;
        std::optional<int> ahead;
        std::vector<std::string> changes;
    };
    // In "## main...origin/main [ahead 3, behind 1]" the branch ends at the three dots and 3 is
    // read from the brackets; "[behind 2]" or "[gone]" gives 0. Blank lines are dropped, but the
    // leading space in " M a.txt" stays because it is the first of git's two status columns.
    const std::vector<Case> cases{
        {"## main...origin/main [ahead 3, behind 1]\n", "main", 3, {}},
        {"## main...origin/main [behind 2]\n", "main", 0, {}},
        {"## fix...origin/fix [ahead 12]\n M a.txt\n", "fix", 12, {" M a.txt"}},
        {"## main\n", "main", std::nullopt, {}},
        {"## HEAD (no branch)\n", "detached HEAD", std::nullopt, {}},
        {"## No commits yet on main\n?? new.txt\n", "main", std::nullopt, {"?? new.txt"}},
        {"## No commits yet on trunk...origin/trunk [gone]\n", "trunk", 0, {}},
        {"## feature/x...origin/feature/x\n", "feature/x", 0, {}},
        {"## main\n M a.txt\n\n?? build/\nR  old -> new\n",
         "main",
         std::nullopt,
         {" M a.txt", "?? build/", "R  old -> new"}},
        {" M a.txt\n?? b\n", std::nullopt, std::nullopt, {" M a.txt", "?? b"}},
        {"", std::nullopt, std::nullopt, {}},
        {"\n\n", std::nullopt, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        auto parsed = GitSafety::parseStatus(c.output);
        EXPECT_EQ(parsed.branch, c.branch);
        EXPECT_EQ(parsed.ahead, c.ahead);
        EXPECT_EQ(parsed.changes, c.changes);
    }
}

TEST(GitSafetyParse, Summaries) {
    auto make = [](std::optional<std::string> main, std::optional<std::string> branch, size_t changes,
                   std::optional<int> ahead) {
        GitRepoStatus s;
        s.path = "/x";
        s.mainRepository = std::move(main);
        s.branch = std::move(branch);
        // Only the number of changes reaches the summary, so every entry can be the same.
        s.changes.assign(changes, " M f");
        s.ahead = ahead;
        return s;
    };
    // The main repository is shown by its last path component, so "/Users/me/proj" becomes "proj".
    // An ahead count of 0 and a missing one both leave out the commit part, and a count of 1 takes
    // the singular.
    const std::vector<std::pair<GitRepoStatus, std::string>> cases{
        {make("/Users/me/proj", "fix", 2, 1),
         "Worktree of proj on fix · 2 uncommitted changes · 1 unpushed commit (kept in the main repository)"},
        {make(std::nullopt, "main", 0, 2),
         "Git repository on main · no uncommitted changes · 2 unpushed commits"},
        {make(std::nullopt, "main", 0, std::nullopt), "Git repository on main · no uncommitted changes"},
        {make(std::nullopt, "main", 1, 0), "Git repository on main · 1 uncommitted change"},
        {make(std::nullopt, std::nullopt, 0, std::nullopt), "Git repository · no uncommitted changes"},
        {make("/r/proj", "detached HEAD", 0, 3),
         "Worktree of proj on detached HEAD · no uncommitted changes · 3 unpushed commits (kept in the main "
         "repository)"},
    };
    for (const auto& [status, text] : cases)
        EXPECT_EQ(status.summary(), text);
}

TEST(GitSafetyRepositories, SearchesTwoLevelsAndSkipsWhatItShould) {
    TempDir dir;
    const fs::path root = dir.path;
    // An empty ".git" folder is enough here, because the search looks at names and does not need a
    // working repository.
    auto checkout = [&](const fs::path& p) { fs::create_directories(p / ".git"); };
    checkout(root / "a");
    checkout(root / "a/nested");
    checkout(root / "b/child");
    checkout(root / "c/d/e");
    checkout(root / "node_modules/pkg");
    checkout(root / "build/out");
    checkout(root / ".hidden/repo");
    checkout(root / "outside");
    writeFile(root / "w/.git", "gitdir: /elsewhere/.git/worktrees/w\n");
    fs::create_directories(root / "links");
    fs::create_directory_symlink(root / "a", root / "links/to-a");
    fs::create_directory_symlink(root / "outside", root / "link-to-outside");
    writeFile(root / "plain-file", "x");

    // Expected are "a", "b/child", "outside" and "w", whose ".git" is a file. The search stops at
    // a checkout, so "a/nested" is not listed, and "c/d/e" is three levels down. Dependency, build
    // and hidden folders are skipped, and symbolic links are not followed, so nothing appears
    // twice.
    auto found = GitSafety::repositories(root.string(), 2);
    // Sorted because the test does not depend on the order in which folders are visited.
    std::sort(found.begin(), found.end());
    const std::vector<std::string> expected{(root / "a").string(), (root / "b/child").string(),
                                            (root / "outside").string(), (root / "w").string()};
    EXPECT_EQ(found, expected);
    // A starting folder that is itself a checkout is the whole answer.
    EXPECT_EQ(GitSafety::repositories((root / "a").string(), 2),
              std::vector<std::string>{(root / "a").string()});
    // "c/d/e" lies two levels below "c", so a depth of 1 stops short of it.
    EXPECT_TRUE(GitSafety::repositories((root / "c").string(), 1).empty());
    EXPECT_TRUE(GitSafety::repositories((root / "missing").string(), 2).empty());
}

TEST(GitSafetyStatus, ReadsRealCheckouts) {
    TempDir dir;
    makeRepo(dir.path / "clean");
    auto clean = GitSafety::status((dir.path / "clean").string());
    ASSERT_TRUE(clean);
    EXPECT_EQ(clean->summary(), "Git repository on main · no uncommitted changes");
    EXPECT_EQ(clean->path, (dir.path / "clean").string());

    makeRepo(dir.path / "dirty", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    writeFile(dir.path / "dirty/a.txt", "changed\n");
    writeFile(dir.path / "dirty/new/file.txt", "untracked\n");
    auto dirty = GitSafety::status((dir.path / "dirty").string());
    ASSERT_TRUE(dirty);
    // The edit is unstaged, hence the blank first column, and an untracked folder is reported once
    // by name instead of file by file.
    EXPECT_EQ(dirty->changes, (std::vector<std::string>{" M a.txt", "?? new/"}));

    // A repository without commits still has a branch name, taken from the default that setupGit
    // passes.
    fs::create_directories(dir.path / "empty");
    setupGit(dir.path / "empty", {"init", "-q"});
    auto empty = GitSafety::status((dir.path / "empty").string());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->branch, "main");
    EXPECT_EQ(empty->ahead, std::nullopt);

    // A ".git" file that points nowhere is still found by the search, so inspect lists the folder
    // as broken instead of leaving it out. The other three checkouts give the three statuses.
    writeFile(dir.path / "junk/.git", "not a pointer\n");
    EXPECT_FALSE(GitSafety::status((dir.path / "junk").string()));
    auto inspection = GitSafety::inspect(dir.path.string());
    EXPECT_EQ(inspection.statuses.size(), 3u);
    EXPECT_EQ(inspection.broken, std::vector<std::string>{(dir.path / "junk").string()});
}

TEST(GitSafetyStatus, LinkedWorktreesNameTheirMainRepositoryOnlyWhenItVouchesForThem) {
    TempDir dir;
    const fs::path main = dir.path / "proj";
    makeRepo(main);
    // This makes git write both halves of the link: the pointer in "fix/.git" and a "gitdir" file
    // under the main repository's "worktrees/fix" that points back.
    setupGit(main, {"worktree", "add", "-q", "-b", "fix", (dir.path / "fix").string()});
    auto worktree = GitSafety::status((dir.path / "fix").string());
    ASSERT_TRUE(worktree);
    EXPECT_EQ(worktree->mainRepository, main.string());
    EXPECT_EQ(worktree->summary(), "Worktree of proj on fix · no uncommitted changes");

    // A ".git" file that names a repository which does not list this folder as its worktree.
    writeFile(dir.path / "impostor/.git", "gitdir: " + main.string() + "/.git/worktrees/fix\n");
    // The entry it names exists, but its "gitdir" file points back to "fix/.git" and not to this
    // folder.
    EXPECT_EQ(GitSafety::mainRepository((dir.path / "impostor").string()), std::nullopt);
    // One that names a repository that does not exist.
    writeFile(dir.path / "orphan/.git",
              "gitdir: " + (dir.path / "gone").string() + "/.git/worktrees/orphan\n");
    EXPECT_EQ(GitSafety::mainRepository((dir.path / "orphan").string()), std::nullopt);
    // A submodule's pointer is not a worktree.
    writeFile(dir.path / "sub/.git", "gitdir: ../proj/.git/modules/sub\n");
    EXPECT_EQ(GitSafety::mainRepository((dir.path / "sub").string()), std::nullopt);
    // A repository of another user does not vouch for anything.
    EXPECT_EQ(GitSafety::mainRepository((dir.path / "fix").string()), main.string());
    fs::path foreign = dir.path / "foreign";
    fs::create_directories(foreign);
    // The copied "gitdir" file still points at "fix", so it is rewritten below to name
    // "fix2/.git". With both halves agreeing, the copy is accepted while its owner is unchanged.
    fs::copy(main, foreign / "proj", fs::copy_options::recursive);
    writeFile(dir.path / "fix2/.git", "gitdir: " + (foreign / "proj").string() + "/.git/worktrees/fix\n");
    writeFile(foreign / "proj/.git/worktrees/fix/gitdir", (dir.path / "fix2/.git").string() + "\n");
    EXPECT_EQ(GitSafety::mainRepository((dir.path / "fix2").string()), (foreign / "proj").string());
    // Only the owner of the ".git" folder itself changes, so the different answer below comes from
    // ownership and not from the link.
    ASSERT_EQ(::chown((foreign / "proj/.git").c_str(), 65534, 65534), 0);
    EXPECT_EQ(GitSafety::mainRepository((dir.path / "fix2").string()), std::nullopt);
}

TEST(GitSafetyFilters, OwnDriversAreSwitchedOffAndTrustedOnesLeftAlone) {
    TempDir dir;
    makeRepo(dir.path / "repo");
    setupGit(dir.path / "repo", {"config", "filter.lfs.clean", "git-lfs clean -- %f"});
    setupGit(dir.path / "repo", {"config", "filter.lfs.required", "true"});
    setupGit(dir.path / "repo", {"config", "filter.crypt.smudge", "decrypt"});
    // git reads the user's own configuration from HOME, which the test home stands in for.
    const fs::path home = ostrilan::testing::testHome();
    writeFile(home / ".gitconfig", "[filter \"globaldriver\"]\n\tclean = cat\n");
    // The result is in name order, not the order of configuration, and leaves out "globaldriver"
    // because it comes from the user's own file. A driver is listed whichever of its settings is
    // present: "crypt" has only a smudge command.
    EXPECT_EQ(GitSafety::filterOverrides((dir.path / "repo").string()), overridesFor({"crypt", "lfs"}));
    // Removed so that the user's file plays no part in the checks that follow.
    fs::remove(home / ".gitconfig");

    makeRepo(dir.path / "none");
    EXPECT_TRUE(GitSafety::filterOverrides((dir.path / "none").string()).empty());

    // Drivers named in any case, or only in a file the checkout's configuration includes.
    makeRepo(dir.path / "folded");
    // Git ignores case in the section name but keeps it in the quoted driver name, so the override
    // must say "Loud" exactly.
    std::ofstream(dir.path / "folded/.git/config", std::ios::app) << "[FILTER \"Loud\"]\n\tclean = cat\n";
    EXPECT_EQ(GitSafety::filterOverrides((dir.path / "folded").string()), overridesFor({"Loud"}));
    makeRepo(dir.path / "included");
    writeFile(dir.path / "elsewhere.conf", "[filter \"far\"]\n\tsmudge = cat\n");
    setupGit(dir.path / "included", {"config", "include.path", (dir.path / "elsewhere.conf").string()});
    EXPECT_EQ(GitSafety::filterOverrides((dir.path / "included").string()), overridesFor({"far"}));
}

TEST(GitSafetyFilters, NoProgramOfTheCheckoutItsSubmodulesOrWorktreesRuns) {
    TempDir dir;
    const fs::path item = dir.path / "item";
    const fs::path proj = item / "proj";
    const fs::path marks = dir.path / "marks";
    fs::create_directories(marks);
    // The attributes name a filter that is not configured yet, so git passes the files through and
    // these commits run no program.
    makeRepo(dir.path / "subsource", {{"s.txt", "sub\n"}, {".gitattributes", "*.txt filter=subevil\n"}});
    makeRepo(proj, {{"a.txt", "top\n"}, {".gitattributes", "*.txt filter=evil\n"}});
    setupGit(proj, {"submodule", "add", "-q", (dir.path / "subsource").string(), "sub"});
    setupGit(proj, {"commit", "-q", "-m", "sub"});
    // The worktree sits beside "proj" inside "item", so a single inspection of "item" meets both.
    setupGit(proj, {"worktree", "add", "-q", "-b", "wt", (item / "wt").string()});
    writeFile(marks / "fsmonitor.sh", "#!/bin/sh\ntouch \"" + (marks / "fsmonitor").string() + "\"\n");
    fs::permissions(marks / "fsmonitor.sh", fs::perms::owner_all);

    // Plant the programs now that the fixture no longer runs git unhardened.
    const fs::path subConfig = proj / ".git/modules/sub/config";
    // The git config calls below only edit configuration files and do not compare the work tree,
    // so they can still run while the programs are being planted.
    setupGit(proj, {"config", "filter.evil.clean", markerCommand(marks / "top")});
    setupGit(proj, {"config", "core.fsmonitor", (marks / "fsmonitor.sh").string()});
    // The submodule keeps its configuration under the parent's ".git/modules", and naming that
    // file directly avoids running git inside the submodule.
    setupGit(proj,
             {"config", "--file", subConfig.string(), "filter.subevil.clean", markerCommand(marks / "sub")});
    setupGit(proj,
             {"config", "--file", subConfig.string(), "core.fsmonitor", (marks / "fsmonitor.sh").string()});
    // This must come before the next call: with more than one worktree, git accepts --worktree
    // only when this extension is on.
    setupGit(proj, {"config", "extensions.worktreeConfig", "true"});
    setupGit(item / "wt", {"config", "--worktree", "filter.evil.clean", markerCommand(marks / "worktree")});
    // Without this step git could trust the recorded times and never call a filter, and the
    // missing markers would prove nothing.
    for (const auto& file : {proj / "a.txt", proj / "sub/s.txt", item / "wt/a.txt"})
        ageFile(file);

    auto inspection = GitSafety::inspect(item.string());
    EXPECT_TRUE(inspection.broken.empty());
    // The two are "proj" and "wt"; the submodule is not listed separately because the search stops
    // at "proj".
    ASSERT_EQ(inspection.statuses.size(), 2u);
    for (const char* marker : {"top", "sub", "worktree", "fsmonitor"})
        EXPECT_FALSE(fs::exists(marks / marker)) << marker << " ran";
    auto overrides = GitSafety::filterOverrides(proj.string());
    // The submodule's driver is included because a status of the parent also looks into its
    // submodules.
    EXPECT_EQ(overrides, overridesFor({"evil", "subevil"}));

    // The same status without the hardening does run them: the fixture is armed.
    auto unguarded =
        Shell::run("git", {"-C", proj.string(), "--no-optional-locks", "status", "--porcelain"}, 60);
    // This has to be the last step, since it creates the markers whose absence was checked above.
    // It runs in "proj" alone, so the worktree's marker is not expected.
    EXPECT_EQ(unguarded.status, 0) << unguarded.stderrText;
    EXPECT_TRUE(fs::exists(marks / "top"));
    EXPECT_TRUE(fs::exists(marks / "sub"));
}

TEST(GitSafetyFilters, ADriverThatCannotBeSwitchedOffKeepsGitFromRunning) {
    TempDir dir;
    const fs::path repo = dir.path / "repo";
    makeRepo(repo, {{"a.txt", "a\n"}, {".gitattributes", "*.txt filter=a=b\n"}});
    // Git splits a "-c" argument at its first equals sign, so "filter.a=b.clean=" would set
    // "filter.a" and leave this driver active.
    setupGit(repo, {"config", "filter.a=b.clean", markerCommand(dir.path / "ran")});
    ageFile(repo / "a.txt");
    auto result = GitSafety::git(repo.string(), {"status", "--porcelain"}, 20);
    // The call reports 126 instead of a git result, and inspect then lists the checkout as broken.
    EXPECT_EQ(result.status, 126);
    EXPECT_FALSE(fs::exists(dir.path / "ran"));
    auto inspection = GitSafety::inspect(dir.path.string());
    EXPECT_EQ(inspection.broken, std::vector<std::string>{repo.string()});
    EXPECT_FALSE(fs::exists(dir.path / "ran"));
}

TEST(GitSafetyFilters, ACheckoutOfAnotherUserIsNotRead) {
    TempDir dir;
    const fs::path repo = dir.path / "theirs";
    makeRepo(repo, {{"a.txt", "a\n"}, {".gitattributes", "*.txt filter=evil\n"}});
    setupGit(repo, {"config", "filter.evil.clean", markerCommand(dir.path / "ran")});
    ageFile(repo / "a.txt");
    // The iterator does not yield the starting folder, so that one is changed separately below.
    // lchown changes a symbolic link itself and not its target.
    for (const auto& entry : fs::recursive_directory_iterator(repo))
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
    ASSERT_EQ(::chown(repo.c_str(), 65534, 65534), 0);

    auto inspection = GitSafety::inspect(dir.path.string());
    EXPECT_TRUE(inspection.statuses.empty());
    EXPECT_EQ(inspection.broken, std::vector<std::string>{repo.string()});
    EXPECT_FALSE(fs::exists(dir.path / "ran"));
    auto direct = Shell::run("git", {"-C", repo.string(), "config", "--get", "safe.directory"}, 20);
    // git config fails when the key is absent. A "safe.directory" entry would let git accept the
    // foreign checkout, and the test would no longer show a refusal.
    EXPECT_NE(direct.status, 0) << "the test home must not trust other users' checkouts";
}

namespace {

// A checkout whose files are older than its index, so that git trusts the recorded file times.
void makeSettledRepo(const fs::path& dir, const std::map<std::string, std::string>& files) {
    fs::create_directories(dir);
    setupGit(dir, {"init", "-q"});
    for (const auto& [name, contents] : files) {
        writeFile(dir / name, contents);
        // Ageing comes before "add" so that the index records the old time and is itself written
        // well after it. Git cannot rely on a recorded time that is as new as the index and would
        // compare contents.
        ageFile(dir / name);
    }
    setupGit(dir, {"add", "-A"});
    setupGit(dir, {"commit", "-q", "-m", "first"});
}

// Git's own answer for the checkout, read the way the status check reads it.
GitRepoStatus gitAnswer(const fs::path& checkout) {
    auto result = GitSafety::git(checkout.string(),
                                 {"status", "--porcelain=v1", "--branch", "--untracked-files=normal"}, 60);
    // A fatal assertion cannot be used in a function that returns a value, so a failure is
    // recorded and the output is parsed anyway.
    EXPECT_EQ(result.status, 0) << result.stderrText;
    return GitSafety::parseStatus(result.stdoutText);
}

} // namespace

// Each case starts from a settled repository, applies one change, and compares the quick check
// with git. An empty result means "not proven", not "changed": the empty untracked folder, the
// file newer than the index and the unusual setting give git nothing to report, yet must not be
// proven.
TEST(GitSafetyProvenClean, AgreesWithGitAndProvesOnlyCheckoutsWithNothingToReport) {
    TempDir dir;
    const std::map<std::string, std::string> files{{"README", "hello\n"}, {"src/main.c", "int main;\n"}};
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        bool proven;
    };
    const Case cases[] = {
        {"fresh commit", [](const fs::path&) {}, true},
        {"objects and refs packed",
         [](const fs::path& repo) {
             // Packing moves loose objects into a pack and refs into one packed file, so the proof
             // must work from that storage too.
             setupGit(repo, {"gc", "-q"});
         },
         true},
        {"detached",
         [](const fs::path& repo) {
             setupGit(repo, {"checkout", "-q", "--detach"});
         },
         true},
        {"changed, same size",
         [](const fs::path& repo) {
             // Both texts are six bytes long, so the size cannot give the change away.
             writeFile(repo / "README", "HELLO\n");
             ageFile(repo / "README");
         },
         false},
        {"deleted", [](const fs::path& repo) { fs::remove(repo / "src/main.c"); }, false},
        {"untracked", [](const fs::path& repo) { writeFile(repo / "notes.txt", "x\n"); }, false},
        {"untracked folder", [](const fs::path& repo) { fs::create_directories(repo / "src/empty"); }, false},
        {"staged",
         [](const fs::path& repo) {
             // The new file agrees with the index, so the difference shows only when the index is
             // compared with the commit.
             writeFile(repo / "added.txt", "x\n");
             ageFile(repo / "added.txt");
             setupGit(repo, {"add", "added.txt"});
         },
         false},
        {"a file newer than the index",
         [](const fs::path& repo) {
             // An hour ahead puts the file after the index however fast the test runs. The refresh
             // then records that time, so the refusal is not just a mismatch between file and
             // index.
             fs::last_write_time(repo / "README", fs::file_time_type::clock::now() + std::chrono::hours(1));
             setupGit(repo, {"update-index", "-q", "--really-refresh"});
         },
         false},
        {"unusual setting",
         [](const fs::path& repo) {
             setupGit(repo, {"config", "core.ignorecase", "true"});
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path repo = dir.path / c.name;
        makeSettledRepo(repo, files);
        c.change(repo);
        // Asked before git, whose status command may refresh the index and so alter what this
        // check reads.
        auto proven = GitSafety::provenClean(repo.string());
        const GitRepoStatus git = gitAnswer(repo);
        // Checked whatever the case expects: a proof that differs from git's answer is an error
        // even where no proof was wanted.
        if (proven) {
            EXPECT_EQ(*proven, git);
        }
        if (c.proven) {
            ASSERT_TRUE(proven);
            EXPECT_EQ(proven->branch, git.branch);
        } else {
            EXPECT_FALSE(proven);
        }
    }
}

TEST(GitSafetyProvenClean, AClonesUpstreamCountsOnlyWhenLevel) {
    TempDir dir;
    makeSettledRepo(dir.path / "origin", {{"README", "hello\n"}});
    setupGit(dir.path, {"clone", "-q", (dir.path / "origin").string(), "clone"});
    const fs::path clone = dir.path / "clone";
    // A clone writes its files and index together; settle the recorded times as a later status would.
    ageFile(clone / "README");
    // Rewrites the index with the aged time, leaving it newer than the file as in a settled
    // repository.
    setupGit(clone, {"update-index", "-q", "--refresh"});

    auto level = GitSafety::provenClean(clone.string());
    ASSERT_TRUE(level);
    EXPECT_EQ(level->branch, "main");
    // The clone's main follows its origin at the same commit, so the count is 0 and not absent.
    EXPECT_EQ(level->ahead, 0);
    EXPECT_EQ(*level, gitAnswer(clone));

    writeFile(clone / "second.txt", "2\n");
    // The new file is aged as well, so that its time is no reason to refuse and the extra commit
    // is what prevents the proof.
    ageFile(clone / "second.txt");
    setupGit(clone, {"add", "second.txt"});
    setupGit(clone, {"commit", "-q", "-m", "second"});
    EXPECT_FALSE(GitSafety::provenClean(clone.string()));
    EXPECT_EQ(gitAnswer(clone).ahead, 1);

    // The status check gives the same answer either way.
    auto viaGit = GitSafety::status(clone.string());
    ASSERT_TRUE(viaGit);
    EXPECT_EQ(viaGit->ahead, 1);
}

TEST(GitSafetyProvenClean, ACorruptIndexOrObjectIsLeftToGit) {
    TempDir dir;
    const fs::path repo = dir.path / "repo";
    makeSettledRepo(repo, {{"README", "hello\n"}});
    // Establishes that the untouched repository is proven, so the refusals below can be put down
    // to the damage.
    ASSERT_TRUE(GitSafety::provenClean(repo.string()));
    std::ifstream in(repo / ".git/index", std::ios::binary);
    const std::string index((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The cuts leave an empty file, one byte less than the 12-byte header, a piece of the first
    // entry, and an index without its 20-byte checksum and the byte before it.
    for (size_t cut : {size_t(0), size_t(11), size_t(40), index.size() - 21}) {
        writeFile(repo / ".git/index", index.substr(0, cut));
        EXPECT_FALSE(GitSafety::provenClean(repo.string())) << cut;
    }
    // Restoring the bytes restores the proof, so the object test below starts from a good index.
    writeFile(repo / ".git/index", index);
    ASSERT_TRUE(GitSafety::provenClean(repo.string()));

    auto head = Shell::run("git", {"-C", repo.string(), "rev-parse", "HEAD"}, 20);
    ASSERT_EQ(head.status, 0);
    // Takes the 40 hexadecimal digits and leaves the newline that rev-parse prints.
    const std::string commit = head.stdoutText.substr(0, 40);
    // A loose object is stored under the first two digits of its id, with the other 38 as the file
    // name. The commit was just made and not packed, so this replaces the copy that gets read.
    writeFile(repo / ".git/objects" / commit.substr(0, 2) / commit.substr(2), "not zlib at all");
    EXPECT_FALSE(GitSafety::provenClean(repo.string()));
    EXPECT_FALSE(GitSafety::status(repo.string())) << "git itself cannot read the commit";
}
