#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "scan/DiskScanner.h"

using namespace ostrilan;
namespace fs = std::filesystem;

namespace {

using Stat = DiskScanner::Stat;

Stat folderStat(int64_t blocks = 8) {
    return Stat{Stat::Type::directory, blocks, 4096, 0, 2, 1, 0};
}
Stat fileStat(int64_t blocks, int64_t mtime = 1'000'000, uint64_t nlink = 1, uint64_t ino = 0) {
    return Stat{Stat::Type::regular, blocks, blocks * 512, mtime, nlink, 1, ino};
}

int64_t now() {
    return int64_t(std::time(nullptr));
}

// A scratch tree under /tmp that an unprivileged child can read, removed with its locked folders.
class TempTree {
  public:
    TempTree() {
        char pattern[] = "/tmp/ostrilan-walk-XXXXXX";
        root = mkdtemp(pattern);
        chmod(root.c_str(), 0755);
    }
    ~TempTree() {
        std::error_code ignored;
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied,
                                                        ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0755);
        fs::remove_all(root, ignored);
    }
    std::string path(const std::string& relative) const {
        return relative.empty() ? root : root + "/" + relative;
    }
    std::string folder(const std::string& relative) const {
        fs::create_directories(path(relative));
        return path(relative);
    }
    // A file with `bytes` reserved on disk (its allocation rounds up to the file system's blocks).
    std::string file(const std::string& relative, int64_t bytes = 1) const {
        const std::string p = path(relative);
        fs::create_directories(fs::path(p).parent_path());
        int fd = open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        EXPECT_GE(fd, 0) << p;
        if (bytes > 0) {
            EXPECT_EQ(posix_fallocate(fd, 0, bytes), 0);
        }
        close(fd);
        return p;
    }
    std::string root;
};

DiskScanner::Places noPlaces() {
    return {"/nonexistent-home-for-tests", "/nonexistent-users", std::nullopt};
}

ScanNode::Ptr walk(const std::string& root, ScanProgress& progress, HardLinkRegistry& links,
                   DiskScanner::Places places = noPlaces(), DiskScanner::Options options = {}) {
    DiskScanner scanner(options, progress, links, std::move(places));
    return scanner.scan(root).get();
}

int64_t allocation(const std::string& path) {
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return int64_t(st.st_blocks) * 512;
}

// What `du -sx --block-size=1` adds up: every entry's allocation once, hard links once, one device.
int64_t duSum(const std::string& root) {
    static std::set<std::pair<dev_t, ino_t>>* seen;
    static int64_t sum;
    std::set<std::pair<dev_t, ino_t>> set;
    seen = &set;
    sum = 0;
    nftw(
        root.c_str(),
        [](const char*, const struct stat* st, int, struct FTW*) {
            if (seen->insert({st->st_dev, st->st_ino}).second) sum += int64_t(st->st_blocks) * 512;
            return 0;
        },
        64, FTW_PHYS | FTW_MOUNT);
    return sum;
}

// The invariants of a finished tree.
void expectInvariants(const ScanNode::Ptr& root) {
    std::set<std::string> paths;
    root->forEach([&](ScanNode& node) {
        EXPECT_TRUE(paths.insert(node.path).second) << "duplicate path " << node.path;
        if (!node.isDirectory) {
            EXPECT_TRUE(node.children.empty());
            EXPECT_EQ(node.fileCount, 1);
            EXPECT_EQ(node.looseSize, 0);
            return;
        }
        int64_t size = node.looseSize, count = node.looseCount, unreadable = node.unreadable ? 1 : 0;
        for (size_t i = 0; i < node.children.size(); ++i) {
            const auto& child = node.children[i];
            size += child->size;
            count += child->fileCount;
            unreadable += child->unreadableCount;
            EXPECT_GE(node.newestModified, child->newestModified) << child->path;
            EXPECT_EQ(child->parentNode().get(), &node) << child->path;
            EXPECT_EQ(child->path, (node.path == "/" ? "/" : node.path + "/") + child->name);
            if (i > 0) {
                EXPECT_GE(node.children[i - 1]->size, child->size) << node.path;
            }
        }
        EXPECT_EQ(node.size, size) << node.path;
        EXPECT_EQ(node.fileCount, count) << node.path;
        EXPECT_GE(node.unreadableCount, unreadable) << node.path;
    });
}

ScanNode::Ptr child(const ScanNode::Ptr& node, const std::string& name) {
    for (const auto& c : node->children)
        if (c->name == name) return c;
    return nullptr;
}

// When a test runs this program as its unprivileged child, the walk happens here, before the test
// runner starts, and the process ends with its report on standard output.
constexpr const char* unprivilegedWalkVariable = "OSTRILAN_TEST_UNPRIVILEGED_WALK";
constexpr const char* unprivilegedTreeVariable = "OSTRILAN_TEST_UNPRIVILEGED_TREE";
constexpr const char* workersVariable = "OSTRILAN_TEST_WALK_WORKERS";
constexpr const char* loopWalkVariable = "OSTRILAN_TEST_LOOP_WALK";

