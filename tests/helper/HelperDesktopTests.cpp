// The desktop program as the helper's client, in the helper's sandbox with its daemon and the
// authorization service: run by alice under a virtual X server, it sends a root-owned cache folder
// queued from Storage to her Trash through the helper, and puts it back from History; with a
// library of root's that her session preloads too, and with one of her own it is told its name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "OstrilanPrivileged/HelperIdentity.h"
#include "Sandbox.h"
#include "foundation/Fmt.h"
#include "helper/HelperClient.h"
#include "scan/ScanCache.h"
#include "scan/ScanOutcome.h"

using namespace ostrilan;
using namespace sandbox;

namespace {

constexpr int64_t itemSize = 40'000'000;

// Alice's last scan of the whole computer: one safe finding, the cache folder of root's.
void saveScan(const std::string& item, const std::string& savedTo) {
    auto node = [](const std::string& path, const std::string& name, int64_t size) {
        auto n = ScanNode::make(path, name, true);
        n->size = size;
        n->fileCount = 1;
        n->category = StorageCategory::caches;
        return n;
    };
    auto root = node("/", "/", itemSize);
    auto library = node("/Library", "Library", itemSize);
    auto caches = node("/Library/Caches", "Caches", itemSize);
    auto cache = node(item, "org.acme.cache", itemSize);
    root->addChild(library);
    library->addChild(caches);
    caches->addChild(cache);
    Finding finding;
    finding.id = "acme-cache";
    finding.title = "Acme cache";
    finding.category = StorageCategory::caches;
    finding.safety = SafetyLevel::safe;
    FindingItem entry;
    entry.id = item;
    entry.title = "Acme cache";
    entry.path = item;
    entry.size = itemSize;
    entry.safety = SafetyLevel::safe;
    finding.items.push_back(entry);
    VolumeInfo volume;
    volume.containerTotal = 500'000'000'000;
    volume.containerFree = 120'000'000'000;
    ScanOutcome outcome(root, {finding}, {{StorageCategory::caches, itemSize}}, volume,
                        std::chrono::system_clock::now() - std::chrono::hours(1), 3.0, {}, 0);
    ScanCache::save(ScanCache::summary(outcome), *outcome.root, savedTo);
}

// Runs the desktop program as `user` under a virtual X server with `steps` as its script and
// `extra` in its environment; its exit status, and its output in `output`.
int runDesktop(const User& user, const std::string& steps, std::string& output,
               const std::vector<std::string>& extra = {}) {
    const std::string script = user.home + "/drive", log = "/tmp/desktop-" + user.name + ".log";
    const std::string runtime = "/tmp/runtime-" + user.name;
    writeFile(script, steps, 0644, user.uid, user.gid);
    makeFolder(runtime, 0700, user.uid, user.gid);
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, out, 2);
    std::vector<std::string> arguments = {"/usr/bin/setpriv",
                                          "--reuid=" + std::to_string(user.uid),
                                          "--regid=" + std::to_string(user.gid),
                                          "--clear-groups",
                                          "--",
                                          "/usr/bin/xvfb-run",
                                          "-a",
                                          "-f",
                                          user.home + "/Xauthority",
                                          "-s",
                                          "-screen 0 1600x1000x24",
                                          desktopProgram};
    std::vector<std::string> environment = {"HOME=" + user.home, "PATH=/usr/bin:/bin", "USER=" + user.name,
                                            "XDG_RUNTIME_DIR=" + runtime, "OSTRILAN_TEST_DRIVE=" + script};
    environment.insert(environment.end(), extra.begin(), extra.end());
    std::vector<char*> argv, envp;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out);
    int status = -1;
    if (error == 0) ::waitpid(pid, &status, 0);
    output = readFile(log).value_or("");
    return error == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The world of these runs: alice's Trash, her last scan naming root's cache folder, the helper
