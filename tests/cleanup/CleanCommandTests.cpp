// The `clean` sub-command end to end: the real program over a saved scan in the test home.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "CleanupTestSupport.h"
#include "cleanup/CleanupExecutor.h"
#include "cleanup/DuplicateFinder.h"
#include "cleanup/TrashLedger.h"
#include "cli/CommandLineCleanup.h"
#include "foundation/Fmt.h"
#include "foundation/Paths.h"
#include "foundation/Shell.h"
#include "platform/Trash.h"
#include "platform/UserDefaults.h"
#include "scan/ScanCache.h"
#include "scan/ScanOutcome.h"

using namespace ostrilan;
using namespace ostrilan::testing;
namespace fs = std::filesystem;

namespace {

// Everything about a tree that a cleanup must not change: names as bytes, kinds, modes, sizes,
// modification times (but the top folder's), link targets and file digests.
std::string digest(const std::string& root) {
    std::set<std::string> lines;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = it->path().string();
        struct stat info {};
        ::lstat(path.c_str(), &info);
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

void saveScan(std::vector<FindingItem> items) {
    Finding finding;
    finding.id = "caches";
    finding.title = "Caches";
    finding.category = StorageCategory::caches;
    finding.safety = SafetyLevel::review;
    finding.items = std::move(items);
    ScanCache::Summary summary;
    summary.date = std::chrono::system_clock::now() - std::chrono::seconds(30);
    summary.findings = {finding};
    auto root = ScanNode::make(Paths::home(), "home", true);
    ScanCache::save(summary, *root, Paths::appSupport() + "/last-scan.bin");
}

Shell::Environment homeEnvironment() {
    Shell::Environment environment;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        if (const char* value = std::getenv(name)) environment[name] = value;
    environment["LC_ALL"] = "C.UTF-8";
    return environment;
}

Shell::Result clean(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "clean");
    return Shell::run(OSTRILAN_CLI_PATH, arguments, 120, homeEnvironment());
}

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
    void TearDown() override {
        fs::remove(Paths::appSupport() + "/last-scan.bin");
        fs::remove(Paths::appSupport() + "/history.json");
        std::error_code ignored;
        fs::remove_all(platform::Trash::homeTrash(), ignored);
        platform::UserDefaults::remove("excludedPaths");
    }
    TestFolder area;
};

} // namespace

TEST_F(CleanCommand, ADryRunListsVerdictsAndChangesNothingThenYesTrashesAndRecordsOneRun) {
    writeFile(area / "cache one", std::string(3000, 'a'), 0640);
    writeFile(area / "-rf", "dash", 0600);
    writeFile(area / "line\nbreak", "newline", 0644);
    writeFile(area / "bad\xff\xfe", "not utf-8", 0644); // not listed: it stays as it was
    writeFile(area / "folder/inner/file", "deep", 0600);
    writeFile(area / "hard", "linked", 0644);
    ASSERT_EQ(::link((area / "hard").c_str(), (area / "hard-other").c_str()), 0);
    writeFile(area / "target", "kept", 0644);
    fs::create_symlink(area / "target", area / "link");
    writeFile(area / "kept/file", "mine", 0644);
    writeFile(area / "review", "asks first", 0644);
    platform::UserDefaults::setStringArray("excludedPaths", {area / "kept"});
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
    EXPECT_NE(dry.stdoutText.find("  ready   4 KB       Folder \u00b7 " + Fmt::path(area / "folder") + "\n"),
              std::string::npos)
        << dry.stdoutText;
    EXPECT_NE(dry.stdoutText.find("  blocked 0 KB       Link \u00b7 " + Fmt::path(area / "link") + "\n" +
                                  std::string(10, ' ') +
                                  "It's a link, not a real file or folder. Ostrilan won't remove it.\n"),
              std::string::npos)
        << dry.stdoutText;
    EXPECT_EQ(dry.stdoutText.find("Kept"), std::string::npos); // the keep list took it out
    EXPECT_EQ(dry.stdoutText.find("Review"), std::string::npos);
    EXPECT_EQ(out[out.size() - 2], "5 of 6 items ready \u00b7 7 KB");
    EXPECT_EQ(out.back(), "Dry run. Pass --yes to move them to the Trash and run the cleanup commands; "
                          "everything is recorded in History.");
    EXPECT_EQ(digest(area.path()), before);
    EXPECT_FALSE(fs::exists(platform::Trash::homeTrash() + "/files"));
    EXPECT_FALSE(fs::exists(Paths::appSupport() + "/history.json"));

    Shell::Result run = clean({"--yes"});
    ASSERT_EQ(run.status, 0) << run.stdoutText << run.stderrText;
    EXPECT_NE(run.stdoutText.find("  \u2713 Folder: Moved to the Trash.\n"), std::string::npos);
    EXPECT_TRUE(run.stdoutText.ends_with("Done. Put anything back from History in the app.\n"));
    // Largest first.
    EXPECT_LT(run.stdoutText.find("\u2713 Folder"), run.stdoutText.find("\u2713 Cache one"));
    EXPECT_LT(run.stdoutText.find("\u2713 Cache one"), run.stdoutText.find("\u2713 Hard link"));
    for (auto gone : {"cache one", "-rf", "line\nbreak", "folder", "hard"})
        EXPECT_FALSE(existsNoFollow(area / gone)) << gone;
    EXPECT_TRUE(fs::is_symlink(area / "link"));
    EXPECT_EQ(readFile(area / "target"), "kept");
    EXPECT_EQ(readFile(area / "hard-other"), "linked");

    TrashLedger ledger(TrashLedger::defaultPath());
    ASSERT_EQ(ledger.entries().size(), 5u);
    const auto runID = ledger.entries().front().runID;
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
        Shell::Result listed =
            Shell::run("dbus-run-session", {"--", "gio", "trash", "--list"}, 60, homeEnvironment());
        ASSERT_EQ(listed.status, 0) << listed.stderrText;
        for (auto name : {"cache one", "-rf", "folder", "hard"})
            EXPECT_NE(listed.stdoutText.find("\t" + area / name + "\n"), std::string::npos)
                << name << " in\n"
                << listed.stdoutText;
    } else {
        ADD_FAILURE()
            << "dbus-run-session and gio (libglib2.0-bin, gvfs) are needed to check the Trash listing";
    }

    // Everything comes back as it was: bytes, modes, times, names.
    for (const auto& entry : ledger.entries())
        CleanupExecutor::restore(entry);
    EXPECT_EQ(digest(area.path()), before);
    EXPECT_TRUE(fs::is_empty(platform::Trash::homeTrash() + "/info"));
}

