#pragma once
// A stand-in for the local model server: a loopback HTTP server on a thread of its own, answering
// each request with what the test's handler gives (canned replies, redirects, oversized, stalled or
// broken replies). Requests are recorded.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "../foundation/TestApplication.h"

namespace fakeollama {

struct Request {
    std::string head; // request line and headers
    std::string method;
    std::string path;
    std::string body;
};

struct Response {
    enum class Mode {
        whole,       // status line, Content-Length, the body, then the connection closes
        chunked,     // Transfer-Encoding: chunked, `chunkedBytes` bytes of "x"
        declared,    // announces `declaredLength`, sends the body, then waits
        stall,       // never answers
        closeMidway, // announces more than it sends, then closes
        raw,         // `body` as it is, then closes
    };
    int status = 200;
    std::string body;
    Mode mode = Mode::whole;
    std::vector<std::pair<std::string, std::string>> headers;
    size_t chunkedBytes = 0;
    long long declaredLength = 0;
    int delayMilliseconds = 0;
};

inline Response json(std::string body, int status = 200) {
    Response response;
    response.status = status;
    response.body = std::move(body);
    response.headers.emplace_back("Content-Type", "application/json");
    return response;
}

class Server {
  public:
    using Handler = std::function<Response(const Request&)>;

    explicit Server(Handler handler) : state_(std::make_shared<State>()) {
        state_->handler = std::move(handler);
        thread_.start();
        server_ = new QTcpServer;
        server_->moveToThread(&thread_);
        QMetaObject::invokeMethod(
            server_,
            [this] {
                server_->listen(QHostAddress::LocalHost, 0);
                port_ = server_->serverPort();
                QObject::connect(server_, &QTcpServer::newConnection, server_, [this] { accept(); });
            },
            Qt::BlockingQueuedConnection);
    }

    ~Server() {
        QMetaObject::invokeMethod(
            server_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    QUrl url() const {
        QUrl url;
        url.setScheme("http");
        url.setHost("127.0.0.1");
        url.setPort(port_);
        return url;
    }

    std::vector<Request> requests() const {
        std::lock_guard guard(state_->lock);
        return state_->requests;
    }

    size_t count(const std::string& path) const {
        size_t n = 0;
        for (const auto& request : requests())
            if (request.path == path) ++n;
        return n;
    }

    int connections() const {
        std::lock_guard guard(state_->lock);
        return state_->connections;
    }

  private:
    struct State {
        mutable std::mutex lock;
        Handler handler;
        std::vector<Request> requests;
        int connections = 0;
    };

    void accept() {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            {
                std::lock_guard guard(state_->lock);
                ++state_->connections;
            }
            auto buffer = std::make_shared<QByteArray>();
            auto answered = std::make_shared<bool>(false);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, answered] {
                buffer->append(socket->readAll());
                if (*answered) return;
                qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0) return;
                QByteArray head = buffer->left(end);
                long long length = 0;
                for (const QByteArray& line : head.split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                if (buffer->size() < end + 4 + length) return;
                *answered = true;
                QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
                Request request;
                request.head = head.toStdString();
                request.method = requestLine.value(0).toStdString();
                request.path = requestLine.value(1).toStdString();
                request.body = buffer->mid(end + 4, length).toStdString();
                Response response;
                {
                    std::lock_guard guard(state_->lock);
                    state_->requests.push_back(request);
                }
                response = state_->handler(request);
                if (response.delayMilliseconds > 0)
                    QTimer::singleShot(response.delayMilliseconds, socket,
                                       [socket, response] { answer(socket, response); });
                else
                    answer(socket, response);
            });
        }
    }

    static void answer(QTcpSocket* socket, const Response& response) {
        using Mode = Response::Mode;
        if (response.mode == Mode::stall) return;
        if (response.mode == Mode::raw) {
            socket->write(QByteArray::fromStdString(response.body));
            socket->disconnectFromHost();
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
        for (const auto& [name, value] : response.headers)
            head += QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
        head += "Connection: close\r\n";
        switch (response.mode) {
        case Mode::whole:
            head += "Content-Length: " + QByteArray::number(qsizetype(response.body.size())) + "\r\n\r\n";
            socket->write(head + QByteArray::fromStdString(response.body));
            socket->disconnectFromHost();
            break;
        case Mode::chunked: {
            socket->write(head + "Transfer-Encoding: chunked\r\n\r\n");
            const size_t piece = 1 << 20;
            QByteArray block(piece, 'x');
            for (size_t sent = 0; sent < response.chunkedBytes; sent += piece) {
                size_t size = std::min(piece, response.chunkedBytes - sent);
                socket->write(QByteArray::number(qulonglong(size), 16) + "\r\n" +
                              block.left(qsizetype(size)) + "\r\n");
            }
            socket->write("0\r\n\r\n");
            socket->disconnectFromHost();
            break;
        }
        case Mode::declared:
            socket->write(head + "Content-Length: " + QByteArray::number(response.declaredLength) +
                          "\r\n\r\n" + QByteArray::fromStdString(response.body));
            break;
        case Mode::closeMidway:
            socket->write(head +
                          "Content-Length: " + QByteArray::number(qsizetype(response.body.size()) + 1000) +
                          "\r\n\r\n" + QByteArray::fromStdString(response.body));
            socket->flush();
            socket->disconnectFromHost();
            break;
        default:
            break;
        }
    }

    std::shared_ptr<State> state_;
    QThread thread_;
    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
};

// A loopback address where nothing listens: a port the system just handed out and that was given up.
inline QUrl closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    QUrl url("http://127.0.0.1");
    url.setPort(probe.serverPort());
    probe.close();
    return url;
}

using ApplicationEnvironment = ostrilan::testapp::ApplicationEnvironment;

} // namespace fakeollama
