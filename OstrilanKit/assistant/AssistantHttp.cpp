/*
 * Carries one HTTP exchange between the network thread and a blocked caller through a shared
 * Channel. open() fills the Channel and posts begin(), whose reply signals lead to consume() while
 * data arrives and to complete() at the finish. Those two queue lines or gather a body, and end()
 * records the outcome once and wakes the waiter. Streamed reads wait in lines() and then
 * LineReader::next(), whole reads in fetch(), on the same mutex and condition. Results have to be
 * in the Channel before end() is called, because the waiter may leave as soon as it sees the flag.
 */
#include "assistant/AssistantHttp.h"

#include <cmath>
#include <deque>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "assistant/LineSplitter.h"
#include "assistant/NetworkSession.h"
#include "foundation/Json.h"

namespace ostrilan {

namespace AssistantHttp {

// Held by shared_ptr from the reader, the posted task and the reply's slots, so it lives until the
// last of them lets go. The cancellation hook keeps just a weak reference.
struct Channel {
    // Shared with the reader; guarded by `lock`.
    std::mutex lock;
    std::condition_variable changed;
    // Set for streamed requests alone; a whole read waits for `ended` instead.
    bool statusKnown = false;
    int status = 0;
    std::deque<std::string> lines;
    bool ended = false;
    std::optional<AnswerError> error;
    std::string whole;

    // Set before the start, then read only.
    bool readWhole = false;
    bool local = false;
    Cancellation* cancellation = nullptr;
    std::shared_ptr<NetworkSession> session;

    // The network thread's own.
    QPointer<QNetworkReply> reply;
    LineSplitter splitter{lineCap};
    // Holds a body read whole, or the body of a reply without a 2xx status; streamed 2xx data goes
    // through the splitter.
    QByteArray body;
    // Tells a time-out from other aborts, since abort() leaves the same error code on the reply
    // either way.
    bool timedOut = false;

