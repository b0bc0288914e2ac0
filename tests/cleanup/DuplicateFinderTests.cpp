/*
 * Runs the duplicate search over small trees built on disk and checks which files it groups, how
 * much it reads and what its progress reports. The trees are filled by bytes(), which gives equal
 * content for equal arguments, so a copy is made by writing twice and a near copy by changing one
 * byte. The sets found are compared as paths relative to the tree. The last test mounts a small
 * file system in a child process, which sends its findings back through a pipe because the mount
 * exists only there.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "CleanupTestSupport.h"
#include "cleanup/DuplicateFinder.h"
#include "platform/Shell.h"

namespace fs = std::filesystem;

namespace ostrilan::testing {
namespace {

// Every 4096th byte is a letter counting up from A and wrapping after Z: bytes(10'000) has A at 0,
// B at 4096 and C at 8192. With the same fill, a shorter result is a prefix of a longer one.
std::string bytes(size_t size, char fill = 'a') {
    std::string text(size, fill);
    for (size_t i = 0; i < size; i += 4096)
        text[i] = char('A' + (i / 4096) % 26); // not all one byte, so it isn't stored sparse or inline
    return text;
}

// Cuts base and the slash after it from each path, so every path must lie inside base: with base
// /t/x, /t/x/a/1 becomes a/1. Order is kept, so comparing the result checks order too.
std::vector<std::vector<std::string>> pathsOf(const std::vector<DuplicateGroup>& groups,
                                              const std::string& base) {
    std::vector<std::vector<std::string>> out;
    for (const auto& group : groups) {
        std::vector<std::string> paths;
        for (const auto& file : group.files)
            paths.push_back(file.path.substr(base.size() + 1));
        out.push_back(paths);
    }
    return out;
}

// Also checks that the search ran to its end. A test that needs the progress itself, or a
// cancelled search, calls find() directly.
std::vector<DuplicateGroup> search(const std::vector<std::string>& roots, int64_t minSize = 1) {
    DuplicateProgress progress;
    auto groups = DuplicateFinder::find({roots, minSize, false, false}, progress);
    EXPECT_EQ(progress.phase(), DuplicateProgress::Phase::done);
    return groups;
}

using Groups = std::vector<std::vector<std::string>>;

TEST(DuplicateFinder, FindsOnlyFilesThatAreTheSameByteForByte) {
    struct Case {
        const char* name;
        std::function<void(const TestFolder&)> make;
        Groups groups;
    };
    const std::string big = bytes(131'073);
    std::string middle = big;
    middle[65'600] ^= 1; // outside both samples
    const Case cases[] = {
        {"same content at each size limit",
         [&](const TestFolder& f) {
             // Sizes at and one above 65'536 and 131'072, and one far above. The smaller contents
             // are prefixes of the larger, so matching on a shared beginning alone would mix the
             // sizes.
             for (size_t size : {65'536, 65'537, 131'072, 131'073, 1'500'000}) {
                 writeFile(f / ("a/" + std::to_string(size)), bytes(size));
                 writeFile(f / ("b/" + std::to_string(size)), bytes(size));
             }
         },
         {{"a/1500000", "b/1500000"},
          {"a/131073", "b/131073"},
          {"a/131072", "b/131072"},
          {"a/65537", "b/65537"},
          {"a/65536", "b/65536"}}},
        {"131,073 bytes that differ only in the middle",
         [&](const TestFolder& f) {
             writeFile(f / "x", big);
             writeFile(f / "y", middle);
         },
         {}},
        {"two hard links of one file",
         [&](const TestFolder& f) {
             // Two names of one file take its space once, so removing either would free nothing.
             writeFile(f / "one", big);
             fs::create_hard_link(f / "one", f / "two");
         },
         {}},
        {"empty files, links and skipped folders",
         [&](const TestFolder& f) {
             // Of the four regular files holding "same", three lie in folders this search passes
             // over, repo because of the .git inside it. That leaves real without a copy: the link
             // isn't counted as one, and neither empty file is grouped.
             writeFile(f / "empty1", "");
             writeFile(f / "empty2", "");
             writeFile(f / "real", "same");
             fs::create_symlink(f / "real", f / "link");
             writeFile(f / "node_modules/real", "same");
             writeFile(f / ".Trash-0/files/real", "same");
             writeFile(f / "repo/.git/HEAD", "ref");
             writeFile(f / "repo/real", "same");
         },
         {}},
        {"large files that differ only between the sample's blocks",
         [&](const TestFolder& f) {
             // The samples of these files are equal, so only reading further tells five/e from its
             // four neighbours and two/a from two/b.
             std::string data = bytes(1'500'000);
             for (const char* name : {"five/a", "five/b", "five/c", "five/d"})
                 writeFile(f / name, data);
             data[100'000] ^= 1;
             writeFile(f / "five/e", data);
             data = bytes(1'400'000);
             writeFile(f / "two/a", data);
             data[1'000'000] ^= 1;
             writeFile(f / "two/b", data);
         },
         {{"five/a", "five/b", "five/c", "five/d"}}},
        {"three copies of one content",
         [&](const TestFolder& f) {
             for (const char* name : {"p", "q", "r"})
                 writeFile(f / name, "content");
         },
         {{"p", "q", "r"}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TestFolder folder;
        k.make(folder);
        EXPECT_EQ(pathsOf(search({folder.path()}), folder.path()), k.groups);
    }
}

// Files of one size in a few kinds: a small bucket's samples are compared with each other, a larger
// one's hashed; either way each kind that has copies is a set of its own.
TEST(DuplicateFinder, FilesOfOneSizeInSeveralKindsFormASetEach) {
    struct Case {
        const char* name;
        size_t size;
        std::vector<std::pair<const char*, long>> files; // name, the byte changed (-1: none)
        Groups groups;
    };
    // Flipping one bit at a given position makes a kind: b and d, both changed at byte 10, equal
    // each other and differ from a and c.
    const Case cases[] = {
        {"two kinds of two", 200'000, {{"a", -1}, {"b", 10}, {"c", -1}, {"d", 10}}, {{"a", "c"}, {"b", "d"}}},
        {"two the same and one with its last byte changed",
         200'000,
         {{"a", -1}, {"b", 199'999}, {"c", -1}},
         {{"a", "c"}}},
        {"four all different", 90'000, {{"a", -1}, {"b", 1}, {"c", 2}, {"d", 3}}, {}},
        {"five in two kinds, hashed",
         300'000,
         {{"a", -1}, {"b", 0}, {"c", -1}, {"d", 0}, {"e", -1}},
         {{"a", "c", "e"}, {"b", "d"}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TestFolder folder;
        for (const auto& [name, changed] : k.files) {
            std::string data = bytes(k.size);
            if (changed >= 0) data[size_t(changed)] ^= 1;
            writeFile(folder / name, data);
        }
        auto groups = pathsOf(search({folder.path()}), folder.path());
        std::sort(groups.begin(), groups.end()); // sets of one size come in no particular order
        EXPECT_EQ(groups, k.groups);
    }
}

TEST(DuplicateFinder, ListsEachFileOnceAndReportsProgress) {
    TestFolder folder;
    writeFile(folder / "inner/a", bytes(200'000));
    writeFile(folder / "inner/b", bytes(200'000));
    writeFile(folder / "small1", "tiny");
    writeFile(folder / "small2", "tiny");
    DuplicateProgress progress;
    // A root inside another root adds nothing.
    auto groups = DuplicateFinder::find({{folder.path(), folder / "inner"}, 1, false, false}, progress);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].size, 200'000);
    EXPECT_EQ(groups[0].files.size(), 2u);
    auto seen = progress.snapshot();
    EXPECT_EQ(seen.filesSeen, 6); // every file of the first root, then the inner ones again
    // Only the larger pair counts, 2 x 200'000 bytes: the four-byte files add nothing, and meeting
    // inner a second time doesn't count its files again.
    EXPECT_EQ(seen.bytesToHash, 400'000);
    EXPECT_EQ(seen.bytesHashed, 400'000);
    EXPECT_TRUE(groups[0].id.starts_with("200000-"));
    EXPECT_FALSE(groups[0].keeperPath.empty());

    // A search cancelled before it starts returns nothing and stays in the listing phase. That
    // tells it apart from a finished search without results, such as the one with no roots below.
    DuplicateProgress stopped;
    stopped.cancel();
    EXPECT_TRUE(DuplicateFinder::find({{folder.path()}, 1, false, false}, stopped).empty());
    EXPECT_EQ(stopped.phase(), DuplicateProgress::Phase::listing);

    DuplicateProgress none;
    EXPECT_TRUE(DuplicateFinder::find({{}, 1, false, false}, none).empty());
    EXPECT_EQ(none.phase(), DuplicateProgress::Phase::done);
}

// Sizes are counted over every root before any file is kept, so a copy in a later root still finds
// its match in an earlier one, and a hard link across roots still counts once.
TEST(DuplicateFinder, CopiesInDifferentRootsFormOneGroup) {
    TestFolder folder;
    writeFile(folder / "one/copy", bytes(200'000));
    writeFile(folder / "one/alone", bytes(150'000));
    writeFile(folder / "two/copy", bytes(200'000));
    // Only the two copies share a size, so this file could be grouped with nothing but its own
    // hard link. Taking the link for a second file would add a set.
    writeFile(folder / "two/linked", bytes(170'000, 'b'));
    // writeFile makes missing folders, creating a hard link doesn't, so the folder has to exist
    // first.
    fs::create_directories(folder / "three");
    fs::create_hard_link(folder / "two/linked", folder / "three/link");
    auto groups = search({folder / "one", folder / "two", folder / "three"});
    EXPECT_EQ(pathsOf(groups, folder.path()), (Groups{{"one/copy", "two/copy"}}));
}

// A copy with several names (hard links) is one copy with every name the search met beside its
// path: in its folder, in another root, and never the same name again through a root inside a root.
TEST(DuplicateFinder, ACopyWithSeveralNamesListsEveryOne) {
    TestFolder folder;
    writeFile(folder / "Documents/thesis.pdf", bytes(180'000));
    fs::create_hard_link(folder / "Documents/thesis.pdf", folder / "Documents/thesis-link.pdf");
    fs::create_directories(folder / "Backup");
    fs::create_hard_link(folder / "Documents/thesis.pdf", folder / "Backup/thesis.pdf");
    writeFile(folder / "Downloads/thesis.pdf", bytes(180'000));
    // A file with two names and no copy is still no set.
    writeFile(folder / "Documents/alone.bin", bytes(190'000, 'z'));
    fs::create_hard_link(folder / "Documents/alone.bin", folder / "Backup/alone.bin");
    // The second root lies inside the first, so the names in Documents are met twice. A name kept
    // twice would make the list compared below too long.
    auto groups = search({folder.path(), folder / "Documents"});
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].files.size(), 2u);
    std::vector<std::string> names;
    const DuplicateFile* linked = nullptr;
    for (const auto& file : groups[0].files)
        if (!file.otherNames.empty()) linked = &file;
    ASSERT_NE(linked, nullptr);
    // Which of the three names becomes the path is left open, so path and other names go into one
    // list, sorted before comparing.
    names.push_back(linked->path.substr(folder.path().size() + 1));
    for (const auto& name : linked->otherNames)
        names.push_back(name.substr(folder.path().size() + 1));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Backup/thesis.pdf", "Documents/thesis-link.pdf",
                                               "Documents/thesis.pdf"}));
    for (const auto& file : groups[0].files) {
        if (&file != linked) {
            EXPECT_EQ(file.path, folder / "Downloads/thesis.pdf");
        }
    }
    EXPECT_EQ(groups[0].distinctCopies(), 2);
}

// The partial hash covers only some blocks: a and c share it though byte 100'000 differs, while d,
// changed at the middle of its 300'000 bytes, has another. An equal partial hash is no proof of
// equal content, so identical() has to find the difference in c itself. A missing file on either
// side gives false.
TEST(DuplicateFinder, IdenticalNeedsBothFilesReadToTheEnd) {
    TestFolder folder;
    writeFile(folder / "a", bytes(300'000));
    writeFile(folder / "b", bytes(300'000));
    std::string other = bytes(300'000);
    other[100'000] = '!'; // between the sample's blocks
    writeFile(folder / "c", other);
    other = bytes(300'000);
    other[150'000] = '!'; // in the middle block
    writeFile(folder / "d", other);
    EXPECT_TRUE(DuplicateFinder::identical(folder / "a", folder / "b"));
    EXPECT_FALSE(DuplicateFinder::identical(folder / "a", folder / "c"));
    EXPECT_FALSE(DuplicateFinder::identical(folder / "a", folder / "missing"));
    EXPECT_FALSE(DuplicateFinder::identical(folder / "missing", folder / "a"));
    EXPECT_EQ(DuplicateFinder::partialHash(folder / "a", 300'000),
              DuplicateFinder::partialHash(folder / "c", 300'000));
    EXPECT_NE(DuplicateFinder::partialHash(folder / "a", 300'000),
              DuplicateFinder::partialHash(folder / "d", 300'000));
}

// A file that turns out to have no copy is read no further than its sample, wherever the pair
// differs among start, middle and end; copies are read through to confirm them.
TEST(DuplicateFinder, ReadsNoMoreThanTheSampleOfFilesWithoutACopy) {
    struct Case {
        const char* name;
        size_t size;
        long changedAt; // -1: the two files are the same
        size_t groups;
        int64_t mostRead; // bytes read of each file
    };
    // Position 65'536 is the middle byte of 131'073, and 5'000'000 the last of 5'000'001. Without
    // a copy, at most the 131'072 bytes of the sample are read of each file; with one, the whole
    // file is read as well, 5'131'073 bytes in all.
    const Case cases[] = {
        {"131,073 bytes, middle differs", 131'073, 65'536, 0, 131'072},
        {"several MB, middle differs", 5'000'001, 2'500'000, 0, 131'072},
        {"several MB, first byte differs", 5'000'001, 0, 0, 131'072},
        {"several MB, last byte differs", 5'000'001, 5'000'000, 0, 131'072},
        {"several MB, the same", 5'000'001, -1, 1, 131'072 + 5'000'001},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TestFolder folder;
        std::string data = bytes(k.size);
        writeFile(folder / "x", data);
        if (k.changedAt >= 0) data[size_t(k.changedAt)] ^= 1;
        writeFile(folder / "y", data);
        std::mutex lock;
        std::map<std::string, int64_t> read;
        DuplicateFinder::setReadObserverForTesting([&](const std::string& path, int64_t count) {
            std::lock_guard hold(lock);
            read[fs::path(path).filename().string()] += count;
        });
        DuplicateProgress progress;
        auto groups = DuplicateFinder::find({{folder.path()}, 1, false, false}, progress);
        // The observer refers to this round's lock and map, so it is taken out before they are
        // destroyed, and before a failing ASSERT below can leave the test.
        DuplicateFinder::setReadObserverForTesting(nullptr);
        EXPECT_EQ(groups.size(), k.groups);
        ASSERT_EQ(read.size(), 2u);
        for (const auto& [name, count] : read) {
            SCOPED_TRACE(name);
            // A pair's samples are compared side by side, so a difference may stop the reading early.
            if (k.groups)
                EXPECT_EQ(count, k.mostRead);
            else
                EXPECT_LE(count, k.mostRead);
        }
        // Neither file of a pair may be read further than the other, even when reading stops
        // early.
        EXPECT_EQ(read["x"], read["y"]);
        EXPECT_EQ(progress.snapshot().bytesToHash, k.groups ? 2 * int64_t(k.size) : 0);
    }
}

// Reflink copies share their storage and real copies don't, on a file system that has both. Runs
// in a child with its own mount namespace, so the loop mount is never seen outside the test.
TEST(DuplicateFinder, ClonesAreToldApartFromRealCopies) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a loop mount";
    TestFolder folder;
    const std::string image = folder / "fs.img";
    const std::string mountPoint = folder / "mnt";
    fs::create_directories(mountPoint);
    {
        std::ofstream(image).close();
        fs::resize_file(image, 320u << 20);
    }
    std::string fsType;
    for (const auto& [type, tool] :
         {std::pair{"btrfs", "/usr/sbin/mkfs.btrfs"}, {"xfs", "/usr/sbin/mkfs.xfs"}})
        if (fs::exists(tool) && Shell::run(tool, {"-q", "-f", image}, 60).status == 0) {
            fsType = type;
            break;
        }
    if (fsType.empty()) GTEST_SKIP() << "no btrfs or XFS tools to make an image";

    // Assertions made in the child would not reach the parent's results, so the child sends its
    // findings as text and the parent checks them.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        // Ends the child without running destructors. If the child returned instead, its copy of
        // folder would delete the tree the parent still uses, and the remaining tests would run in
        // both processes.
        auto answer = [&](const std::string& text) {
            (void)!::write(pipeFds[1], text.data(), text.size());
            ::_exit(0);
        };
        // A new namespace alone isn't enough: where / is a shared mount, the loop mount would
        // still spread to the parent's namespace. Making the whole tree private first stops that.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            answer("skip: no private mount namespace");
        if (Shell::run("/usr/bin/mount", {"-o", "loop", "-t", fsType, image, mountPoint}, 60).status != 0)
            answer("skip: loop devices are not usable here");
        const std::string data = bytes(2'000'000);
        // Both file systems may put off choosing blocks until data is written out. The sync after
        // each write gives the files a physical offset to compare.
        writeFile(mountPoint + "/original", data);
        ::sync();
        // With "always", cp fails where storage can't be shared instead of falling back to an
        // ordinary copy, which would make the clone a real one.
        bool cloned = Shell::run("/usr/bin/cp",
                                 {"--reflink=always", mountPoint + "/original", mountPoint + "/clone"}, 60)
                          .status == 0;
        writeFile(mountPoint + "/copy", data);
        ::sync();
        DuplicateProgress progress;
        auto groups = DuplicateFinder::find({{mountPoint}, 1, false, false}, progress);
        // The text holds the number of files, the distinct copies, then name=offset for each file,
        // with - for an unknown offset: "3 2 original=10 clone=10 copy=20 ". The space after every
        // entry marks the end of its offset.
        std::string text = cloned ? "" : "skip: no reflink copies";
        for (const auto& group : groups) {
            text += std::to_string(group.files.size()) + " " + std::to_string(group.distinctCopies()) + " ";
            for (const auto& file : group.files)
                text += fs::path(file.path).filename().string() + "=" +
                        (file.physicalOffset ? std::to_string(*file.physicalOffset) : "-") + " ";
        }
        Shell::run("/usr/bin/umount", {mountPoint}, 60);
        answer(text);
    }
    ::close(pipeFds[1]);
    // Reading ends only when every writing end of the pipe is closed, which is why the parent
    // closed its own above; otherwise read() would wait for ever.
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (text.starts_with("skip: ")) GTEST_SKIP() << text.substr(6);
    // One group of three: the clone shares the original's offset, the copy has its own.
    ASSERT_TRUE(text.starts_with("3 2 ")) << text;
    // Takes what lies between "name=" and the next space. In "3 2 original=10 clone=10 " original
    // starts at 4, its value at 4 + 8 + 1 = 13, and the space at 15 leaves 15 - 4 - 8 - 1 = 2
    // characters, "10".
    auto offset = [&](const std::string& name) {
        auto at = text.find(name + "=");
        return text.substr(at + name.size() + 1, text.find(' ', at) - at - name.size() - 1);
    };
    // Without this check, two unknown offsets would both read - and pass as shared storage.
    EXPECT_NE(offset("original"), "-") << text;
    EXPECT_EQ(offset("original"), offset("clone")) << text;
    EXPECT_NE(offset("original"), offset("copy")) << text;
}

} // namespace
} // namespace ostrilan::testing
