// The `clean` sub-command end to end: the real program over a saved scan in the test home.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "CleanupTestSupport.h"
#include "cleanup/CleanupExecutor.h"
#include "cleanup/DuplicateFinder.h"
#include "cleanup/TrashLedger.h"
#include "cli/CommandLineCleanup.h"
#include "foundation/Fmt.h"
#include "platform/AtomicFile.h"
#include "platform/PathDisplay.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "platform/Trash.h"
#include "platform/UserDefaults.h"

using namespace ostrilan;
using namespace ostrilan::testing;
namespace fs = std::filesystem;

namespace {

// Everything about a tree that a cleanup must not change: names as bytes, kinds, modes, sizes,
// modification times (but the top folder's), link targets and file digests.
std::string digest(const std::string& root) {
    // Sorted, because a directory iterator gives no fixed order and two digests of the same tree
    // have to be equal. Neither the root itself nor anything behind a link to a folder is listed.
    std::set<std::string> lines;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = it->path().string();
        struct stat info {};
        ::lstat(path.c_str(), &info);
        // The link count is part of the line, so a hard link that came back as a separate copy
        // would show.
        std::string line = path + "|" + std::to_string(info.st_mode) + "|" + std::to_string(info.st_size) +
                           "|" + std::to_string(info.st_mtim.tv_sec) + "." +
                           std::to_string(info.st_mtim.tv_nsec) + "|" + std::to_string(info.st_nlink);
        if (S_ISLNK(info.st_mode)) line += "|" + fs::read_symlink(path).string();
        if (S_ISREG(info.st_mode)) line += "|" + DuplicateFinder::digest(path).value_or("?");
        lines.insert(line);
    }
    std::string out;
    for (const auto& line : lines)
        out += line + "\n";
    return out;
}

// Describes a file without making it or looking at it. The size is whatever the test claims, and
// the program's listing, order and totals go by that claim.
FindingItem item(const std::string& path, const std::string& title, int64_t size,
                 SafetyLevel safety = SafetyLevel::safe) {
    FindingItem i;
    i.id = path;
    i.title = title;
    i.path = path;
    i.size = size;
    i.safety = safety;
    return i;
}

// Runs the built program as a process of its own in the test home, so it shares with a test only
// what lies on disk: the saved scan, the settings, the history and the Trash.
Shell::Result clean(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "clean");
    return Shell::run(OSTRILAN_CLI_PATH, arguments, 120, homeEnvironment());
}

// A line break at the end adds no empty entry, while an empty line in the middle is kept. That way
// back() is the last line the program printed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

class CleanCommand : public ::testing::Test {
  protected:
    // The tests of this class share one home, so each has to leave it without a saved scan, a
    // history, a Trash or excluded paths. history.lock is not among the files removed here.
    void TearDown() override {
        fs::remove(Paths::appSupport() + "/last-scan.bin");
        fs::remove(Paths::appSupport() + "/history.json");
        fs::remove(Paths::appSupport() + "/history.journal");
        std::error_code ignored;
        fs::remove_all(platform::Trash::homeTrash(), ignored);
        platform::UserDefaults::remove("excludedPaths");
    }
    TestFolder area;
};

} // namespace