bool dropPrivileges() {
    return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

int writeOut(const std::string& text) {
    return write(STDOUT_FILENO, text.data(), text.size()) == ssize_t(text.size()) ? 0 : 4;
}

int unprivilegedWalk(const std::string& root) {
    if (!dropPrivileges()) return 3;
    ScanProgress progress;
    HardLinkRegistry links;
    // "split" stands for the home folder here, so its unreadable subfolder becomes a unit.
    DiskScanner scanner({}, progress, links, {"/split", "/nonexistent", std::nullopt});
    auto tree = scanner.scan(root).get();
    std::ostringstream out;
    tree->forEach([&](ScanNode& node) {
        out << node.path << '\t' << node.unreadable << '\t' << node.unreadableCount << '\t' << node.size
            << '\n';
    });
    return writeOut(out.str());
}

// Every field of every node in tree order, and the progress counters.
int unprivilegedTreeWalk(const std::string& root, int64_t workers) {
    if (!dropPrivileges()) return 3;
    ScanProgress progress;
    HardLinkRegistry links;
    DiskScanner::Options options;
    options.concurrency = workers;
    DiskScanner scanner(options, progress, links, noPlaces());
    auto tree = scanner.scan(root).get();
    std::ostringstream out;
    tree->forEach([&](ScanNode& node) {
        out << node.path << '\t' << node.name << '\t' << node.isDirectory << '\t' << node.size << '\t'
            << node.fileCount << '\t' << node.looseSize << '\t' << node.looseCount << '\t'
            << int64_t(node.newestModified) << '\t' << node.unreadable << '\t' << node.unreadableCount << '\t'
            << node.children.size() << '\n';
    });
    const auto snapshot = progress.snapshot();
    out << "progress\t" << snapshot.bytes << '\t' << snapshot.files << '\t' << snapshot.unitsDone << '\t'
        << snapshot.unitsTotal << '\n';
    return writeOut(out.str());
}

// In a private mount namespace, the tree's "a" bind-mounted onto "a/b/c/loop" and "b" onto
// "b/again": the walk, with eight workers, prints every node's path and size.
int loopWalk(const std::string& root) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return 6;
    for (const auto& [from, onto] : {std::pair{"/a", "/a/b/c/loop"}, std::pair{"/b", "/b/again"}})
        if (mount((root + from).c_str(), (root + onto).c_str(), nullptr, MS_BIND, nullptr) != 0) return 7;
    ScanProgress progress;
    HardLinkRegistry links;
    DiskScanner::Options options;
    options.concurrency = 8;
    DiskScanner scanner(options, progress, links, noPlaces());
    auto tree = scanner.scan(root).get();
    std::ostringstream out;
    tree->forEach([&](ScanNode& node) { out << node.path << '\t' << node.size << '\n'; });
    return writeOut(out.str());
}

[[maybe_unused]] const int unprivilegedChild = [] {
    if (const char* root = std::getenv(loopWalkVariable)) _exit(loopWalk(root));
    if (const char* root = std::getenv(unprivilegedWalkVariable)) _exit(unprivilegedWalk(root));
    if (const char* root = std::getenv(unprivilegedTreeVariable)) {
        const char* workers = std::getenv(workersVariable);
        _exit(unprivilegedTreeWalk(root, workers ? std::atoll(workers) : 1));
    }
    return 0;
}();

// Runs this program afresh as root with only `environment` (a forked copy would inherit a worker
// pool whose threads it does not have); the child drops to the unprivileged user before walking.
// Its standard output, or nothing when it did not exit with 0.
std::optional<std::string> runUnprivileged(const std::vector<std::string>& environment) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return std::nullopt;
    std::vector<char*> variables;
    for (const auto& variable : environment)
        variables.push_back(const_cast<char*>(variable.c_str()));
    variables.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execle("/proc/self/exe", "test_scan", static_cast<char*>(nullptr), variables.data());
        _exit(5);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

} // namespace

// MARK: the frame logic, fed with exact stat fields

