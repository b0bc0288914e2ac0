/*
 * Talks to the Ollama server on this computer over HTTP and turns replies into typed results. Each
 * public call goes through request, which refuses other hosts, builds the address and posts a
 * Transfer to the shared network thread. Transfer reads the reply under a size cap and an idle
 * limit, then fulfils a promise with the body or an OllamaError. Continuations on the returned
 * future decode the body, so failures arrive as values in the result.
 */
#include "assistant/OllamaClient.h"

#include "assistant/NetworkSession.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QTimer>

#include <cmath>
#include <memory>
#include <mutex>
#include <utility>

namespace ostrilan {
namespace {

using Body = OllamaResult<std::string>;
using Kind = OllamaError::Kind;

OllamaError networkClosed() {
    return OllamaError::otherError("Ostrilan's network thread isn't running.");
}

struct Outgoing {
    QUrl url;
    QByteArray method;
    std::optional<QByteArray> body;
    // The longest silence allowed, not a limit on the whole request: progress restarts the count.
    int idleMilliseconds = 0;
    int64_t cap = 0;
};

// One request read whole, on the shared network thread.
class Transfer {
  public:
    // On the network thread.
    static void start(QNetworkAccessManager& manager, const Outgoing& outgoing,
                      std::shared_ptr<QPromise<Body>> promise) {
        QNetworkRequest request = NetworkSession::prepared(outgoing.url);
        if (outgoing.body) request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");

        QNetworkReply* reply = outgoing.body
                                   ? manager.sendCustomRequest(request, outgoing.method, *outgoing.body)
                                   : manager.sendCustomRequest(request, outgoing.method);
        // Limits what Qt buffers to 1,048,576 bytes, so a fast sender can't pile up far more than
        // the cap before readyRead gets to count it.
        reply->setReadBufferSize(1 << 20);

        struct State {
            QByteArray data;
            bool tooLarge = false;
            bool timedOut = false;
            int64_t cap = 0;
        };
        // Shared by the handlers below and kept alive by them. The flags record why a request was
        // aborted, because Qt reports just a cancelled operation and outcome would otherwise take
        // it for a server that isn't running.
        auto state = std::make_shared<State>();
        state->cap = outgoing.cap;
        // A child of the reply, so it is deleted together with it and can't fire for a reply that
        // is gone.
        auto* idle = new QTimer(reply);
        idle->setSingleShot(true);
        idle->setInterval(outgoing.idleMilliseconds);
        QObject::connect(idle, &QTimer::timeout, reply, [reply, state] {
            state->timedOut = true;
            reply->abort();
        });
        // Starting a running timer restarts it, so a slow answer that keeps moving isn't cut off.
        auto heard = [idle] { idle->start(); };
        QObject::connect(reply, &QNetworkReply::uploadProgress, idle, heard);
        QObject::connect(reply, &QNetworkReply::downloadProgress, idle, heard);
        const int64_t cap = outgoing.cap;
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, state, cap, idle] {
            idle->start();
            bool known = false;
            qlonglong length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            // A declared length above the cap is refused before the body is read. A reply without
            // that header, such as a chunked one, is caught by the count in readyRead instead.
            if (known && length > cap && !state->tooLarge) {
                state->tooLarge = true;
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state, cap, idle] {
            idle->start();
            if (state->tooLarge) return;
            // Never more than one byte past the cap is taken in.
            while (reply->bytesAvailable() > 0) {
                // With a cap of 100 and 98 bytes held, room is 3: reading all three gives 101,
                // which proves the reply too large, while exactly 100 bytes still pass.
                qint64 room = cap + 1 - qint64(state->data.size());
                state->data.append(reply->read(std::max<qint64>(room, 1)));
                if (qint64(state->data.size()) > cap) {
                    state->tooLarge = true;
                    state->data.clear();
                    reply->abort();
                    return;
                }
            }
        });
        // Also runs after an abort, so size and time refusals complete the promise here as well.
        // The reply is deleted later because its own signal is still being delivered.
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state, promise] {
            promise->addResult(outcome(reply, *state));
            promise->finish();
            reply->deleteLater();
        });
        // Started at once, so a server that accepts the connection and then says nothing is timed
        // out too.
        idle->start();
    }

    // The order of the checks decides the error. The flags come first, as they explain an abort;
    // then come failures to connect, then protocol errors. An HTTP status such as 404 also sets a
    // Qt error, but falls through to the status check, so the server's own text is kept.
    template <typename State> static Body outcome(QNetworkReply* reply, State& state) {
        if (state.tooLarge) return std::unexpected(OllamaError::of(Kind::responseTooLarge));
        if (state.timedOut) return std::unexpected(OllamaError::slow());
        const auto error = reply->error();
        switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::OperationCanceledError: {
            auto failure = OllamaError::of(Kind::notRunning);
            // Kept for callers; description has a fixed sentence for this kind and doesn't show
            // it.
            failure.detail = reply->errorString().toStdString();
            return std::unexpected(failure);
        }
        default:
            break;
        }
        // Relies on the numeric order of Qt's error codes, where the protocol errors form one
        // range.
        if (error >= QNetworkReply::ProtocolUnknownError && error <= QNetworkReply::ProtocolFailure)
            return std::unexpected(OllamaError::of(Kind::badResponse));
        // The rest of the bytes (the readyRead handler may not have seen the last piece).
        if (reply->bytesAvailable() > 0) {
            state.data.append(reply->readAll());
            if (qint64(state.data.size()) > state.cap)
                return std::unexpected(OllamaError::of(Kind::responseTooLarge));
        }
        QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusAttribute.isValid()) {
            // Without a status no HTTP answer was received. Codes below ContentAccessDenied are
            // Qt's connection and proxy errors, whose text is worth passing on.
            if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
                return std::unexpected(OllamaError::otherError(reply->errorString().toStdString()));
            return std::unexpected(OllamaError::of(Kind::badResponse));
        }
        const int status = statusAttribute.toInt();
        // Redirections aren't followed, so a 3xx reply ends up below as an http error.
        if (status >= 200 && status <= 299) return state.data.toStdString();
        std::string text = QString::fromUtf8(state.data).toStdString(); // invalid sequences replaced
        return std::unexpected(OllamaError::http(status, std::move(text)));
    }
};