// Three stages on one tree: a dry run that must leave the digest alone, a real run, and a restore
// of each entry that must bring the same digest back. The digest is therefore taken once
// everything is set up and before the first run.
TEST_F(CleanCommand, ADryRunListsVerdictsAndChangesNothingThenYesTrashesAndRecordsOneRun) {
    writeFile(area / "cache one", std::string(3000, 'a'), 0640);
    writeFile(area / "-rf", "dash", 0600);
    writeFile(area / "line\nbreak", "newline", 0644);
    writeFile(area / "bad\xff\xfe", "not utf-8", 0644); // not listed: it stays as it was
    writeFile(area / "folder/inner/file", "deep", 0600);
    // The second name for this file stays outside the scan. Trashing one name must neither touch
    // the other nor break the link, which the link count in the digest shows after the restore.
    writeFile(area / "hard", "linked", 0644);
    ASSERT_EQ(::link((area / "hard").c_str(), (area / "hard-other").c_str()), 0);
    writeFile(area / "target", "kept", 0644);
    fs::create_symlink(area / "target", area / "link");
    writeFile(area / "kept/file", "mine", 0644);
    writeFile(area / "review", "asks first", 0644);
    platform::UserDefaults::setStringArray("excludedPaths", {area / "kept"});
    // Fixed times in the past with nonzero nanoseconds: a restore that set the time anew or cut it
    // to whole seconds would change the digest. This has to follow writeFile, as writing moves the
    // time again.
    for (auto path : {area / "cache one", area / "-rf"}) {
        struct timespec times[2] = {{1600000000, 123456789}, {1600000000, 987654321}};
        ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    saveScan({item(area / "cache one", "Cache one", 3000), item(area / "-rf", "-rf", 10),
              item(area / "line\nbreak", "Line break", 20), item(area / "folder", "Folder", 4000),
              item(area / "hard", "Hard link", 40), item(area / "link", "Link", 50),
              item(area / "kept/file", "Kept", 60),
              item(area / "review", "Review", 70, SafetyLevel::review)});
    const std::string before = digest(area.path());

    Shell::Result dry = clean({});
    ASSERT_EQ(dry.status, 0) << dry.stderrText;
    auto out = lines(dry.stdoutText);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out.front(), "Using the scan from just now. Pass --scan for a fresh one.");
    // Sizes come from the saved scan: the folder holds four bytes but is listed with the 4000 the
    // scan gave it.
    EXPECT_NE(dry.stdoutText.find("  ready   4 KB       Folder \u00b7 " + Fmt::path(area / "folder") + "\n"),
              std::string::npos)
        << dry.stdoutText;
    // The sentence is set in by ten blanks, two at the start plus seven for the label and one
    // after it, so it begins under the size.
    EXPECT_NE(dry.stdoutText.find("  blocked 0 KB       Link \u00b7 " + Fmt::path(area / "link") + "\n" +
                                  std::string(10, ' ') +
                                  "It's a link, not a real file or folder. Ostrilan won't remove it.\n"),
              std::string::npos)
        << dry.stdoutText;
    EXPECT_EQ(dry.stdoutText.find("Kept"), std::string::npos); // the keep list took it out
    EXPECT_EQ(dry.stdoutText.find("Review"), std::string::npos);
    // Of the eight items the keep list takes one and the safety level another, which leaves six,
    // and the link is blocked. The five ready ones come to 4000 + 3000 + 40 + 20 + 10 = 7070
    // bytes.
    EXPECT_EQ(out[out.size() - 2], "5 of 6 items ready \u00b7 7 KB");
    EXPECT_EQ(out.back(), "Dry run. Pass --yes to move them to the Trash and run the cleanup commands; "
                          "everything is recorded in History.");
    EXPECT_EQ(digest(area.path()), before);
    EXPECT_FALSE(fs::exists(platform::Trash::homeTrash() + "/files"));
    EXPECT_FALSE(fs::exists(Paths::appSupport() + "/history.json"));

    Shell::Result run = clean({"--yes"});
    ASSERT_EQ(run.status, 0) << run.stdoutText << run.stderrText;
    EXPECT_NE(run.stdoutText.find("  \u2713 Folder: Moved to the Trash.\n"), std::string::npos);
    EXPECT_TRUE(run.stdoutText.ends_with("Done. Put anything back with gio trash --restore trash:///<name> "
                                         "(gio trash --list shows what's there).\n"
                                         "The space comes back when the Trash is emptied.\n"));
    // Largest first.
    EXPECT_LT(run.stdoutText.find("\u2713 Folder"), run.stdoutText.find("\u2713 Cache one"));
    EXPECT_LT(run.stdoutText.find("\u2713 Cache one"), run.stdoutText.find("\u2713 Hard link"));
    for (auto gone : {"cache one", "-rf", "line\nbreak", "folder", "hard"})
        EXPECT_FALSE(existsNoFollow(area / gone)) << gone;
    EXPECT_TRUE(fs::is_symlink(area / "link"));
    EXPECT_EQ(readFile(area / "target"), "kept");
    EXPECT_EQ(readFile(area / "hard-other"), "linked");

    // Opened only now, after the program has ended, so that it reads what that process left on
    // disk.
    TrashLedger ledger(TrashLedger::defaultPath());
    ASSERT_EQ(ledger.entries().size(), 5u);
    const auto runID = ledger.entries().front().runID;
    // The id has to be set before the loop compares it, as five empty ids would be equal too.
    ASSERT_TRUE(runID);
    for (const auto& entry : ledger.entries()) {
        EXPECT_EQ(entry.runID, runID);
        EXPECT_EQ(entry.source, "System Data");
        EXPECT_EQ(entry.kind, LedgerEntry::Kind::trash);
        ASSERT_TRUE(entry.trashedPath);
        EXPECT_TRUE(existsNoFollow(*entry.trashedPath)) << *entry.trashedPath;
    }

    // A file manager of the desktop sees what went to the Trash.
    if (Shell::which("dbus-run-session") && Shell::which("gio")) {
        // gio reaches the Trash through a session bus, so it is started with a bus of its own.
        Shell::Result listed =
            Shell::run("dbus-run-session", {"--", "gio", "trash", "--list"}, 60, homeEnvironment());
        ASSERT_EQ(listed.status, 0) << listed.stderrText;
        // The search takes in the tab before the path and the line break after it, so that only
        // the full path matches. The name with a line break in it is left out of this loop.
        for (auto name : {"cache one", "-rf", "folder", "hard"})
            EXPECT_NE(listed.stdoutText.find("\t" + area / name + "\n"), std::string::npos)
                << name << " in\n"
                << listed.stdoutText;
    } else {
        // Absent tools fail the test rather than skip it, so the check of the Trash listing can't
        // drop out unnoticed.
        ADD_FAILURE()
            << "dbus-run-session and gio (libglib2.0-bin, gvfs) are needed to check the Trash listing";
    }

    // Everything comes back as it was: bytes, modes, times, names.
    for (const auto& entry : ledger.entries())
        CleanupExecutor::restore(entry);
    EXPECT_EQ(digest(area.path()), before);
    // A restore has to take the .trashinfo record away along with the item, or the Trash would
    // list something that isn't there.
    EXPECT_TRUE(fs::is_empty(platform::Trash::homeTrash() + "/info"));
}

