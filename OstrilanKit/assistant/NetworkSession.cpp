/*
 * Runs one QNetworkAccessManager on a thread of its own and lets other threads hand it work.
 * shared creates the session on demand, post queues a function onto the network thread, and
 * shutDown detaches the session, closes it to new work and waits for the thread to end. One lock
 * guards the shared pointer and the closing application; a second, inside each session, guards its
 * closed flag.
 */
#include "assistant/NetworkSession.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QThread>

#include <mutex>
#include <utility>

namespace ostrilan {
namespace {

// Keeps nothing and sends nothing.
class NoCookieJar final : public QNetworkCookieJar {
  public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
}
// Never destroyed at exit: a session whose application object was never destroyed keeps its thread.
std::shared_ptr<NetworkSession>& instance() {
    static auto* session = new std::shared_ptr<NetworkSession>;
    return *session;
}
// Once an application object has begun closing, no new session is made for it (requests finished
// by the shutdown would otherwise start a thread that outlives the application).
QCoreApplication*& closing() {
    static QCoreApplication* app = nullptr;
    return app;
}

} // namespace

struct NetworkSession::State {
    QThread* thread = nullptr;
    QNetworkAccessManager* manager = nullptr;
    // Held while closed is tested and the work is queued, so shutDown can't close the session
    // between the two steps.
    std::mutex sendLock;
    bool closed = false;
};

std::shared_ptr<NetworkSession> NetworkSession::shared() {
    std::lock_guard guard(lock());
    QCoreApplication* app = QCoreApplication::instance();
    if (!instance() && app && app != closing()) {
        instance() = std::shared_ptr<NetworkSession>(new NetworkSession);
        // The routines run once per application object, so each session registers its own.
        qAddPostRoutine(&NetworkSession::shutDown);
        // A later application object may be given the same address as the destroyed one; without
        // this reset it would be mistaken for the one closing and get no session.
        QObject::connect(app, &QObject::destroyed, [] {
            std::lock_guard guard(lock());
            closing() = nullptr;
        });
    }
    return instance();
}

NetworkSession::NetworkSession() : state_(std::make_unique<State>()) {
    state_->thread = new QThread;
    state_->thread->setObjectName("ostrilan-network");
    // Made without a parent, because an object with a parent can't be moved to another thread. It
    // is configured before the move, while it still belongs to this thread; the cookie jar is its
    // child and moves along.
    state_->manager = new QNetworkAccessManager;
    state_->manager->setCookieJar(new NoCookieJar(state_->manager));
    state_->manager->setProxy(QNetworkProxy::NoProxy);
    state_->manager->setStrictTransportSecurityEnabled(false);
    state_->manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    state_->manager->moveToThread(state_->thread);
    // The manager lives on the network thread, so it is deleted there as the thread finishes.
    QObject::connect(state_->thread, &QThread::finished, state_->manager, &QObject::deleteLater);
    state_->thread->start();
}

// Destroying a QThread that still runs aborts the process, so the thread must have ended first;
// shutDown waits for that.
NetworkSession::~NetworkSession() {
    delete state_->thread;
}

void NetworkSession::shutDown() {
    std::shared_ptr<NetworkSession> session;
    {
        std::lock_guard guard(lock());
        closing() = QCoreApplication::instance();
        // The pointer is taken out under the lock, but the wait below happens without it: work on
        // the network thread that calls shared would otherwise block on the lock while this waits
        // for that thread. A second call finds no session and returns.
        session = std::exchange(instance(), nullptr);
    }
    if (!session) return;
    {
        std::lock_guard guard(session->state_->sendLock);
        session->state_->closed = true;
    }
    session->state_->thread->quit();
    session->state_->thread->wait();
}

bool NetworkSession::post(std::function<void(QNetworkAccessManager&)> work) {
    std::lock_guard guard(state_->sendLock);
    if (state_->closed) return false;
    QNetworkAccessManager* manager = state_->manager;
    // Queued even when called from the network thread itself, so the work doesn't run inside post
    // while sendLock is held.
    QMetaObject::invokeMethod(
        manager, [manager, work = std::move(work)] { work(*manager); }, Qt::QueuedConnection);
    return true;
}

// The rules are set on the request as well as on the manager. Manual cookie handling keeps Qt from
// adding or storing cookies by itself, and with HTTP/2 off the exchange stays on HTTP/1.1.
QNetworkRequest NetworkSession::prepared(const QUrl& url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return request;
}

} // namespace ostrilan
