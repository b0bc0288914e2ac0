#pragma once
// The client of the local model server on this computer's loopback interface. It refuses any other
// host before connecting, follows no redirect (a 3xx reply is delivered as it is), keeps no cookies
// and no cache, uses no proxy, caps every reply while reading it and gives up on a request that
// sends no data for its time-out.
//
// Every operation may be called from any thread and returns at once; the work runs on one shared
// network thread, made on first use and ended with the application object. A future of a call made
// without a QCoreApplication holds an error at once. Continue a future on the main thread with
// `MainThread::then(owner, …)`; only threads other than the main one may wait on it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <QFuture>
#include <QUrl>

#include "assistant/OllamaModel.h"
#include "foundation/Json.h"

namespace ostrilan {

struct OllamaError {
    enum class Kind {
        http,             // a status outside 200…299 (redirections included), with the body
        notRunning,       // refused, reset, closed, timed out, host not found
        badResponse,      // not an HTTP reply, or a reply without what the caller needs
        nonLocalHost,     // the base address is not on the loopback interface
        responseTooLarge, // announced or found longer than the cap
        other,            // any other failure (transport, decoding); `detail` says which
    };
    Kind kind = Kind::other;
    int status = 0;     // http
    std::string body;   // http: the whole body, decoded as UTF-8
    std::string detail; // other: the underlying error's own description
    // notRunning: the server accepted the request but sent nothing within its time-out, so it is
    // slow (a model loading or answering), not absent.
    bool timedOut = false;

    static OllamaError of(Kind kind) { return OllamaError{kind, 0, {}, {}, false}; }
    static OllamaError http(int status, std::string body) {
        return {Kind::http, status, std::move(body), {}, false};
    }
    static OllamaError otherError(std::string detail) {
        return {Kind::other, 0, {}, std::move(detail), false};
    }
    static OllamaError slow() { return {Kind::notRunning, 0, {}, {}, true}; }

    // The sentence for the user.
    std::string description() const;
    bool operator==(const OllamaError&) const = default;
};

template <typename T> using OllamaResult = std::expected<T, OllamaError>;

class OllamaClient {
  public:
    static constexpr int64_t defaultMaxResponseBytes = 33'554'432;
    // http://127.0.0.1:11434
    static QUrl defaultBaseURL();

    OllamaClient() : OllamaClient(defaultBaseURL()) {}
    explicit OllamaClient(QUrl baseURL, int64_t maxResponseBytes = defaultMaxResponseBytes);

    const QUrl& baseURL() const { return baseURL_; }
    int64_t maxResponseBytes() const { return maxResponseBytes_; }

    // `path` such as "api/tags" is appended to the base address; `method` is "GET" or "POST";
    // `timeout` is the longest wait in seconds for the next piece of the reply. The reply body.
    QFuture<OllamaResult<std::string>> request(const std::string& path, const std::string& method,
                                               const std::optional<Json>& body, double timeout) const;

    // The server's version; nothing on any failure.
    QFuture<std::optional<std::string>> version() const;
    QFuture<OllamaResult<std::vector<OllamaModel>>> installedModels() const;
    QFuture<OllamaResult<std::vector<OllamaLoadedModel>>> loadedModels() const;
    // Nothing when the reply does not describe the model's layers.
    QFuture<OllamaResult<std::optional<OllamaModelShape>>> shape(const std::string& name) const;
    // Asks the server to release the model from memory at once; the reply is ignored.
    QFuture<OllamaResult<void>> unload(const std::string& name) const;

    // Whether the address's host is this computer's loopback interface.
    static bool isLoopback(const QUrl& url);

  private:
    QUrl baseURL_;
    int64_t maxResponseBytes_;
};

} // namespace ostrilan
