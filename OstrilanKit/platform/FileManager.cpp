#include "platform/FileManager.h"

#include <cstdlib>
#include <thread>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include "platform/Shell.h"
#include "platform/Trash.h"

namespace ostrilan::platform::FileManager {

namespace {

constexpr int busTimeoutMilliseconds = 5000;

QString fileURI(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path)).toString();
}

// True when the file manager answered the call.
bool ask(const char* method, const QString& uri) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    auto call =
        QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                       "org.freedesktop.FileManager1", method);
    call << QStringList{uri} << QString();
    return bus.call(call, QDBus::Block, busTimeoutMilliseconds).type() == QDBusMessage::ReplyMessage;
}

// The desktop's own opener, run beside the caller with what it needs to reach the session.
void runOpener(const std::string& url) {
    Shell::Environment session;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR",
                             "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE"})
        if (const char* value = std::getenv(name)) session[name] = value;
    std::thread([url, session] {
        if (Shell::which("xdg-open"))
            Shell::run("xdg-open", {url}, 30, session);
        else
            Shell::run("gio", {"open", url}, 30, session);
    }).detach();
}

} // namespace

void openURL(const std::string& url) {
    const QUrl address(QString::fromStdString(url));
    if (!address.isValid()) return;
    if (address.isLocalFile()) {
        if (ask("ShowFolders", address.toString())) return;
    } else if (auto bus = QDBusConnection::sessionBus(); bus.isConnected()) {
        auto call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                   "org.freedesktop.portal.OpenURI", "OpenURI");
        call << QString() << address.toString() << QVariantMap();
        if (bus.call(call, QDBus::Block, busTimeoutMilliseconds).type() == QDBusMessage::ReplyMessage) return;
    }
    runOpener(address.toString().toStdString());
}

void showItem(const std::string& path, const std::string& fallbackFolder) {
    if (ask("ShowItems", fileURI(path))) return;
    runOpener(fileURI(fallbackFolder).toStdString());
}

void openTrash() {
    if (ask("ShowFolders", QStringLiteral("trash:///"))) return;
    openURL(fileURI(Trash::homeTrash() + "/files").toStdString());
}

} // namespace ostrilan::platform::FileManager
