#include "platform/SessionBus.h"

#include <cstdlib>

namespace ostrilan::platform::SessionBus {

QDBusConnection current() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return QDBusConnection::sessionBus();
    const QString text = QString::fromUtf8(address);
    const QString name = QStringLiteral("ostrilan-session:") + text;
    QDBusConnection bus = QDBusConnection::connectToBus(text, name);
    if (bus.isConnected()) return bus;
    // A bus that went away leaves its connection behind under the same name.
    QDBusConnection::disconnectFromBus(name);
    return QDBusConnection::connectToBus(text, name);
}

} // namespace ostrilan::platform::SessionBus