// What leaves the Trash for its old place, by gio's restore or copied back from elsewhere, is put
// back, not space freed; what was emptied stays freed though a new file took its name.
TEST_F(CleanCommand, AnItemPutBackByHandIsNotCountedAsFreed) {
    writeFile(area / "cache-a", std::string(3000, 'a'));
    writeFile(area / "cache-b", std::string(2000, 'b'));
    writeFile(area / "cache-c", std::string(1000, 'c'));
    // Each sum of these sizes is different, so a total tells which items went into it: 320'000 can
    // only be A plus B. They are not the sizes on disk, as the history counts what the scan said.
    saveScan({item(area / "cache-a", "Cache A", 300'000), item(area / "cache-b", "Cache B", 20'000),
              item(area / "cache-c", "Cache C", 1'000)});
    Shell::Result run = clean({"--yes"});
    ASSERT_EQ(run.status, 0) << run.stdoutText << run.stderrText;
    EXPECT_NE(
        run.stdoutText.find("Done. Put anything back with gio trash --restore trash:///<name> (gio trash "
                            "--list shows what's there).\n"),
        std::string::npos)
        << run.stdoutText;

    std::map<std::string, LedgerEntry> byTitle;
    {
        // Goes out of scope before the files are moved about by hand; the ledger further down
        // starts afresh from the disk.
        TrashLedger recorded(TrashLedger::defaultPath());
        for (const auto& entry : recorded.entries())
            byTitle[entry.title] = entry;
    }
    ASSERT_EQ(byTitle.size(), 3u);
    for (const auto& [title, entry] : byTitle)
        ASSERT_TRUE(entry.trashedPath && existsNoFollow(*entry.trashedPath)) << title;
    // Finds the record that belongs to a trashed item: .../Trash/files/cache-a gives
    // .../Trash/info/cache-a.trashinfo. The 7 is the length of /files/.
    auto infoOf = [](const std::string& trashed) {
        auto slash = trashed.rfind("/files/");
        return trashed.substr(0, slash) + "/info/" + trashed.substr(slash + 7) + ".trashinfo";
    };

    // A: put back the way the command says.
    const std::string a = *byTitle["Cache A"].trashedPath;
    // The Trash may keep an item under another name than it had, so the address is built from the
    // trashed path and not from the old place.
    if (Shell::which("dbus-run-session") && Shell::which("gio")) {
        Shell::Result restored = Shell::run(
            "dbus-run-session", {"--", "gio", "trash", "--restore", "trash:///" + a.substr(a.rfind('/') + 1)},
            60, homeEnvironment());
        ASSERT_EQ(restored.status, 0) << restored.stderrText;
    } else {
        ASSERT_EQ(::rename(a.c_str(), (area / "cache-a").c_str()), 0);
        fs::remove(infoOf(a));
    }
    ASSERT_EQ(readFile(area / "cache-a"), std::string(3000, 'a'));
    // B: copied back from another file system: a new inode, the same size and modification time.
    const std::string b = *byTitle["Cache B"].trashedPath;
    // Taken before the trashed file is removed, because the copy needs its modification time: with
    // a new inode, that and the size are what is left to recognise the item by.
    struct stat moved {};
    ASSERT_EQ(::lstat(b.c_str(), &moved), 0);
    writeFile(area / "cache-b", readFile(b));
    const struct timespec times[2] = {moved.st_atim, moved.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (area / "cache-b").c_str(), times, 0), 0);
    fs::remove(b);
    fs::remove(infoOf(b));
    // C: emptied from the Trash, and the program made a new file of that name.
    const std::string c = *byTitle["Cache C"].trashedPath;
    fs::remove(c);
    fs::remove(infoOf(c));
    // Three bytes written just now, against the 1000 bytes that were trashed: only the name
    // matches, and that must not pass for an item put back.
    writeFile(area / "cache-c", "new");

    TrashLedger ledger(TrashLedger::defaultPath());
    const auto& totals = ledger.currentTrash().totals;
    // 300'000 for A plus 20'000 for B; the 1'000 of C stays freed.
    EXPECT_EQ(totals.restored, 320'000);
    EXPECT_EQ(totals.restoredCount, 2);
    EXPECT_EQ(totals.freed, 1'000);
    EXPECT_EQ(totals.inTrash, 0);
    for (const auto& entry : ledger.entries()) {
        EXPECT_EQ(ledger.status(entry),
                  entry.title == "Cache C" ? LedgerStatus::freed : LedgerStatus::restored)
            << entry.title;
        EXPECT_FALSE(ledger.canRestore(entry)) << entry.title;
    }
}

// A name that is not UTF-8 beside its look-alike with U+FFFD in that place: the saved scan keeps
// the chosen name's bytes, the cleanup moves exactly that file, and the listing shows it escaped.
TEST_F(CleanCommand, ANameThatIsNotUtf8IsCleanedByteForByteAndItsLookAlikeStays) {
    // Neither 0xe9 before a blank nor 0xff is valid UTF-8, and a decoder that puts U+FFFD in place
    // of such bytes turns this name into the look-alike's. A step that went through text like that
    // would hit the wrong file.
    const std::string chosen = area / "caf\xe9 \xff";
    const std::string lookAlike = area / "caf\xef\xbf\xbd \xef\xbf\xbd";
    writeFile(chosen, "chosen");
    writeFile(lookAlike, "look-alike");
    writeFile(area / "dir\xfe/inner", "inside");
    writeFile(area / "dir\xef\xbf\xbd/inner", "beside");
    saveScan({item(chosen, "caf\xe9 \xff", 10), item(area / "dir\xfe", "dir\xfe", 20)});

    Shell::Result dry = clean({});
    ASSERT_EQ(dry.status, 0) << dry.stderrText;
    // In the listing the two bytes are spelled out as a backslash, an x and two hex digits, so the
    // output stays valid UTF-8 and the two names can be told apart.
    EXPECT_NE(dry.stdoutText.find("  ready   0 KB       caf\\xe9 \\xff \u00b7 " + Fmt::path(area.path()) +
                                  "/caf\\xe9 \\xff\n"),
              std::string::npos)
        << dry.stdoutText;

    Shell::Result run = clean({"--yes"});
    ASSERT_EQ(run.status, 0) << run.stdoutText << run.stderrText;
    EXPECT_FALSE(existsNoFollow(chosen));
    EXPECT_FALSE(existsNoFollow(area / "dir\xfe"));
    EXPECT_EQ(readFile(lookAlike), "look-alike");
    EXPECT_EQ(readFile(area / "dir\xef\xbf\xbd/inner"), "beside");

    // The history holds the same bytes, and putting back gives the very names again.
    TrashLedger ledger(TrashLedger::defaultPath());
    ASSERT_EQ(ledger.entries().size(), 2u);
    std::set<std::string> originals;
    for (const auto& entry : ledger.entries())
        originals.insert(entry.originalPath.value_or(""));
    EXPECT_EQ(originals, (std::set<std::string>{chosen, area / "dir\xfe"}));
    TrashLedger reread(TrashLedger::defaultPath());
    for (const auto& entry : reread.entries())
        CleanupExecutor::restore(entry);
    EXPECT_EQ(readFile(chosen), "chosen");
    EXPECT_EQ(readFile(area / "dir\xfe/inner"), "inside");
}

// A name with a line break or a terminal control stays on its own line in every listing line.
TEST_F(CleanCommand, NamesWithControlCharactersStayOnTheirLine) {
    // Holds a line break, a carriage return and the terminal sequence that erases a line: printed
    // raw, it could break up the listing or wipe part of it.
    const std::string crafted = area / "new\nline\r\x1b[2K";
    writeFile(crafted, "x");
    saveScan({item(crafted, "new\nline\r\x1b[2K", 10)});
    Shell::Result dry = clean({});
    ASSERT_EQ(dry.status, 0) << dry.stderrText;
    const std::string shown = "new\\nline\\r\\x1b[2K";
    EXPECT_NE(dry.stdoutText.find("  ready   0 KB       " + shown + " \u00b7 " + Fmt::path(area.path()) +
                                  "/" + shown + "\n"),
              std::string::npos)
        << dry.stdoutText;
    // No raw carriage return or escape may appear anywhere in the output, not only in the line for
    // this item.
    EXPECT_EQ(dry.stdoutText.find('\r'), std::string::npos);
    EXPECT_EQ(dry.stdoutText.find('\x1b'), std::string::npos);
    Shell::Result run = clean({"--yes"});
    ASSERT_EQ(run.status, 0) << run.stdoutText;
    EXPECT_NE(run.stdoutText.find("  \u2713 " + shown + ": Moved to the Trash.\n"), std::string::npos)
        << run.stdoutText;
    EXPECT_FALSE(existsNoFollow(crafted));
}

TEST_F(CleanCommand, NothingSafeAndFailuresGiveTheirLinesAndStatus) {
    writeFile(area / "kept/a", "x");
    platform::UserDefaults::setStringArray("excludedPaths", {area / "kept"});
    // The keep list takes out the only item. That is a normal end, so the status is 0 even with
    // --yes.
    saveScan({item(area / "kept/a", "A", 10)});
    Shell::Result nothing = clean({"--yes"});
    EXPECT_EQ(nothing.status, 0);
    EXPECT_TRUE(nothing.stdoutText.ends_with("Nothing is safe to remove.\n")) << nothing.stdoutText;

    // Two items that pass the check and then fail: their folder refuses the move.
    platform::UserDefaults::remove("excludedPaths");
    writeFile(area / "locked/one", "1");
    writeFile(area / "locked/two", "2");
    saveScan({item(area / "locked/one", "One", 10), item(area / "locked/two", "Two", 20)});
    // An immutable folder refuses to let its entries be moved, even for root, while its mode looks
    // the same as before; so the items pass the check and fail at the move. Setting the flag needs
    // root and a file system that supports it.
    ASSERT_EQ(Shell::run("chattr", {"+i", area / "locked"}, 10).status, 0);
    Shell::Result failed = clean({"--yes"});
    // Taken off before the checks, as the folder could not be cleared away while the flag is set.
    Shell::run("chattr", {"-i", area / "locked"}, 10);
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.stdoutText.find(
                  "  \u2717 Two: Permission denied. It belongs to another user or the system.\n"),
              std::string::npos)
        << failed.stdoutText;
    EXPECT_TRUE(failed.stdoutText.ends_with("2 items failed.\n")) << failed.stdoutText;
    EXPECT_FALSE(fs::exists(Paths::appSupport() + "/history.json"));
}

TEST(CleanupListing, LinesPadTheSizeAndIndentTheSentence) {
    CleanupItem item;
    item.title = "Old logs";
    item.detail = "~/Logs";
    item.size = 1'500'000;
    // The label fills seven places and the size ten, each with a blank after it, so that titles
    // line up: 1.5 MB is six characters long and is followed by five blanks.
    EXPECT_EQ(CleanupListing::itemLines(item, Preflight::ready()),
              "  ready   1.5 MB     Old logs \u00b7 ~/Logs");
    EXPECT_EQ(CleanupListing::itemLines(item, Preflight::warning("Careful.")),
              "  warning 1.5 MB     Old logs \u00b7 ~/Logs\n          Careful.");
    EXPECT_EQ(CleanupListing::label(Preflight::blocked("x")), "blocked");

    item.title = "new\nline";
    item.detail = "~/new\nline";
    // Title, detail and sentence are each escaped; the only real line break left is the one
    // between the two lines.
    EXPECT_EQ(
        CleanupListing::itemLines(item, Preflight::blocked("In use by a\nb. Quit it first.")),
        "  blocked 1.5 MB     new\\nline \u00b7 ~/new\\nline\n          In use by a\\nb. Quit it first.");
}

namespace {

// A history of `count` old records whose items are long gone, as a well-used machine has.
void seedHistory(int count) {
    // Written straight to the history file, in place of what was there. The paths lie outside the
    // test's folder, which lets the test tell these records from its own.
    std::vector<LedgerEntry> entries;
    entries.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        LedgerEntry entry;
        entry.id = Uuid::random();
        entry.date = std::chrono::system_clock::now() - std::chrono::hours(24 * 30);
        entry.title = "old cache " + std::to_string(i);
        entry.originalPath = "/home/someone/.cache/old/" + std::to_string(i);
        entry.trashedPath = "/home/someone/.local/share/Trash/files/" + std::to_string(i);
        entry.size = 4096;
        entry.source = "System Data";
        entries.push_back(std::move(entry));
    }
    ASSERT_TRUE(AtomicFile::write(TrashLedger::defaultPath(), encodeHistory(entries), 0600));
}

// A started program. Whoever gets one has to close the output and wait for the pid. Both stay at
// -1 when the pipe could not be made, which a check for a positive pid catches.
struct Child {
    pid_t pid = -1;
    int output = -1; // its standard output
};

// Starts the program with `arguments`, standard output on a pipe; as `uid` when it isn't root's.
Child start(const std::vector<std::string>& arguments, const Shell::Environment& environment, uid_t uid = 0) {
    // Both ends close by themselves at execve, and only the copy made as descriptor 1 stays open
    // in the program. With the parent's write end closed too, reading ends when the program does.
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return {};
    std::vector<std::string> words{OSTRILAN_CLI_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<std::string> settings;
    for (const auto& [name, value] : environment)
        settings.push_back(name + "=" + value);
    settings.push_back("PATH=/usr/bin:/bin");
    // These point into words and settings, so those must not change from here on. The lists are
    // ready before the fork, as a child forked from a process with threads should do little more
    // than plain system calls before execve.
    std::vector<char*> argv, envp;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    for (auto& setting : settings)
        envp.push_back(setting.data());
    envp.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe[1], 1);
        // The order matters: once the user id is given up, the process may no longer change its
        // groups. Status 77 stands for a failed switch, so that a test can skip, and 127 for a
        // program that could not be started.
        if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0))
            ::_exit(77);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipe[1]);
    return {pid, pipe[0]};
}

