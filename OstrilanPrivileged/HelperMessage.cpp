/*
 * Moves length-prefixed JSON frames over a socket under a deadline, and builds and parses the
 * payloads they carry. readFrame() and writeFrame() wait with poll and transfer without blocking,
 * so a stalled peer costs no more than the time left. The parsers first bound the nesting with a
 * flat scan, and only then hand the text to the JSON library. No state is kept between calls; a
 * frame's writer is tracked through a reference that covers both its header and its payload.
 */
#include "OstrilanPrivileged/HelperMessage.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

#include "OstrilanPrivileged/PrivilegedCoding.h"

namespace ostrilan::HelperMessage {

namespace {

// Clamped at both ends: a negative time-out would make poll wait forever, and the upper cap keeps
// the conversion to int in range. Fractions are cut, so 0.9 ms left gives 0.
int remainingMilliseconds(Deadline deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    return left.count() > 1'000'000'000 ? 1'000'000'000 : int(left.count());
}

// Waits for `events`; 1 ready, 0 deadline passed, -1 failure with errno.
int await(int fd, short events, Deadline deadline) {
    while (true) {
        pollfd entry{fd, events, 0};
        // The time left is computed anew on each round, so repeated signals don't extend the wait.
        // A hang-up or socket error also counts as ready; the recvmsg or send that follows reports
        // it.
        int ready = ::poll(&entry, 1, remainingMilliseconds(deadline));
        if (ready > 0) return 1;
        if (ready == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

// The writer of what recvmsg just returned, from its credentials; 0 without any.
pid_t writerOf(msghdr& message) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
            c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred credentials{};
            // Copied out because the control data isn't guaranteed to be aligned for a ucred.
            std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
            return credentials.pid;
        }
    }
    return 0;
}

// Fills `buffer` completely; the status says why it stopped early. `sender` follows who wrote it.
ReadStatus receiveAll(int fd, char* buffer, size_t size, Deadline deadline, int& error, pid_t& sender) {
    size_t got = 0;
    // A size of 0 returns ok without waiting, which is how a frame with an empty payload is read.
    while (got < size) {
        int ready = await(fd, POLLIN, deadline);
        if (ready == 0) return ReadStatus::timedOut;
        if (ready < 0) {
            error = errno;
            return ReadStatus::failed;
        }
        iovec part{buffer + got, size - got};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        // Built afresh for each call, since recvmsg overwrites the control length with what it
        // delivered.
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n > 0) {
            got += size_t(n);
            // Once the sender is known, bytes from another process, or without credentials, turn
            // it into -1, and it stays so. With the header from process 70 and the payload from
            // 71, the frame ends with -1.
            pid_t writer = writerOf(message);
            if (sender == 0 && writer > 0)
                sender = writer;
            else if (sender != writer)
                sender = -1;
        } else if (n == 0) {
            // The peer may have closed between frames or in the middle of one; both give the same
            // status.
            return ReadStatus::closed;
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            error = errno;
            return ReadStatus::failed;
        }
    }
    return ReadStatus::ok;
}

} // namespace

ReadResult readFrame(int fd, Deadline deadline, uint32_t limit) {
    ReadResult result;
    unsigned char header[4];
    result.status =
        receiveAll(fd, reinterpret_cast<char*>(header), sizeof header, deadline, result.error, result.sender);
    if (result.status != ReadStatus::ok) return result;
    // Most significant byte first: 00 00 01 2c is 300.
    uint32_t length = (uint32_t(header[0]) << 24) | (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) |
                      uint32_t(header[3]);
    // Checked before the resize, so a peer can't make this side allocate more than the limit by
    // announcing it. The payload stays unread in the socket, so the next bytes there are not a
    // frame header.
    if (length > limit) {
        result.status = ReadStatus::tooLarge;
        return result;
    }
    result.payload.resize(length);
    result.status = receiveAll(fd, result.payload.data(), length, deadline, result.error, result.sender);
    // A partly filled payload is dropped, so callers get either the whole frame or none of it.
    if (result.status != ReadStatus::ok) result.payload.clear();
    return result;
}

