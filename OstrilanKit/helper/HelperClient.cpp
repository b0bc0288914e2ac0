/*
 * Installs, removes and calls the helper that does work as root. Installing and removing run the
 * bundled helper program, through pkexec where a password is needed, and report failure by
 * throwing RegistrationError. Calling goes through perform: it checks the operation locally,
 * connects to the helper's Unix socket, confirms that root is on the other side, compares protocol
 * versions and only then sends the operation, all under one deadline. What state the helper is in
 * is judged from files on disk, without asking systemd or the helper.
 */
#include "helper/HelperClient.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "OstrilanPrivileged/HelperIdentity.h"
#include "OstrilanPrivileged/HelperMessage.h"
#include "OstrilanPrivileged/PrivilegedCoding.h"
#include "OstrilanPrivileged/PrivilegedRules.h"
#include "OstrilanPrivileged/TrashLayout.h"
#include "OstrilanPrivileged/TrustedProgram.h"
#include "concurrency/BlockingWork.h"
#include "platform/InstallTree.h"
#include "platform/Paths.h"
#include "platform/ProcFs.h"
#include "platform/Shell.h"

namespace ostrilan::PrivilegedHelper {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* notInstalled =
    "Ostrilan's helper isn't installed. Install it in Settings › General, or copy the "
    "command and run it in a terminal.";
constexpr const char* notInTime = "Ostrilan's helper didn't answer in time.";
constexpr const char* noAnswer = "Ostrilan's helper didn't answer.";
constexpr const char* unreadable = "The helper's answer couldn't be read.";

std::string describe(int error) {
    char text[256];
    // This form of strerror_r returns a pointer that need not be `text`, so the returned pointer
    // is what gets used.
    return ::strerror_r(error, text, sizeof text);
}

PrivilegedOutcome unreachable(int error) {
    // EAGAIN counts as a time-out because connect on a Unix socket reports it when the send
    // time-out runs out on a full backlog.
    if (error == ETIMEDOUT || error == EAGAIN) return PrivilegedOutcome::failure(notInTime);
    return PrivilegedOutcome::failure("Couldn't reach Ostrilan's helper: " + describe(error) + ".");
}

// Follows symbolic links. With `executable` it looks at the owner's execute bit, not at whether
// this user may run the file.
bool isFile(const std::string& path, bool executable = false) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           (!executable || (info.st_mode & S_IXUSR));
}

// Looks at the entry itself without following it, so a symbolic link counts even when its target
// is gone.
bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string unitPath(const char* unit) {
    return std::string(HelperIdentity::unitFolder) + "/" + unit;
}

std::string programPath() {
    char resolved[PATH_MAX];
    // Resolves the link to the running program's real path; empty when that fails.
    if (::realpath("/proc/self/exe", resolved) == nullptr) return {};
    return resolved;
}

// The status and output of a systemctl run, for a sentence.
std::string toolSaid(const Shell::Result& result) {
    std::string text = result.stdoutText +
                       (result.stdoutText.empty() || result.stderrText.empty() ? "" : " ") +
                       result.stderrText;
    // Trailing dots go too, because the caller puts this text in brackets inside its own sentence.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "status " + std::to_string(result.status) : text;
}

