/*
 * Checks how processes are found that work in a folder or hold files in it, and how they are named
 * to the user. The matching and describing functions are tested on hand-made lists. The functions
 * that read the system take the path of a proc folder, so the tests build an imitation from
 * directories, symlinks and small files in a temporary folder. The last two tests read the real
 * /proc, once as the current process and once from a child that has given up its privileges.
 */
#include "readings/RunningProcesses.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;
using namespace ostrilan;
using RunningProcesses::WorkingDirectory;

namespace {

// Owns a fresh folder for one test. Declared first in a test, it is destroyed last and removes
// whatever was put into it.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "procs-XXXXXX").string();
        // mkdtemp replaces the X characters in the buffer itself, which is why the pattern is a
        // modifiable string.
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        // The overload taking an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Pids are given out from 100 in list order, so the third pair is 102. The tables below rely on
// this.
std::vector<WorkingDirectory> list(std::vector<std::pair<std::string, std::string>> namesAndPaths) {
    std::vector<WorkingDirectory> out;
    int32_t pid = 100;
    for (auto& [name, path] : namesAndPaths)
        out.push_back({pid++, name, path});
    return out;
}

} // namespace

// Matching stops at folder boundaries, so /tmp/work does not find /tmp/workshop, and /tmp/wor
// finds nothing. A trailing slash in a process's path is tolerated, but one in the query asks for
// paths that begin with it: "/tmp/work/" finds 101 and 104 and not 100, whose path lacks the
// slash.
TEST(RunningProcessesUsers, MatchTheFolderAndWhatLiesBelowIt) {
    const auto processes = list({{"zsh", "/tmp/work"},
                                 {"vim", "/tmp/work/src"},
                                 {"make", "/tmp/workshop"},
                                 {"node", "/tmp"},
                                 {"less", "/tmp/work/"}});
    struct Case {
        std::string path;
        std::vector<int32_t> pids;
    };
    const std::vector<Case> cases{
        {"/tmp/work", {100, 101, 104}},      {"/tmp/work/", {101, 104}}, {"/tmp/workshop", {102}},
        {"/tmp", {100, 101, 102, 103, 104}}, {"/tmp/wor", {}},           {"/elsewhere", {}},
    };
    for (const auto& c : cases) {
        std::vector<int32_t> pids;
        for (const auto& entry : RunningProcesses::users(c.path, processes))
            pids.push_back(entry.pid);
        EXPECT_EQ(pids, c.pids) << c.path;
    }
}

// Duplicates are removed before counting. Of node, Xcode, make, node and cargo, four distinct
// names remain, three are printed, and the rest is "1 more". Capitals sort before small letters,
// which puts Xcode ahead of cargo.
TEST(RunningProcessesDescribe, DistinctSortedNamesWithACountOfTheRest) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{}, ""},
        {{"zsh"}, "zsh"},
        {{"zsh", "zsh"}, "zsh"},
        {{"zsh", "bash", "vim"}, "bash, vim, zsh"},
        {{"zsh", "bash", "vim", "bash"}, "bash, vim, zsh"},
        {{"e", "d", "c", "b", "a"}, "a, b, c and 2 more"},
        {{"node", "Xcode", "make", "node", "cargo"}, "Xcode, cargo, make and 1 more"},
    };
    for (const auto& [names, text] : cases) {
        std::vector<WorkingDirectory> processes;
        for (const auto& name : names)
            processes.push_back({1, name, "/x"});
        EXPECT_EQ(RunningProcesses::describe(processes), text);
    }
}

