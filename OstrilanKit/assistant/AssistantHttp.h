#pragma once
// The assistant's HTTP reading on the shared network thread (NetworkSession): a body read line by
// line while it arrives (newline-delimited JSON, server-sent events), or read whole. Every reply is
// capped while it is read; a request that sends no data for its time-out, or outlives its transfer
// limit, ends timed out. The calls block the calling thread (never the main one) until the answer
// is known, and stop at once when their Cancellation is cancelled.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QUrl>

#include "assistant/AssistantRecords.h"
#include "concurrency/Cancellation.h"

namespace ostrilan {

// Thrown by the readers and the providers: why an answer ended early.
struct AnswerFailure : std::exception {
    explicit AnswerFailure(AnswerError error) : error(std::move(error)) {}
    AnswerError error;
    const char* what() const noexcept override { return "assistant answer failed"; }
};

namespace AssistantHttp {

inline constexpr int64_t lineCap = 4'194'304;      // streamed lines of one answer
inline constexpr int64_t errorBodyCap = 65'536;    // read of an error body: at most one byte more
inline constexpr int64_t wholeBodyCap = 4'194'304; // a body read whole

struct Request {
    QUrl url;
    QByteArray method = "GET";
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    double timeout = 60;        // seconds without any data before the request ends timed out
    double transferLimit = 600; // seconds the whole transfer may take
    bool local = false;         // the local model server (its transport sentences name it)
};

struct Channel;

// The lines of a 2xx body. Lines end at LF, CR or CR LF only; empty lines are dropped.
class LineReader {
  public:
    explicit LineReader(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    // The next line; nothing at the end of the body. Throws AnswerFailure (tooLarge once the lines
    // pass 4,194,304 bytes counting one a line end, a transport error).
    std::optional<std::string> next();

  private:
    std::shared_ptr<Channel> channel_;
};

// Starts the request and waits for its status. A status outside 200…299 (a redirection included)
// throws `http` with the message of at most 65,537 bytes of its body; a reply that is not HTTP
// throws http(0, "No response."); transport errors throw TransportError.
std::unique_ptr<LineReader> lines(const Request& request, Cancellation* cancellation = nullptr);

// The payloads of server-sent-event "data:" lines (case-sensitive), trimmed of horizontal white
// space; every other line is dropped.
class DataLines {
  public:
    explicit DataLines(std::unique_ptr<LineReader> lines) : lines_(std::move(lines)) {}
    std::optional<std::string> next();

  private:
    std::unique_ptr<LineReader> lines_;
};
std::optional<std::string> dataPayload(std::string_view line);
DataLines dataLines(const Request& request, Cancellation* cancellation = nullptr);

// The whole body (its time-out set to 20 s unless `timeout` says otherwise). More than 4,194,304
// bytes throws tooLarge whatever the status; a status outside 200…299 throws `http`.
std::string fetch(Request request, Cancellation* cancellation = nullptr);

// The message of an error body: "error.message", "error" or "message" of a JSON object, else the
// first 300 bytes as text, trimmed. Never fails.
std::string errorMessage(std::string_view body);

} // namespace AssistantHttp
} // namespace ostrilan