// setAddress parses the text and does no lookup, so a host name fails here instead of being
// resolved.
bool isNumericLoopback(const std::string& host) {
    QHostAddress address;
    if (!address.setAddress(QString::fromStdString(host))) return false;
    return address.protocol() == QAbstractSocket::IPv4Protocol && address.isLoopback();
}

} // namespace

std::string OllamaError::description() const {
    switch (kind) {
    case Kind::http: {
        // The first 200 characters, not bytes.
        QString start = QString::fromStdString(body);
        qsizetype cut = 0;
        // Qt strings count UTF-16 units, so a surrogate pair advances cut by 2 to avoid splitting
        // a character: 200 emoji outside the basic plane end at cut 400.
        for (int count = 0; cut < start.size() && count < 200; ++count)
            cut += (start.at(cut).isHighSurrogate() && cut + 1 < start.size()) ? 2 : 1;
        return "Ollama returned " + std::to_string(status) + ": " + start.left(cut).toStdString();
    }
    case Kind::notRunning:
        // A timeout shares the notRunning kind and is told apart by this flag, so code that tests
        // the kind alone treats both alike.
        if (timedOut)
            return "Ollama took too long to answer, so Ostrilan stopped waiting. Try again in a moment, or "
                   "pick a smaller model in Settings ▸ Local AI.";
        return "Ollama isn't running.";
    case Kind::badResponse:
        return "Ollama sent a response Ostrilan couldn't read.";
    case Kind::nonLocalHost:
        return "Ostrilan only talks to Ollama on this computer.";
    case Kind::responseTooLarge:
        return "Ollama's response was unexpectedly large and was ignored.";
    case Kind::other:
        break;
    }
    return detail.empty() ? "Ostrilan couldn't talk to Ollama." : detail;
}

QUrl OllamaClient::defaultBaseURL() {
    QUrl url;
    url.setScheme("http");
    url.setHost("127.0.0.1");
    url.setPort(11434);
    return url;
}

OllamaClient::OllamaClient(QUrl baseURL, int64_t maxResponseBytes)
    : baseURL_(std::move(baseURL)), maxResponseBytes_(maxResponseBytes) {}

// The host is lowercased first, so "LOCALHOST" passes as well. An address without a host is
// refused.
bool OllamaClient::isLoopback(const QUrl& url) {
    std::string host = url.host().toLower().toStdString();
    if (host.empty()) return false;
    if (host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]") return true;
    // Only an address: a name such as "127.example.com" is looked up and could be anywhere.
    return host.starts_with("127.") && isNumericLoopback(host);
}