TEST(RunningProcessesInventory, ReadsAProcFolder) {
    TempDir root;
    const fs::path proc = root.path / "proc";
    const fs::path work = root.path / "work dir";
    // A real folder whose name ends like the mark the kernel adds to removed ones. It must still
    // be reported, so the ending alone cannot decide.
    const fs::path keptDeleted = root.path / "keep (deleted)";
    fs::create_directories(work);
    fs::create_directories(keptDeleted);
    // Builds one process folder. An argument without a value leaves its entry out, as happens when
    // a link cannot be read; an empty cmdline string still creates an empty file.
    auto process = [&](const std::string& pid, std::optional<fs::path> cwd, std::optional<std::string> exe,
                       std::optional<std::string> cmdline) {
        fs::create_directories(proc / pid);
        // Symlinks may point to nothing, so neither the working directory nor the executable has
        // to exist.
        if (cwd) fs::create_directory_symlink(*cwd, proc / pid / "cwd");
        if (exe) fs::create_symlink(*exe, proc / pid / "exe");
        if (cmdline) std::ofstream(proc / pid / "cmdline", std::ios::binary) << *cmdline;
    };
    // The length is given explicitly because arguments are separated by zero bytes, at which a
    // plain literal would end. This process works in "/" and is absent from the expected
    // directories, though its name is still collected.
    process("1", fs::path("/"), "/sbin/init", std::string("/sbin/init\0", 11));
    process("20", work, "/usr/bin/bash", std::string("bash\0-i\0", 8));
    process("3", work / "sub", std::nullopt, std::string("-zsh\0", 5));
    // Marked as deleted and with no such folder on disk, so the process is dropped from the
    // directories while its name remains.
    process("4", root.path / "gone (deleted)", "/usr/bin/vim", std::nullopt);
    // Here the mark belongs to the executable and is cut off, giving "vim".
    process("5", keptDeleted, "/usr/bin/vim (deleted)", std::nullopt);
    process("6", std::nullopt, "/usr/bin/cat", std::nullopt);
    // With neither an executable nor an argument to take a name from, the pid itself becomes the
    // label, and the process adds nothing to the set of names.
    process("7", work, std::nullopt, std::string());
    process("8", work, std::nullopt, std::string("/opt/tools/long-running-service-name\0", 38));
    process("9", std::nullopt, "/opt/docker/com.docker.backend", std::nullopt);
    // From here on the folder names are not valid pids: zero, a leading zero, a number too large
    // for 32 bits, and a word. Each has a working directory and an executable, so it could be
    // rejected for nothing but its name.
    process("0", work, "/usr/bin/zero", std::nullopt);
    process("012", work, "/usr/bin/padded", std::nullopt);
    process("99999999999", work, "/usr/bin/huge", std::nullopt);
    process("self", work, "/usr/bin/self", std::nullopt);
    fs::create_directories(proc / "sys");

    // Sorted by pid as a number. Sorting by folder name would have put 20 before 3.
    const std::vector<WorkingDirectory> expected{
        {3, "-zsh", (work / "sub").string()}, {5, "vim", keptDeleted.string()},
        {7, "pid 7", work.string()},          {8, "long-running-service-name", work.string()},
        {20, "bash", work.string()},
    };
    EXPECT_EQ(RunningProcesses::workingDirectories(proc.string()), expected);
    // A proc folder that does not exist gives an empty result instead of an error.
    EXPECT_TRUE(RunningProcesses::workingDirectories((root.path / "missing").string()).empty());
    // Names come from the executable or argv[0], never from the kernel's 15-byte name.
    EXPECT_EQ(RunningProcesses::processNames(proc.string()),
              (std::set<std::string>{"-zsh", "bash", "cat", "com.docker.backend", "init",
                                     "long-running-service-name", "vim"}));
}

