/*
 * Checks the in-memory scan tree, the progress counters, the registry of hard links and the
 * measuring of a path on disk. The tree tests build small trees by hand and never touch the disk.
 * The QuickSize tests write real files in a temporary folder and compare the scanner's result with
 * the blocks that lstat reports. A registry remembers its claims, so where one is passed to
 * several measurements, their order decides which of them counts a shared file.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "scan/DiskScanner.h"
#include "scan/HardLinkRegistry.h"
#include "scan/ScanNode.h"
#include "scan/ScanProgress.h"
#include "scan/StorageCategory.h"

using namespace ostrilan;
namespace fs = std::filesystem;

namespace {
// Builds the path from the parent's, so a tree has to be made from the top down. The root already
// ends in a slash and gets none added: "Users" under "/" becomes "/Users", not "//Users".
ScanNode::Ptr folder(ScanNode& parent, const std::string& name, int64_t size = 0) {
    std::string path = parent.path == "/" ? "/" + name : parent.path + "/" + name;
    auto node = ScanNode::make(path, name, true);
    node->size = size;
    parent.addChild(node);
    return node;
}

// /
// ├── Users
// │   ├── al
// │   └── alice
// │       └── big.mov (file)
// └── tmp
struct SampleTree {
    // The siblings "al" and "alice" are there because one name is a prefix of the other, which a
    // plain string comparison of paths would confuse.
    ScanNode::Ptr root = ScanNode::make("/", "Macintosh HD", true);
    ScanNode::Ptr users, al, alice, movie, tmp;
    SampleTree() {
        users = folder(*root, "Users");
        al = folder(*users, "al");
        alice = folder(*users, "alice");
        movie = ScanNode::make("/Users/alice/big.mov", "big.mov", false);
        alice->addChild(movie);
        tmp = folder(*root, "tmp");
    }
};
} // namespace

TEST(ScanNode, Find) {
    SampleTree t;
    EXPECT_EQ(t.root->find("/"), t.root);
    EXPECT_EQ(t.root->find("/Users/alice"), t.alice);
    // A match has to end at a whole path component, and a trailing slash is not trimmed before the
    // lookup.
    EXPECT_EQ(t.root->find("/Users/alicex"), nullptr);
    EXPECT_EQ(t.root->find("/Users/alice/"), nullptr);
    EXPECT_EQ(t.root->find("/Users/alice/big.mov"), t.movie);
    EXPECT_EQ(t.users->find("/tmp"), nullptr);
}

// The result is the lowest folder in the tree that contains the path, whether or not the path
// itself has a node. A file is never the answer: big.mov has a node, yet its folder is returned. A
// path outside the starting node's own folder gives null.
TEST(ScanNode, Deepest) {
    SampleTree t;
    EXPECT_EQ(t.root->deepest("/Users/alice/small.txt"), t.alice);
    EXPECT_EQ(t.root->deepest("/Users/alice/big.mov"), t.alice);
    EXPECT_EQ(t.root->deepest("/Users/alicex/y"), t.users);
    EXPECT_EQ(t.root->deepest("/"), t.root);
    EXPECT_EQ(t.users->deepest("/Volumes/x"), nullptr);
    EXPECT_EQ(t.al->deepest("/Users/alice"), nullptr);
}

TEST(ScanNode, ParentLinksAndIdentity) {
    SampleTree t;
    EXPECT_EQ(t.movie->parentNode(), t.alice);
    EXPECT_EQ(t.root->parentNode(), nullptr);
    auto a = ScanNode::make("/x", "x", true), b = ScanNode::make("/x", "x", true);
    EXPECT_NE(a, b);
    EXPECT_NE(a->id, b->id);
    // The parent link is weak: it never keeps a released tree alive.
    std::weak_ptr<ScanNode> weakRoot = t.root;
    t.root.reset();
    // This pointer would keep the "Users" node alive by itself, and alice would still find her
    // parent through the weak link.
    t.users.reset();
    EXPECT_TRUE(weakRoot.expired());
    EXPECT_EQ(t.alice->parentNode(), nullptr);
}

TEST(ScanNode, CopyTreeIsTheSameTreeInNodesOfItsOwn) {
    SampleTree t;
    t.alice->looseSize = 7;
    t.alice->ownerName = "Alice's app";
    t.alice->ownerInstalled = true;
    t.alice->unreadable = true;
    t.alice->unreadableCount = 2;
    t.alice->category = StorageCategory::userFiles;
    t.movie->size = 5'000'000;
    t.movie->newestModified = 1'700'000'000;
    const auto copy = t.alice->copyTree();
    EXPECT_EQ(copy->parentNode(), nullptr); // the copy's links stay inside it
    std::vector<ScanNode*> originals, copies;
    // Both walks visit in the same order, so equal positions in the two lists are the same node in
    // the original and the copy.
    t.alice->forEach([&](ScanNode& n) { originals.push_back(&n); });
    copy->forEach([&](ScanNode& n) { copies.push_back(&n); });
    ASSERT_EQ(copies.size(), originals.size());
    for (size_t i = 0; i < copies.size(); ++i) {
        const ScanNode &a = *originals[i], &b = *copies[i];
        EXPECT_NE(&a, &b);
        // Unlike two calls of make for one path, a copy keeps the id of its original.
        EXPECT_EQ(b.id, a.id);
        EXPECT_EQ(b.path, a.path);
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.size, a.size);
        EXPECT_EQ(b.looseSize, a.looseSize);
        EXPECT_EQ(b.newestModified, a.newestModified);
        EXPECT_EQ(b.ownerName, a.ownerName);
        EXPECT_EQ(b.ownerInstalled, a.ownerInstalled);
        EXPECT_EQ(b.unreadable, a.unreadable);
        EXPECT_EQ(b.unreadableCount, a.unreadableCount);
        EXPECT_EQ(b.category, a.category);
        EXPECT_EQ(b.isDirectory, a.isDirectory);
        // The copied child lists hold no spare capacity.
        EXPECT_EQ(b.children.capacity(), b.children.size());
        for (const auto& child : b.children)
            EXPECT_EQ(child->parentNode().get(), &b);
    }
    // The original is untouched and no longer needed.
    EXPECT_EQ(t.movie->parentNode(), t.alice);
    std::weak_ptr<ScanNode> oldMovie = t.movie;
    // Assigning a fresh sample drops every pointer to the old tree, so whatever the copy still
    // reads has to be its own.
    t = SampleTree();
    EXPECT_TRUE(oldMovie.expired());
    EXPECT_EQ(copy->find("/Users/alice/big.mov")->size, 5'000'000);
}

TEST(ScanNode, CopyTreeOfADeepChain) {
    // As deep as a path may be: one folder of one letter a level.
    auto root = ScanNode::make("/", "/", true);
    ScanNode::Ptr tip = root;
    for (int depth = 0; depth < 2'000; ++depth)
        tip = folder(*tip, "d");
    const auto copy = root->copyTree();
    int nodes = 0;
    ScanNode* deepest = nullptr;
    copy->forEach([&](ScanNode& n) {
        ++nodes;
        deepest = &n;
    });
    // The root plus 2,000 folders. Each has a single child, so the last node visited is the tip.
    EXPECT_EQ(nodes, 2'001);
    EXPECT_EQ(deepest->path, tip->path);
}

TEST(ScanNode, ForEachReadsChildrenAfterVisit) {
    auto single = ScanNode::make("/a", "a", true);
    int calls = 0;
    single->forEach([&](ScanNode&) { ++calls; });
    EXPECT_EQ(calls, 1);

    auto root = ScanNode::make("/", "/", true);
    auto small = folder(*root, "small", 1), big = folder(*root, "big", 9);
    folder(*small, "b", 2);
    folder(*small, "a", 3);
    std::vector<std::string> order;
    root->forEach([&](ScanNode& n) {
        // The visitor reorders the children while the walk is running. Big (9) moves ahead of
        // small (1), and a (3) ahead of b (2), so the expected order only comes out if forEach
        // reads the list after the callback returns.
        n.setChildren(n.sortedChildren());
        order.push_back(n.path);
    });
    EXPECT_EQ(order, (std::vector<std::string>{"/", "/big", "/small", "/small/a", "/small/b"}));
}

TEST(ScanNode, SortedChildrenIsStable) {
    auto root = ScanNode::make("/", "/", true);
    auto a = folder(*root, "a", 5), b = folder(*root, "b", 9), c = folder(*root, "c", 5),
         d = folder(*root, "d", 7);
    // Largest first, and the tie at 5 keeps insertion order, a before c. The node's own list stays
    // as it was.
    EXPECT_EQ(root->sortedChildren(), (std::vector<ScanNode::Ptr>{b, d, a, c}));
    EXPECT_EQ(root->children.front(), a);
}

TEST(ScanProgress, SnapshotAndCancel) {
    ScanProgress progress;
    EXPECT_EQ(progress.snapshot(), ScanProgress::Snapshot{});
    EXPECT_FALSE(progress.isCancelled());
    progress.add(100, 2);
    progress.setCurrent("/Users");
    progress.setUnitsTotal(4);
    progress.unitFinished();
    EXPECT_EQ(progress.snapshot(), (ScanProgress::Snapshot{100, 2, "/Users", 1, 4}));
    progress.cancel();
    progress.cancel();
    EXPECT_TRUE(progress.isCancelled());
}

TEST(HardLinkRegistry, ClaimsOncePerKey) {
    HardLinkRegistry registry;
    EXPECT_TRUE(registry.claim(7, 42));
    EXPECT_FALSE(registry.claim(7, 42));
    EXPECT_TRUE(registry.claim(8, 42));
    // Only the low 24 bits of the device reach the key.
    EXPECT_EQ(HardLinkRegistry::key(1ull << 24, 42), HardLinkRegistry::key(0, 42));
    // Bit 24 is cut off, which leaves device 7, and inode 42 there was claimed above.
    EXPECT_FALSE(registry.claim((1ull << 24) | 7, 42));
}

// Workers claiming the same files at once: each file is claimed by exactly one of them.
TEST(HardLinkRegistry, EachFileIsClaimedOnceAmongThreads) {
    HardLinkRegistry registry;
    constexpr int threads = 8, files = 20'000;
    std::vector<std::vector<char>> won(threads, std::vector<char>(files, 0));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // Each thread its own order, over inodes close together as a folder's are.
            for (int i = 0; i < files; ++i) {
                const int file = (i * (2 * t + 1)) % files;
                // Each thread writes only its own row, so the results need no lock. The "or" keeps
                // an earlier win when a file comes round again: thread 2 steps by 5, which divides
                // 20,000, so it meets 4,000 files five times each. Threads 0 and 1 step by 1 and 3
                // and reach every file, so each device is fully covered.
                won[t][file] |= char(registry.claim(uint64_t(t % 2), uint64_t(5000 + file / 2)));
            }
        });
    for (auto& worker : workers)
        worker.join();
    // Files 2k and 2k+1 of device 0 and device 1 share an inode: the pair counts once per device.
    for (int inode = 0; inode < files / 2; ++inode)
        for (int device = 0; device < 2; ++device) {
            int claims = 0;
            // Threads with t % 2 equal to the device claimed on it, hence the step of 2.
            for (int t = device; t < threads; t += 2)
                claims += won[t][2 * inode] + won[t][2 * inode + 1];
            EXPECT_EQ(claims, 1) << "device " << device << ", inode " << 5000 + inode;
        }
}

class QuickSize : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so this must be a writable array.
        char pattern[] = "/tmp/ostrilan-quicksize-XXXXXX";
        root = mkdtemp(pattern);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(root, fs::perms::all, ignored);
        // Each entry gets its owner permissions back before the iterator steps into it on the next
        // increment, so folders locked by a test can be entered and then removed.
        for (auto& entry :
             fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root, ignored);
    }
    // Space taken on disk, not file length: with 4,096-byte blocks, 100,000 bytes would typically
    // take 25 blocks, or 102,400 bytes. lstat measures a symlink itself rather than its target,
    // and st_blocks counts units of 512 bytes.
    static int64_t allocated(const std::string& path) {
        struct stat st {};
        lstat(path.c_str(), &st);
        return int64_t(st.st_blocks) * 512;
    }
    static void writeFile(const std::string& path, size_t bytes) {
        std::ofstream out(path, std::ios::binary);
        std::string chunk(1 << 20, 'x');
        for (size_t left = bytes; left > 0;) {
            size_t n = std::min(left, chunk.size());
            out.write(chunk.data(), std::streamsize(n));
            left -= n;
        }
    }
    std::string root;
};

TEST_F(QuickSize, FilesLinksAndMissingPaths) {
    HardLinkRegistry registry;
    EXPECT_EQ(DiskScanner::quickSize(root + "/missing", registry), 0);
    writeFile(root + "/file", 100000);
    EXPECT_EQ(DiskScanner::quickSize(root + "/file", registry), allocated(root + "/file"));
    fs::create_symlink(root + "/file", root + "/link");
    EXPECT_EQ(DiskScanner::quickSize(root + "/link", registry), allocated(root + "/link"));
}

TEST_F(QuickSize, HardLinksCountOncePerRegistry) {
    fs::create_directories(root + "/a");
    fs::create_directories(root + "/b");
    writeFile(root + "/a/one", 10'000'000);
    fs::create_hard_link(root + "/a/one", root + "/a/two");
    fs::create_hard_link(root + "/a/one", root + "/b/three");
    // One registry serves both folders. The file's blocks go to /a, measured first, and only once
    // despite its two names there; /b is left with just the folder's own allocation.
    HardLinkRegistry registry;
    EXPECT_EQ(DiskScanner::quickSize(root + "/a", registry),
              allocated(root + "/a") + allocated(root + "/a/one"));
    EXPECT_EQ(DiskScanner::quickSize(root + "/b", registry), allocated(root + "/b"));
}

TEST_F(QuickSize, UnreadableFolderCountsItsOwnAllocation) {
    // Run as an unprivileged user in a child: root reads every folder.
    fs::create_directories(root + "/locked/inner");
    writeFile(root + "/locked/inner/data", 1'000'000);
    // mkdtemp creates the folder for its owner only, and the child under another user id has to
    // pass through it to reach "locked".
    chmod(root.c_str(), 0755);
    chmod((root + "/locked").c_str(), 0);
    int64_t expected = allocated(root + "/locked");
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        // The group goes first, because after setuid the process may no longer change it.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        HardLinkRegistry registry;
        int64_t size = DiskScanner::quickSize(root + "/locked", registry);
        ssize_t ignored = write(pipeFds[1], &size, sizeof size);
        (void)ignored;
        // Leaves without returning into the test runner, so the child neither runs TearDown on the
        // shared folder nor reports results of its own.
        _exit(0);
    }
    // With the parent's write end closed, a child that dies before writing makes the read return 0
    // instead of blocking forever.
    close(pipeFds[1]);
    int64_t measured = -1;
    ASSERT_EQ(read(pipeFds[0], &measured, sizeof measured), ssize_t(sizeof measured));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(measured, expected);
}
