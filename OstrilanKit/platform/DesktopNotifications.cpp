/*
 * Talks to the desktop's notification service with plain D-Bus messages. serviceAvailable()
 * questions the bus daemon and not the service, so asking does not start it; post() queues one
 * Notify call. Both fetch the connection anew and give false when it is down.
 */
#include "platform/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "platform/SessionBus.h"

namespace ostrilan::platform::DesktopNotifications {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
constexpr int busTimeoutMilliseconds = 2000;

// The result may be an error message, after a time-out for instance, so callers check its type
// before reading arguments.
QDBusMessage askBus(const QDBusConnection& bus, const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, busTimeoutMilliseconds);
}

} // namespace

bool serviceAvailable() {
    QDBusConnection bus = SessionBus::current();
    if (!bus.isConnected()) return false;
    QDBusMessage owner = askBus(bus, QStringLiteral("NameHasOwner"), {service});
    if (owner.type() == QDBusMessage::ReplyMessage && owner.arguments().value(0).toBool()) return true;
    // A service that is not running still counts when the bus can start it, as the Notify call
    // would then do.
    QDBusMessage startable = askBus(bus, QStringLiteral("ListActivatableNames"), {});
    return startable.type() == QDBusMessage::ReplyMessage &&
           startable.arguments().value(0).toStringList().contains(service);
}

bool post(const std::string& title, const std::string& body) {
    QDBusConnection bus = SessionBus::current();
    if (!bus.isConnected()) return false;
    // The arguments must match Notify's signature susssasa{sv}i, hence the explicit uint and int.
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/Notifications"), service, QStringLiteral("Notify"));
    // No id to replace, no icon, no actions, no hints (so no sound), the service's own time-out.
    call << QStringLiteral("Ostrilan") << uint(0) << QString() << QString::fromStdString(title)
         << QString::fromStdString(body) << QStringList() << QVariantMap() << int(-1);
    // True means queued for sending, not shown.
    return bus.send(call);
}

} // namespace ostrilan::platform::DesktopNotifications
