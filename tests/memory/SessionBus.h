/*
 * Starts a D-Bus daemon for a test and offers a notification service on it that keeps the notices
 * it receives. SessionBus learns the daemon's address through a pipe and publishes it, and
 * StandInNotifications connects to that address. The bus therefore has to be created first and to
 * outlive the service. Failures do not throw, so a test should check running() and registered()
 * before relying on either.
 */
#pragma once
// A private session bus for one test: a dbus-daemon of its own with its config in a temporary
// folder, named by DBUS_SESSION_BUS_ADDRESS while it lives; the daemon is stopped and the folder
// removed when it goes. `StandInNotifications` registers the notification service on it and
// records what it is asked to show.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include "../tools/ModelStoreTestSupport.h"

extern char** environ;

namespace sessionbus {

class SessionBus {
  public:
    SessionBus() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrilan-bus-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        const std::string config = folder_ + "/session.conf";
        // The temporary stream is closed at the end of this statement, so the configuration is
        // fully written before the daemon starts. Its policy lets any client own any name and send
        // to any destination.
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n  <type>session</type>\n  <listen>unix:path="
            << folder_
            << "/bus</listen>\n  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
        int pipeFds[2];
        // Returning here leaves the pid at 0 and the address empty, so running() reports false.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
        std::string configArgument = "--config-file=" + config;
        // With --nofork the forked child stays the daemon, so the stored pid is the one to stop.
        // The address is printed to descriptor 1, which the child connects to the pipe.
        const char* argv[] = {"/usr/bin/dbus-daemon", configArgument.c_str(), "--nofork", "--print-address=1",
                              nullptr};
        // Forked by hand so that the daemon dies with the test program even when that crashes.
        daemon_ = ::fork();
        if (daemon_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::dup2(pipeFds[1], 1);
            ::dup2(::open("/dev/null", O_WRONLY), 2); // its complaints about limits are noise here
            ::execve(argv[0], const_cast<char* const*>(argv), environ);
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        std::string line;
        char c;
        // Blocks until the daemon has printed its address line. If the program cannot be started,
        // the child exits and the read ends with nothing, which works because the parent closed
        // its own writing end above.
        while (daemon_ > 0 && ::read(pipeFds[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(pipeFds[0]);
        address_ = line;
        named_.emplace("DBUS_SESSION_BUS_ADDRESS", address_);
    }
    ~SessionBus() {
        // The check matters because kill with 0 or -1 would signal the caller's process group or
        // every process it may reach. Waiting afterwards leaves no zombie and lets the daemon
        // finish before its folder goes.
        if (daemon_ > 0) {
            ::kill(daemon_, SIGTERM);
            ::waitpid(daemon_, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // A successful fork is not enough, as the daemon may have failed to start; the address proves
    // that it answered.
    bool running() const { return daemon_ > 0 && !address_.empty(); }
    const std::string& address() const { return address_; }
    const std::string& folder() const { return folder_; }

  private:
    std::string folder_;
    std::string address_;
    std::optional<ostrilan::modelstoretest::ScopedVariable> named_;
    pid_t daemon_ = 0;
};

// The notification service, answering on a connection of its own.
class StandInNotifications : public QDBusVirtualObject {
  public:
    struct Notice {
        std::string app;
        uint replaces = 0;
        std::string title;
        std::string body;
        int actions = 0;
        uint id = 0;
    };

    // The connection name includes the bus address because Qt keeps connections by name within the
    // process, and a second bus must not be given the first one's.
    explicit StandInNotifications(const SessionBus& bus)
        : name_("stand-in:" + QString::fromStdString(bus.address())),
          connection_(QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name_)) {
        // The object is registered before the service name, so a client that sees the name finds
        // something behind it.
        registered_ = connection_.registerVirtualObject("/org/freedesktop/Notifications", this) &&
                      connection_.registerService("org.freedesktop.Notifications");
    }
    ~StandInNotifications() override {
        connection_.unregisterService("org.freedesktop.Notifications");
        connection_.unregisterObject("/org/freedesktop/Notifications");
        QDBusConnection::disconnectFromBus(name_);
    }

    bool registered() const { return registered_; }
    // Returns a copy made under the lock, so the caller can look through it while further notices
    // arrive.
    std::vector<Notice> notices() const {
        std::lock_guard guard(lock_);
        return notices_;
    }

    QString introspect(const QString&) const override { return {}; }
    // Accepts Notify with eight arguments and returns false for the rest, which marks them as not
    // handled.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != "Notify" || message.arguments().size() != 8) return false;
        const QVariantList a = message.arguments();
        Notice notice{a[0].toString().toStdString(),   a[1].toUInt(),
                      a[3].toString().toStdString(),   a[4].toString().toStdString(),
                      int(a[5].toStringList().size()), 0};
        {
            // The id is given and the notice stored under one lock, so ids follow the stored
            // order, starting at 1. The reply is sent after the lock is released.
            std::lock_guard guard(lock_);
            notice.id = ++lastID_;
            notices_.push_back(notice);
        }
        connection.send(message.createReply(QVariant::fromValue(notice.id)));
        return true;
    }

  private:
    // Must stay declared before the connection, whose initializer uses it.
    QString name_;
    QDBusConnection connection_;
    bool registered_ = false;
    mutable std::mutex lock_;
    std::vector<Notice> notices_;
    uint lastID_ = 0;
};

} // namespace sessionbus