// On a terminal, the authorization service can only ask for the administrator's password through
// an agent on that terminal: pkttyagent, registered for this process, unless a desktop agent
// already serves the session. Waits (briefly) until it is registered.
std::unique_ptr<Shell::Companion> terminalAgent() {
    // Without a terminal on standard input there is nowhere to type a password, so no agent is
    // started.
    if (!::isatty(STDIN_FILENO)) return nullptr;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    // The authorization service names a process by its pid and start time (clock ticks since boot).
    std::string process = std::to_string(::getpid());
    // The start time tells this process from a later one that gets the same pid. If it can't be
    // read, the pid alone is used.
    if (auto own = ProcFs().stat(::getpid())) process += "," + std::to_string(own->started);
    auto agent = Shell::startCompanion(
        "pkttyagent", {"--process", process, "--fallback", "--notify-fd", std::to_string(fds[1])}, fds[1]);
    ::close(fds[1]);
    // It closes the descriptor once it is registered, or when it ends.
    if (agent) {
        // Our own copy of the write end must be closed before this poll, or the agent's closing
        // would not show as a hang-up. The wait ends after 5 seconds at the latest.
        pollfd entry{fds[0], POLLIN, 0};
        ::poll(&entry, 1, 5000);
    }
    ::close(fds[0]);
    // Both callers keep the companion in a local variable until their request is over, so it is
    // there when the password is asked for.
    return agent;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Long enough for a person to type a password; pkexec's own dialog has no time-out.
constexpr double installTimeout = 900;

// Runs the bundled helper's install program with `arguments`, and words each way it can fail.
void runInstallProgram(const Installer& installer, const std::vector<std::string>& arguments,
                       bool installing) {
    const std::string verb = installing ? "install" : "remove";
    const std::string done = installing ? "installed" : "removed";
    // A folder given in `installer` takes the place of the one found for the running program.
    std::string folder = installer.bundle.empty() ? bundleFolder() : installer.bundle;
    if (folder.empty() || !isBundled(folder))
        throw RegistrationError("This copy of Ostrilan doesn't carry its helper, so the helper can't be " +
                                done + ".");
    char resolved[PATH_MAX];
    // The path is resolved once, so the ownership check and the run below use the same file and
    // not a link to it.
    std::string helper = ::realpath((folder + "/ostrilan-helper").c_str(), resolved) ? resolved : "";
    // It runs as root: only a program nobody but root can change may be handed to pkexec.
    if (auto problem = TrustedProgram::problem(helper))
        throw RegistrationError(
            "The helper that comes with this copy of Ostrilan could be changed by others (" + *problem +
            "), so Ostrilan won't run it as an administrator.");
    // alwaysAsk sends even a root process through pkexec; otherwise root runs the helper program
    // directly.
    bool ask = installer.alwaysAsk || ::geteuid() != 0;
    Shell::Result result;
    if (ask) {
        if (::access(installer.pkexec.c_str(), X_OK) != 0)
            throw RegistrationError(
                "pkexec isn't on this computer, so Ostrilan can't ask for an administrator's "
                "password to " +
                verb + " its helper. Install polkit's pkexec, or run Ostrilan with sudo.");
        // Lives to the end of this block and so spans the whole pkexec run.
        auto agent = terminalAgent();
        std::vector<std::string> all{helper};
        all.insert(all.end(), arguments.begin(), arguments.end());
        result = Shell::run(installer.pkexec, all, installTimeout);
    } else {
        result = Shell::run(helper, arguments, installTimeout);
    }
    if (result.status == 0) return;
    std::string said = trimmed(result.stdoutText);
    // The install program's own failure: status 1 and its sentence.
    if (result.status == 1 && !said.empty()) throw RegistrationError(said);
    // pkexec's: 126 when the request was dismissed, 127 when it was refused or nobody could ask.
    if (ask && (result.status == 126 || result.status == 127)) {
        const std::string& why = result.stderrText;
        // Looked for before the status is told apart, so a missing agent is named as the cause
        // under 126 as well as 127.
        if (why.find("No authentication agent") != std::string::npos)
            throw RegistrationError(
                "Nothing can ask for an administrator's password here: no authentication agent runs in this "
                "session, and Ostrilan isn't running in a terminal. To " +
                verb + " the helper, use Ostrilan in a desktop session or in a terminal.");
        if (result.status == 126)
            throw RegistrationError(
                "The request for an administrator's password was dismissed, so Ostrilan's "
                "helper wasn't " +
                done + ".");
        if (why.find("Error getting authority") != std::string::npos ||
            why.find("Error initializing authority") != std::string::npos)
            throw RegistrationError(
                "The authorization service (polkit) isn't running, so nobody can be asked "
                "for an administrator's password to " +
                verb + " Ostrilan's helper.");
        // What remains is 127 without a known polkit error in its output.
        throw RegistrationError("This account wasn't authorized to " + verb +
                                " Ostrilan's helper: it takes an administrator's password.");
    }
    if (result.status == 124)
        throw RegistrationError("Nobody answered the request for an administrator's password in time, so "
                                "Ostrilan's helper wasn't " +
                                done + ".");
    throw RegistrationError("The helper's install program failed (" + toolSaid(result) +
                            "), so Ostrilan's helper wasn't " + done + ".");
}

} // namespace

const char* toString(Availability availability) {
    switch (availability) {
    case Availability::notBundled:
        return "notBundled";
    case Availability::notRegistered:
        return "notRegistered";
    case Availability::requiresApproval:
        return "requiresApproval";
    case Availability::enabled:
        return "enabled";
    case Availability::notFound:
        return "notFound";
    }
    // Reached only for a value outside the enumerators; it gives the same answer as the default
    // case of availability().
    return "notRegistered";
}

