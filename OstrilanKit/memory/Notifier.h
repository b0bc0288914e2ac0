#pragma once
// The one door to user notifications. Only the desktop program of an installed copy uses them: a
// program that declared itself the desktop program and runs from an installed tree whose manifest
// names the app's identifier. The
// command-line program never declares itself, so there every operation does nothing and the status
// is `unavailable`. Notifications go to the session's notification service; no state is kept here
// beyond that declaration.
#include <optional>
#include <string>

#include <QFuture>

namespace ostrilan::Notifier {

enum class Status { unavailable, notAsked, allowed, denied };
// "unavailable", "notAsked", "allowed", "denied".
std::string toString(Status status);
std::optional<Status> statusFromString(const std::string& text);

// Called once by the desktop program's entry, before it builds its models.
void declareDesktopProgram();

// Whether this process may post notifications at all (the service itself is not asked).
bool canUseSystemNotifications();
// The same rule for a given program: the desktop program, in an installed tree (platform/InstallTree.h)
// whose manifest names the app's identifier.
bool canUseSystemNotifications(bool desktopProgram, const std::optional<std::string>& tree);

// The session's service shows what it is given; there is no permission to ask for, so this does
// nothing.
void requestPermission();

// Hands a notification with this title and body to the session's service without waiting (no
// sound, no badge); each call is a separate notification. Nothing happens when notifications
// cannot be used; without a session bus the notification is dropped and logged.
void post(const std::string& title, const std::string& body);

// `allowed` when notifications can be used and the session bus has the service, else
// `unavailable`. Asks the bus off the main thread; the result is continued with `.then(context, …)`.
QFuture<Status> status();

} // namespace ostrilan::Notifier
