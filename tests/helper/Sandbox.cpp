/*
 * Builds a private copy of the machine's file system in memory, starts the test program again
 * inside it, and gives the tests what they need there: files and users, a message bus with polkit,
 * the helper's daemon, and clients that talk to it. The first enter() builds and executes; the
 * second, told by an environment variable, clears the reason that otherwise makes tests skip.
 * Requests go either straight from the test program over a Connection or through a probe, a child
 * that gets its task in environment variables, changes user, runs probeMain and answers on a pipe.
 * The skip reason and the running bus services are kept in function-local statics for the whole
 * process.
 */
#include "Sandbox.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "OstrilanPrivileged/HelperIdentity.h"
#include "OstrilanPrivileged/PrivilegedCoding.h"
#include "apps/BackgroundScanner.h"
#include "cleanup/CleanupExecutor.h"
#include "cleanup/CleanupItem.h"
#include "helper/HelperClient.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace sandbox {

namespace {

// Set to 1 just before the program executes itself inside the sandbox, so the second enter()
// checks its surroundings instead of building again.
constexpr const char* insideMarker = "OSTRILAN_HELPER_TEST_SANDBOX";

// Starts out with a reason, so tests count as unavailable until enter() has proved otherwise;
// forgetting to call it can't let them loose on the real machine.
std::optional<std::string>& reasonStorage() {
    static std::optional<std::string> reason = std::string("the sandbox was not entered");
    return reason;
}

std::string describe(int error) {
    return std::strerror(error);
}

// Records the reason and returns. Callers must give up themselves, and a later failure replaces an
// earlier one.
void fail(const std::string& what) {
    reasonStorage() = "no private mount namespace for the helper's tests (" + what +
                      "); skipped so that the "
                      "machine's real folders are never touched";
}

// A null type stands for calls that bring in no new file system, and the message calls them
// \"bind\". Empty data is passed as a null pointer.
bool mountOrFail(const char* source, const std::string& target, const char* type, unsigned long flags,
                 const std::string& data = {}) {
    if (::mount(source, target.c_str(), type, flags, data.empty() ? nullptr : data.c_str()) == 0) return true;
    fail(std::string("mount ") + (type ? type : "bind") + " on " + target + ": " + describe(errno));
    return false;
}

// The target may already show through the overlay from the machine's own folder, hence
// overwriting. Owner and mode are set outright instead of being taken over from the build folder.
bool copyFile(const std::string& from, const std::string& to, mode_t mode) {
    std::error_code error;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error) {
        fail("copy " + from + ": " + error.message());
        return false;
    }
    ::chown(to.c_str(), 0, 0);
    ::chmod(to.c_str(), mode);
    return true;
}

void appendFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::app);
    out << text;
}

// Splits the kernel's copy of the command line at its zero bytes. \"prog\\0-v\\0\" has 8 bytes:
// the first round ends at 4, the second at 7, and position 8 ends the loop, so there are two
// arguments and no empty one at the end. Empty arguments in the middle are kept.
std::vector<std::string> originalArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find('\0', at);
        if (end == std::string::npos) end = all.size();
        arguments.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return arguments;
}

const char* systemctlScript = R"(#!/bin/sh
# Stand-in for systemctl: records its arguments and enables or disables the socket unit's link.
echo "$*" >> /tmp/systemctl.log
wants=/etc/systemd/system/sockets.target.wants
case "$1" in
enable) mkdir -p "$wants"; for unit in "$@"; do case "$unit" in *.socket) ln -sf "../$unit" "$wants/$unit";; esac; done ;;
disable) for unit in "$@"; do case "$unit" in *.socket) rm -f "$wants/$unit";; esac; done ;;
esac
exit 0
)";

// The namespace's own /dev: the few devices the tests and the programs they start use, and a
// terminal instance of its own. Not the machine's /dev, which nothing in here should change, and
// whose /dev/null a careless program elsewhere may have replaced by a plain file.
bool makeDevices(const std::string& dev) {
    // Mounted without MS_NODEV, since device nodes on such a mount couldn't be opened.
    if (!mountOrFail("tmpfs", dev, "tmpfs", MS_NOSUID, "mode=0755")) return false;
    struct Node {
        const char* name;
        unsigned major, minor;
    };
    // Linux's fixed major and minor numbers. The umask may take bits from the mode given to mknod,
    // so a chmod follows, or other users couldn't open /dev/null.
    for (const Node& node : {Node{"null", 1, 3}, Node{"zero", 1, 5}, Node{"full", 1, 7}, Node{"random", 1, 8},
                             Node{"urandom", 1, 9}, Node{"tty", 5, 0}}) {
        std::string path = dev + "/" + node.name;
        if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(node.major, node.minor)) != 0 ||
            ::chmod(path.c_str(), 0666) != 0) {
            fail("mknod " + path + ": " + describe(errno));
            return false;
        }
    }
    ::mkdir((dev + "/pts").c_str(), 0755);
    ::mkdir((dev + "/shm").c_str(), 01777);
    ::chmod((dev + "/shm").c_str(), 01777);
    // A new instance keeps the sandbox's terminals apart from the machine's. Its ptmx is open to
    // everybody, since /dev/ptmx is a link to it.
    if (!mountOrFail("devpts", dev + "/pts", "devpts", MS_NOSUID | MS_NOEXEC,
                     "newinstance,ptmxmode=0666,mode=0620"))
        return false;
    ::symlink("pts/ptmx", (dev + "/ptmx").c_str());
    ::symlink("/proc/self/fd", (dev + "/fd").c_str());
    // In the order of descriptors 0, 1 and 2, because the index becomes the number in the link's
    // target.
    const char* streams[] = {"stdin", "stdout", "stderr"};
    for (int fd = 0; fd < 3; ++fd)
        ::symlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), (dev + "/" + streams[fd]).c_str());
    return true;
}