// serving the desktop program, and the daemon with the authorization service.
class HelperDesktopClient : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SANDBOX();
        for (const char* tool : {"/usr/bin/xvfb-run", "/usr/bin/Xvfb", "/usr/bin/setpriv"})
            if (!exists(tool)) GTEST_SKIP() << tool << " is missing: run scripts/setup";
        resetFolders();
        makeTrash(alice());
        trusted_ = std::make_unique<TrustedClient>(desktopProgram);
        ASSERT_TRUE(startAuthority());
        daemon_ = std::make_unique<Daemon>();
        ASSERT_TRUE(daemon_->ready()) << daemon_->log();
        makeFolder(item, 0755);
        writeFile(item + "/blob", std::string(4096, 'a'));
        const std::string data = alice().home + "/.local/share/Ostrilan";
        for (const std::string& folder : {alice().home + "/.local/share", data})
            makeFolder(folder, 0755, alice().uid, alice().gid);
        saveScan(item, data + "/last-scan.bin");
        ::chown((data + "/last-scan.bin").c_str(), alice().uid, alice().gid);
    }
    void TearDown() override {
        daemon_.reset();
        trusted_.reset();
        removeTree(item);
    }

    // The script up to the press that moves the queued cache folder to the Trash.
    static std::string queueAndMove() {
        const std::string size = Fmt::bytes(itemSize);
        return "painted\n"
               "restored\n"
               "click Storage\n"
               "section storage\n"
               "double-click Library\n"
               "double-click Caches\n"
               "click-row org.acme.cache\n"
               "click Add to Review\n"
               "click Review\n"
               "section review\n"
               "text Acme cache\n"
               "click Move to Trash \u00B7 " +
               size + "\nclick Move to Trash " + size + "\n";
    }

    // Moves the cache folder to the Trash and puts it back, as alice with `extra` in the
    // program's environment.
    void roundTrip(const std::vector<std::string>& extra) {
        std::string output;
        int status = runDesktop(alice(),
                                queueAndMove() + "text 1 of 1 done\nexists " + trashed + "\nmissing " + item +
                                    "\nclick History\nsection history\nput-back Acme cache\nexists " + item +
                                    "\nquit\n",
                                output, extra);
        ASSERT_EQ(status, 0) << output << daemon_->log();
        EXPECT_NE(output.find("ok put-back Acme cache"), std::string::npos) << output;
        EXPECT_EQ(ownerOf(item).uid, 0u);
        EXPECT_EQ(readFile(item + "/blob"), std::string(4096, 'a'));
        EXPECT_FALSE(exists(trashed));
        const std::string log = daemon_->log();
        EXPECT_NE(log.find("for user 4101: done"), std::string::npos) << log;
        EXPECT_EQ(log.find("refused"), std::string::npos) << log;
    }

    const std::string item = "/Library/Caches/org.acme.cache";
    const std::string trashed = trashFiles(alice()) + "/org.acme.cache";
    std::unique_ptr<TrustedClient> trusted_;
    std::unique_ptr<Daemon> daemon_;
};

} // namespace

TEST_F(HelperDesktopClient, SendsARootOwnedItemToTheTrashThroughTheHelperAndPutsItBack) {
    roundTrip({});
}

TEST_F(HelperDesktopClient, IsServedWithALibraryOfRootsThatTheSessionPreloads) {
    // As Debian's X session does for a library that drops client-side decorations: by its bare
    // name, found by the loader in root's own folders.
    roundTrip({"LD_PRELOAD=libz.so.1"});
}

TEST_F(HelperDesktopClient, NamesALibraryOfTheUsersThatTheSessionPreloads) {
    // alice's own copy of a library the program needs, preloaded for her session.
    const std::string folder = alice().home + "/.local/lib", library = folder + "/libz.so.1";
    makeFolder(folder, 0755, alice().uid, alice().gid);
    const std::string zlib = mappedLibrary("libz.so.1");
    ASSERT_FALSE(zlib.empty());
    writeFile(library, readFile(zlib).value(), 0755, alice().uid, alice().gid);
    const std::string sentence =
        "Ostrilan's helper won't answer Ostrilan while it runs code from " + library +
        ", which others than root can change. Keep that library out of Ostrilan (a desktop theme, input "
        "method or add-on, or the session's LD_PRELOAD, loads it) and open Ostrilan again.";
    std::string output;
    int status = runDesktop(
        alice(), queueAndMove() + "text 0 of 1 done\ntext " + sentence + "\nexists " + item + "\nquit\n",
        output, {"LD_PRELOAD=" + library});
    ASSERT_EQ(status, 0) << output << daemon_->log();
    EXPECT_FALSE(exists(trashed));
    EXPECT_EQ(readFile(item + "/blob"), std::string(4096, 'a'));
    const std::string log = daemon_->log();
    EXPECT_NE(log.find("it runs code from " + library + ", which isn't root's alone"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("for user 4101: done"), std::string::npos) << log;
}
