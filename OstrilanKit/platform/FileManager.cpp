/*
 * Asks the desktop over D-Bus to show files, folders and addresses, and starts an opener program
 * when that fails. showItem(), openURL() and openTrash() build a message, ask() sends it, and a
 * callback runs the fallback once the outcome is known. openTrash() falls back to openURL(), so
 * the file manager is asked a second time, for the home Trash's folder, before the opener runs.
 */
#include "platform/FileManager.h"

#include <cstdlib>
#include <functional>
#include <thread>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include "platform/SessionBus.h"
#include "platform/Shell.h"
#include "platform/Trash.h"

namespace ostrilan::platform::FileManager {

namespace {

constexpr int busTimeoutMilliseconds = 5000;

QString fileURI(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path)).toString();
}

// ShowItems and ShowFolders take the same arguments, a list of URIs and a startup id, which is
// left empty here.
QDBusMessage fileManagerCall(const char* method, const QString& uri) {
    auto call =
        QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                       "org.freedesktop.FileManager1", method);
    call << QStringList{uri} << QString();
    return call;
}

// Sends `call` without waiting for it. `then(true)` runs on this thread's event loop once the peer
// has answered; `then(false)` once it failed or timed out, or at once without a bus.
void ask(const QDBusMessage& call, std::function<void(bool answered)> then) {
    QDBusConnection bus = SessionBus::current();
    // Without an application no event loop would deliver the answer, so the fallback runs right
    // here, before ask() returns.
    if (!bus.isConnected() || !QCoreApplication::instance()) return then(false);
    // Owned by the application, so that one still waiting when the program ends is freed.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, busTimeoutMilliseconds),
                                                QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [then = std::move(then)](QDBusPendingCallWatcher* done) {
                         // The watcher is still emitting its signal and owns this lambda, so
                         // deleting it directly would destroy both while they run.
                         done->deleteLater();
                         then(!done->isError());
                     });
}

// Runs `open` on `url` unless the call was answered.
std::function<void(bool)> orOpen(std::string url, Opener open) {
    // The closure owns copies of both, as it may run long after the caller has returned.
    return [url = std::move(url), open = std::move(open)](bool answered) {
        if (!answered) open(url);
    };
}

} // namespace

void runOpener(const std::string& url) {
    // Read on the caller's thread, before the new one starts; variables that are not set are left
    // out.
    Shell::Environment session;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR",
                             "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE"})
        if (const char* value = std::getenv(name)) session[name] = value;
    // The detached thread can outlive the call, so it captures by value.
    std::thread([url, session] {
        if (Shell::which("xdg-open"))
            Shell::run("xdg-open", {url}, 30, session);
        else
            Shell::run("gio", {"open", url}, 30, session);
    }).detach();
}

void openURL(const std::string& url, const Opener& open) {
    const QUrl address(QString::fromStdString(url));
    if (!address.isValid()) return;
    const std::string text = address.toString().toStdString();
    if (address.isLocalFile())
        return ask(fileManagerCall("ShowFolders", address.toString()), orOpen(text, open));
    auto call =
        QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                       "org.freedesktop.portal.OpenURI", "OpenURI");
    // An empty parent window and no options. The portal answers with a request handle, so an
    // answer means the request was taken, not that the page has opened.
    call << QString() << address.toString() << QVariantMap();
    ask(call, orOpen(text, open));
}

void showItem(const std::string& path, const std::string& fallbackFolder, const Opener& open) {
    ask(fileManagerCall("ShowItems", fileURI(path)), orOpen(fileURI(fallbackFolder).toStdString(), open));
}

void openTrash(const Opener& open) {
    ask(fileManagerCall("ShowFolders", QStringLiteral("trash:///")), [open](bool answered) {
        if (!answered) openURL(fileURI(Trash::homeTrash() + "/files").toStdString(), open);
    });
}

} // namespace ostrilan::platform::FileManager