// Builds the namespace's root in memory and changes into it; false with the reason set otherwise.
bool build() {
    if (::geteuid() != 0) {
        fail("the tests need root");
        return false;
    }
    // From here on mounts concern this process and its children alone.
    if (::unshare(CLONE_NEWNS) != 0) {
        fail(std::string("unshare: ") + describe(errno));
        return false;
    }
    // Needed before the first mount: where / is shared, as systemd sets it up, mounts made in the
    // new namespace would otherwise spread back to the machine.
    if (!mountOrFail(nullptr, "/", nullptr, MS_REC | MS_PRIVATE)) return false;
    // The build may live under /tmp, which the sandbox hides: open what it copies in first, and
    // copy through the open descriptors.
    std::string built = fs::path(OSTRILAN_HELPER_PATH).parent_path();
    // Paths with their open descriptors. The copying below picks them by position, so an entry
    // added in the middle shifts each index after it.
    std::vector<std::pair<std::string, int>> sources;
    for (const std::string& path :
         {std::string("/proc/self/exe"), built + "/ostrilan-helper",
          built + "/" + ostrilan::HelperIdentity::socketUnit,
          built + "/" + ostrilan::HelperIdentity::serviceUnit,
          built + "/" + ostrilan::HelperIdentity::policyFile, std::string(OSTRILAN_HELPER_PRELOAD),
          std::string(OSTRILAN_HELPER_FORGED_CLIENT), std::string(OSTRILAN_HELPER_FORGED_CODE),
          std::string(OSTRILAN_HELPER_ANONYMOUS_PRELOAD), std::string(OSTRILAN_HELPER_COW_PRELOAD),
          std::string(OSTRILAN_HELPER_NOPIE_CLIENT), std::string(OSTRILAN_DESKTOP_PATH)}) {
        // Close-on-exec, so none of these is passed on to a program started later.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            fail("open " + path + ": " + describe(errno));
            return false;
        }
        sources.emplace_back(path, fd);
    }
    // Opening /proc/self/fd/N reaches the file itself, even after its path is hidden.
    auto opened = [&sources](size_t i) { return "/proc/self/fd/" + std::to_string(sources[i].second); };
    // Everything the sandbox writes lands on this mount, in memory, and is gone with the
    // namespace.
    if (!mountOrFail("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777")) return false;
    const std::string root = "/tmp/root";
    const std::string layers = "/tmp/layers";
    ::mkdir(root.c_str(), 0755);
    ::mkdir(layers.c_str(), 0700);

    // Each of these is shown through an overlay: reads come from the machine's folder, while
    // changes go to the upper layer. That is how tests can write to /etc/passwd or /usr/bin
    // without touching the real ones.
    for (const char* top : {"usr", "etc", "var", "opt"}) {
        std::string target = root + "/" + top;
        ::mkdir(target.c_str(), 0755);
        struct stat info {};
        // A machine without this folder gets an empty one.
        if (::stat((std::string("/") + top).c_str(), &info) != 0) continue;
        // An overlay needs its work folder on the same file system as its upper one, so both lie
        // in the layers folder.
        std::string upper = layers + "/" + top + "-upper", work = layers + "/" + top + "-work";
        ::mkdir(upper.c_str(), 0755);
        ::mkdir(work.c_str(), 0755);
        if (!mountOrFail("overlay", target, "overlay", 0,
                         "lowerdir=/" + std::string(top) + ",upperdir=" + upper + ",workdir=" + work))
            return false;
    }
    // Takes over links such as /bin to usr/bin on machines that have them. Without them /bin/sh
    // and the program loader couldn't be found.
    for (const auto& entry : fs::directory_iterator("/")) {
        if (!entry.is_symlink()) continue;
        std::string name = entry.path().filename();
        ::symlink(fs::read_symlink(entry.path()).c_str(), (root + "/" + name).c_str());
    }
    // Made empty, so the machine's homes, sockets and runtime files aren't visible inside. Linux
    // has no /Library of its own, which lets enter() use it as a sign of being in the sandbox.
    for (const char* folder : {"dev", "proc", "run", "tmp", "root", "home", "Library"}) {
        ::mkdir((root + "/" + folder).c_str(), 0755);
    }
    ::chmod((root + "/tmp").c_str(), 01777);
    ::chmod((root + "/root").c_str(), 0700);
    if (!makeDevices(root + "/dev")) return false;
    // The process stays in the machine's process namespace, so the existing /proc is bound instead
    // of a new one being mounted.
    if (!mountOrFail("/proc", root + "/proc", nullptr, MS_BIND | MS_REC)) return false;

    std::error_code error;
    fs::create_directories(root + "/opt/ostrilan/bin", error);
    fs::create_directories(root + bundle, error);
    // The umask decides the modes of created folders. Other users must be able to walk down to the
    // programs, so each level is opened explicitly.
    for (auto folder : {"/opt/ostrilan", "/opt/ostrilan/bin", "/opt/ostrilan/lib",
                        "/opt/ostrilan/lib/ostrilan", "/opt/ostrilan/lib/ostrilan/helper"})
        ::chmod((root + folder).c_str(), 0755);
    // Stops at the first copy that fails, and copyFile has then set the reason. The numbers follow
    // the order of the list above, from 0 for the test program to 11 for the desktop program.
    bool copied =
        copyFile(opened(0), root + testProgram, 0755) &&
        copyFile(opened(1), root + bundle + "/ostrilan-helper", 0755) &&
        copyFile(opened(2), root + bundle + "/" + ostrilan::HelperIdentity::socketUnit, 0644) &&
        copyFile(opened(3), root + bundle + "/" + ostrilan::HelperIdentity::serviceUnit, 0644) &&
        copyFile(opened(4), root + bundle + "/" + ostrilan::HelperIdentity::policyFile, 0644) &&
        copyFile(opened(5), root + preloadSource, 0644) && copyFile(opened(6), root + forgedClient, 0755) &&
        copyFile(opened(7),
                 root + "/opt/ostrilan/bin/" + fs::path(OSTRILAN_HELPER_FORGED_CODE).filename().string(),
                 0755) &&
        copyFile(opened(8), root + anonymousPreloadSource, 0644) &&
        copyFile(opened(9), root + copyOnWritePreloadSource, 0644) &&
        copyFile(opened(10), root + nonPieClient, 0755) && copyFile(opened(11), root + desktopProgram, 0755);
    for (const auto& source : sources)
        ::close(source.second);
    if (!copied) return false;

    // Two users of the sandbox's own; alice is an administrator.
    appendFile(root + "/etc/passwd",
               "alice:x:4101:4101::/home/alice:/bin/sh\nbob:x:4102:4102::/home/bob:/bin/sh\n"
               "carol:x:4103:4103::/home/carol:/bin/sh\ndave:x:4104:4104::/home/dave:/bin/sh\n");
    std::ifstream groupIn(root + "/etc/group");
    std::string groups, line;
    bool sudoFound = false;
    // An empty member list takes the names as they are, while a filled one needs a comma first:
    // \"sudo:x:27:\" becomes \"sudo:x:27:alice,carol,dave\", and \"sudo:x:27:bob\" becomes
    // \"sudo:x:27:bob,alice,carol,dave\".
    while (std::getline(groupIn, line)) {
        if (line.starts_with("sudo:")) {
            sudoFound = true;
            line += line.back() == ':' ? "alice,carol,dave" : ",alice,carol,dave";
        }
        groups += line + "\n";
    }
    groupIn.close();
    // A machine without this group gets one, so that the three are members of it everywhere.
    if (!sudoFound) groups += "sudo:x:27:alice,carol,dave\n";
    groups += "alice:x:4101:\nbob:x:4102:\ncarol:x:4103:\ndave:x:4104:\n";
    std::ofstream(root + "/etc/group", std::ios::trunc) << groups;
    // The ids must match the passwd lines above and the User values further down.
    for (auto [name, id] : {std::pair{"alice", 4101}, std::pair{"bob", 4102}, std::pair{"carol", 4103},
                            std::pair{"dave", 4104}}) {
        std::string home = root + "/home/" + name;
        ::mkdir(home.c_str(), 0755);
        ::chown(home.c_str(), uid_t(id), gid_t(id));
    }
    fs::create_directories(root + "/usr/local/bin", error);
    std::ofstream(root + "/usr/local/bin/systemctl") << systemctlScript;
    ::chmod((root + "/usr/local/bin/systemctl").c_str(), 0755);

    // The namespace's root becomes this folder itself, not a chroot: a chrooted process may not
    // make a user namespace, and the attack tests need one.
    if (!mountOrFail(root.c_str(), root, nullptr, MS_BIND | MS_REC)) return false;
    // The new root has to be a mount point, which the bind onto itself provided. Pivoting \".\"
    // onto \".\" leaves the old root stacked on top of the new one at the same place, so
    // unmounting \".\" takes the old one off. After that the machine's own tree can no longer be
    // reached by path.
    if (::chdir(root.c_str()) != 0 || ::syscall(SYS_pivot_root, ".", ".") != 0 ||
        ::umount2(".", MNT_DETACH) != 0 || ::chdir("/") != 0) {
        fail(std::string("pivot_root: ") + describe(errno));
        return false;
    }
    return true;
}