    // The first outcome wins: a later call returns without touching `error`, so a cancellation
    // isn't overwritten by the abort it causes.
    void end(std::optional<AnswerError> failure) {
        {
            std::lock_guard guard(lock);
            if (ended) return;
            ended = true;
            error = std::move(failure);
        }
        // Notified after the lock is gone, so the woken thread can take it at once.
        changed.notify_all();
    }
    bool hasEnded() {
        std::lock_guard guard(lock);
        return ended;
    }
    // From any thread: the transfer stops and the reader wakes.
    static void stop(const std::shared_ptr<Channel>& channel) {
        // Ended before the abort: the finished signal that abort() raises then finds the channel
        // ended, and the reader wakes without waiting for the network thread.
        channel->end(TransportError{TransportError::Kind::other, "cancelled", channel->local});
        if (!channel->session) return;
        // The reply belongs to the network thread, so the abort is posted there. If begin() hasn't
        // run yet, `reply` is null and begin() itself will see the ended channel.
        channel->session->post([channel](QNetworkAccessManager&) {
            if (channel->reply && channel->reply->isRunning()) channel->reply->abort();
        });
    }
};

namespace {

// Covers Qt's connection-level and protocol errors. Content and server errors fall outside both
// ranges, because for them the HTTP status tells more.
bool isTransportError(QNetworkReply::NetworkError error) {
    return (error >= QNetworkReply::ConnectionRefusedError &&
            error < QNetworkReply::ProxyConnectionRefusedError) ||
           (error >= QNetworkReply::ProtocolUnknownError && error <= QNetworkReply::ProtocolFailure);
}

// `started` says whether a status had arrived. It matters for a remote close alone: before the
// status it counts as refused, after it as closed midway.
TransportError transportError(QNetworkReply* reply, bool timedOut, bool local, bool started) {
    using K = TransportError::Kind;
    std::string detail = reply->errorString().toStdString();
    // Checked before the error code, because an aborted reply reports a cancelled operation and
    // would end up as `other`.
    if (timedOut) return {K::timedOut, {}, local};
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
        return {K::refused, detail, local};
    case QNetworkReply::RemoteHostClosedError:
        return {started ? K::closed : K::refused, detail, local};
    case QNetworkReply::TimeoutError:
        return {K::timedOut, {}, local};
    case QNetworkReply::SslHandshakeFailedError:
        return {K::tls, detail, local};
    default:
        return {K::other, detail, local};
    }
}

// Without a status line the attribute is invalid: `known` becomes false and the result is 0.
int statusOf(QNetworkReply* reply, bool* known) {
    QVariant attribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    *known = attribute.isValid();
    return attribute.toInt();
}

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

// Takes in what the reply holds now; false once the transfer has been ended here.
bool consume(const std::shared_ptr<Channel>& channel, QNetworkReply* reply) {
    bool known = false;
    const int status = statusOf(reply, &known);
    // Runs on each signal, but just the first sighting of the status is published and wakes
    // lines().
    if (known && !channel->readWhole) {
        bool wake = false;
        {
            std::lock_guard guard(channel->lock);
            if (!channel->statusKnown) {
                channel->statusKnown = true;
                channel->status = status;
                wake = true;
            }
        }
        if (wake) channel->changed.notify_all();
    }
    while (reply->bytesAvailable() > 0) {
        // An error body is collected rather than split, so that errorMessage() can look at it as
        // one text.
        if (channel->readWhole || !known || !isSuccess(status)) {
            const int64_t cap = channel->readWhole ? wholeBodyCap : errorBodyCap;
            // Asks for one byte past the cap, which is how an overflow shows. With 60,000 bytes
            // held of an error body, room is 65,536 + 1 - 60,000 = 5,537; filling it gives 65,537
            // and ends the transfer, while a body of exactly 65,536 passes.
            qint64 room = cap + 1 - qint64(channel->body.size());
            channel->body.append(reply->read(std::max<qint64>(room, 1)));
            if (qint64(channel->body.size()) > cap) {
                if (channel->readWhole)
                    channel->end(AssistantError::tooLarge());
                else
                    channel->end(AssistantError::http(status, errorMessage(channel->body.toStdString())));
                // When complete() is the caller the reply has already finished, and there is
                // nothing left to abort.
                if (reply->isRunning()) reply->abort();
                return false;
            }
            continue;
        }
        QByteArray piece = reply->read(1 << 16);
        std::vector<std::string> lines;
        const bool fits =
            channel->splitter.feed(std::string_view(piece.constData(), size_t(piece.size())), lines);
        // Queued even when the cap was passed in this piece, so the reader gets these lines before
        // the tooLarge error.
        if (!lines.empty()) {
            {
                std::lock_guard guard(channel->lock);
                for (auto& line : lines)
                    channel->lines.push_back(std::move(line));
            }
            channel->changed.notify_all();
        }
        if (!fits) {
            channel->end(AssistantError::tooLarge());
            if (reply->isRunning()) reply->abort();
            return false;
        }
    }
    return true;
}

// Decides the final outcome, in this order: already ended, no status, time-out or broken 2xx
// transfer, error status, success.
void complete(const std::shared_ptr<Channel>& channel, QNetworkReply* reply) {
    // The two timers are children of the reply and are deleted with it.
    reply->deleteLater();
    if (channel->hasEnded()) return;
    // Picks up bytes still buffered in the reply; false means a cap was passed and the channel has
    // been ended.
    if (!consume(channel, reply)) return;
    bool known = false;
    const int status = statusOf(reply, &known);
    const auto error = reply->error();
    if (!known) {
        if (error != QNetworkReply::NoError || channel->timedOut)
            channel->end(transportError(reply, channel->timedOut, channel->local, false));
        else
            channel->end(AssistantError::http(0, "No response."));
        return;
    }
    // A connection that breaks after an error status is still reported by that status and whatever
    // message arrived; after a 2xx the body is incomplete, so the transport error counts.
    if (channel->timedOut || (isTransportError(error) && isSuccess(status))) {
        channel->end(transportError(reply, channel->timedOut, channel->local, true));
        return;
    }
    if (!isSuccess(status)) {
        channel->end(AssistantError::http(status, errorMessage(channel->body.toStdString())));
        return;
    }
    if (channel->readWhole) {
        {
            std::lock_guard guard(channel->lock);
            channel->whole = channel->body.toStdString();
        }
        channel->end(std::nullopt);
        return;
    }
    std::vector<std::string> lines;
    // Takes what the splitter still holds at the end of the body. No notify is needed here, since
    // end() follows and wakes the reader.
    const bool fits = channel->splitter.finish(lines);
    {
        std::lock_guard guard(channel->lock);
        for (auto& line : lines)
            channel->lines.push_back(std::move(line));
    }
    channel->end(fits ? std::nullopt : std::optional<AnswerError>(AssistantError::tooLarge()));
}

// Rounds up and clamps to 1…2,000,000,000, which fits an int. 0.0004 s becomes 1 ms, 60 s becomes
// 60,000 ms, and zero, negative or NaN input gives 1 ms.
int milliseconds(double seconds) {
    const double ms = std::ceil(seconds * 1000.0);
    return ms >= 1 ? (ms < 2e9 ? int(ms) : 2'000'000'000) : 1;
}

// On the network thread.
void begin(QNetworkAccessManager& manager, const std::shared_ptr<Channel>& channel, const Request& request) {
    // A cancellation may come between the posting and this run; then no request is sent.
    if (channel->hasEnded()) return;
    QNetworkRequest outgoing = NetworkSession::prepared(request.url);
    for (const auto& [name, value] : request.headers)
        outgoing.setRawHeader(name, value);
    QNetworkReply* reply = request.body ? manager.sendCustomRequest(outgoing, request.method, *request.body)
                                        : manager.sendCustomRequest(outgoing, request.method);
    // Bounds what Qt buffers ahead of consume(), so the caps above also limit memory.
    reply->setReadBufferSize(1 << 20);
    channel->reply = reply;

    // Restarted by upload progress, headers and data, so it measures silence; `limit` below is
    // started once and measures the whole transfer.
    auto* idle = new QTimer(reply);
    idle->setSingleShot(true);
    idle->setInterval(milliseconds(request.timeout));
    auto* limit = new QTimer(reply);
    limit->setSingleShot(true);
    limit->setInterval(milliseconds(request.transferLimit));
    auto expire = [channel, reply] {
        // Set before abort(), which can raise finished, and so complete(), before it returns.
        channel->timedOut = true;
        if (reply->isRunning()) reply->abort();
    };
    QObject::connect(idle, &QTimer::timeout, reply, expire);
    QObject::connect(limit, &QTimer::timeout, reply, expire);
    auto heard = [idle] { idle->start(); };
    QObject::connect(reply, &QNetworkReply::uploadProgress, idle, heard);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [channel, reply, idle] {
        idle->start();
        consume(channel, reply);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [channel, reply, idle] {
        idle->start();
        if (!channel->hasEnded()) consume(channel, reply);
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [channel, reply] { complete(channel, reply); });
    // Started before anything is heard, so connecting counts against the time-out too.
    idle->start();
    limit->start();
}

std::shared_ptr<Channel> open(const Request& request, bool readWhole, Cancellation* cancellation) {
    auto channel = std::make_shared<Channel>();
    channel->readWhole = readWhole;
    channel->local = request.local;
    channel->cancellation = cancellation;
    channel->session = NetworkSession::shared();
    if (!channel->session)
        throw AnswerFailure(TransportError{TransportError::Kind::other,
                                           "Ostrilan's network thread isn't running", request.local});
    // The hook goes in before the post, so a cancellation in between ends the channel and begin()
    // finds it so. The weak pointer keeps the Cancellation from holding the channel alive.
    if (cancellation)
        cancellation->setHook([weak = std::weak_ptr<Channel>(channel)] {
            if (auto channel = weak.lock()) Channel::stop(channel);
        });
    // The request is copied into the task because it runs on another thread. If post() reports
    // false, the channel is ended here, or the caller would wait forever.
    if (!channel->session->post(
            [channel, request](QNetworkAccessManager& manager) { begin(manager, channel, request); }))
        channel->end(TransportError{TransportError::Kind::other, "Ostrilan's network thread isn't running",
                                    request.local});
    return channel;
}

void release(const std::shared_ptr<Channel>& channel) {
    if (channel->cancellation) channel->cancellation->clearHook();
}

} // namespace

// Dropping a reader in the middle of a body stops the transfer; after a normal end just the hook
// is removed.
LineReader::~LineReader() {
    release(channel_);
    if (!channel_->hasEnded()) Channel::stop(channel_);
}

std::optional<std::string> LineReader::next() {
    std::unique_lock guard(channel_->lock);
    channel_->changed.wait(guard, [&] { return !channel_->lines.empty() || channel_->ended; });
    // Queued lines go out before the end is looked at, so an error surfaces after the lines that
    // preceded it. The error is copied, so calling again throws it again.
    if (!channel_->lines.empty()) {
        std::string line = std::move(channel_->lines.front());
        channel_->lines.pop_front();
        return line;
    }
    if (channel_->error) throw AnswerFailure(*channel_->error);
    return std::nullopt;
}

std::unique_ptr<LineReader> lines(const Request& request, Cancellation* cancellation) {
    auto channel = open(request, false, cancellation);
    // Made before the waits, so that a throw below runs its destructor and clears the hook.
    auto reader = std::make_unique<LineReader>(channel);
    // Has to be declared after `reader`: it is destroyed first and frees the mutex, which the
    // reader's destructor locks again through hasEnded().
    std::unique_lock guard(channel->lock);
    channel->changed.wait(guard, [&] { return channel->statusKnown || channel->ended; });
    // An error status is known before its body; the message needs the body, so this waits for the
    // end.
    if (channel->statusKnown && !isSuccess(channel->status))
        channel->changed.wait(guard, [&] { return channel->ended; });
    // Lines already read stay for the reader; a failure before any status is thrown now.
    if (channel->ended && channel->error && (!channel->statusKnown || !isSuccess(channel->status)))
        throw AnswerFailure(*channel->error);
    return reader;
}

// "data:" alone gives an empty string, not nothing; "Data: x" gives nothing.
std::optional<std::string> dataPayload(std::string_view line) {
    if (!line.starts_with("data:")) return std::nullopt;
    QString rest = QString::fromUtf8(line.data() + 5, qsizetype(line.size() - 5));
    // Tab and Unicode space separators count as horizontal; line breaks don't.
    auto horizontal = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype first = 0, last = rest.size();
    while (first < last && horizontal(rest.at(first)))
        ++first;
    while (last > first && horizontal(rest.at(last - 1)))
        --last;
    return rest.mid(first, last - first).toStdString();
}

std::optional<std::string> DataLines::next() {
    while (auto line = lines_->next())
        if (auto payload = dataPayload(*line)) return payload;
    return std::nullopt;
}

DataLines dataLines(const Request& request, Cancellation* cancellation) {
    return DataLines(lines(request, cancellation));
}

std::string fetch(Request request, Cancellation* cancellation) {
    auto channel = open(request, true, cancellation);
    std::unique_lock guard(channel->lock);
    channel->changed.wait(guard, [&] { return channel->ended; });
    // The lock is dropped for release(), since a hook running at that moment needs it in end().
    // `error` and `whole` no longer change once the channel has ended.
    guard.unlock();
    release(channel);
    guard.lock();
    if (channel->error) throw AnswerFailure(*channel->error);
    return channel->whole;
}

std::string errorMessage(std::string_view body) {
    // Parsed with exceptions off: malformed JSON gives a value that is no object and falls through
    // to the plain text below.
    Json json = Json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_object()) {
        auto error = json.find("error");
        if (error != json.end() && error->is_object()) {
            auto message = error->find("message");
            if (message != error->end() && message->is_string()) return message->get<std::string>();
        }
        if (error != json.end() && error->is_string()) return error->get<std::string>();
        auto message = json.find("message");
        if (message != json.end() && message->is_string()) return message->get<std::string>();
    }
    // The cut may split a UTF-8 character; fromUtf8 then puts a replacement character in its
    // place.
    std::string_view start = body.substr(0, 300);
    return QString::fromUtf8(start.data(), qsizetype(start.size())).trimmed().toStdString();
}

} // namespace AssistantHttp
} // namespace ostrilan