// A name that is not UTF-8 beside its look-alike with U+FFFD in that place: the saved scan keeps
// the chosen name's bytes, the cleanup moves exactly that file, and the listing shows it escaped.
TEST_F(CleanCommand, ANameThatIsNotUtf8IsCleanedByteForByteAndItsLookAlikeStays) {
    const std::string chosen = area / "caf\xe9 \xff";
    const std::string lookAlike = area / "caf\xef\xbf\xbd \xef\xbf\xbd";
    writeFile(chosen, "chosen");
    writeFile(lookAlike, "look-alike");
    writeFile(area / "dir\xfe/inner", "inside");
    writeFile(area / "dir\xef\xbf\xbd/inner", "beside");
    saveScan({item(chosen, "caf\xe9 \xff", 10), item(area / "dir\xfe", "dir\xfe", 20)});

    Shell::Result dry = clean({});
    ASSERT_EQ(dry.status, 0) << dry.stderrText;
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
    saveScan({item(area / "kept/a", "A", 10)});
    Shell::Result nothing = clean({"--yes"});
    EXPECT_EQ(nothing.status, 0);
    EXPECT_TRUE(nothing.stdoutText.ends_with("Nothing is safe to remove.\n")) << nothing.stdoutText;

    // Two items that pass the check and then fail: their folder refuses the move.
    platform::UserDefaults::remove("excludedPaths");
    writeFile(area / "locked/one", "1");
    writeFile(area / "locked/two", "2");
    saveScan({item(area / "locked/one", "One", 10), item(area / "locked/two", "Two", 20)});
    ASSERT_EQ(Shell::run("chattr", {"+i", area / "locked"}, 10).status, 0);
    Shell::Result failed = clean({"--yes"});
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
    EXPECT_EQ(CleanupListing::itemLines(item, Preflight::ready()),
              "  ready   1.5 MB     Old logs \u00b7 ~/Logs");
    EXPECT_EQ(CleanupListing::itemLines(item, Preflight::warning("Careful.")),
              "  warning 1.5 MB     Old logs \u00b7 ~/Logs\n          Careful.");
    EXPECT_EQ(CleanupListing::label(Preflight::blocked("x")), "blocked");

    item.title = "new\nline";
    item.detail = "~/new\nline";
    EXPECT_EQ(
        CleanupListing::itemLines(item, Preflight::blocked("In use by a\nb. Quit it first.")),
        "  blocked 1.5 MB     new\\nline \u00b7 ~/new\\nline\n          In use by a\\nb. Quit it first.");
}