// Standard input is /dev/null unless `in` is given; `third`, when given, becomes descriptor 3.
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment, int out, int err, int in = -1, int third = -1) {
    // Starts a program with exactly the given environment and returns its pid, or -1. A negative
    // `out` or `err` leaves that stream as the test program has it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
    if (err >= 0) posix_spawn_file_actions_adddup2(&actions, err, 2);
    // Comes last because `out` or `err` may itself be number 3, and has to be copied to its place
    // before 3 is overwritten.
    if (third >= 0) posix_spawn_file_actions_adddup2(&actions, third, 3);
    // These arrays borrow the strings' memory. That is enough, since the vectors outlive the call
    // and the child gets its own copy.
    std::vector<char*> argv, envp;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    // The error comes back as the return value, not in errno.
    int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

} // namespace

const std::optional<std::string>& unavailable() {
    return reasonStorage();
}

// Passed twice, before and after the program executes itself. The parameters go unused: the
// arguments for the second start are read from the kernel instead.
void enter(int, char**) {
    if (const char* inside = std::getenv(insideMarker); inside && std::string(inside) == "1") {
        struct stat info {};
        // The variable alone proves nothing, as it could be set in any shell. Both paths must
        // exist, or the tests would run on the real machine.
        if (::stat("/Library", &info) == 0 && ::stat(testProgram, &info) == 0)
            reasonStorage().reset();
        else
            fail("the program was started as if inside the sandbox, but is not");
        return;
    }
    // The reason set by build() stays, so the tests skip instead of running in a half-made
    // sandbox.
    if (!build()) return;
    ::setenv(insideMarker, "1", 1);
    ::setenv("HOME", "/root", 1);
    // These would point to folders of the user who started the tests, which the sandbox doesn't
    // have.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        ::unsetenv(name);
    auto arguments = originalArguments();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(testProgram));
    // From 1, because the first argument is replaced by the program's path inside the sandbox.
    for (size_t i = 1; i < arguments.size(); ++i)
        argv.push_back(arguments[i].data());
    argv.push_back(nullptr);
    ::execv(testProgram, argv.data());
    // Reached just when the exec failed, since a successful one doesn't return.
    fail(std::string("exec in the sandbox: ") + describe(errno));
}

const User& root() {
    static const User user{0, 0, "root", "/root"};
    return user;
}
const User& alice() {
    static const User user{4101, 4101, "alice", "/home/alice"};
    return user;
}
const User& bob() {
    static const User user{4102, 4102, "bob", "/home/bob"};
    return user;
}
const User& carol() {
    static const User user{4103, 4103, "carol", "/home/carol"};
    return user;
}
const User& dave() {
    static const User user{4104, 4104, "dave", "/home/dave"};
    return user;
}
// An account without rights or a home. Nothing is created for it in build(); the numbers are what
// count.
const User& nobody() {
    static const User user{65534, 65534, "nobody", "/nonexistent"};
    return user;
}

// The stream is a temporary, so the contents are written and the file closed before owner and mode
// change. An existing file is overwritten in place, and a link is followed.
void writeFile(const std::string& path, const std::string& contents, mode_t mode, uid_t uid, gid_t gid) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    ::chown(path.c_str(), uid, gid);
    ::chmod(path.c_str(), mode);
}

// A file that can't be opened gives nullopt and an empty one gives \"\". Tests rely on the
// difference to tell that a tool was never run.
std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Missing parents are made too, but owner and mode are set on the last folder alone. On a folder
// that exists they are set again.
void makeFolder(const std::string& path, mode_t mode, uid_t uid, gid_t gid) {
    std::error_code error;
    fs::create_directories(path, error);
    ::chown(path.c_str(), uid, gid);
    ::chmod(path.c_str(), mode);
}