// Maps a raw status number. A missing bundle outweighs any status, and numbers other than 1, 2 and
// 3 count as not registered.
Availability availability(bool bundled, int statusValue) {
    if (!bundled) return Availability::notBundled;
    switch (statusValue) {
    case 1:
        return Availability::enabled;
    case 2:
        return Availability::requiresApproval;
    case 3:
        return Availability::notFound;
    default:
        return Availability::notRegistered;
    }
}

std::string bundleFolder() {
    if (auto tree = platform::InstallTree::running())
        return *tree + "/" + platform::InstallTree::helperFolderPath;
    // A build folder keeps it in lib/ostrilan/helper, beside the programs' folders.
    std::string program = programPath();
    if (program.empty()) return {};
    // A program at /x/bin/app gives /x/lib/ostrilan/helper. The path is tidied as text only;
    // whether anything is there is for isBundled to find out.
    auto folder = std::filesystem::path(program).parent_path() / ".." / "lib" / "ostrilan" / "helper";
    return folder.lexically_normal().string();
}

bool isBundled() {
    return isBundled(bundleFolder());
}

bool isBundled(const std::string& folder) {
    if (folder.empty()) return false;
    // The program, both units and the policy file must all be present; a folder with only some of
    // them counts as not bundled.
    return isFile(folder + "/ostrilan-helper", true) && isFile(folder + "/" + HelperIdentity::socketUnit) &&
           isFile(folder + "/" + HelperIdentity::serviceUnit) &&
           isFile(folder + "/" + HelperIdentity::policyFile);
}

ServiceStatus status() {
    // The order decides the answer: no socket unit means never installed, a unit without its wants
    // link means not switched on, and only then does a missing service, program or trust file
    // count as a broken installation.
    if (!exists(unitPath(HelperIdentity::socketUnit))) return ServiceStatus::notRegistered;
    if (!exists(HelperIdentity::socketWantsLink)) return ServiceStatus::requiresApproval;
    if (!isFile(unitPath(HelperIdentity::serviceUnit)) || !isFile(HelperIdentity::installedHelper, true) ||
        !isFile(HelperIdentity::trustFile))
        return ServiceStatus::notFound;
    return ServiceStatus::enabled;
}

bool isEnabled() {
    return isBundled() && status() == ServiceStatus::enabled;
}

// Blocks the calling thread until the install program ends, which can take as long as
// installTimeout. Without a given client, the running program is the one named to the installer.
void registerHelper(const Installer& installer) {
    std::string client = installer.client.empty() ? programPath() : installer.client;
    runInstallProgram(installer, {"--install", client}, true);
}

std::future<void> unregisterHelper(const Installer& installer) {
    // The installer is captured by value, so the caller's object need not outlive the work.
    return BlockingWork::run([installer] { runInstallProgram(installer, {"--uninstall"}, false); });
}

