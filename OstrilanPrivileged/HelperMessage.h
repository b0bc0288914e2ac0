#pragma once
// The framed protocol between the app side and the root helper over a Unix stream socket.
// A frame is a 4-byte big-endian length followed by that many bytes of JSON. One connection
// carries one exchange: {"request":"version"} answered by {"version":N} (or {"refused":sentence}
// for a client the daemon won't serve), then {"request":"perform","operation":{...}} answered by
// the outcome's JSON; then the daemon closes the connection.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include <nlohmann/json.hpp>

#include "OstrilanPrivileged/PrivilegedCoding.h"
#include "OstrilanPrivileged/PrivilegedOperation.h"
#include "OstrilanPrivileged/PrivilegedOutcome.h"

namespace ostrilan::HelperMessage {

using Deadline = std::chrono::steady_clock::time_point;

// Bytes of one frame's payload, either way. Operations are small; the largest answer is a
// tool's output, which the daemon cuts well below this.
inline constexpr uint32_t maxFrame = 256 * 1024;
// How long the daemon waits for each frame of a connection to arrive in full.
inline constexpr std::chrono::seconds frameTimeLimit{5};
// Arrays and objects nested deeper than this make a payload unreadable; real ones nest three deep.
inline constexpr int maxNesting = 64;

enum class ReadStatus { ok, closed, timedOut, tooLarge, failed };
struct ReadResult {
    ReadStatus status = ReadStatus::failed;
    std::string payload; // the frame's bytes when ok
    int error = 0;       // errno when failed
    // On a socket that passes credentials: the one process that wrote every byte of the frame;
    // 0 when unknown, -1 when bytes came from more than one process.
    pid_t sender = 0;
};

// Reads one whole frame before the deadline; a length over `limit` is not read further.
ReadResult readFrame(int fd, Deadline deadline, uint32_t limit = maxFrame);
// Writes one frame before the deadline; false with errno set when it could not.
bool writeFrame(int fd, std::string_view payload, Deadline deadline);

// The payloads.
std::string versionRequest();
std::string performRequest(const PrivilegedOperation& operation); // "operation" null if it can't be encoded
std::string versionReply(int64_t version);
std::string refusedReply(const std::string& sentence);
std::string outcomeReply(const PrivilegedOutcome& outcome); // empty when the outcome can't be encoded

// Whether the JSON text nests arrays and objects at most `limit` deep; counted without recursion,
// so that no parser ever sees a payload that could exhaust its stack.
bool nestsWithin(std::string_view text, int limit = maxNesting);

// A request as the daemon reads it: nothing when the payload is not one of the two requests, or
// nests deeper than maxNesting.
struct Request {
    enum class Kind { version, perform };
    Kind kind = Kind::version;
    nlohmann::json operation; // the perform request's "operation" member, unread
};
std::optional<Request> parseRequest(std::string_view payload);

// The answer to the version request as the client reads it.
struct VersionAnswer {
    std::optional<int64_t> version;
    std::optional<std::string> refused;
};
// Nothing when the payload is JSON but neither answer (another protocol); throws CodingError
// when it is not JSON at all.
std::optional<VersionAnswer> parseVersionAnswer(std::string_view payload);

} // namespace ostrilan::HelperMessage
