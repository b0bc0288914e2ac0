/*
 * Checks the system's name as read from os-release files, and the folder lists that SystemFolders
 * derives from the environment. The name tests pass fixture paths, so they need no particular
 * distribution. The folder tests set HOME and the XDG variables first and then call current(),
 * since the lists follow the values in force at that call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "../tools/ModelStoreTestSupport.h"
#include "platform/OperatingSystem.h"
#include "platform/SystemFolders.h"

using namespace ostrilan::platform;
using ostrilan::modelstoretest::ScopedVariable;

namespace {
std::string fixture(const char* name) {
    return std::string(OSTRILAN_TEST_FIXTURES) + "/" + name;
}

// Compares whole strings, so a pattern such as /.Trash-* must be in the list literally; the star
// isn't expanded.
bool holds(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}
} // namespace

TEST(OperatingSystem, NameFromOsRelease) {
    // The name comes from NAME, then from the pretty name, and is plain Linux when the file can't
    // be read.
    EXPECT_EQ(systemName(fixture("os-release-debian")), "Debian GNU/Linux");
    EXPECT_EQ(systemName(fixture("os-release-pretty-only")), "Some Linux 1"); // NAME is empty
    EXPECT_EQ(systemName(fixture("no-such-file")), "Linux");
    EXPECT_EQ(osReleaseValue(fixture("os-release-debian"), "ID"), "debian");
    EXPECT_EQ(osReleaseValue(fixture("os-release-debian"), "VERSION"), std::nullopt);
    // Without a path the answer depends on the machine, so only its presence can be checked.
    EXPECT_FALSE(systemName().empty());
}

TEST(SystemFolders, XdgFoldersAndTheirUsualPlaces) {
    ScopedVariable home("HOME", "/home/alice");
    {
        ScopedVariable data("XDG_DATA_HOME", std::nullopt);
        ScopedVariable cache("XDG_CACHE_HOME", std::nullopt);
        SystemFolders folders = SystemFolders::current();
        EXPECT_EQ(folders.trash.front(), "/home/alice/.local/share/Trash");
        // With XDG_DATA_HOME unset, its default leads to the same Trash as the home folder, which
        // must still be listed once.
        EXPECT_EQ(std::count(folders.trash.begin(), folders.trash.end(), "/home/alice/.local/share/Trash"),
                  1);
        EXPECT_TRUE(holds(folders.trash, "/.Trash-*"));
        EXPECT_EQ(folders.keyrings, std::vector<std::string>{"/home/alice/.local/share/keyrings"});
        EXPECT_EQ(folders.cacheRoots, (std::vector<std::string>{"/home/alice/.cache", "/var/cache"}));
        // Flatpak apps' sandboxed data is one folder per app too, below folders that are never one item.
        EXPECT_EQ(folders.appData,
                  (std::vector<std::string>{"/home/alice/.local/share/*", "/home/alice/.var/app/*"}));
        EXPECT_TRUE(holds(folders.dataRoots, "/home/alice/.local"));
        EXPECT_TRUE(holds(folders.dataRoots, "/home/alice/.var"));
        EXPECT_TRUE(holds(folders.dataRoots, "/home/alice/.var/app"));
        EXPECT_EQ(folders.deviceBackups,
                  std::vector<std::string>{"/home/alice/.local/share/MobileSync/Backup"});
        EXPECT_EQ(folders.restartTemporary, "/tmp");
        EXPECT_TRUE(holds(folders.operatingSystem, "/usr"));
        EXPECT_FALSE(holds(folders.operatingSystem, "/usr/local"));
    }
    {
        ScopedVariable data("XDG_DATA_HOME", "/data/alice");
        // A relative XDG path is ignored, so the cache roots below stay the same as with the
        // variable unset.
        ScopedVariable cache("XDG_CACHE_HOME", "relative/ignored");
        SystemFolders folders = SystemFolders::current();
        // XDG_DATA_HOME adds its folders to the usual ones under HOME instead of replacing them.
        EXPECT_TRUE(holds(folders.trash, "/home/alice/.local/share/Trash"));
        EXPECT_TRUE(holds(folders.trash, "/data/alice/Trash"));
        EXPECT_TRUE(holds(folders.keyrings, "/data/alice/keyrings"));
        EXPECT_TRUE(holds(folders.appData, "/data/alice/*"));
        EXPECT_TRUE(holds(folders.dataRoots, "/data/alice"));
        EXPECT_EQ(folders.deviceBackups,
                  (std::vector<std::string>{"/home/alice/.local/share/MobileSync/Backup",
                                            "/data/alice/MobileSync/Backup"}));
        EXPECT_EQ(folders.cacheRoots, (std::vector<std::string>{"/home/alice/.cache", "/var/cache"}));
    }
    {
        // Joining a HOME of / with /.cache as plain text would give //.cache, which wouldn't match
        // the real path /.cache.
        ScopedVariable root("HOME", "/");
        for (const auto& path : SystemFolders::current().cacheRoots)
            EXPECT_FALSE(path.starts_with("//")) << path;
    }
}