// A signal gives a negative number, so a death by SIGKILL is -9 and can't be taken for an exit
// status. waitpid is called again when a signal interrupts it.
int exitStatus(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Reads until the last write end is closed and then closes fd, so the caller must not use it
// again. It belongs before the wait for the program, which would block on a full pipe if nobody
// read.
std::string readAll(int fd) {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        out.append(buffer, size_t(n));
    ::close(fd);
    return out;
}

// A Trash without a files folder counts as empty instead of throwing. The paths are full ones,
// ready to compare with an entry's trashedPath.
std::set<std::string> trashedNow() {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(platform::Trash::homeTrash() + "/files", ignored))
        names.insert(entry.path().string());
    return names;
}

} // namespace

// Moves and records have to agree from both sides, whatever moment the kill hits. The six rounds
// share one history and one Trash, so each round also checks again what the earlier ones left.
TEST_F(CleanCommand, AHardKillAtAnyPointLeavesEveryTrashedItemRecordedAndEveryRecordInTheTrash) {
    // Recording used to lag behind the moves by a whole-history rewrite; with a long history a kill
    // left moved items without a record.
    seedHistory(20000);
    constexpr int items = 150;
    // A fixed seed repeats the choice of kill points from run to run; the exact moment still
    // depends on timing.
    std::mt19937 random(28);
    std::set<std::string> originals;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<FindingItem> listed;
        for (int i = 0; i < items; ++i) {
            // The file names repeat in every round, so the Trash is given names that clash and has
            // to keep the items apart.
            std::string path = area / ("r" + std::to_string(round) + "/cache " + std::to_string(i));
            writeFile(path, std::string(size_t(100 + i), 'c'));
            listed.push_back(item(path, "Cache " + std::to_string(i), 100 + i));
            originals.insert(path);
        }
        saveScan(listed);
        // At most 140 of the 150 items are awaited, so the program should still have work to do
        // when the kill comes.
        const int killAfter = std::uniform_int_distribution<int>(1, items - 10)(random);
        const int spin = std::uniform_int_distribution<int>(0, 3000)(random);

        Child child = start({"clean", "--yes"}, homeEnvironment());
        ASSERT_GT(child.pid, 0);
        std::string seen;
        char buffer[4096];
        // Counts over the whole text each time, so a tick split between two reads is still found.
        // It steps by 3, the length of the tick in UTF-8.
        auto moves = [&] {
            int count = 0;
            for (size_t at = 0; (at = seen.find("\u2713", at)) != std::string::npos; at += 3)
                ++count;
            return count;
        };
        for (ssize_t n; moves() < killAfter && (n = ::read(child.output, buffer, sizeof buffer)) > 0;)
            seen.append(buffer, size_t(n));
        // A few microseconds more so that the kill lands anywhere in the next item, not only after a line.
        for (auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(spin);
             std::chrono::steady_clock::now() < until;) {
        }
        ::kill(child.pid, SIGKILL);
        // Waits until the process is really gone, so that nothing moves or writes while the Trash
        // and the history are compared.
        exitStatus(child.pid);
        ::close(child.output);
        ASSERT_GE(moves(), killAfter) << seen;

        TrashLedger ledger(TrashLedger::defaultPath()); // folds what the killed run journaled
        // Once its lines are in the history the journal is empty, so a later fold can't bring them
        // in a second time.
        EXPECT_EQ(fs::file_size(Paths::appSupport() + "/history.journal"), 0u);
        std::set<std::string> recorded;
        for (const auto& entry : ledger.entries()) {
            // Passes over the seeded records, whose items never existed.
            if (!entry.originalPath || !originals.contains(*entry.originalPath)) continue;
            ASSERT_TRUE(entry.trashedPath) << *entry.originalPath;
            EXPECT_TRUE(existsNoFollow(*entry.trashedPath))
                << "a record without its item: " << *entry.trashedPath;
            EXPECT_FALSE(existsNoFollow(*entry.originalPath)) << *entry.originalPath;
            EXPECT_TRUE(recorded.insert(*entry.trashedPath).second)
                << "recorded twice: " << *entry.trashedPath;
        }
        // The other direction: an item that reached the Trash without its record being kept would
        // be found here.
        for (const auto& trashed : trashedNow())
            EXPECT_TRUE(recorded.contains(trashed)) << "in the Trash with no record: " << trashed;
        for (const auto& original : originals) {
            if (existsNoFollow(original)) continue;
            EXPECT_TRUE(std::any_of(ledger.entries().begin(), ledger.entries().end(),
                                    [&](const LedgerEntry& e) { return e.originalPath == original; }))
                << "gone with no record: " << original;
        }
        // The long history has to come through whole: 20000 seeded records plus those of all
        // rounds so far, none lost and none doubled.
        EXPECT_EQ(ledger.entries().size(), 20000 + recorded.size());
    }
}

