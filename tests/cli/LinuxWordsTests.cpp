// Every text sub-command, run on a Linux test home, speaks of this computer in Linux words.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unicode/regex.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../apps/TempTree.h"
#include "platform/Shell.h"

using namespace ostrilan;

namespace {

// The words that name the Mac's own places and programs, matched as whole words.
const char* const macWords[] = {
    "\\bMac\\b",        "\\bmacOS\\b",     "\\bFinder\\b", "\\bthe Dock\\b", "\\blaunchd\\b",
    "Full Disk Access", "System Settings", "~/Library",    "\\.app\\b",      "\\bin Terminal\\b",
};

std::vector<std::string> macWordsIn(const std::string& text) {
    std::vector<std::string> found;
    for (const char* word : macWords) {
        UErrorCode status = U_ZERO_ERROR;
        icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8(word), 0, status);
        matcher.reset(icu::UnicodeString::fromUTF8(text));
        if (U_SUCCESS(status) && matcher.find()) found.push_back(word);
    }
    return found;
}

// The lines of `text` that hold one of the words, for the failure message.
std::string offendingLines(const std::string& text) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!macWordsIn(line).empty()) out += "  " + line + "\n";
        start = end + 1;
    }
    return out;
}

// A home of a Linux user with the places the report reads planted.
struct LinuxHome : testtree::TempTree {
    LinuxHome() : TempTree("ostrilan-linux-words") {
        using testtree::writeFile;
        writeFile(home + "/.config/systemd/user/stale-sync.service",
                  "[Unit]\nDescription=Stale Sync Agent\n[Service]\nExecStart=/nonexistent/stale-sync\n"
                  "[Install]\nWantedBy=default.target\n");
        std::filesystem::create_directories(home + "/.config/systemd/user/default.target.wants");
        std::filesystem::create_symlink(home + "/.config/systemd/user/stale-sync.service",
                                        home +
                                            "/.config/systemd/user/default.target.wants/stale-sync.service");
        writeFile(home + "/.config/autostart/tray.desktop",
                  "[Desktop Entry]\nType=Application\nName=Old Tray\nExec=/nonexistent/tray\n");
        writeFile(home + "/.local/state/editor/log/editor.log", std::string(4096, 'x'));
        writeFile(home + "/.cache/pip/http/blob", std::string(4096, 'x'));
        writeFile(home + "/.var/app/org.example.Gone/data/file", "x");
        writeFile(home + "/.local/share/Trash/files/old.txt", "x");
        writeFile(home + "/.local/share/Trash/info/old.txt.trashinfo",
                  "[Trash Info]\nPath=" + home + "/old.txt\nDeletionDate=2026-01-01T00:00:00\n");
    }

    Shell::Result run(const std::vector<std::string>& arguments) const {
        return Shell::run(OSTRILAN_CLI_PATH, arguments, 280,
                          {{"HOME", home},
                           {"XDG_CONFIG_HOME", home + "/.config"},
                           {"XDG_DATA_HOME", home + "/.local/share"},
                           {"XDG_CACHE_HOME", home + "/.cache"},
                           {"XDG_STATE_HOME", home + "/.local/state"},
                           {"TMPDIR", base}},
                          base);
    }
};

} // namespace

TEST(LinuxWords, TheWordListCatchesWhatItShould) {
    EXPECT_EQ(macWordsIn("Backups on this Mac: none").size(), 1u);
    EXPECT_EQ(macWordsIn("drag it back in Finder; open Xcode.app").size(), 2u);
    EXPECT_EQ(macWordsIn("copy the commands and run them in Terminal.").size(), 1u);
    EXPECT_TRUE(
        macWordsIn(
            "MacBook Pro, Macintosh, machine, ~/.local/share/applications, my.application, in a terminal")
            .empty());
}

// Read-only sub-commands only: none of them moves a file (clean without --yes lists what it would do).
TEST(LinuxWords, EveryTextSubCommandOnALinuxHome) {
    LinuxHome home;
    const std::vector<std::vector<std::string>> commands = {
        {},
        {"report"},
        {"report", "--detailed"},
        {"swap"},
        {"memory"},
        {"devices"},
        {"background"},
        {"background", "--log"},
        {"clean"},
        {"clean", "--scan"},
        {"bench"},
        {"bench", "duplicates", home.home},
        {"update", "--feed=https://127.0.0.1:9/feed.json"},
        {"update", "--feed=not an address"},
        {"frobnicate"},
    };
    for (const auto& arguments : commands) {
        std::string shown = "ostrilan-cli";
        for (const auto& word : arguments)
            shown += " " + word;
        Shell::Result result = home.run(arguments);
        ASSERT_NE(result.status, 124) << shown << " timed out";
        const std::string text = result.stdoutText + result.stderrText;
        EXPECT_FALSE(text.empty()) << shown;
        EXPECT_EQ(macWordsIn(text), std::vector<std::string>{}) << shown << "\n" << offendingLines(text);
    }
}

// The stale unit is named by its Description= and said to be enabled.
TEST(LinuxWords, TheStaleUserUnitByItsDescription) {
    LinuxHome home;
    Shell::Result result = home.run({"background"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(
        result.stdoutText.find("  Safe    Stale Sync Agent \u00b7 ~/.config/systemd/user/stale-sync.service "
                               "\u00b7 enabled \u00b7 Ostrilan can remove it\n"),
        std::string::npos)
        << result.stdoutText;
    EXPECT_NE(result.stdoutText.find("  Safe    Old Tray \u00b7 ~/.config/autostart/tray.desktop"),
              std::string::npos)
        << result.stdoutText;
}

namespace {

// Every name below `root` with its kind, size and modification time.
std::string treeState(const std::string& root) {
    std::string out;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0) continue;
        out += it->path().string() + "|" + std::to_string(info.st_mode) + "|" + std::to_string(info.st_size) +
               "|" + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + "\n";
    }
    return out;
}

} // namespace

// A dry run changes nothing: not even Ostrilan's own folder appears (no saved scan, so it scans).
// What the scan finds safe here is this machine's (its apt package cache, say; the home under /tmp
// gives nothing), so the run ends on either of its dry-run lines; CleanCommand's tests list items.
TEST(LinuxWords, TheDryRunLeavesTheHomeAsItWas) {
    LinuxHome home;
    const std::string before = treeState(home.home);
    Shell::Result result = home.run({"clean"});
    ASSERT_NE(result.status, 124) << "timed out";
    EXPECT_EQ(result.status, 0) << result.stderrText;
    EXPECT_TRUE(result.stdoutText.find("\nDry run. Pass --yes") != std::string::npos ||
                result.stdoutText.ends_with("\nNothing is safe to remove.\n"))
        << result.stdoutText;
    EXPECT_FALSE(std::filesystem::exists(home.home + "/.local/share/Ostrilan"));
    EXPECT_EQ(treeState(home.home), before);
}
