#pragma once
// The session bus that DBUS_SESSION_BUS_ADDRESS names now, for the OS layer's own D-Bus clients (Qt's
// own session bus keeps the address it first saw, so a named connection per address is used
// whenever the address is given). Connecting waits only for the bus daemon's greeting, and a
// connection once made is reused; no service on the bus is asked.
#include <optional>
#include <string>

#include <QDBusConnection>

namespace ostrilan::platform::SessionBus {

// Not connected when there is no bus to reach.
QDBusConnection current();

// Without a bus address, libdbus and GLib use the user's bus socket in XDG_RUNTIME_DIR where there
// is one, and else start a bus of their own ("autolaunch", through dbus-launch and the X display)
// while the caller waits; the bus they start then starts the keyring, the portals and the
// accessibility bus, which outlive the program. A program that never wants that calls this first
// in main, before any thread starts: with neither an address nor the user's socket, the address
// becomes `noBus`, which every D-Bus library refuses at once, for this process and what it starts.
// Returns true when a bus may be there.
bool neverAutolaunch();

// The address that names no bus: a connection to it is refused at once.
inline constexpr const char* noBus = "unix:path=/dev/null";

// The address `neverAutolaunch` leaves for the environment it is given (nothing: keep it as it is).
std::optional<std::string> addressWithoutAutolaunch(const char* address, const char* runtimeFolder);

} // namespace ostrilan::platform::SessionBus