TEST_F(CleanCommand, AHistoryThatCantTakeARecordMovesNothingAndSaysWhy) {
    // Its own home, owned by the user the program runs as; root would be let through anyway.
    constexpr uid_t nobody = 65534;
    std::string base = area / "user";
    std::string home = base + "/home";
    std::string data = home + "/.local/share";
    fs::create_directories(data + "/Ostrilan");
    fs::create_directories(home + "/.config");
    ::chmod(area.path().c_str(), 0755);
    ::chmod(testHome().c_str(), 0755);
    ::chmod(base.c_str(), 0755);
    // The test made these folders as root, so each is handed over one by one. The Ostrilan folder
    // is left out, as the cases below set its owner.
    for (const auto& path : {home, home + "/.local", data, home + "/.config"})
        ASSERT_EQ(::chown(path.c_str(), nobody, nobody), 0);
    writeFile(home + "/.cache/app/big", std::string(5000, 'b'));
    writeFile(home + "/.cache/app/small", "s");
    for (const auto& path :
         {home + "/.cache", home + "/.cache/app", home + "/.cache/app/big", home + "/.cache/app/small"})
        ASSERT_EQ(::chown(path.c_str(), nobody, nobody), 0);
    // The saved scan the child reads, written here and handed over.
    saveScan({item(home + "/.cache/app/big", "Big", 5000), item(home + "/.cache/app/small", "Small", 1)});
    // saveScan writes to the test home, while the program will look under its own XDG_DATA_HOME.
    // The copy stays root's, so it needs read permission for others.
    fs::copy_file(Paths::appSupport() + "/last-scan.bin", data + "/Ostrilan/last-scan.bin");
    ::chmod((data + "/Ostrilan/last-scan.bin").c_str(), 0644);
    // HOME and the XDG folders all point into the private home, which is also why the expected
    // sentences can show the paths with a ~.
    Shell::Environment environment{{"HOME", home},
                                   {"LC_ALL", "C.UTF-8"},
                                   {"XDG_DATA_HOME", data},
                                   {"XDG_CONFIG_HOME", home + "/.config"},
                                   {"XDG_CACHE_HOME", home + "/.cache"},
                                   {"XDG_STATE_HOME", home + "/.local/state"}};
    const std::string history = data + "/Ostrilan/history.json";

    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string sentence;
    };
    // The cases run in this order and build on one another: the second takes away the history the
    // first wrote, and the third gives the folder back to the user before closing it for writing.
    // The two items serve all three, as no case may move them.
    const Case cases[] = {
        {"history unreadable",
         [&] {
             ::chown((data + "/Ostrilan").c_str(), nobody, nobody);
             // The folder belongs to the user, but the file in it is root's with mode 0600: it can
             // be seen there and not read.
             writeFile(history, "[]", 0600); // root's
         },
         "Ostrilan can't read its history file ~/.local/share/Ostrilan/history.json, so it moved nothing: it "
         "records every move there so that you can put it back. Make the file readable for your user, or "
         "move it out of the way, and run the cleanup again."},
        {"folder not writable",
         [&] {
             fs::remove(history);
             ::chown((data + "/Ostrilan").c_str(), 0, 0);
             ::chmod((data + "/Ostrilan").c_str(), 0755);
         },
         "Ostrilan can't write its history in ~/.local/share/Ostrilan (Permission denied), so it moved "
         "nothing: it records every move there so that you can put it back. Make that folder writable for "
         "your user and run the cleanup again."},
        // The journal takes lines, but no fold could ever bring them into the history.
        {"folder read-only beside a writable journal",
         [&] {
             const std::string folder = data + "/Ostrilan";
             ::chown(folder.c_str(), nobody, nobody);
             // The journal is there already and belongs to the user, so appending to it works,
             // while a folder of mode 0555 lets that user neither create nor rename a file in it.
             writeFile(folder + "/history.journal", "", 0600);
             ::chown((folder + "/history.journal").c_str(), nobody, nobody);
             ::chmod(folder.c_str(), 0555);
         },
         "Ostrilan can't write its history in ~/.local/share/Ostrilan (Permission denied), so it moved "
         "nothing: it records every move there so that you can put it back. Make that folder writable for "
         "your user and run the cleanup again."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        k.arrange();
        Child child = start({"clean", "--yes"}, environment, nobody);
        ASSERT_GT(child.pid, 0);
        std::string out = readAll(child.output);
        int status = exitStatus(child.pid);
        // start() ends with 77 when it can't change the user. Going on as root would prove
        // nothing, since root gets past the permissions under test.
        if (status == 77) GTEST_SKIP() << "can't switch to uid 65534 here";
        EXPECT_EQ(status, 1) << out;
        EXPECT_TRUE(out.ends_with(k.sentence + "\n")) << out;
        EXPECT_EQ(out.find("\u2713"), std::string::npos) << out;
        EXPECT_TRUE(existsNoFollow(home + "/.cache/app/big"));
        EXPECT_TRUE(existsNoFollow(home + "/.cache/app/small"));
        EXPECT_FALSE(existsNoFollow(data + "/Trash/files/big"));
    }
}

