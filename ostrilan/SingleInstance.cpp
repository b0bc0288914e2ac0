#include "SingleInstance.h"

#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <nlohmann/json.hpp>

namespace {

constexpr int waitMilliseconds = 3000;
constexpr qint64 maximumMessage = 1 << 20;

} // namespace

std::string SingleInstance::socketPath() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists())
        return runtime.toStdString() + "/org.ostrilan.Ostrilan";
    return QDir::tempPath().toStdString() + "/org.ostrilan.Ostrilan-" + std::to_string(getuid());
}

bool SingleInstance::handOver(const Arguments& arguments) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath()));
    if (!socket.waitForConnected(waitMilliseconds)) return false;
    // The arguments as bytes: JSON text keeps every byte that is valid UTF-8; others are dropped.
    const std::string message =
        nlohmann::json(arguments).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    socket.write(message.data(), qint64(message.size()));
    if (!socket.waitForBytesWritten(waitMilliseconds)) return false;
    // The first program closes the connection once it has taken the message.
    socket.waitForDisconnected(waitMilliseconds);
    return true;
}

SingleInstance::~SingleInstance() {
    // The server and its connections go first, while `received_` is still whole: nothing that
    // arrives meanwhile can reach it.
    delete server_;
}

bool SingleInstance::listen(std::function<void(const Arguments&)> received) {
    received_ = std::move(received);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = QString::fromStdString(socketPath());
    if (!server_->listen(path)) {
        // Nobody answered on it (handOver failed), so it is left over from a program that ended.
        QLocalServer::removeServer(path);
        if (!server_->listen(path)) return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->bytesAvailable() > maximumMessage) {
                    socket->abort();
                    return;
                }
                if (!socket->canReadLine()) return;
                const QByteArray line = socket->readLine();
                socket->disconnectFromServer();
                Arguments arguments;
                try {
                    auto json = nlohmann::json::parse(line.toStdString());
                    for (const auto& item : json)
                        if (item.is_string()) arguments.push_back(item.get<std::string>());
                } catch (const nlohmann::json::exception&) {
                    return; // not a message of ours
                }
                received_(arguments);
            });
        }
    });
    return true;
}