// Failures that are known at once come back as a finished future, so callers handle them in the
// same way as network errors. path must not begin with a slash, since one is supplied by the base.
QFuture<Body> OllamaClient::request(const std::string& path, const std::string& method,
                                    const std::optional<Json>& body, double timeout) const {
    if (!isLoopback(baseURL_))
        return QtFuture::makeReadyFuture(Body(std::unexpected(OllamaError::of(Kind::nonLocalHost))));
    std::shared_ptr<NetworkSession> session = NetworkSession::shared();
    if (!session) return QtFuture::makeReadyFuture(Body(std::unexpected(networkClosed())));
    Outgoing outgoing;
    outgoing.url = baseURL_;
    QString base = baseURL_.path();
    // An empty base path becomes "/", which gives "/api/tags"; a base of "/x" gives "/x/api/tags"
    // rather than "/xapi/tags".
    if (!base.endsWith('/')) base += '/';
    outgoing.url.setPath(base + QString::fromStdString(path));
    outgoing.method = QByteArray::fromStdString(method);
    // Text that is not UTF-8 is replaced rather than thrown out of here.
    if (body)
        outgoing.body = QByteArray::fromStdString(body->dump(-1, ' ', false, Json::error_handler_t::replace));
    const double ms = std::ceil(timeout * 1000.0);
    // Rounded up and held between 1 and 2,000,000,000, which fits an int: 1.5 seconds gives 1500,
    // while zero, a negative value or NaN gives 1.
    outgoing.idleMilliseconds = ms >= 1 ? (ms < 2e9 ? int(ms) : 2'000'000'000) : 1;
    outgoing.cap = maxResponseBytes_;
    auto promise = std::make_shared<QPromise<Body>>();
    auto future = promise->future();
    promise->start(); // a future that has not started is not waited for
    // When the session has closed, the work is dropped and Transfer never sees the promise, so it
    // is finished here; otherwise the future would stay open forever.
    if (!session->post([outgoing = std::move(outgoing), promise](QNetworkAccessManager& manager) {
            Transfer::start(manager, outgoing, promise);
        })) {
        promise->addResult(std::unexpected(networkClosed()));
        promise->finish();
    }
    return future;
}

// Any failure, from no server to a reply of another form, gives nullopt. Parsing is told not to
// throw: bad JSON yields a discarded value, which is not an object. The continuation may run on
// the network thread, so it has to stay short.
QFuture<std::optional<std::string>> OllamaClient::version() const {
    return request("api/version", "GET", std::nullopt, 1.5).then([](Body body) -> std::optional<std::string> {
        if (!body) return std::nullopt;
        Json reply = Json::parse(*body, nullptr, false);
        if (!reply.is_object()) return std::nullopt;
        auto it = reply.find("version");
        if (it == reply.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    });
}

namespace {

// Decoding failures become `other` errors carrying the decoder's description.
template <typename T, typename Decode> OllamaResult<T> decoded(const Body& body, Decode decode) {
    // A failed request passes through with its own error; the decoder sees successful bodies only.
    if (!body) return std::unexpected(body.error());
    try {
        return decode(*body);
    } catch (const std::exception& e) {
        return std::unexpected(OllamaError::otherError(e.what()));
    }
}

} // namespace

QFuture<OllamaResult<std::vector<OllamaModel>>> OllamaClient::installedModels() const {
    // Async moves the decoding to a pool thread, so a long list doesn't hold up other requests on
    // the network thread.
    return request("api/tags", "GET", std::nullopt, 5).then(QtFuture::Launch::Async, [](Body body) {
        return decoded<std::vector<OllamaModel>>(body, decodeInstalledModels);
    });
}

QFuture<OllamaResult<std::vector<OllamaLoadedModel>>> OllamaClient::loadedModels() const {
    return request("api/ps", "GET", std::nullopt, 5).then(QtFuture::Launch::Async, [](Body body) {
        return decoded<std::vector<OllamaLoadedModel>>(body, decodeLoadedModels);
    });
}

QFuture<OllamaResult<std::optional<OllamaModelShape>>> OllamaClient::shape(const std::string& name) const {
    // The name travels in the JSON body, so slashes and colons in it need no escaping.
    return request("api/show", "POST", Json{{"model", name}}, 10)
        .then(QtFuture::Launch::Async, [](Body body) {
            return decoded<std::optional<OllamaModelShape>>(body, OllamaModelShape::fromShowReply);
        });
}

// Ollama unloads a model when a generate request without a prompt sets keep_alive to 0. The
// reply's body is ignored; a success status is enough.
QFuture<OllamaResult<void>> OllamaClient::unload(const std::string& name) const {
    return request("api/generate", "POST", Json{{"model", name}, {"keep_alive", 0}}, 30)
        .then([](Body body) -> OllamaResult<void> {
            if (!body) return std::unexpected(body.error());
            return {};
        });
}

} // namespace ostrilan