namespace {

// The last byte stays zero, since gethostname need not end a name it had to cut short. The lock
// file below carries this name beside a pid, which means something only on one machine.
std::string hostName() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

} // namespace

// Where flock fails (an NFS mount whose lock service is down), every fold is still locked, by a lock
// file naming its writer, and the history is saved: the run's records are listed, and so are those
// of a journal no fold took before; a lock file left by a process that is gone is taken over.
TEST_F(CleanCommand, AHistoryWhereFlockFailsIsStillSavedAndListed) {
    const std::string held = Paths::appSupport() + "/history.lock.held";
    // Gives a pid that no longer belongs to a process. The child has to be waited for: until then
    // it would linger as a zombie and still count as existing. _exit keeps it from running the
    // test program's own exit handlers.
    pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(exitStatus(gone), 0);
    // A command entry has no item in the Trash to look for, and a date an hour back puts it behind
    // the run's own entries in the list.
    LedgerEntry earlier;
    earlier.id = Uuid::random();
    earlier.date = std::chrono::system_clock::now() - std::chrono::hours(1);
    earlier.title = "earlier";
    earlier.kind = LedgerEntry::Kind::command;
    earlier.command = "true";
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::vector<std::string> titles; // newest first
    };
    // Big is cleaned first as the larger item, so Small has the later record and heads the list.
    const Case cases[] = {
        {"a history never saved before", [] {}, {"Small", "Big"}},
        {"a journal that no fold took",
         [&] {
             Json line = Json::object();
             line["add"] = earlier;
             writeFile(Paths::appSupport() + "/history.journal", line.dump() + "\n", 0600);
         },
         {"Small", "Big", "earlier"}},
        {"a lock file left by a process that is gone",
         [&] { writeFile(held, std::to_string(gone) + " 1 " + hostName() + " file\n", 0600); },
         {"Small", "Big"}},
    };
    Shell::Environment environment = homeEnvironment();
    // Only the program gets the library that makes flock fail; the ledger the test itself opens
    // below runs without it.
    environment["LD_PRELOAD"] = OSTRILAN_NO_FLOCK_PRELOAD;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case starts without any history. arrange() has to come after this, or the file it
        // writes would go too.
        for (const char* name : {"history.json", "history.journal", "history.lock", "history.lock.held"})
            fs::remove(Paths::appSupport() + "/" + name);
        writeFile(area / "big", std::string(5000, 'b'));
        writeFile(area / "small", "s");
        saveScan({item(area / "big", "Big", 5000), item(area / "small", "Small", 1)});
        k.arrange();
        Shell::Result run = Shell::run(OSTRILAN_CLI_PATH, {"clean", "--yes"}, 120, environment);
        EXPECT_EQ(run.status, 0) << run.stdoutText << run.stderrText;
        EXPECT_EQ(run.stdoutText.find(TrashLedger::behindSentence), std::string::npos) << run.stdoutText;
        EXPECT_NE(run.stdoutText.find("\nDone. "), std::string::npos) << run.stdoutText;
        std::vector<std::string> saved;
        // Parsed straight from the history file, before a ledger is opened here, as that would
        // fold lines still in the journal. So the program must have folded its records itself.
        for (const auto& entry :
             Json::parse(readFile(TrashLedger::defaultPath())).get<std::vector<LedgerEntry>>())
            saved.push_back(entry.title);
        EXPECT_EQ(saved, k.titles);
        // The lock file has to be gone after the run, the one taken over from the dead process as
        // well.
        EXPECT_FALSE(existsNoFollow(held));
        std::vector<std::string> listed;
        TrashLedger reader(TrashLedger::defaultPath());
        for (const auto& entry : reader.entries())
            listed.push_back(entry.title);
        EXPECT_EQ(listed, k.titles);
    }
    // TearDown leaves this file alone, so it is removed here.
    fs::remove(Paths::appSupport() + "/history.lock");
}