// Links are removed themselves and not followed, and a missing path is no error.
void removeTree(const std::string& path) {
    std::error_code error;
    fs::remove_all(path, error);
}

// Paths relative to the folder, sorted, because directory order isn't fixed and tests compare
// whole lists. A missing folder gives an empty list.
std::vector<std::string> listTree(const std::string& path) {
    std::vector<std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(path, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        entries.push_back(it->path().lexically_relative(path).string());
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::string trashFiles(const User& user) {
    return user.home + ostrilan::HelperIdentity::trashFilesBelowHome;
}

// Goes down level by level, since makeFolder would leave the folders in between to root.
std::string makeTrash(const User& user) {
    for (const char* below : {"/.local", "/.local/share", "/.local/share/Trash", "/.local/share/Trash/files",
                              "/.local/share/Trash/info"})
        makeFolder(user.home + below, 0700, user.uid, user.gid);
    return trashFiles(user);
}

// Gives a test empty Trash folders, an empty /Library and a helper without stored state. The
// installed helper and the homes themselves stay.
void resetFolders() {
    for (const auto& user : {root(), alice(), bob()})
        removeTree(user.home + "/.local");
    removeTree("/Library");
    for (const char* folder :
         {"/Library", "/Library/LaunchAgents", "/Library/LaunchDaemons", "/Library/Caches"})
        makeFolder(folder);
    removeTree(ostrilan::HelperIdentity::stateFolder);
}

// May be called again: startAuthority starts just what isn't running.
void installHelper() {
    ostrilan::PrivilegedHelper::registerHelper();
    startAuthority();
}

// For as long as the object lives, the helper is registered for another client program than the
// test program.
TrustedClient::TrustedClient(const std::string& client) {
    ostrilan::PrivilegedHelper::Installer installer;
    installer.client = client;
    try {
        ostrilan::PrivilegedHelper::registerHelper(installer);
    } catch (...) {
        // An object whose constructor throws gets no destructor call, so the usual client has to
        // be restored here.
        retrust();
        throw;
    }
}

TrustedClient::~TrustedClient() {
    retrust();
}

// Runs from the destructor, where an exception that got out would end the whole program. It is
// reported as a test failure instead.
void TrustedClient::retrust() {
    try {
        ostrilan::PrivilegedHelper::registerHelper();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the test program isn't trusted again: " << e.what();
    }
}

namespace {

// Denies owning names and calling methods by default, so each service needs a policy of its own,
// read from the folder included at the end. The socket path must be the one startAuthority waits
// for.
const char* busConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <auth>EXTERNAL</auth>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
</busconfig>
)";

// Answers at once for everybody but dave, whose requests fall through to the defaults of the
// helper's policy. Actions of other programs are left alone.
const char* rules =
    R"(// The helper tests' rules: alice may, bob and carol may not, dave gets the helper's own policy.
polkit.addRule(function(action, subject) {
    if (action.id.indexOf("org.ostrilan.helper.") != 0) return polkit.Result.NOT_HANDLED;
    if (subject.user == "alice") return polkit.Result.YES;
    if (subject.user == "dave") return polkit.Result.NOT_HANDLED;
    return polkit.Result.NO;
});
)";

// What runs for the whole test program. A value of -1 means not running, which is what
// startAuthority checks and stop() restores. Signals go through the pidfds, which can't come to
// mean another process as a reused pid can.
struct Authority {
    pid_t bus = -1;
    int busPidfd = -1;
    pid_t polkit = -1;
    int polkitPidfd = -1;
    int guard = -1; // the test program's end of the guard's socket
};
Authority& authority() {
    static Authority running;
    return running;
}

// A child that kills what it was handed (as pidfds) once the test program is gone, so nothing
// outlives a test program that crashes or is stopped.
bool startGuard() {
    // The child blocks on its end of the socket. When the test program ends, however that happens,
    // the kernel closes the other end and the read returns. Close-on-exec matters here: a started
    // program that inherited the test program's end would keep it open.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
    pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::close(pair[0]);
        // The child has closed its own copy of the test program's end, without which it would
        // never see the end. It remembers up to 64 processes.
        int held[64];
        int count = 0;
        while (true) {
            // Each message carries one byte beside the descriptor, since an empty message would
            // look like the end of the connection.
            char byte;
            iovec part{&byte, 1};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
            msghdr message{};
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            ssize_t n = ::recvmsg(pair[1], &message, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            cmsghdr* c = CMSG_FIRSTHDR(&message);
            if (c && c->cmsg_type == SCM_RIGHTS && count < 64)
                std::memcpy(&held[count++], CMSG_DATA(c), sizeof(int));
        }
        // A process that has ended in the meantime just makes its call fail; its pidfd can't hit
        // anything else.
        for (int i = 0; i < count; ++i)
            ::syscall(SYS_pidfd_send_signal, held[i], SIGKILL, nullptr, 0);
        ::_exit(0);
    }
    ::close(pair[1]);
    authority().guard = pair[0];
    return true;
}

// Sends the pidfd as ancillary data. The child receives its own duplicate, so stop() may close
// this one.
void guard(int pidfd) {
    char byte = 0;
    iovec part{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &pidfd, sizeof(int));
    ::sendmsg(authority().guard, &message, MSG_NOSIGNAL);
}

// Asks politely, waits up to 5 seconds, then kills. A pidfd becomes readable when its process
// ends, so poll serves as a wait with a limit. Both references end up at -1, ready for a new
// start.
void stop(pid_t& pid, int& pidfd) {
    if (pid > 0) {
        ::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0);
        pollfd entry{pidfd, POLLIN, 0};
        if (::poll(&entry, 1, 5000) <= 0) ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
        ::waitpid(pid, nullptr, 0);
    }
    if (pidfd >= 0) ::close(pidfd);
    pid = -1;
    pidfd = -1;
}

// Opens the pidfd and hands it to the guard. A pid of -1 from a failed spawn() gives false.
bool started(pid_t pid, int& pidfd) {
    if (pid <= 0) return false;
    pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return false;
    guard(pidfd);
    return true;
}

