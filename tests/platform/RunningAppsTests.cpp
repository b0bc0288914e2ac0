/*
 * Checks that processes are folded into the desktop apps they belong to, and that apps are quit
 * and launched only under the right conditions. Listing runs against Machine, a temporary folder
 * holding both a made-up process tree and installed apps, so a test adds processes first and then
 * lists. Quitting and launching use the real system, with a sleep child as the target of the
 * signal.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/RunningApps.h"

using namespace ostrilan::platform;

namespace {
// The caller must reap the child with waitpid. If exec fails, _exit ends the child without running
// the exit handlers it copied from the test program.
pid_t startSleep() {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sleep", "sleep", "30", nullptr);
        ::_exit(127);
    }
    return pid;
}
} // namespace

namespace {

void writeFile(const std::string& path, const std::string& contents) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

// A process folder and a home with a Flatpak app, an AppImage, an unpacked app and a bundle.
struct Machine {
    // Everything lives below base, which the destructor removes; proc and home are its subfolders.
    std::string base, proc, home;
    Machine() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrilan-running-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so pattern has to be a modifiable
        // string.
        base = ::mkdtemp(pattern.data());
        proc = base + "/proc";
        home = base + "/home";
        const std::string flatpak = home + "/.local/share/flatpak/app/org.example.Notes";
        writeFile(flatpak + "/x86_64/stable/c0/metadata",
                  "[Application]\nname=org.example.Notes\ncommand=notes\n");
        writeFile(flatpak + "/x86_64/stable/c0/export/share/applications/org.example.Notes.desktop",
                  "[Desktop Entry]\nName=Notes\nExec=flatpak run org.example.Notes\n");
        // Both links are relative to their own folder, so current/active leads to
        // x86_64/stable/c0, where the metadata was written.
        std::filesystem::create_directory_symlink("x86_64/stable", flatpak + "/current");
        std::filesystem::create_directory_symlink("c0", flatpak + "/x86_64/stable/active");
        writeFile(home + "/Applications/Drawer.AppImage", "image");
        writeFile(home + "/.local/share/applications/drawer.desktop",
                  "[Desktop Entry]\nName=Drawer\nExec=" + home + "/Applications/Drawer.AppImage\n");
        writeFile(home + "/opt/kit/bin/kit", "program");
        writeFile(home + "/.local/share/applications/kit.desktop",
                  "[Desktop Entry]\nName=Kit\nExec=" + home + "/opt/kit/bin/kit\n");
    }
    ~Machine() {
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    }
    // The explicit length 8 keeps the NUL that ends each entry in environ; a plain literal would
    // stop before it.
    void process(int pid, uint64_t started, const std::string& exe,
                 const std::string& cgroup = "0::/user.slice\n",
                 const std::string& environment = std::string("HOME=/x\0", 8)) const {
        const std::string folder = proc + "/" + std::to_string(pid);
        std::string stat = std::to_string(pid) + " (p) S 1";
        // The pid, name, state and parent are fields 1 to 4, and 17 zeros fill 5 to 21, so the
        // start time lands in field 22, where Linux puts it.
        for (int i = 0; i < 17; ++i)
            stat += " 0";
        stat += " " + std::to_string(started) + " 0 0\n";
        writeFile(folder + "/stat", stat);
        writeFile(folder + "/cgroup", cgroup);
        writeFile(folder + "/environ", environment);
        std::filesystem::create_directory_symlink(exe, folder + "/exe");
    }
    std::unique_ptr<RunningApps> apps() const {
        DesktopAppRoots roots;
        roots.home = home;
        roots.flatpakUser = home + "/.local/share/flatpak";
        roots.flatpakSystem = base + "/var/lib/flatpak";
        return RunningApps::make(proc, roots);
    }
};

} // namespace

TEST(RunningApps, ProcessesAreFoldedIntoTheAppsTheyBelongTo) {
    Machine m;
    const std::string image = m.home + "/Applications/Drawer.AppImage";
    m.process(40, 900, "/app/bin/notes", "0::/user.slice/app-flatpak-org.example.Notes-1234.scope\n");
    m.process(41, 800, "/app/bin/notes-helper", "0::/user.slice/app-flatpak-org.example.Notes-1234.scope\n");
    // The executable lies in the AppImage's temporary mount, so only APPIMAGE in the environment
    // leads back to the image. The length 13 counts the NUL after A=1.
    m.process(50, 100, "/tmp/.mount_DrawerX/usr/bin/drawer", "0::/\n",
              std::string("A=1\0APPIMAGE=", 13) + image + std::string("\0", 1));
    m.process(60, 100, m.home + "/opt/kit/bin/kit");
    m.process(61, 90, m.home + "/opt/kit/lib/kit-worker");
    m.process(70, 100, "/Applications/Foo.app/Contents/MacOS/Foo");
    m.process(80, 100, "/usr/bin/bash");
    m.process(81, 100, "/app/bin/other", "0::/user.slice/app-flatpak-org.example.Unknown-9.scope\n");
    auto apps = m.apps()->list();
    // Eight processes give four apps: bash and the Flatpak that isn't installed belong to none.
    // Each app is represented by its earliest-started process, so 41 (800) wins over 40 (900), and
    // 61 (90) over 60 (100).
    ASSERT_EQ(apps.size(), 4u);
    EXPECT_EQ(apps[0], (RunningApps::App{41, "org.example.Notes", "Notes",
                                         m.home + "/.local/share/flatpak/app/org.example.Notes"}));
    EXPECT_EQ(apps[1], (RunningApps::App{50, "drawer", "Drawer", image}));
    EXPECT_EQ(apps[2], (RunningApps::App{61, "kit", "Kit", m.home + "/opt/kit"}));
    EXPECT_EQ(apps[3], (RunningApps::App{70, std::nullopt, "Foo", "/Applications/Foo.app"}));
}

TEST(RunningApps, AProcessOfNoKnownAppIsNone) {
    Machine m;
    EXPECT_TRUE(m.apps()->list().empty());
    m.process(80, 100, "/usr/bin/bash");
    EXPECT_TRUE(m.apps()->list().empty());
}

TEST(RunningApps, QuitSignalsOnlyAProcessThatIsStillTheApp) {
    pid_t pid = startSleep();
    ASSERT_GT(pid, 0);
    // Wait until the child runs the program, not the copy of this one.
    const std::string executable = std::filesystem::canonical("/bin/sleep").string();
    // Waits about two seconds at most. The path was made canonical because /proc shows the
    // resolved file, while /bin/sleep may be reached through a link.
    for (int i = 0;
         i < 200 && std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe") != executable; ++i)
        ::usleep(10000);
    // Same pid but another app's path: quit must refuse, or a reused pid could get the signal.
    RunningApps::App other{pid, std::nullopt, "Other", "/opt/other"};
    EXPECT_FALSE(RunningApps::system().quit(other));
    RunningApps::App sleeper{pid, std::nullopt, "Sleep", executable};
    EXPECT_TRUE(RunningApps::system().quit(sleeper));
    int status = 0;
    // Reaping also frees the pid; until then the ended child would remain as a zombie and the last
    // check would not see it gone.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_FALSE(RunningApps::system().quit(sleeper)); // gone: nothing to signal
}

TEST(RunningApps, LaunchStartsOnlyAnExecutableFile) {
    EXPECT_FALSE(RunningApps::system().launch("/nonexistent/app"));
    // A folder usually has execute permission too, so that bit alone isn't enough to accept a
    // path.
    EXPECT_FALSE(RunningApps::system().launch("/tmp"));
    EXPECT_FALSE(RunningApps::system().launch("relative"));
    EXPECT_TRUE(RunningApps::system().launch("/bin/true"));
}