PrivilegedOutcome perform(const PrivilegedOperation& operation, double timeout) {
    std::string trashFolder = Paths::home() + HelperIdentity::trashFilesBelowHome;
    // An item of another mount went to that mount's own Trash; the daemon checks which one.
    if (const auto* restore = std::get_if<PrivilegedOperation::Restore>(&operation.value)) {
        std::string folder =
            PrivilegedRules::splitPath(PrivilegedRules::normalize(restore->trashedPath)).first;
        // Only a folder recognised as a mount's Trash for this user replaces the home one; for
        // other paths the rules below still compare with the home Trash.
        if (TrashLayout::topDirectoryOf(folder, ::geteuid())) trashFolder = folder;
    }
    // Runs before the installation check and any connection, so a refused operation gives its own
    // reason even when no helper is installed.
    if (auto refusal = PrivilegedRules::refusal(operation, trashFolder))
        return PrivilegedOutcome::failure(*refusal);
    if (!isEnabled()) return PrivilegedOutcome::failure(notInstalled);

    // Zero, negative, NaN and infinite time-outs all become 0, a deadline that has already come.
    // The cap of one year keeps the conversion to clock ticks from overflowing.
    double seconds = std::isfinite(timeout) && timeout > 0 ? std::min(timeout, 86400.0 * 365) : 0.0;
    auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));

    // While it holds a connection to root's helper, no other program of this user may reach into
    // this process; the helper refuses a client that allows it.
    struct Undumpable {
        // Read by the member initializer, before the constructor body clears the flag, so the
        // destructor can put the old value back.
        int before = ::prctl(PR_GET_DUMPABLE);
        Undumpable() { ::prctl(PR_SET_DUMPABLE, 0); }
        ~Undumpable() {
            if (before > 0) ::prctl(PR_SET_DUMPABLE, before);
        }
    } undumpable;

    auto agent = terminalAgent();

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return unreachable(errno);
    // Declared after `undumpable` and so destroyed before it: the socket is closed before the
    // process becomes dumpable again, on each return path from here on.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    // A full backlog makes connect wait; it waits no longer than the time-out.
    timeval wait{};
    wait.tv_sec = time_t(std::min(seconds, 86400.0));
    wait.tv_usec = suseconds_t((seconds - std::floor(std::min(seconds, 86400.0))) * 1e6);
    // The kernel takes an all-zero value as no limit at all, so a time-out of 0 becomes one
    // microsecond.
    if (wait.tv_sec == 0 && wait.tv_usec == 0) wait.tv_usec = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and its last byte is never written, so the path stays
    // terminated.
    std::strncpy(address.sun_path, HelperIdentity::socketPath, sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return unreachable(errno);

    // Only root can answer for the helper.
    ucred server{};
    socklen_t length = sizeof server;
    // The kernel supplies these credentials for the listening side, so the other program can't
    // make them up. The check comes before the first byte is sent.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &server, &length) != 0 || server.uid != 0)
        return PrivilegedOutcome::failure(
            "Couldn't reach Ostrilan's helper: the program on its socket isn't running as "
            "root.");

    // The outcome for a frame that did not arrive whole, or nothing when it did.
    auto frameFailure = [&](const auto& frame) -> std::optional<PrivilegedOutcome> {
        switch (frame.status) {
        case HelperMessage::ReadStatus::ok:
            return std::nullopt;
        case HelperMessage::ReadStatus::closed:
            return PrivilegedOutcome::failure(noAnswer);
        case HelperMessage::ReadStatus::timedOut:
            return PrivilegedOutcome::failure(notInTime);
        case HelperMessage::ReadStatus::tooLarge:
            return PrivilegedOutcome::failure(unreadable);
        case HelperMessage::ReadStatus::failed:
            return unreachable(frame.error);
        }
        return PrivilegedOutcome::failure(unreadable);
    };
    bool asked = HelperMessage::writeFrame(fd, HelperMessage::versionRequest(), deadline);
    // Saved at once, because the read that follows may overwrite errno.
    int askError = errno;
    // A daemon that refuses may have answered and closed already; its answer still counts.
    auto versionFrame =
        HelperMessage::readFrame(fd, asked ? deadline : std::min(deadline, Clock::now() + 1s));
    // A failed write is reported only when no whole answer came back either; otherwise the
    // helper's own words are used. The read after a failed write waits one second at most.
    if (!asked && versionFrame.status != HelperMessage::ReadStatus::ok) return unreachable(askError);
    if (auto failed = frameFailure(versionFrame)) return *failed;
    std::optional<HelperMessage::VersionAnswer> answer;
    try {
        answer = HelperMessage::parseVersionAnswer(versionFrame.payload);
    } catch (const CodingError&) {
        return PrivilegedOutcome::failure(unreadable);
    }
    if (!answer) return PrivilegedOutcome::failure("Couldn't reach Ostrilan's helper.");
    // Has to come before the version is dereferenced below.
    if (answer->refused) return PrivilegedOutcome::failure(*answer->refused);
    // The numbers must be equal; an older or a newer helper is turned away before it is sent the
    // operation.
    if (*answer->version != HelperIdentity::protocolVersion)
        return PrivilegedOutcome::failure("The installed helper is from another version of Ostrilan (" +
                                          std::to_string(*answer->version) + ", this app needs " +
                                          std::to_string(HelperIdentity::protocolVersion) +
                                          "). Remove it and install it again in Settings › General.");

    // Uses the same connection and deadline as the version exchange, so time spent there is gone
    // from this one.
    if (!HelperMessage::writeFrame(fd, HelperMessage::performRequest(operation), deadline))
        return unreachable(errno);
    // The request has been sent by now, so a time-out here says only that no answer came, not that
    // the operation wasn't carried out.
    auto outcomeFrame = HelperMessage::readFrame(fd, deadline);
    if (auto failed = frameFailure(outcomeFrame)) return *failed;
    auto outcome = PrivilegedCoding::decode<PrivilegedOutcome>(outcomeFrame.payload);
    if (!outcome) return PrivilegedOutcome::failure(unreadable);
    return *outcome;
}

} // namespace ostrilan::PrivilegedHelper