// Whether the service owns its name on the bus, asked with the bus's own command-line tool.
bool authorityAnswers() {
    // Must be asked from outside, as a running process says nothing yet about having taken its
    // name. If the tool can't be started, the text stays empty and the answer is no.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    pid_t pid = spawn("/usr/bin/dbus-send",
                      {"--system", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                       "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.PolicyKit1"},
                      {"PATH=/usr/bin:/bin"}, out[1], -1);
    ::close(out[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    // Ends when the tool exits, because the parent closed its own copy of the writing end above.
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    ::close(out[0]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return text.find("boolean true") != std::string::npos;
}

} // namespace

// Starts guard, bus and polkit in that order, as each needs the one before, and leaves out what
// already runs.
bool startAuthority() {
    Authority& a = authority();
    if (a.guard < 0 && !startGuard()) return false;
    if (a.bus < 0) {
        makeFolder("/run/dbus", 0755);
        writeFile("/etc/ostrilan-test-bus.conf", busConfig);
        a.bus = spawn("/usr/bin/dbus-daemon",
                      {"--config-file=/etc/ostrilan-test-bus.conf", "--nofork", "--nopidfile"},
                      {"PATH=/usr/bin:/bin"}, -1, -1);
        if (!started(a.bus, a.busPidfd)) return false;
        struct stat info {};
        // Up to 200 rounds of 10 ms, about 2 seconds, for the bus to make its socket. If it
        // doesn't, polkit's check below fails in turn.
        for (int i = 0; i < 200 && ::stat("/run/dbus/system_bus_socket", &info) != 0; ++i)
            std::this_thread::sleep_for(10ms);
    }
    if (a.polkit < 0) {
        makeFolder("/etc/polkit-1/rules.d", 0755);
        // Written before polkit starts. The 10 in the name sorts it early among the rules files,
        // and the first rule with an answer decides.
        writeFile("/etc/polkit-1/rules.d/10-ostrilan-tests.rules", rules);
        a.polkit = spawn("/usr/lib/polkit-1/polkitd", {"--no-debug"}, {"PATH=/usr/bin:/bin"}, -1, -1);
        if (!started(a.polkit, a.polkitPidfd)) return false;
        // 100 rounds with 20 ms between them, plus the time the question itself takes.
        for (int i = 0; i < 100; ++i) {
            if (authorityAnswers()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    return true;
}

// Ends polkit and leaves the bus running, so tests can see the helper without an authority, and
// the next startAuthority has just polkit to start.
void stopAuthority() {
    Authority& a = authority();
    stop(a.polkit, a.polkitPidfd);
}

std::unique_ptr<Daemon> Daemon::activated(int listenFd) {
    return std::unique_ptr<Daemon>(new Daemon(listenFd, true));
}

// The bool isn't read; it tells this constructor from the other. The daemon gets an already
// listening socket, as systemd would hand it over.
Daemon::Daemon(int listenFd, bool) {
    static int count = 0;
    // The pid and a counter give each daemon its own log, so one never reads the lines of another.
    logPath_ = "/tmp/activated-" + std::to_string(::getpid()) + "-" + std::to_string(++count) + ".log";
    int log = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The shell's own pid is the daemon's after exec, as systemd's LISTEN_PID requires.
    std::string command =
        std::string("LISTEN_PID=$$ LISTEN_FDS=1 exec ") + ostrilan::HelperIdentity::installedHelper;
    // The socket becomes descriptor 3, where a program started by systemd finds its first one.
    pid_ = spawn("/bin/sh", {"-c", command}, {"PATH=/usr/bin:/bin"}, log, log, -1, listenFd);
    ::close(log);
    if (pid_ < 0) return;
    pidfd_ = int(::syscall(SYS_pidfd_open, pid_, 0));
    // Started this way it logs only to the system log; it is ready as soon as it runs.
    ready_ = pidfd_ >= 0;
}

// Up to 200 rounds of 50 ms, about 10 seconds. Waiting on the pidfd is both the pause and the
// check: if the daemon ends, the wait returns early and ready_ stays false.
void Daemon::awaitReady() {
    for (int i = 0; i < 200; ++i) {
        if (this->log().find("listening as uid") != std::string::npos) {
            ready_ = true;
            return;
        }
        pollfd entry{pidfd_, POLLIN, 0};
        if (::poll(&entry, 1, 50) > 0) return;
    }
}

Daemon::Daemon(std::vector<std::string> arguments, std::string program) {
    static int count = 0;
    logPath_ = "/tmp/daemon-" + std::to_string(::getpid()) + "-" + std::to_string(++count) + ".log";
    int log = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (program.empty()) program = ostrilan::HelperIdentity::installedHelper;
    std::vector<std::string> all = {"--socket", ostrilan::HelperIdentity::socketPath};
    // The caller's arguments follow the socket option, so a test can add to the usual start.
    all.insert(all.end(), arguments.begin(), arguments.end());
    pid_ = spawn(program, all, {"PATH=/usr/bin:/bin"}, log, log);
    ::close(log);
    if (pid_ < 0) return;
    pidfd_ = int(::syscall(SYS_pidfd_open, pid_, 0));
    // Ready once it says it listens (or it has ended).
    awaitReady();
}

Daemon::~Daemon() {
    // The wait of no length reaps a daemon that has already ended, which needs no signal.
    // Otherwise it gets 5 seconds after SIGTERM before it is killed.
    if (pid_ > 0 && !waitForExit(0s)) {
        ::syscall(SYS_pidfd_send_signal, pidfd_, SIGTERM, nullptr, 0);
        if (!waitForExit(5s)) {
            ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
            waitForExit(5s);
        }
    }
    if (pidfd_ >= 0) ::close(pidfd_);
    ::unlink(ostrilan::HelperIdentity::socketPath);
}

// Gives nullopt while the process still runs at the limit, and -1 when there is nothing to wait
// for, also after an earlier call has taken the status.
std::optional<int> Daemon::waitForExit(std::chrono::seconds limit) {
    if (pid_ <= 0) return -1;
    pollfd entry{pidfd_, POLLIN, 0};
    if (::poll(&entry, 1, int(std::chrono::milliseconds(limit).count())) <= 0) return std::nullopt;
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) {
        pid_ = -1;
        // A death by signal is told as shells do: SIGKILL, number 9, gives 137.
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return exitStatus_;
}

std::string Daemon::log() const {
    return readFile(logPath_).value_or("");
}

sockaddr_un helperAddress() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte less than the field holds, so the zero from the initialisation stays as the end.
    std::strncpy(address.sun_path, ostrilan::HelperIdentity::socketPath, sizeof address.sun_path - 1);
    return address;
}

namespace {

// A socket connected to the helper's, or -1. One `inherited` stays open across exec, and dup2 onto
// its own number keeps it that way.
int connectToHelper(bool inherited = false) {
    // Without close-on-exec the socket survives into a program this process becomes or starts,
    // which two of the probe modes need.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | (inherited ? 0 : SOCK_CLOEXEC), 0);
    sockaddr_un address = helperAddress();
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Anything but a whole frame gives \"<closed>\", a passed time limit included.
std::string readAnswer(int fd, std::chrono::milliseconds limit) {
    auto answer = ostrilan::HelperMessage::readFrame(fd, std::chrono::steady_clock::now() + limit);
    return answer.status == ostrilan::HelperMessage::ReadStatus::ok ? answer.payload : "<closed>";
}

// The operation is put into the request as it stands, without checking, so a test can also send
// text that is no valid operation.
std::string performOn(int fd, const std::string& operation, std::chrono::milliseconds limit) {
    if (!ostrilan::HelperMessage::writeFrame(fd, R"({"request":"perform","operation":)" + operation + "}",
                                             std::chrono::steady_clock::now() + 5s))
        return "<closed>";
    return readAnswer(fd, limit);
}

// The version exchange on `fd`, then (when `operation` is given) the operation; the last answer.
// An answer is read even when the version request couldn't be sent: it is the daemon's refusal.
std::string exchange(int fd, const std::optional<std::string>& operation,
                     std::chrono::milliseconds versionLimit, std::chrono::milliseconds performLimit) {
    if (fd < 0) return "<no connection>";
    bool asked = ostrilan::HelperMessage::writeFrame(fd, ostrilan::HelperMessage::versionRequest(),
                                                     std::chrono::steady_clock::now() + 5s);
    std::string version = readAnswer(fd, versionLimit);
    // Any other answer is returned as it is, so the caller sees the daemon's refusal in place of a
    // result.
    if (!asked || version != R"({"version":1})" || !operation) return version;
    return performOn(fd, *operation, performLimit);
}

} // namespace

Connection::Connection() : fd_(connectToHelper()) {}

Connection::~Connection() {
    if (fd_ >= 0) ::close(fd_);
}

// Sends without a frame's header, for input the frame writer would never produce. A partial send
// counts as failure.
bool Connection::sendBytes(const std::string& bytes) {
    return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

bool Connection::sendFrame(const std::string& payload) {
    return fd_ >= 0 &&
           ostrilan::HelperMessage::writeFrame(fd_, payload, std::chrono::steady_clock::now() + 5s);
}

ostrilan::HelperMessage::ReadResult Connection::readFrame(std::chrono::milliseconds limit) {
    if (fd_ < 0) return {};
    return ostrilan::HelperMessage::readFrame(fd_, std::chrono::steady_clock::now() + limit);
}

// Reads and drops what still arrives, since data may be waiting before the end. Zero bytes or a
// real error, such as a reset, count as closed.
bool Connection::closedWithin(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd_, POLLIN, 0};
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        // Time may run out between the loop's check and this line. A negative value would make
        // poll wait for ever, so at least 1 ms is given.
        if (::poll(&entry, 1, std::max(left, 1)) <= 0) continue;
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
    return false;
}

std::string askVersion() {
    Connection connection;
    if (!connection.connected()) return "<no connection>";
    // A refusal may have come, and the connection closed, before the request went out.
    bool asked = connection.sendFrame(ostrilan::HelperMessage::versionRequest());
    auto answer =
        connection.readFrame(asked ? std::chrono::milliseconds(10s) : std::chrono::milliseconds(1s));
    return answer.status == ostrilan::HelperMessage::ReadStatus::ok ? answer.payload : "<closed>";
}

// Speaks from the test program's own process and so as its user, while perform() goes through a
// child that can run as somebody else.
std::string rawPerform(const std::string& operationJson) {
    Connection connection;
    return exchange(connection.fd(), operationJson, 10s, 60s);
}

// Starts the child and returns at once. The caller must pass the result to finishProbe, which
// closes the pipe and reaps the child.
RunningProbe startProbe(const Probe& probe) {
    RunningProbe running;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return running;
    const User& user = probe.user ? *probe.user : root();
    // Built from nothing, so the child sees no variable of the test program. The probe variable is
    // what makes main() call probeMain instead of running tests.
    std::vector<std::string> environment = {
        std::string(insideMarker) + "=1",
        "HOME=" + user.home,
        "PATH=/usr/bin:/bin",
        "OSTRILAN_HELPER_TEST_PROBE=" + probe.mode,
        "OSTRILAN_HELPER_TEST_PROBE_OPERATION=" + probe.operation,
        "OSTRILAN_HELPER_TEST_PROBE_UID=" + std::to_string(user.uid),
        "OSTRILAN_HELPER_TEST_PROBE_GID=" + std::to_string(user.gid),
    };
    for (const auto& [name, value] : probe.environment)
        environment.push_back(name + "=" + value);
    // A terminal of its own for standard input, when it is to look like a terminal user's.
    int terminal = -1, follower = -1;
    // The child's standard input becomes the far end of a new terminal. If a step fails,
    // `follower` stays -1 and the child gets /dev/null instead.
    if (probe.terminal && (terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) >= 0 &&
        ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0)
        follower = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    running.pid = spawn(probe.program, {}, environment, pipeFds[1], -1, follower);
    ::close(pipeFds[1]);
    if (follower >= 0) ::close(follower);
    // Kept open while it runs: without its other end the terminal hangs up.
    running.terminal = terminal;
    running.output = pipeFds[0];
    return running;
}

// Collects output until the whole line has come. What was read stays in `seen`, so a later call or
// finishProbe still has it. False when the limit passes or the child closes its output.
bool awaitLine(RunningProbe& probe, const std::string& line, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (probe.seen.find(line + "\n") == std::string::npos) {
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
        pollfd entry{probe.output, POLLIN, 0};
        if (left <= 0 || ::poll(&entry, 1, left) <= 0) return false;
        char buffer[4096];
        ssize_t n = ::read(probe.output, buffer, sizeof buffer);
        if (n <= 0) return false;
        probe.seen.append(buffer, size_t(n));
    }
    return true;
}

// Reads to the end before waiting for the child: the other way round, a child with more output
// than the pipe holds would block and neither side would go on. The end comes when the last holder
// of the pipe is gone, so output of the child's own children is included.
std::string finishProbe(RunningProbe& probe) {
    if (probe.output < 0) return "<no pipe>";
    std::string output = probe.seen;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(probe.output, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) output.append(buffer, size_t(n));
    ::close(probe.output);
    probe.output = -1;
    if (probe.terminal >= 0) ::close(probe.terminal);
    probe.terminal = -1;
    if (probe.pid > 0) ::waitpid(probe.pid, nullptr, 0);
    return probe.pid > 0 ? output : "<not started>";
}

std::string runProbe(const Probe& probe) {
    auto running = startProbe(probe);
    return finishProbe(running);
}

// Stands in for systemd's socket unit and returns the listening socket for Daemon::activated, or
// -1. The mode is set after bind, because the umask may have narrowed it and other users must be
// able to connect.
int listenLikeTheSocketUnit() {
    ::unlink(ostrilan::HelperIdentity::socketPath);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = helperAddress();
    int on = 1;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(ostrilan::HelperIdentity::socketPath, 0666) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 || ::listen(fd, 128) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// Two equal texts mean that names, types, modes, owners, sizes and contents are unchanged; times
// are left out. A root-owned file a.txt with mode 0644 and the contents \"hi\" gives \"a.txt 33188
// 0:0 2\" and then \"hi\", where 33188 is octal 100644, type included.
std::string treeState(const std::string& path) {
    std::string state;
    for (const auto& entry : listTree(path)) {
        std::string full = path + "/" + entry;
        struct stat info {};
        if (::lstat(full.c_str(), &info) != 0) continue;
        state += entry + " " + std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + ":" +
                 std::to_string(info.st_gid) + " " + std::to_string(info.st_size) + "\n";
        if (S_ISREG(info.st_mode)) state += readFile(full).value_or("<unreadable>") + "\n";
        char target[PATH_MAX];
        ssize_t length = S_ISLNK(info.st_mode) ? ::readlink(full.c_str(), target, sizeof target) : -1;
        if (length >= 0) state += "-> " + std::string(target, size_t(length)) + "\n";
    }
    return state;
}

// In a line of the maps file the path starts at the first slash. The file name is matched by its
// beginning, so \"libc.so\" finds /usr/lib/libc.so.6. Empty when nothing matches.
std::string mappedLibrary(const std::string& name) {
    std::istringstream maps(readFile("/proc/self/maps").value_or(""));
    for (std::string line; std::getline(maps, line);) {
        auto slash = line.find('/');
        if (slash != std::string::npos && fs::path(line.substr(slash)).filename().string().starts_with(name))
            return line.substr(slash);
    }
    return {};
}

// Copies with the same bytes as the installed files, but at other paths and owned by alice, so the
// contents alone can't tell them apart. A missing source throws.
void placeAttacker() {
    writeFile(attackerProgram, readFile(testProgram).value(), 0755, alice().uid, alice().gid);
    writeFile(attackerLibrary, readFile(preloadSource).value(), 0755, alice().uid, alice().gid);
    writeFile(anonymousLibrary, readFile(anonymousPreloadSource).value(), 0755, alice().uid, alice().gid);
    writeFile(copyOnWriteLibrary, readFile(copyOnWritePreloadSource).value(), 0755, alice().uid, alice().gid);
}

std::string probeVersion(const std::optional<User>& user, const std::string& program,
                         const std::map<std::string, std::string>& environment) {
    Probe probe;
    probe.mode = "version";
    probe.user = user;
    probe.program = program;
    probe.environment = environment;
    return runProbe(probe);
}

namespace {

std::string probeAs(const std::string& mode, const User& user, const std::string& operation = {}) {
    Probe probe;
    probe.mode = mode;
    probe.operation = operation;
    probe.user = user;
    return runProbe(probe);
}

} // namespace

std::string probePerform(const std::string& operation, const User& user) {
    return probeAs("perform", user, operation);
}

// Text that is no outcome becomes a failed one that quotes it: \"<closed>\" turns into \"<not an
// outcome: <closed>>\". Tests can thus check `ok` and `message` without a case of their own for
// lost connections.
ostrilan::PrivilegedOutcome outcomeOf(const std::string& text) {
    auto outcome = ostrilan::PrivilegedCoding::decode<ostrilan::PrivilegedOutcome>(text);
    return outcome ? *outcome : ostrilan::PrivilegedOutcome::failure("<not an outcome: " + text + ">");
}

// The operation travels as text in the child's environment, and the outcome comes back as text on
// its output. A process of its own is needed because changing user can't be undone.
ostrilan::PrivilegedOutcome perform(const ostrilan::PrivilegedOperation& operation, const User& user) {
    return outcomeOf(probePerform(ostrilan::PrivilegedCoding::encode(operation), user));
}

// Looks at a link itself, not its target. A missing path gives ids of -1, which match no user
// here.
Owner ownerOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {uid_t(-1), gid_t(-1), 0};
    return {info.st_uid, info.st_gid, mode_t(info.st_mode & 07777)};
}

// True for a link that leads nowhere as well.
bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string probeClean(const std::string& unitFile, const User& user) {
    return probeAs("clean", user, unitFile);
}

std::string probeRegister(const User& user) {
    return probeAs("register", user);
}

namespace {

// The background report's way with a machine's unit whose program is gone, as the app takes it:
// its cleanup item, run. One line per step.
std::string cleanLeftoverUnit(const std::string& path, uid_t uid) {
    // Filled in by hand instead of scanned, so the test exercises the cleanup alone and picks the
    // reason itself.
    ostrilan::LaunchdPlist plist;
    plist.path = path;
    plist.folder = ostrilan::LaunchdFolder::systemUnits;
    plist.label = ostrilan::lastPathComponent(path);
    plist.program = "/opt/acme/gone";
    plist.size = 40;
    ostrilan::LaunchdStatus status;
    status.path = path; // the manager has it loaded from this very file
    ostrilan::BackgroundReport report;
    report.plists = {plist};
    report.leftovers = {{plist, ostrilan::LaunchdLeftover::Reason::programGone, status}};
    auto items = report.cleanupItems(false, uid, true);
    // One leftover must give one item. Any other number is returned as text, which then fails the
    // test's comparison.
    if (items.size() != 1) return "items: " + std::to_string(items.size());
    std::string out = "service: " + items[0].launchdService.value_or("<none>") + "\n";
    auto outcome = ostrilan::CleanupExecutor::runSync(items[0]);
    out += std::string(outcome.success ? "done: " : "failed: ") + outcome.message + "\n";
    // Without success or a ledger entry there is no trashed path to name.
    if (!outcome.success || !outcome.ledger) return out;
    out += "trashed: " + outcome.ledger->trashedPath.value_or("<none>") + "\n";
    return out;
}

} // namespace

// One exchange as told by the environment, with the result on standard output. The variables with
// the mode, uid and gid must be set, as startProbe does.
int probeMain() {
    std::string mode = std::getenv("OSTRILAN_HELPER_TEST_PROBE");
    const char* operation = std::getenv("OSTRILAN_HELPER_TEST_PROBE_OPERATION");
    uid_t uid = uid_t(std::stoul(std::getenv("OSTRILAN_HELPER_TEST_PROBE_UID")));
    gid_t gid = gid_t(std::stoul(std::getenv("OSTRILAN_HELPER_TEST_PROBE_GID")));
    // The order matters: once the uid has changed, the process may no longer change its groups. A
    // program started by a probe that has already changed user skips this, since the calls would
    // fail.
    if (uid != 0 && ::getuid() != uid &&
        (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
        std::fputs("<could not change user>", stdout);
        return 1;
    }
    std::string out;
    if (mode == "perform") {
        auto op =
            ostrilan::PrivilegedCoding::decode<ostrilan::PrivilegedOperation>(operation ? operation : "");
        if (!op) {
            out = "<bad operation>";
        } else {
            out = ostrilan::PrivilegedCoding::encode(ostrilan::PrivilegedHelper::perform(*op, 60));
        }
    } else if (mode == "version") {
        out = askVersion();
    } else if (mode == "idle") {
        // Stands for a trusted program that has nothing to do with the connection it got.
        while (::wait(nullptr) > 0 || errno == EINTR) {
        }
        // Leaves without output. Waiting until no child is left keeps the process alive while its
        // child still talks to the daemon.
        return 0;
    } else if (mode == "fork-exec") {
        // Connects, then becomes the trusted program while its child talks on the connection.
        int fd = connectToHelper(true);
        // Taken before the fork, so the child knows whose executable to watch.
        pid_t parent = ::getpid();
        // Both hold the connection at first. The parent gives up its copy and executes the test
        // program under the same pid, the one that made the connection.
        pid_t child = ::fork();
        if (child > 0) {
            ::close(fd);
            ::setenv("OSTRILAN_HELPER_TEST_PROBE", "idle", 1);
            const char* argv[] = {testProgram, nullptr};
            ::execv(testProgram, const_cast<char**>(argv));
            ::_exit(1);
        }
        char link[PATH_MAX] = {};
        std::string exe = "/proc/" + std::to_string(parent) + "/exe";
        // Up to 2000 rounds of 1 ms until /proc shows the parent as the test program. The exchange
        // must not start while it is still the old one.
        for (int i = 0; i < 2000; ++i) {
            ssize_t n = ::readlink(exe.c_str(), link, sizeof link - 1);
            if (n > 0 && std::string(link, size_t(n)) == testProgram) break;
            std::this_thread::sleep_for(1ms);
        }
        // Lets the test wait for this point with awaitLine. The flush is needed, since output to a
        // pipe is otherwise held back until the end.
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        out = exchange(fd, std::string(operation ? operation : ""), 20s, 20s);
    } else if (mode == "hand-off") {
        // The trusted program asks for the version, then hands the connection to another program.
        int fd = connectToHelper(true);
        // Without an operation just the version is asked, and the connection stays open for the
        // next program.
        std::string version = exchange(fd, std::nullopt, 20s, 20s);
        if (version != R"({"version":1})") {
            out = version;
        } else {
            pid_t child = ::fork();
            // The child moves the connection to descriptor 3, where the send-perform mode expects
            // it, and inherits the operation in its environment.
            if (child == 0) {
                ::dup2(fd, 3);
                ::setenv("OSTRILAN_HELPER_TEST_PROBE", "send-perform", 1);
                const char* argv[] = {attackerProgram, nullptr};
                ::execv(attackerProgram, const_cast<char**>(argv));
                ::_exit(1);
            }
            ::close(fd);
            ::waitpid(child, nullptr, 0);
            // The answer was already written by the child to the shared output, so there is
            // nothing to add.
            return 0;
        }
    } else if (mode == "send-perform") {
        out = performOn(3, operation ? operation : "", 20s);
    } else if (mode == "clean") {
        out = cleanLeftoverUnit(operation ? operation : "", uid);
    } else if (mode == "restore-entry") {
        // The history's put-back of the restore operation's item, as the app does it.
        auto op =
            ostrilan::PrivilegedCoding::decode<ostrilan::PrivilegedOperation>(operation ? operation : "");
        // Any other kind of operation is refused here, as just a restore carries the two paths
        // needed.
        const auto* restore = op ? std::get_if<ostrilan::PrivilegedOperation::Restore>(&op->value) : nullptr;
        if (!restore) {
            out = "<bad operation>";
        } else {
            ostrilan::LedgerEntry entry;
            entry.originalPath = restore->originalPath;
            entry.trashedPath = restore->trashedPath;
            try {
                ostrilan::CleanupExecutor::restore(entry);
                out = "ok";
            } catch (const ostrilan::CleanupExecutor::RestoreError& error) {
                out = error.what();
            }
        }
    } else if (mode == "register") {
        try {
            ostrilan::PrivilegedHelper::Installer installer;
            // Lets a test put its own program in the place of pkexec.
            if (const char* pkexec = std::getenv("OSTRILAN_TEST_PKEXEC")) installer.pkexec = pkexec;
            ostrilan::PrivilegedHelper::registerHelper(installer);
            out = "ok";
        } catch (const std::exception& e) {
            out = e.what();
        }
    }
    // The result goes out by length, so zero bytes in it would survive. An unknown mode gives no
    // output at all.
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace sandbox
