// The desktop program is the root helper's client: its running process, under a virtual X server,
// passes the helper's own look at the code it runs after each thing a user does that reaches a
// regular expression or a library loaded late (the first frame, file icons in Storage and Apps, an
// update check over https, an answer of the assistant), whatever the user's environment asks of Qt,
// and with each platform theme Debian ships that is installed here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <QLibraryInfo>

#include "../conversation/ConversationFixture.h"
#include "DesktopTestSupport.h"
#include "OstrilanPrivileged/Descriptor.h"
#include "OstrilanPrivileged/MappedCode.h"
#include "StandInNetwork.h"
#include "scan/KnowledgeBase.h"
#include "scan/KnowledgeRule.h"
#include "scan/ScanCache.h"

namespace ostrilan::testing {
namespace {

namespace fs = std::filesystem;

// The home as its last scan saw it: three files whose types are known by name or content only,
// and a folder.
void saveFilesScan(const DesktopHome& home) {
    auto root = ScanNode::make(home.root, fs::path(home.root).filename().string(), true);
    root->rule = ruleOf("home");
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const std::pair<const char*, std::string> files[] = {
        {"README", "Read me.\n"}, {"Makefile", "all:\n\ttrue\n"}, {"photo.png", png}};
    int64_t size = 0;
    for (const auto& [name, contents] : files) {
        writeFile(home.root + "/" + name, contents);
        auto child = ScanNode::make(home.root + "/" + name, name, false);
        child->size = 30'000'000;
        child->fileCount = 1;
        child->category = StorageCategory::userFiles;
        root->addChild(child);
        size += child->size;
    }
    fs::create_directories(home.root + "/Documents");
    auto documents = ScanNode::make(home.root + "/Documents", "Documents", true);
    documents->size = 3'000'000;
    documents->fileCount = 1;
    root->addChild(documents);
    root->size = size + documents->size;
    root->fileCount = 4;
    VolumeInfo volume;
    volume.containerTotal = 500'000'000'000;
    volume.containerFree = 120'000'000'000;
    ScanOutcome outcome(root, {}, {{StorageCategory::userFiles, size}}, volume,
                        std::chrono::system_clock::now() - std::chrono::hours(1), 3.0, {}, 0);
    ScanCache::save(ScanCache::summary(outcome), *outcome.root, home.savedScanPath());
}

// What the helper finds wrong with the code the process runs, or nothing.
std::optional<std::string> codeProblem(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    auto smaps = readRegularFile(proc + "/smaps", size_t(1) << 26);
    if (!smaps) return "its smaps couldn't be read";
    return MappedCode::problem(proc, *smaps);
}

// The feed's stand-in: a version far newer than this one.
fakeollama::Response feedAnswer(const fakeollama::Request& request) {
    if (request.path != "/update.json") return fakeollama::json("{}", 404);
    return fakeollama::json(R"({"version":"999.0","url":"ostrilan-999.0.tar.gz","sha256":")" +
                            std::string(64, '0') + R"("})");
}

} // namespace

TEST(HelperClientEndToEnd, TheRunningProgramPassesTheHelpersCodeCheckInEveryState) {
    for (const char* tool : {"xvfb-run", "ip", "openssl"})
        if (!Shell::which(tool)) GTEST_SKIP() << tool << " is missing: run scripts/setup";
    if (::geteuid() != 0) GTEST_SKIP() << "map_files can be read by root only";
    if (!privateNetwork()) GTEST_SKIP() << "no private network namespace here (needs root)";
    application();
    DesktopHome home;
    StandInHost host(home.root, "ostrilan.org");
    ASSERT_TRUE(host.ready()) << "the stand-in host could not be set up";
    fakeollama::Server feed(feedAnswer, host.certificate(), host.key(), 443);
    briefingtest::ServerState models;
    models.installed = {{"qwen3:4b", 2'000'000'000}};
    conversationtest::Chat chat;
    chat.pieces = {"Your disk holds ", "the most.\n"};
    fakeollama::Server ollama(
        [&](const fakeollama::Request& r) { return conversationtest::chatAnswer(chat, models, r); },
        QSslCertificate(), QSslKey(), 11434);

    // Each state the program holds for the check: the steps that reach it, and its name.
    const std::pair<std::string, std::string> states[] = {
        {"painted\nrestored\n", "the first frame"},
        {"click Storage\nsection storage\nclick-row README\nclick-row Makefile\nclick-row photo.png\n",
         "Storage's file icons"},
        {"click Apps\nsection apps\nselect-app Krita\ntext Krita\n", "Apps' file icons"},
        {"menu Check for Updates\u2026\n"
         "toast Ostrilan 999.0 is available. Install it from the sidebar or Settings.\n",
         "the update check over https"},
        {"key Ctrl+K\nsection assistant\nmenu Settings\u2026\nclick Assistant\nnamed Model\n"
         "click What can I safely delete?\nnamed Your disk holds the most.\n",
         "the assistant's answer"},
    };
    // The platform themes Debian ships, where installed; the default one always.
    std::vector<std::string> themes = {""};
    for (const char* theme : {"gtk3", "xdgdesktopportal"})
        if (fs::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platformthemes/libq" +
                       theme + ".so"))
            themes.push_back(theme);

    for (const auto& theme : themes) {
        SCOPED_TRACE("platform theme \"" + theme + "\"");
        fs::remove(home.root + "/data/Ostrilan/apps.json");
        fs::remove(home.savedScanPath());
        saveFilesScan(home);
        saveKritaApp(home);
        std::string script;
        for (size_t i = 0; i < std::size(states); ++i) {
            const std::string held = home.root + "/held-" + std::to_string(i);
            script += states[i].first + "pid " + held + "\nmissing " + held + "\n";
        }
        script += "quit\n";
        // A user's environment that asks Qt for its compiler of expressions.
        const Shell::Environment asked = {{"QT_ENABLE_REGEXP_JIT", "1"}, {"QT_QPA_PLATFORMTHEME", theme}};

        std::atomic<bool> ended{false};
        Shell::Result run;
        std::thread program([&] {
            run = runProgram(home, script, OSTRILAN_DESKTOP_PATH, asked);
            ended = true;
        });
        std::map<std::string, std::string> problems; // state: what the check found
        size_t examined = 0;
        for (size_t i = 0; i < std::size(states) && !ended;) {
            const std::string held = home.root + "/held-" + std::to_string(i);
            std::ifstream in(held);
            pid_t pid = 0;
            if (!(in >> pid)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            if (auto problem = codeProblem(pid)) problems[states[i].second] = *problem;
            ++examined;
            fs::remove(held);
            ++i;
        }
        program.join();
        ASSERT_EQ(run.status, 0) << run.stdoutText << run.stderrText;
        EXPECT_EQ(examined, std::size(states)) << run.stdoutText;
        EXPECT_EQ(problems, (std::map<std::string, std::string>{}));
    }
    std::lock_guard guard(chat.lock);
    EXPECT_EQ(chat.bodies.size(), themes.size());
}

} // namespace ostrilan::testing