TEST(RunningProcessesOpenFiles, ReadsDescriptorsAndMapsOfAProcFolder) {
    TempDir root;
    const fs::path proc = root.path / "proc";
    const fs::path work = root.path / "work dir";
    fs::create_directories(work / "lib");
    std::ofstream(work / "held.txt") << "x";
    // The counterpart to "removed (deleted)" below: this file exists under its full name, so
    // holding it counts.
    std::ofstream(work / "gone (deleted)") << "a real file of that name";
    // Builds a process with its descriptors as symlinks and its memory maps as text, the two
    // sources openFiles reads. The executable link just supplies the name: /usr/bin/viewer is not
    // among the expected files.
    auto process = [&](const std::string& pid, const std::string& exe,
                       std::vector<std::pair<std::string, std::string>> fds, const std::string& maps) {
        fs::create_directories(proc / pid / "fd");
        fs::create_symlink(exe, proc / pid / "exe");
        for (const auto& [fd, target] : fds)
            fs::create_symlink(target, proc / pid / "fd" / fd);
        std::ofstream(proc / pid / "maps") << maps;
    };
    const std::string lib = (work / "lib/libx.so").string();
    // Covers both sources in one process. The heap and the unnamed region in the maps have no file
    // behind them and must not appear.
    process("30", "/usr/bin/tail",
            {{"0", (work / "held.txt").string()},
             {"1", "socket:[123]"},
             {"2", "/dev/null"},
             {"3", (work / "removed (deleted)").string()},
             {"4", (work / "gone (deleted)").string()}},
            "55d0-55e0 r-xp 00000000 08:01 12 /usr/bin/tail\n"
            "55e0-55f0 rw-p 00000000 00:00 0 [heap]\n"
            "7f00-7f10 r-xp 00000000 00:00 0 \n");
    // The library is mapped twice, as code and data usually are, but is expected once for this
    // process.
    process("31", "/usr/bin/viewer", {},
            "7f00-7f10 r--p 00000000 08:01 40 " + lib + "\n" + "7f10-7f20 r-xp 00001000 08:01 40 " + lib +
                "\n" + "7f20-7f30 r-xp 00000000 08:01 41 " + (work / "old.so (deleted)").string() + "\n");
    // Uses the test program's own pid, so that holding held.txt would add an entry if the reader
    // did not skip itself.
    process(std::to_string(::getpid()), "/usr/bin/self", {{"0", (work / "held.txt").string()}}, "");

    const auto inventory = RunningProcesses::openFiles(proc.string());
    // Sockets, removed files and this process's own are left out; the rest comes sorted by path.
    std::vector<WorkingDirectory> expected{
        {30, "tail", "/dev/null"},
        {30, "tail", "/usr/bin/tail"},
        {30, "tail", (work / "gone (deleted)").string()},
        {30, "tail", (work / "held.txt").string()},
        {31, "viewer", lib},
    };
    // Where the temporary folder sorts relative to /dev and /usr depends on the machine, so the
    // order is computed here. The paths are all different, which makes it unambiguous.
    std::sort(expected.begin(), expected.end(),
              [](const WorkingDirectory& a, const WorkingDirectory& b) { return a.path < b.path; });
    EXPECT_EQ(inventory, expected);
    // Process 30 appears twice for the work folder because it holds two files there; holders
    // returns one entry per file. The query "work" does not match "work dir", and "held" does not
    // match "held.txt".
    struct Case {
        std::string path;
        std::vector<int32_t> pids;
    };
    const Case cases[] = {
        {work.string(), {30, 30, 31}},        {work.string() + "/", {30, 30, 31}},
        {(work / "held.txt").string(), {30}}, {(work / "held").string(), {}},
        {(work / "lib").string(), {31}},      {(root.path / "work").string(), {}},
    };
    for (const auto& c : cases) {
        std::vector<int32_t> pids;
        for (const auto& entry : RunningProcesses::holders(c.path, inventory))
            pids.push_back(entry.pid);
        EXPECT_EQ(pids, c.pids) << c.path;
    }
    // Working there and holding files there both count.
    const std::vector<WorkingDirectory> working{{5, "zsh", work.string()}};
    // The two entries of tail collapse into one name in describe, next to the shell that merely
    // works in the folder.
    EXPECT_EQ(RunningProcesses::describe(RunningProcesses::inUse(work.string(), working, inventory)),
              "tail, viewer, zsh");
}

TEST(RunningProcessesInventory, FindsThisProcessByItsExecutableName) {
    const auto all = RunningProcesses::workingDirectories();
    auto self = std::find_if(all.begin(), all.end(), [](const auto& e) { return e.pid == ::getpid(); });
    // The iterator is dereferenced below, so the test has to stop here if this process was not
    // found.
    ASSERT_NE(self, all.end());
    EXPECT_EQ(self->path, fs::current_path().string());
    EXPECT_EQ(self->name, fs::read_symlink("/proc/self/exe").filename().string());
}

TEST(RunningProcessesInventory, ProcessesOfOtherUsersAreNotReported) {
    // Runs as an unprivileged user in a child: root's init process must be left out, our own kept.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code, since test failures recorded in its memory would
    // not reach the parent: 2 for failing to change user, 3 for failing to change folder, 4 if
    // init was listed, 5 if the child itself was not. Leaving by _exit keeps the copy from running
    // the rest of the test program.
    if (child == 0) {
        // The group has to change first, because a process that has given up root may no longer do
        // so. This needs a test run with the right to switch ids.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        if (::chdir("/tmp") != 0) ::_exit(3);
        const auto all = RunningProcesses::workingDirectories();
        bool sawInit = false, sawSelf = false;
        for (const auto& entry : all) {
            if (entry.pid == 1) sawInit = true;
            if (entry.pid == ::getpid() && entry.path == "/tmp") sawSelf = true;
        }
        ::_exit(sawInit ? 4 : sawSelf ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code is meaningful only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
