#pragma once
// The session bus that DBUS_SESSION_BUS_ADDRESS names now, for the OS layer's own D-Bus clients (Qt's
// own session bus keeps the address it first saw, so a named connection per address is used
// whenever the address is given). Connecting waits only for the bus daemon's greeting, and a
// connection once made is reused; no service on the bus is asked.
#include <QDBusConnection>

namespace ostrilan::platform::SessionBus {

// Not connected when there is no bus to reach.
QDBusConnection current();

} // namespace ostrilan::platform::SessionBus
