// ostrilan-helper: the root daemon that carries out Ostrilan's four privileged operations.
// Started by systemd on demand through its socket unit, or by hand on a given socket:
//   ostrilan-helper [--socket PATH] [--idle-seconds N]
// and, run as root (by pkexec), its own install program:
//   ostrilan-helper --install TRUSTED-CLIENT | --uninstall
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "HelperLog.h"
#include "Installation.h"
#include "Listener.h"
#include "OstrilanPrivileged/HelperIdentity.h"
#include "PeerCheck.h"

using namespace ostrilan;

namespace {

struct Options {
    std::optional<std::string> socketPath;
    int idleSeconds = HelperIdentity::idleExitSeconds;
};

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "ostrilan-helper: " << problem
              << "\nusage: ostrilan-helper [--socket PATH] [--idle-seconds N]\n"
              << "       ostrilan-helper --install TRUSTED-CLIENT | --uninstall\n"
              << "  --socket PATH      listen on PATH (default " << HelperIdentity::socketPath << ")\n"
              << "  --idle-seconds N   exit after N seconds without a connection (default "
              << HelperIdentity::idleExitSeconds << ")\n";
    std::exit(64);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if ((argument == "--socket" || argument == "--idle-seconds") && i + 1 >= argc)
            usage(argument + " needs a value");
        if (argument == "--socket") {
            options.socketPath = argv[++i];
            if (!options.socketPath->starts_with("/")) usage("the socket must be an absolute path");
        } else if (argument == "--idle-seconds") {
            std::string value = argv[++i];
            char* end = nullptr;
            long seconds = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || seconds < 1 || seconds > 86400)
                usage("--idle-seconds takes 1 to 86400");
            options.idleSeconds = int(seconds);
        } else {
            usage("unknown argument " + argument);
        }
    }
    return options;
}

// The listening socket systemd passed, when it started this process for its socket unit.
std::optional<int> activationSocket() {
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    if (!pid || !fds || std::to_string(::getpid()) != pid || std::string(fds) != "1") return std::nullopt;
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    int fd = 3, listening = 0, type = 0, domain = 0;
    socklen_t size = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening)
        return std::nullopt;
    size = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) return std::nullopt;
    size = sizeof domain;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || domain != AF_UNIX)
        return std::nullopt;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

struct Bound {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
};

// Binds the socket itself. A socket left by a daemon that has ended is replaced; one that answers
// belongs to a running daemon, and anything that is not a socket is never removed.
Bound bindSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) usage("the socket path is too long");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    std::string folder = path.substr(0, path.rfind('/'));
    struct stat folderInfo {};
    if (::lstat(folder.empty() ? "/" : folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode) ||
        folderInfo.st_uid != ::geteuid() || (folderInfo.st_mode & (S_IWGRP | S_IWOTH))) {
        HelperLog::error("The socket's folder " + folder +
                         " isn't a folder only this user can change; not listening.");
        std::exit(1);
    }
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            HelperLog::error("Something that isn't a socket is at " + path + "; not listening.");
            std::exit(1);
        }
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            HelperLog::error("Another helper is already listening on " + path + ".");
            std::exit(1);
        }
        if (probe >= 0) ::close(probe);
        ::unlink(path.c_str());
    }
    Bound bound;
    bound.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bound.fd < 0 || ::bind(bound.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0666) != 0 || ::listen(bound.fd, 64) != 0) {
        HelperLog::error("Couldn't listen on " + path + ": " + std::strerror(errno) + ".");
        std::exit(1);
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        bound.device = info.st_dev;
        bound.inode = info.st_ino;
    }
    return bound;
}

} // namespace

// The install program's sentence goes to standard output, where the app reads it.
int installMode(int argc, char** argv) {
    std::string mode = argv[1];
    if (mode == "--install" && argc != 3) usage("--install takes the trusted client's path alone");
    if (mode == "--uninstall" && argc != 2) usage("--uninstall takes no value");
    auto result = mode == "--install" ? Installation::install(argv[2]) : Installation::uninstall();
    if (!result.sentence.empty()) std::cout << result.sentence << "\n" << std::flush;
    return result.status;
}

int main(int argc, char** argv) {
    if (argc >= 2 && (std::string(argv[1]) == "--install" || std::string(argv[1]) == "--uninstall"))
        return installMode(argc, argv);
    Options options = parse(argc, argv);
    ::signal(SIGPIPE, SIG_IGN);
    ::umask(077);
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 65536);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    auto activated = options.socketPath ? std::nullopt : activationSocket();
    HelperLog::open(!activated);

    std::string why;
    auto trusted = PeerCheck::trustedClient(HelperIdentity::trustFile, why);
    if (!trusted) HelperLog::error("No trusted client: " + why + ".");

    // Never destroyed: connection threads may still be finishing when the process ends.
    auto* listener = new Listener(trusted, std::chrono::seconds(options.idleSeconds));

    std::string path = options.socketPath.value_or(HelperIdentity::socketPath);
    Bound bound;
    int listenFd = -1;
    if (activated) {
        listenFd = *activated;
    } else {
        bound = bindSocket(path);
        listenFd = bound.fd;
    }
    HelperLog::info("Ostrilan helper " + std::to_string(HelperIdentity::protocolVersion) +
                    " listening as uid " + std::to_string(::getuid()) + ", trusting " +
                    trusted.value_or("none") + ".");
    // Every frame then carries the process that wrote it, so the daemon can tell whether the one
    // that connected is still the one talking.
    int on = 1;
    if (::setsockopt(listenFd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0)
        HelperLog::error(std::string("Couldn't have the socket name its writers: ") + std::strerror(errno) +
                         "; every operation will be refused.");
    listener->run(listenFd);

    if (bound.fd >= 0) {
        // Remove the socket only if it is still the one this process made.
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && info.st_dev == bound.device && info.st_ino == bound.inode)
            ::unlink(path.c_str());
    }
    return 0;
}
