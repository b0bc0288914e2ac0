#include "platform/SessionBus.h"

#include <sys/stat.h>

#include <cstdlib>

namespace ostrilan::platform::SessionBus {

QDBusConnection current() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return QDBusConnection::sessionBus();
    const QString text = QString::fromUtf8(address);
    // No connection is made at all, not even one refused.
    if (text == QLatin1String(noBus)) return QDBusConnection(QString());
    const QString name = QStringLiteral("ostrilan-session:") + text;
    QDBusConnection bus = QDBusConnection::connectToBus(text, name);
    if (bus.isConnected()) return bus;
    // A bus that went away leaves its connection behind under the same name.
    QDBusConnection::disconnectFromBus(name);
    return QDBusConnection::connectToBus(text, name);
}

std::optional<std::string> addressWithoutAutolaunch(const char* address, const char* runtimeFolder) {
    if (address && *address) return std::nullopt;
    // The user's bus where the service manager keeps it: the libraries find it themselves.
    struct stat status {};
    if (runtimeFolder && *runtimeFolder &&
        ::stat((std::string(runtimeFolder) + "/bus").c_str(), &status) == 0 && S_ISSOCK(status.st_mode))
        return std::nullopt;
    return std::string(noBus);
}

bool neverAutolaunch() {
    const auto address =
        addressWithoutAutolaunch(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"));
    if (!address) return true;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    return false;
}

} // namespace ostrilan::platform::SessionBus
