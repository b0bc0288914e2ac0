// What stands for the session bus when the environment names none: the user's bus socket in the
// runtime folder where there is one (the D-Bus libraries find it themselves), else an address that
// every library refuses at once, so that none of them starts a bus of its own.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <QDBusConnection>
#include <gtest/gtest.h>

#include "platform/SessionBus.h"

using namespace ostrilan::platform;

namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "ostrilan-session-bus-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// A listening socket at `path`, as a bus daemon leaves one.
int listenAt(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 1) != 0)
        return -1;
    return fd;
}

} // namespace

TEST(SessionBus, AnAddressIsKeptAndNoBusAnywhereBecomesTheRefusedAddress) {
    Folder withSocket, withFile, withFolder, empty;
    const int listening = listenAt(withSocket.path / "bus");
    ASSERT_GE(listening, 0);
    std::ofstream(withFile.path / "bus") << "not a socket";
    fs::create_directory(withFolder.path / "bus");
    const std::optional<std::string> keep, none = std::string(SessionBus::noBus);
    struct Case {
        const char* address;
        std::optional<std::string> runtime;
        std::optional<std::string> expected;
    } cases[] = {
        {"unix:path=/run/user/1000/bus", std::nullopt, keep},
        {"unix:path=/run/user/1000/bus", empty.path.string(), keep},
        {nullptr, withSocket.path.string(), keep}, // the user's bus, found without starting one
        {"", withSocket.path.string(), keep},
        {nullptr, std::nullopt, none},
        {nullptr, "", none},
        {nullptr, empty.path.string(), none},
        {"", empty.path.string(), none},
        {nullptr, withFile.path.string(), none},
        {nullptr, withFolder.path.string(), none},
        {nullptr, (empty.path / "missing").string(), none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SessionBus::addressWithoutAutolaunch(c.address, c.runtime ? c.runtime->c_str() : nullptr),
                  c.expected)
            << (c.address ? c.address : "(unset)") << " in " << c.runtime.value_or("(unset)");
    ::close(listening);
}

// The refused address connects to nothing, at once, here and in Qt's own session bus.
TEST(SessionBus, TheRefusedAddressIsNoBus) {
    const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", SessionBus::noBus, 1);
    EXPECT_FALSE(SessionBus::current().isConnected());
    EXPECT_FALSE(
        QDBusConnection::connectToBus(QString::fromLatin1(SessionBus::noBus), "refused").isConnected());
    QDBusConnection::disconnectFromBus("refused");
    if (saved)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
