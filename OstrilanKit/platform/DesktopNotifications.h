#pragma once
// The desktop session's notification service: the freedesktop notification service on the session
// bus named by DBUS_SESSION_BUS_ADDRESS (read at each call, so a bus that restarts is found again).
// `serviceAvailable` waits up to two seconds for the bus, so call it off the main thread; `post`
// returns at once.
#include <string>

namespace ostrilan::platform::DesktopNotifications {

// Whether the session bus has a notification service, running or started by the bus on demand.
// False without a session bus.
bool serviceAvailable();

// Shows a separate notification with this title and body, without waiting for the service's
// answer, which is dropped. False when there is no session bus to send it on; a bus without the
// service drops it without telling.
bool post(const std::string& title, const std::string& body);

} // namespace ostrilan::platform::DesktopNotifications
