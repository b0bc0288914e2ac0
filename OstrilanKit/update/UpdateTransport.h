#pragma once
// One HTTPS GET for the updater, run to its end on the calling thread (any thread): no cookies, no
// cache, redirects only to https, an idle time-out, and a size limit enforced while receiving.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "concurrency/Cancellation.h"
#include "update/UpdateTrust.h"

namespace ostrilan::UpdateTransport {

struct Request {
    std::string url;
    double idleTimeout = 20; // seconds without data before the transfer is given up
    std::string accept;      // the "Accept" header, when not empty
    int64_t limit = 0;       // the largest body accepted (0: no limit)
    int outputFD = -1;       // the body goes here when >= 0, else into Response::body
    std::function<void(int64_t received, int64_t announced)> progress; // announced < 0 when unknown
    const Cancellation* cancellation = nullptr; // when cancelled, the transfer ends within 50 ms
};

struct Response {
    int status = 0;   // the HTTP status
    std::string body; // when no outputFD was given
    int64_t received = 0;
    bool tooBig = false; // stopped because more than `limit` bytes were announced or received
};

// Fails with the network layer's own description (no connection, time-out, certificate failure),
// or "cancelled".
std::expected<Response, std::string> get(const Request& request, const UpdateTrust& trust);

} // namespace ostrilan::UpdateTransport
