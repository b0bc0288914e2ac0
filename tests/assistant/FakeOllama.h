/*
 * The server object and its sockets live on thread_, and the constructor and destructor reach them
 * by blocking calls into that thread's event loop. A connection passes through incomingConnection,
 * which adds TLS if wanted, to accept, which gathers bytes until a request is complete, records
 * it, asks the handler and passes the reply to answer. The handler therefore runs on the server's
 * thread, not the test's. The request log and the connection count are read by the test too, so
 * they lie in State behind a lock. Apart from this, closedPort gives an address that refuses
 * connections.
 */
#pragma once
// A stand-in for the local model server: a loopback HTTP server on a thread of its own, answering
// each request with what the test's handler gives (canned replies, redirects, oversized, stalled or
// broken replies). Requests are recorded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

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
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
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
    // The target as sent, query included; count compares it whole.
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
        pieces,      // chunked, each of `pieces` in a write of its own; `closeMidway` cuts it before the end
    };
    int status = 200;
    std::string body;
    Mode mode = Mode::whole;
    std::vector<std::pair<std::string, std::string>> headers;
    // Read in the mode `chunked`, as declaredLength is in `declared`, and `pieces` with the flag
    // closeMidway in `pieces`; the other modes ignore them.
    size_t chunkedBytes = 0;
    long long declaredLength = 0;
    int delayMilliseconds = 0;
    std::vector<std::string> pieces;
    bool closeMidway = false;
};

inline Response json(std::string body, int status = 200) {
    Response response;
    response.status = status;
    response.body = std::move(body);
    response.headers.emplace_back("Content-Type", "application/json");
    return response;
}

// Accepts TLS connections with the given certificate and key when it has them.
class ListeningServer : public QTcpServer {
  public:
    QSslCertificate certificate;
    QSslKey key;

  protected:
    void incomingConnection(qintptr descriptor) override {
        if (certificate.isNull()) return QTcpServer::incomingConnection(descriptor);
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // Certificate and key have to be set before the handshake starts.
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        QObject::connect(socket, &QSslSocket::sslErrors, socket, [socket](const QList<QSslError>&) {});
        // Taking over the descriptor means queueing the socket here too; otherwise
        // nextPendingConnection wouldn't find it.
        addPendingConnection(socket);
        socket->startServerEncryption();
    }
};

class Server {
  public:
    using Handler = std::function<Response(const Request&)>;

    // On `port` of the loopback address (any free one when 0).
    explicit Server(Handler handler, QSslCertificate certificate = QSslCertificate(), QSslKey key = QSslKey(),
                    quint16 port = 0)
        : state_(std::make_shared<State>()) {
        state_->handler = std::move(handler);
        tls_ = !certificate.isNull();
        // The thread has to be started, or the blocking call below would wait for ever. The server
        // gets no parent, since Qt doesn't move an object that has one.
        thread_.start();
        server_ = new ListeningServer;
        server_->certificate = certificate;
        server_->key = key;
        server_->moveToThread(&thread_);
        QMetaObject::invokeMethod(
            server_,
            [this, port] {
                // Listening starts on the thread that will serve the socket. As the call blocks,
                // port_ is set before the constructor returns, and url can read it without a lock.
                server_->listen(QHostAddress::LocalHost, port);
                port_ = server_->serverPort();
                QObject::connect(server_, &QTcpServer::newConnection, server_, [this] { accept(); });
            },
            Qt::BlockingQueuedConnection);
    }

