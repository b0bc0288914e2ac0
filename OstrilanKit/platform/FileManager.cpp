#include "platform/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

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

} // namespace

void showItem(const std::string& path, const std::string& fallbackFolder) {
    if (ask("ShowItems", fileURI(path))) return;
    QDesktopServices::openUrl(QUrl(fileURI(fallbackFolder)));
}

void openTrash() {
    if (ask("ShowFolders", QStringLiteral("trash:///"))) return;
    QDesktopServices::openUrl(QUrl(fileURI(Trash::homeTrash() + "/files")));
}

} // namespace ostrilan::platform::FileManager