bool writeFrame(int fd, std::string_view payload, Deadline deadline) {
    if (payload.size() > maxFrame) {
        errno = EMSGSIZE;
        return false;
    }
    std::string frame;
    frame.reserve(payload.size() + 4);
    uint32_t length = uint32_t(payload.size());
    frame += char((length >> 24) & 0xff);
    frame += char((length >> 16) & 0xff);
    frame += char((length >> 8) & 0xff);
    frame += char(length & 0xff);
    frame += payload;
    size_t sent = 0;
    // A false return can leave part of the frame sent, after which the peer can no longer find the
    // next frame's start.
    while (sent < frame.size()) {
        int ready = await(fd, POLLOUT, deadline);
        if (ready == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        if (ready < 0) return false;
        // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE that would by
        // default end the process.
        ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            sent += size_t(n);
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
    }
    return true;
}

std::string versionRequest() {
    return R"({"request":"version"})";
}

std::string performRequest(const PrivilegedOperation& operation) {
    nlohmann::json message = {{"request", "perform"}};
    std::string operationBytes = PrivilegedCoding::encode(operation);
    // An empty encoding is replaced by null here, since parsing an empty text would throw.
    message["operation"] = operationBytes.empty() ? nlohmann::json() : nlohmann::json::parse(operationBytes);
    try {
        return PrivilegedCoding::jsonText(message);
    } catch (const std::exception&) {
        return R"({"request":"perform","operation":null})";
    }
}

std::string versionReply(int64_t version) {
    return PrivilegedCoding::jsonText({{"version", version}});
}

std::string refusedReply(const std::string& sentence) {
    return PrivilegedCoding::jsonText({{"refused", sentence}});
}

std::string outcomeReply(const PrivilegedOutcome& outcome) {
    return PrivilegedCoding::encode(outcome);
}

// Brackets inside strings don't count: ["[["] reaches depth 1. With a limit of 2, [[[ fails at its
// third bracket. Opening and closing kinds aren't matched, and surplus closers are ignored;
// malformed text is left for the parser to reject.
bool nestsWithin(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // Skips the escaped character, so that \" doesn't end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

std::optional<Request> parseRequest(std::string_view payload) {
    if (!nestsWithin(payload)) return std::nullopt;
    // The final false turns off exceptions: malformed text comes back as a discarded value.
    nlohmann::json message = nlohmann::json::parse(payload, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return std::nullopt;
    auto request = message.find("request");
    if (request == message.end() || !request->is_string()) return std::nullopt;
    if (*request == "version") return Request{Request::Kind::version, {}};
    if (*request == "perform") {
        auto operation = message.find("operation");
        // A missing operation is handed on as null, the same value performRequest() sends for one
        // it can't encode.
        return Request{Request::Kind::perform, operation == message.end() ? nlohmann::json() : *operation};
    }
    return std::nullopt;
}

std::optional<VersionAnswer> parseVersionAnswer(std::string_view payload) {
    if (!nestsWithin(payload)) return std::nullopt;
    nlohmann::json message = nlohmann::json::parse(payload, nullptr, false);
    if (message.is_discarded()) throw CodingError("The answer is not JSON.");
    if (!message.is_object()) return std::nullopt;
    // Looked at before the version, so an answer holding both counts as a refusal.
    if (auto refused = message.find("refused"); refused != message.end() && refused->is_string())
        return VersionAnswer{std::nullopt, refused->get<std::string>()};
    if (auto version = message.find("version"); version != message.end() && version->is_number_integer()) {
        // An unsigned value above INT64_MAX, such as 9223372036854775808, would turn negative in
        // the conversion below, so it counts as no answer.
        if (version->is_number_unsigned() && version->get<uint64_t>() > uint64_t(INT64_MAX))
            return std::nullopt;
        return VersionAnswer{version->get<int64_t>(), std::nullopt};
    }
    return std::nullopt;
}

} // namespace ostrilan::HelperMessage