    ~Server() {
        // Deletion comes first, on the server's own thread, because it needs the loop that quit
        // ends. It also destroys the sockets, which are the server's children, so no handler runs
        // once the call is back.
        QMetaObject::invokeMethod(
            server_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    QUrl url() const {
        QUrl url;
        url.setScheme(tls_ ? "https" : "http");
        url.setHost("127.0.0.1");
        url.setPort(port_);
        return url;
    }

    std::vector<Request> requests() const {
        // The caller gets a copy, which it can walk while new requests arrive.
        std::lock_guard guard(state_->lock);
        return state_->requests;
    }

    size_t count(const std::string& path) const {
        size_t n = 0;
        for (const auto& request : requests())
            if (request.path == path) ++n;
        return n;
    }

    // Counts accepted connections, also those that never send a whole request.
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
        // One newConnection signal may stand for several waiting connections, so the queue is
        // emptied.
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            {
                std::lock_guard guard(state_->lock);
                ++state_->connections;
            }
            // A request may come in several reads; these two are shared by all reads of one
            // connection.
            auto buffer = std::make_shared<QByteArray>();
            auto answered = std::make_shared<bool>(false);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, answered] {
                buffer->append(socket->readAll());
                // One answer a connection: later bytes are ignored, in keeping with the Connection
                // header that answer sends.
                if (*answered) return;
                qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0) return;
                QByteArray head = buffer->left(end);
                long long length = 0;
                // Splitting at the line feed leaves a carriage return behind, which trimmed
                // removes. 15 is the length of the header's name with its colon; without such a
                // header the body counts as empty.
                for (const QByteArray& line : head.split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                // The 4 bytes are the blank line's. With the head ending at 100 and a body of 20,
                // nothing happens until 124 bytes are there.
                if (buffer->size() < end + 4 + length) return;
                *answered = true;
                QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
                Request request;
                request.head = head.toStdString();
                // value gives an empty string for a missing word, where an index would be out of
                // range.
                request.method = requestLine.value(0).toStdString();
                request.path = requestLine.value(1).toStdString();
                request.body = buffer->mid(end + 4, length).toStdString();
                Response response;
                {
                    // Recorded before the reply, so a test that has its answer finds the request
                    // here. The lock is released before the handler runs, so the handler may call
                    // requests itself.
                    std::lock_guard guard(state_->lock);
                    state_->requests.push_back(request);
                }
                response = state_->handler(request);
                // A timer instead of a sleep leaves the loop free for other connections; with the
                // socket as its context it is dropped if the socket is deleted first.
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
        if (response.mode == Mode::pieces) {
            for (const auto& [name, value] : response.headers)
                head += QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
            socket->write(head + "Connection: close\r\nTransfer-Encoding: chunked\r\n\r\n");
            sendPiece(socket, std::make_shared<Response>(response), 0);
            return;
        }
        for (const auto& [name, value] : response.headers)
            head += QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
        head += "Connection: close\r\n";
        switch (response.mode) {
        case Mode::whole:
            head += "Content-Length: " + QByteArray::number(qsizetype(response.body.size())) + "\r\n\r\n";
            socket->write(head + QByteArray::fromStdString(response.body));
            // Closes after the queued bytes have been written, so they aren't lost.
            socket->disconnectFromHost();
            break;
        case Mode::chunked: {
            socket->write(head + "Transfer-Encoding: chunked\r\n\r\n");
            const size_t piece = 1 << 20;
            QByteArray block(piece, 'x');
            // Blocks of 1 MiB, the last one shorter if need be: 1,572,864 bytes go out as
            // 1,048,576 (100000 in hex) and 524,288 (80000).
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
            // The connection stays open, so a client that goes by the announced length keeps
            // waiting.
            break;
        case Mode::closeMidway:
            // Announces 1,000 bytes more than follow, so the client sees the connection end inside
            // the body.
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

    // One piece a turn of the server's loop, so that the client reads them apart.
    static void sendPiece(QTcpSocket* socket, std::shared_ptr<Response> response, size_t index) {
        if (index == response->pieces.size()) {
            // Without this closing chunk the client can tell that the body was cut off.
            if (!response->closeMidway) socket->write("0\r\n\r\n");
            socket->flush();
            socket->disconnectFromHost();
            return;
        }
        const std::string& piece = response->pieces[index];
        // An empty piece is skipped, because a chunk of size 0 would end the body early.
        if (!piece.empty())
            socket->write(QByteArray::number(qulonglong(piece.size()), 16) + "\r\n" +
                          QByteArray::fromStdString(piece) + "\r\n");
        socket->flush();
        // The shared copy outlives the reply that accept held, and the chain stops when the socket
        // is deleted.
        QTimer::singleShot(1, socket, [socket, response, index] { sendPiece(socket, response, index + 1); });
    }

    std::shared_ptr<State> state_;
    QThread thread_;
    ListeningServer* server_ = nullptr;
    quint16 port_ = 0;
    bool tls_ = false;
};

// A loopback address where nothing listens. The port stays bound (never listening) until the
// process ends: a port that was given up could be handed to another test's server meanwhile, which
// would then answer in its place. A connection to a bound port that doesn't listen is refused.
inline QUrl closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname reads the choice back.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "no loopback port could be held";
        return QUrl("http://127.0.0.1:9");
    }
    QUrl url("http://127.0.0.1");
    url.setPort(ntohs(address.sin_port));
    return url; // `fd` is kept open on purpose
}

using ApplicationEnvironment = ostrilan::testapp::ApplicationEnvironment;

} // namespace fakeollama
