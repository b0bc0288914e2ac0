#include "update/UpdateTransport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

#include <optional>

namespace ostrilan::UpdateTransport {

namespace {

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// What went wrong, in a few words that fit inside a sentence; the network layer's own text otherwise.
std::string reason(QNetworkReply::NetworkError error, const QString& description) {
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        return "host not found";
    case QNetworkReply::ConnectionRefusedError:
        return "the connection was refused";
    case QNetworkReply::RemoteHostClosedError:
        return "the server closed the connection";
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return "no answer in time";
    case QNetworkReply::SslHandshakeFailedError:
        return "no secure connection could be made: " + description.toStdString();
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return "no network";
    default:
        return description.toStdString();
    }
}

// Whether the address's host is found, asked before the secure layer is set up: its libraries,
// loaded once for the life of the process, stay out of a program whose check can't reach the server
// (no network, no name server). Through a proxy the proxy looks the host up, so it is not asked here.
// Qt keeps the answer a minute, so the transfer's own lookup asks no name server again. A name
// server silent for the idle time-out gives up as the transfer would.
enum class Lookup { found, notFound, timedOut, cancelled };
Lookup lookUp(const QUrl& url, double idleTimeout, const Cancellation* cancellation) {
    for (const QNetworkProxy& proxy : QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url)))
        if (proxy.type() != QNetworkProxy::NoProxy) return Lookup::found;
    QEventLoop loop;
    std::optional<bool> found;
    const int id = QHostInfo::lookupHost(url.host(), &loop, [&](const QHostInfo& info) {
        found = info.error() == QHostInfo::NoError && !info.addresses().isEmpty();
        loop.quit();
    });
    QTimer watch, silent;
    if (cancellation) {
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            if (cancellation->cancelled()) loop.quit();
        });
        watch.start(50);
    }
    silent.setSingleShot(true);
    QObject::connect(&silent, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (idleTimeout > 0) silent.start(int(idleTimeout * 1000)); // as the transfer: none at 0
    if (!found && !(cancellation && cancellation->cancelled())) loop.exec();
    if (!found) {
        QHostInfo::abortHostLookup(id);
        return cancellation && cancellation->cancelled() ? Lookup::cancelled : Lookup::timedOut;
    }
    return *found ? Lookup::found : Lookup::notFound;
}

} // namespace

std::expected<Response, std::string> get(const Request& request, const UpdateTrust& trust) {
    QUrl url(QString::fromStdString(request.url), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare("https", Qt::CaseInsensitive) != 0)
        return std::unexpected("The address " + request.url + " isn't an https address.");

    if (request.cancellation && request.cancellation->cancelled())
        return std::unexpected(std::string("cancelled"));
    switch (lookUp(url, request.idleTimeout, request.cancellation)) {
    case Lookup::found:
        break;
    case Lookup::notFound:
        return std::unexpected(reason(QNetworkReply::HostNotFoundError, {}));
    case Lookup::timedOut:
        return std::unexpected(reason(QNetworkReply::TimeoutError, {}));
    case Lookup::cancelled:
        return std::unexpected(std::string("cancelled"));
    }
    QNetworkAccessManager manager;
    manager.setCookieJar(nullptr);
    manager.setCache(nullptr);
    QNetworkRequest networkRequest(url);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::NoLessSafeRedirectPolicy);
    networkRequest.setMaximumRedirectsAllowed(5);
    networkRequest.setTransferTimeout(int(request.idleTimeout * 1000));
    if (!request.accept.empty())
        networkRequest.setRawHeader("Accept", QByteArray::fromStdString(request.accept));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!trust.extraCAFile.empty()) {
        auto extra = QSslCertificate::fromPath(QString::fromStdString(trust.extraCAFile), QSsl::Pem);
        tls.addCaCertificates(extra);
    }
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    networkRequest.setSslConfiguration(tls);

    Response response;
    bool writeFailed = false;
    QEventLoop loop;
    QNetworkReply* reply = manager.get(networkRequest);
    auto stop = [&] {
        response.tooBig = true;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        QByteArray chunk = reply->readAll();
        if (request.limit > 0 && response.received + chunk.size() > request.limit) {
            stop();
            return;
        }
        response.received += chunk.size();
        if (request.outputFD >= 0) {
            if (!writeAll(request.outputFD, chunk.constData(), size_t(chunk.size()))) {
                writeFailed = true;
                reply->abort();
            }
        } else {
            response.body.append(chunk.constData(), size_t(chunk.size()));
        }
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        if (response.tooBig) return;
        if (request.limit > 0 && total > request.limit) {
            stop();
            return;
        }
        if (request.progress) request.progress(received, total);
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The owner may go while the server keeps silent: looked at often, on this thread.
    bool cancelled = false;
    QTimer watch;
    if (request.cancellation) {
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            if (cancelled || !request.cancellation->cancelled()) return;
            cancelled = true;
            reply->abort();
        });
        watch.start(50);
    }
    if (!reply->isFinished() && !(request.cancellation && request.cancellation->cancelled())) loop.exec();
    if (!reply->isFinished()) { // cancelled before the loop ran
        cancelled = true;
        reply->abort();
    }
    watch.stop();

    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    auto error = reply->error();
    QString description = reply->errorString();
    reply->deleteLater();
    if (cancelled) return std::unexpected(std::string("cancelled"));
    if (response.tooBig) return response;
    if (writeFailed) return std::unexpected(std::string("the download couldn't be written to disk"));
    // An HTTP error status is an answer, not a transport failure: the caller judges the status.
    if (error != QNetworkReply::NoError && response.status == 0)
        return std::unexpected(reason(error, description));
    return response;
}

} // namespace ostrilan::UpdateTransport