TEST(DiskWalkFrames, FileAndFolderThresholdsAreInclusive) {
    struct Case {
        const char* what;
        int64_t fileBlocks; // a file inside the unit folder, 0 for none
        int64_t folderOwn;  // a subfolder's own blocks
        int64_t folderFile; // a file inside that subfolder
        bool fileIsNode;
        bool folderIsNode;
    };
    const Case cases[] = {
        {"file of 48,829 blocks is a node", 48'829, 8, 0, true, false},
        {"file of 48,828 blocks is loose", 48'828, 8, 0, false, false},
        {"folder of 3,907 blocks is kept", 0, 8, 3'899, false, true},
        {"folder of 3,906 blocks is folded", 0, 8, 3'898, false, false},
        {"folder whose own allocation reaches 3,907 blocks", 0, 3'907, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScanProgress progress;
        HardLinkRegistry links;
        DiskScanner scanner({}, progress, links, noPlaces());
        DiskScanner::UnitBuilder unit(scanner);
        unit.enterFolder("/u", folderStat());
        if (c.fileBlocks) unit.entry("movie.mov", fileStat(c.fileBlocks));
        unit.enterFolder("sub", folderStat(c.folderOwn));
        if (c.folderFile) unit.entry("data", fileStat(c.folderFile));
        unit.leaveFolder();
        auto node = unit.result();
        ASSERT_TRUE(node);
        EXPECT_EQ(node->path, "/u");
        const int64_t total = (8 + c.fileBlocks + c.folderOwn + c.folderFile) * 512;
        EXPECT_EQ(node->size, total);
        EXPECT_EQ(node->fileCount, (c.fileBlocks ? 1 : 0) + (c.folderFile ? 1 : 0));
        auto file = child(node, "movie.mov");
        EXPECT_EQ(bool(file), c.fileIsNode);
        if (file) {
            EXPECT_EQ(file->path, "/u/movie.mov");
            EXPECT_EQ(file->size, c.fileBlocks * 512);
            EXPECT_FALSE(file->isDirectory);
        }
        auto folder = child(node, "sub");
        EXPECT_EQ(bool(folder), c.folderIsNode);
        if (folder) {
            EXPECT_EQ(folder->size, (c.folderOwn + c.folderFile) * 512);
        }
        int64_t represented = 0;
        for (const auto& n : node->children)
            represented += n->size;
        EXPECT_EQ(node->looseSize, total - represented);
        expectInvariants(node);
    }
}

TEST(DiskWalkFrames, UnreadableFoldersAreKeptAndCounted) {
    ScanProgress progress;
    HardLinkRegistry links;
    DiskScanner scanner({}, progress, links, noPlaces());
    DiskScanner::UnitBuilder unit(scanner);
    unit.enterFolder("/u", folderStat());
    unit.enterFolder("small", folderStat());
    unit.enterFolder("locked", folderStat());
    unit.folderUnreadable();
    unit.entryUnreadable(); // an entry of "small" without stat information
    unit.leaveFolder();     // "small" itself is tiny, so it folds, but its counts rise to the unit
    auto node = unit.result();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->unreadableCount, 2);
    EXPECT_FALSE(node->unreadable);
    EXPECT_FALSE(child(node, "small"));
    EXPECT_EQ(node->size, 3 * 8 * 512);

    // An unreadable folder is never folded, however small.
    DiskScanner::UnitBuilder second(scanner);
    second.enterFolder("/u", folderStat());
    second.enterFolder("locked", folderStat());
    second.folderUnreadable();
    auto top = second.result();
    auto locked = child(top, "locked");
    ASSERT_TRUE(locked);
    EXPECT_TRUE(locked->unreadable);
    EXPECT_EQ(locked->unreadableCount, 1);
    EXPECT_EQ(locked->size, 8 * 512);
    EXPECT_EQ(top->unreadableCount, 1);
}

TEST(DiskWalkFrames, FutureTimesBeyondAMinuteBecomeZero) {
    struct Case {
        int64_t offset;
        bool kept;
    };
    for (const Case c : {Case{365 * 86400, false}, Case{3600, false}, Case{30, true}, Case{-86400, true}}) {
        SCOPED_TRACE(c.offset);
        ScanProgress progress;
        HardLinkRegistry links;
        DiskScanner scanner({}, progress, links, noPlaces());
        DiskScanner::UnitBuilder unit(scanner);
        unit.enterFolder("/u", folderStat());
        const int64_t stamp = now() + c.offset;
        unit.entry("big", fileStat(60'000, stamp));
        auto node = unit.result();
        auto big = child(node, "big");
        ASSERT_TRUE(big);
        EXPECT_EQ(big->newestModified, c.kept ? double(stamp) : 0.0);
        EXPECT_EQ(node->newestModified, c.kept ? double(stamp) : 0.0);
    }
}

TEST(DiskWalkFrames, HardLinksCountOnceButEveryNameIsAFile) {
    ScanProgress progress;
    HardLinkRegistry links;
    DiskScanner scanner({}, progress, links, noPlaces());
    DiskScanner::UnitBuilder unit(scanner);
    unit.enterFolder("/u", folderStat(0));
    unit.entry("a", fileStat(200'000, 5, 2, 42));
    unit.entry("b", fileStat(200'000, 5, 2, 42));
    unit.entry("single", fileStat(100, 5, 1, 42)); // one link: never looked up
    Stat symlink = fileStat(0, 5, 2, 42);
    symlink.type = Stat::Type::symlink;
    unit.entry("link", symlink);
    auto node = unit.result();
    EXPECT_EQ(node->size, (200'000 + 100) * 512);
    EXPECT_EQ(node->fileCount, 4);
    EXPECT_EQ(node->children.size(), 1u);
    EXPECT_EQ(progress.snapshot().bytes, (200'000 + 100) * 512);
    EXPECT_EQ(progress.snapshot().files, 4);
}

TEST(DiskWalkFrames, CancelStopsAtTheNextThousandTwentyFourthEvent) {
    ScanProgress progress;
    HardLinkRegistry links;
    DiskScanner scanner({}, progress, links, noPlaces());
    DiskScanner::UnitBuilder unit(scanner);
    int handled = 0;
    ASSERT_TRUE(unit.tick());
    unit.enterFolder("/u", folderStat());
    progress.cancel();
    while (unit.tick() && handled < 5000) {
        unit.entry("f", fileStat(1));
        ++handled;
    }
    EXPECT_EQ(handled, 1022); // events 2..1023 were handled, the 1,024th saw the flag
    auto node = unit.result();
    EXPECT_EQ(node->fileCount, 1022);
    EXPECT_EQ(progress.snapshot().files, 1022);
}

// MARK: paths and planning

TEST(DiskWalkPaths, DisplayPathsDropTheDataVolumePrefix) {
    EXPECT_EQ(DiskScanner::displayPath("/System/Volumes/Data/Users/alice/Movies"), "/Users/alice/Movies");
    EXPECT_EQ(DiskScanner::displayPath("/System/Volumes/Data"), "/");
    EXPECT_EQ(DiskScanner::displayPath("/System/Volumes/DataX/a"), "/System/Volumes/DataX/a");
    EXPECT_EQ(DiskScanner::displayPath("/"), "/");
    EXPECT_EQ(DiskScanner::displayPath("/home/alice"), "/home/alice");
}

TEST(DiskWalkPaths, SplitList) {
    ScanProgress progress;
    HardLinkRegistry links;
    DiskScanner mac({}, progress, links, {"/Users/alice", "/Users", std::nullopt});
    auto splits = mac.splitPaths("/System/Volumes/Data");
    EXPECT_EQ(splits.size(), 19u);
    for (const char* p :
         {"/System/Volumes/Data", "/System/Volumes/Data/Users", "/System/Volumes/Data/Users/alice",
          "/System/Volumes/Data/Users/alice/Library/Group Containers", "/System/Volumes/Data/private/var",
          "/System/Volumes/Data/opt"})
        EXPECT_TRUE(splits.contains(p)) << p;

    DiskScanner linux({}, progress, links, {"/home/alice", "/home", std::string("/home")});
    splits = linux.splitPaths("/");
    EXPECT_EQ(splits.size(), 20u); // the 19 and the folder of the homes
    for (const char* p :
         {"/", "/Users", "/home", "/home/alice", "/home/alice/Library/Caches", "/Library", "/opt", "/var"})
        EXPECT_TRUE(splits.contains(p)) << p;

    DiskScanner deep({}, progress, links,
                     {"/srv/people/alice", "/srv/people", std::string("/srv/people/alice")});
    splits = deep.splitPaths("/");
    for (const char* p : {"/srv", "/srv/people", "/srv/people/alice"})
        EXPECT_TRUE(splits.contains(p)) << p;
}

TEST(DiskWalkPlanning, SplitFoldersBecomeNodesAndTheirSubfoldersUnits) {
    TempTree tree;
    tree.folder("Users/alice/Movies");
    tree.file("Users/alice/Movies/film.mov", 30'000'000);
    tree.folder("Users/alice/Desktop"); // an empty unit folder is still a node
    tree.folder("Users/alice/Library/Caches/com.example");
    tree.file("Users/alice/Library/Caches/com.example/blob", 3'000'000);
    tree.file("Users/alice/huge.iso", 40'000'000); // directly in a split folder: a node as anywhere
    tree.file("Users/alice/notes.txt", 5000);      // small: loose
    tree.folder("Applications/Tool.app");
    tree.file("top-level-file", 5000);

    ScanProgress progress;
    HardLinkRegistry links;
    auto root = walk(tree.root, progress, links, {"/Users/alice", "/Users", std::nullopt});
    expectInvariants(root);
    EXPECT_EQ(root->path, tree.root);
    EXPECT_EQ(root->name, fs::path(tree.root).filename().string());

    auto home = root->find(tree.path("Users/alice"));
    ASSERT_TRUE(home);
    EXPECT_EQ(home->looseCount, 1);
    EXPECT_EQ(home->looseSize, allocation(tree.path("Users/alice/notes.txt")));
    auto huge = root->find(tree.path("Users/alice/huge.iso"));
    ASSERT_TRUE(huge);
    EXPECT_FALSE(huge->isDirectory);
    EXPECT_EQ(huge->parentNode(), home);
    EXPECT_EQ(huge->name, "huge.iso");
    EXPECT_EQ(huge->size, allocation(tree.path("Users/alice/huge.iso")));
    EXPECT_EQ(huge->fileCount, 1);
    EXPECT_EQ(home->children.front(), huge); // the largest child comes first

    auto desktop = root->find(tree.path("Users/alice/Desktop"));
    ASSERT_TRUE(desktop);
    EXPECT_EQ(desktop->size, allocation(tree.path("Users/alice/Desktop"))); // its own allocation
    EXPECT_EQ(desktop->looseSize, desktop->size);

    ASSERT_TRUE(root->find(tree.path("Users/alice/Movies/film.mov")));
    ASSERT_TRUE(root->find(tree.path("Users/alice/Library/Caches/com.example")));
    EXPECT_TRUE(root->find(tree.path("Applications/Tool.app")));

    // Split folders do not count their own allocation; everything else is the du sum.
    int64_t splitOwn = 0;
    for (const char* p :
         {"", "Users", "Users/alice", "Users/alice/Library", "Users/alice/Library/Caches", "Applications"})
        splitOwn += allocation(tree.path(p));
    EXPECT_EQ(root->size, duSum(tree.root) - splitOwn);

    const auto snapshot = progress.snapshot();
    EXPECT_EQ(snapshot.unitsTotal, 4); // Movies, Desktop, Caches/com.example, Tool.app
    EXPECT_EQ(snapshot.unitsDone, 4);
    EXPECT_EQ(snapshot.files, root->fileCount);
}

TEST(DiskWalkPlanning, OnlyTheHomesOwnFileSystemIsPlannedAcrossDevices) {
    TempTree tree;
    tree.folder("home/alice/Documents");
    tree.folder("proc/1");
    tree.file("home/alice/notes", 4096);
    ScanProgress progress;
    HardLinkRegistry links;
    const std::string home = tree.path("home");
    DiskScanner scanner({}, progress, links, {tree.path("home/alice"), home, std::nullopt});
    auto root = ScanNode::make("/", "root", true);
    std::vector<DiskScanner::Unit> units;
    std::vector<ScanNode::Ptr> splitNodes{root};
    auto splits = scanner.splitPaths("/");
    splits.insert(tree.root);
    // A device number that no entry has: as if every folder were mounted from elsewhere.
    const uint64_t elsewhere = ~uint64_t(0) - 7;
    scanner.plan(tree.root, root, 1, elsewhere, splits, units, splitNodes, home);
    ASSERT_EQ(root->children.size(), 1u); // proc is skipped, home is planned on its own device
    EXPECT_EQ(root->children[0]->path, home);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].realPath, tree.path("home/alice/Documents"));
    EXPECT_EQ(units[0].depth, 3);
    EXPECT_EQ(root->children[0]->children[0]->looseCount, 1);
}

TEST(DiskWalkPlanning, AnUnlistableRootIsMarkedAndEmpty) {
    ScanProgress progress;
    HardLinkRegistry links;
    auto root = walk("/nonexistent-folder-for-the-walk", progress, links);
    EXPECT_TRUE(root->unreadable);
    EXPECT_EQ(root->unreadableCount, 1);
    EXPECT_EQ(root->size, 0);
    EXPECT_TRUE(root->children.empty());
    EXPECT_EQ(progress.snapshot().unitsTotal, 0);
}

// MARK: the walk on real folders

TEST(DiskWalkTree, AwkwardNamesLinksAndTheDuSum) {
    TempTree tree;
    const std::vector<std::string> names = {
        "with space",  "new\nline", "-leading-dash", "tab\there", std::string("invalid-\xff\xfe"),
        "caf\xc3\xa9", "*?[glob]"};
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string folder = "unit" + std::to_string(i % 3) + "/" + names[i];
        tree.folder(folder + "/inner " + names[(i + 1) % names.size()]);
        tree.file(folder + "/" + names[(i + 2) % names.size()], 4096 * (i + 1));
        tree.file(folder + "/inner " + names[(i + 1) % names.size()] + "/x", 700'000);
    }
    tree.file("unit0/big " + names[1], 26'000'000);
    tree.file("unit1/" + names[4] + "/large", 30'000'000);
    // Hard links inside one unit and across units, and links of every kind.
    tree.file("unit0/shared", 3'000'000);
    ASSERT_EQ(link(tree.path("unit0/shared").c_str(), tree.path("unit0/shared again").c_str()), 0);
    ASSERT_EQ(link(tree.path("unit0/shared").c_str(), tree.path("unit2/shared elsewhere").c_str()), 0);
    ASSERT_EQ(symlink("../unit1", tree.path("unit0/to-unit1").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent", tree.path("unit2/dangling").c_str()), 0);
    ASSERT_EQ(symlink(".", tree.path("unit2/loop").c_str()), 0);
    mkfifo(tree.path("unit1/fifo").c_str(), 0644);

    ScanProgress progress;
    HardLinkRegistry links;
    auto root = walk(tree.root, progress, links);
    expectInvariants(root);
    EXPECT_EQ(root->size, duSum(tree.root) - allocation(tree.root));
    EXPECT_EQ(root->unreadableCount, 0);
    EXPECT_TRUE(root->find(tree.path("unit0/big " + names[1])));
    EXPECT_TRUE(root->find(tree.path("unit1/" + names[4] + "/large")));
    int64_t entries = 0;
    for (auto it = fs::recursive_directory_iterator(tree.root); it != fs::recursive_directory_iterator();
         ++it)
        if (!it->is_directory() || it->is_symlink()) ++entries;
    EXPECT_EQ(root->fileCount, entries); // every name counts as a file, hard links included
    // The progress counts files only; the tree also holds every folder's allocation but the root's.
    int64_t folders = 0;
    for (auto it = fs::recursive_directory_iterator(tree.root); it != fs::recursive_directory_iterator();
         ++it)
        if (it->is_directory() && !it->is_symlink()) folders += allocation(it->path());
    EXPECT_EQ(progress.snapshot().bytes, root->size - folders);
    EXPECT_EQ(progress.snapshot().files, root->fileCount);
}

TEST(DiskWalkTree, DeepFoldersBeyondTheOpenFolderLimitAreWalkedWhole) {
    TempTree tree;
    std::string deep = "unit";
    for (int i = 0; i < 150; ++i)
        deep += "/level" + std::to_string(i);
    tree.file(deep + "/bottom", 3'000'000);
    tree.file("unit/level0/level1/side", 30'000'000);
    ScanProgress progress;
    HardLinkRegistry links;
    auto root = walk(tree.root, progress, links);
    expectInvariants(root);
    EXPECT_EQ(root->size, duSum(tree.root) - allocation(tree.root));
    EXPECT_EQ(root->fileCount, 2);
    EXPECT_EQ(root->unreadableCount, 0);
    EXPECT_TRUE(root->find(tree.path(deep)));
}

TEST(DiskWalkTree, AUnitThatIsGoneOrNoFolderYieldsNothing) {
    TempTree tree;
    tree.file("plain", 4096);
    ASSERT_EQ(symlink(tree.root.c_str(), tree.path("link").c_str()), 0);
    ScanProgress progress;
    HardLinkRegistry links;
    DiskScanner scanner({}, progress, links, noPlaces());
    for (const char* name : {"missing", "plain", "link"})
        EXPECT_FALSE(scanner.scanUnit(tree.path(name))) << name;
    EXPECT_EQ(progress.snapshot().files, 0);
    EXPECT_EQ(progress.snapshot().current, tree.path("link"));
}

TEST(DiskWalkTree, HardLinksAcrossUnitsCountOnce) {
    TempTree tree;
    tree.folder("a");
    tree.folder("b");
    tree.file("a/movie", 100'000'000);
    ASSERT_EQ(link(tree.path("a/movie").c_str(), tree.path("b/movie").c_str()), 0);
    ScanProgress progress;
    HardLinkRegistry links;
    auto root = walk(tree.root, progress, links);
    const int64_t file = allocation(tree.path("a/movie"));
    const int64_t a = child(root, "a")->size, b = child(root, "b")->size;
    EXPECT_EQ(a + b, file + allocation(tree.path("a")) + allocation(tree.path("b")));
    EXPECT_EQ(child(root, "a")->fileCount + child(root, "b")->fileCount, 2);
    EXPECT_EQ(root->children[0]->children.size(), 1u); // whichever unit met it first holds the node
}

TEST(DiskWalkTree, FutureDatesOnDiskCountAsZero) {
    TempTree tree;
    const std::string future = tree.file("u/future", 30'000'000);
    const std::string soon = tree.file("v/soon", 30'000'000);
    const timespec year[2] = {{now(), 0}, {now() + 365 * 86400, 0}};
    const timespec halfMinute[2] = {{now(), 0}, {now() + 30, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, future.c_str(), year, AT_SYMLINK_NOFOLLOW), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, soon.c_str(), halfMinute, AT_SYMLINK_NOFOLLOW), 0);
    ScanProgress progress;
    HardLinkRegistry links;
    auto root = walk(tree.root, progress, links);
    EXPECT_EQ(root->find(future)->newestModified, 0);
    EXPECT_GT(root->find(soon)->newestModified, double(now()));
}

TEST(DiskWalkTree, CancelStopsFurtherUnitsAndKeepsWhatWasWalked) {
    TempTree tree;
    for (int u = 0; u < 5; ++u)
        for (int f = 0; f < 3000; ++f)
            tree.file("unit" + std::to_string(u) + "/f" + std::to_string(f), 0);
    ScanProgress progress;
    HardLinkRegistry links;
    progress.cancel();
    DiskScanner::Options options;
    options.concurrency = 2;
    auto root = walk(tree.root, progress, links, noPlaces(), options);
    const auto snapshot = progress.snapshot();
    EXPECT_EQ(snapshot.unitsTotal, 5);
    EXPECT_EQ(snapshot.unitsDone, 2); // the first batch only
    EXPECT_EQ(root->children.size(), 2u);
    for (const auto& unit : root->children)
        EXPECT_LT(unit->fileCount, 1024); // stopped within 1,024 entries
    expectInvariants(root);
}

// The walk as an unprivileged user, in a child process: root reads every folder.
TEST(DiskWalkTree, UnreadableFoldersAreMarkedAndCounted) {
    TempTree tree;
    tree.file("readable/file", 8192);
    tree.folder("locked-unit");
    tree.file("locked-unit/secret", 8192);
    tree.folder("outer/deep/locked");
    tree.file("outer/deep/locked/secret", 3'000'000);
    tree.file("outer/deep/filler", 2'500'000);
    tree.file("outer/visible", 4096);
    tree.folder("split/locked-split");
    chmod(tree.path("locked-unit").c_str(), 0);
    chmod(tree.path("outer/deep/locked").c_str(), 0);
    chmod(tree.path("split/locked-split").c_str(), 0);

    const auto text = runUnprivileged({std::string(unprivilegedWalkVariable) + "=" + tree.root});
    ASSERT_TRUE(text);

    struct Row {
        bool unreadable;
        int64_t count;
        int64_t size;
    };
    std::map<std::string, Row> rows;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string path;
        Row row{};
        std::getline(fields, path, '\t');
        fields >> row.unreadable >> row.count >> row.size;
        rows[path] = row;
    }
    ASSERT_TRUE(rows.contains(tree.path("locked-unit")));
    EXPECT_TRUE(rows[tree.path("locked-unit")].unreadable);
    EXPECT_EQ(rows[tree.path("locked-unit")].count, 1);
    EXPECT_EQ(rows[tree.path("locked-unit")].size, allocation(tree.path("locked-unit")));

    ASSERT_TRUE(rows.contains(tree.path("outer/deep/locked")));
    EXPECT_TRUE(rows[tree.path("outer/deep/locked")].unreadable);
    EXPECT_EQ(rows[tree.path("outer/deep")].count, 1);
    EXPECT_FALSE(rows[tree.path("outer/deep")].unreadable);
    EXPECT_EQ(rows[tree.path("outer")].count, 1);

    ASSERT_TRUE(rows.contains(tree.path("split/locked-split")));
    EXPECT_TRUE(rows[tree.path("split/locked-split")].unreadable);
    EXPECT_EQ(rows[tree.path("split")].count, 1);
    EXPECT_EQ(rows[tree.root].count, 3);
    EXPECT_FALSE(rows[tree.path("readable")].unreadable);
}

// One very large folder, one very deep chain, many small folders, hard links across folders and
// unreadable folders: walked by one worker and by eight, the trees are the same to the last field.
// Hard links stay inside one unit, where the walk order decides which name counts.
TEST(DiskWalkTree, EightWorkersBuildTheTreeOfOne) {
    TempTree tree;
    const int64_t mb = 1'000'000;

    // The large folder: thousands of small files among a few folders and large files, two of
    // each of the same size, so the order of equal sizes shows.
    for (int i = 0; i < 6000; ++i)
        tree.file("wide/f" + std::to_string(i), i % 50 == 0 ? 9000 : 0);
    for (const char* name : {"movie-a", "movie-b"})
        tree.file(std::string("wide/") + name, 30 * mb);
    for (const char* name : {"kept-a", "kept-b"})
        tree.file(std::string("wide/") + name + "/data", 3 * mb);
    tree.file("wide/folded/data", mb);
    // Entries past the first listing buffer are examined in slices that workers share; among them
    // a large file named twice (the first name met is the node), a hard link to a kept folder's
    // file and a folder that cannot be read.
    for (int i = 0; i < 10; ++i) {
        const std::string name = "wide/twice" + std::to_string(i);
        tree.file(name + "-a", 26 * mb);
        ASSERT_EQ(link(tree.path(name + "-a").c_str(), tree.path(name + "-b").c_str()), 0);
    }
    ASSERT_EQ(link(tree.path("wide/kept-a/data").c_str(), tree.path("wide/kept-a-twin").c_str()), 0);
    tree.file("wide/locked/secret", 3 * mb);
    chmod(tree.path("wide/locked").c_str(), 0);

    // The deep chain, with a kept folder now and then, an unreadable side folder and a hard link
    // from its bottom to its top.
    std::string level = "deep";
    for (int i = 0; i < 400; ++i) {
        level += "/l" + std::to_string(i);
        tree.file(level + "/small", 100);
        if (i % 50 == 25) tree.file(level + "/heavy", 2 * mb);
        if (i == 200) tree.file(level + "/locked/secret", 3 * mb);
    }
    tree.file(level + "/bottom", 1'500'000);
    ASSERT_EQ(link(tree.path(level + "/bottom").c_str(), tree.path("deep/l0/top-link").c_str()), 0);
    std::string locked = "deep";
    for (int i = 0; i <= 200; ++i)
        locked += "/l" + std::to_string(i);
    chmod(tree.path(locked + "/locked").c_str(), 0);

    // Many small folders; hard-linked files of 1.5 MB, each named in two folders holding less than
    // 0.5 MB besides, so which name counts decides which folder is kept and which folded.
    std::vector<std::string> folders;
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b)
            for (int c = 0; c < 8; ++c) {
                const std::string folder =
                    "many/a" + std::to_string(a) + "/b" + std::to_string(b) + "/c" + std::to_string(c);
                const int index = int(folders.size());
                for (int f = 0; f < 1 + index % 3; ++f)
                    tree.file(folder + "/f" + std::to_string(f), index % 9 == 0 ? 260'000 : 0);
                folders.push_back(folder);
            }
    for (size_t i = 0; i < 40; ++i) {
        const std::string& from = folders[(i * 37) % folders.size()];
        const std::string& to = folders[(i * 37 + 250) % folders.size()];
        tree.file(from + "/shared" + std::to_string(i), 1'500'000);
        ASSERT_EQ(link(tree.path(from + "/shared" + std::to_string(i)).c_str(),
                       tree.path(to + "/also" + std::to_string(i)).c_str()),
                  0);
    }
    for (size_t i = 3; i < folders.size(); i += 61)
        chmod(tree.path(folders[i]).c_str(), 0);
    chmod(tree.path("many/a5/b5").c_str(), 0);

    tree.file("locked-unit/secret", 8192);
    chmod(tree.path("locked-unit").c_str(), 0);

    auto walked = [&](int workers) {
        return runUnprivileged({std::string(unprivilegedTreeVariable) + "=" + tree.root,
                                std::string(workersVariable) + "=" + std::to_string(workers)});
    };
    const auto one = walked(1);
    ASSERT_TRUE(one);
    // The fixture shows what it is meant to: unreadable folders are met, large files and folders kept.
    int64_t unreadableNodes = 0;
    std::istringstream lines(*one);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream columns(line);
        for (std::string field; std::getline(columns, field, '\t');)
            fields.push_back(field);
        if (fields.size() == 11 && fields[8] == "1") ++unreadableNodes;
    }
    EXPECT_GE(unreadableNodes, 3); // the locked unit, the chain's side folder, a small folder
    EXPECT_NE(one->find(tree.path(locked + "/locked") + '\t'), std::string::npos);
    EXPECT_NE(one->find(tree.path("wide/movie-b") + '\t'), std::string::npos);
    EXPECT_NE(one->find(tree.path("wide/kept-b") + '\t'), std::string::npos);
    EXPECT_NE(one->find(tree.path("wide/locked") + '\t'), std::string::npos);
    // Of the two names of each file, the one the folder's listing gives first is the node.
    std::vector<std::string> listing;
    if (DIR* dir = opendir(tree.path("wide").c_str())) {
        while (const dirent* entry = readdir(dir))
            listing.emplace_back(entry->d_name);
        closedir(dir);
    }
    for (int i = 0; i < 10; ++i) {
        const std::string a = "twice" + std::to_string(i) + "-a", b = "twice" + std::to_string(i) + "-b";
        const bool aFirst =
            std::find(listing.begin(), listing.end(), a) < std::find(listing.begin(), listing.end(), b);
        EXPECT_NE(one->find(tree.path("wide/" + (aFirst ? a : b)) + '\t'), std::string::npos) << a;
        EXPECT_EQ(one->find(tree.path("wide/" + (aFirst ? b : a)) + '\t'), std::string::npos) << a;
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto eight = walked(8);
        ASSERT_TRUE(eight);
        EXPECT_EQ(*eight, *one);
    }
}

TEST(DiskWalkTree, AFolderMountedInsideItselfIsNotEnteredAgain) {
    TempTree tree;
    tree.file("a/b/c/loop/placeholder", 0);
    tree.file("a/b/c/data", 3'000'000);
    tree.file("b/again/placeholder", 0);
    tree.file("b/data", 3'000'000);
    // Enough folders beside them that the inodes' bits are not all set.
    for (int i = 0; i < 20; ++i)
        tree.file("a/side" + std::to_string(i) + "/x", 100);
    const auto walked = runUnprivileged({std::string(loopWalkVariable) + "=" + tree.root});
    ASSERT_TRUE(walked) << "the walk in a private mount namespace failed";
    std::map<std::string, int64_t> sizes;
    std::istringstream lines(*walked);
    for (std::string path, size; std::getline(lines, path, '\t') && std::getline(lines, size);)
        sizes[path] = std::stoll(size);
    // Entered again, each would hold its 3 MB twice and the copy would be a node of its own.
    ASSERT_TRUE(sizes.contains(tree.path("a/b/c")) && sizes.contains(tree.path("b"))) << *walked;
    EXPECT_LT(sizes[tree.path("a/b/c")], 6'000'000) << *walked;
    EXPECT_LT(sizes[tree.path("b")], 6'000'000) << *walked;
    EXPECT_EQ(walked->find("/loop"), std::string::npos) << *walked;
    EXPECT_EQ(walked->find("/again"), std::string::npos) << *walked;
}
