#pragma once
// The one network thread of the assistant and the local model server's client, with its manager:
// no cookies kept or sent, no cache, no proxy, redirections never followed (a 3xx reply is
// delivered as it is). Made on first use, ended with the application object; after that, or
// without one, nothing more is sent.
#include <functional>
#include <memory>

#include <QNetworkRequest>
#include <QUrl>

class QNetworkAccessManager;

namespace ostrilan {

class NetworkSession {
  public:
    // Nothing without a QCoreApplication or once it has begun closing.
    static std::shared_ptr<NetworkSession> shared();

    // Runs `work` on the network thread with the manager; false (and `work` is dropped) once the
    // session has closed. Requests still open when it closes end cancelled.
    bool post(std::function<void(QNetworkAccessManager&)> work);

    // Ends the session and its thread now, as the application object's end does: for a process
    // that exits without destroying its application object. Nothing more is sent after it.
    static void shutDown();

    // A request to `url` with the session's rules set on it.
    static QNetworkRequest prepared(const QUrl& url);

    ~NetworkSession();
    NetworkSession(const NetworkSession&) = delete;
    NetworkSession& operator=(const NetworkSession&) = delete;

  private:
    NetworkSession();
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace ostrilan
