#pragma once
// Accepts connections on the daemon's socket, gives each accepted client its own service on its
// own thread, and ends the process after the idle interval without any connection.
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "MoveRecords.h"

namespace ostrilan {

class Listener {
  public:
    // `trustedClient` nothing: every connection is refused.
    Listener(std::optional<std::string> trustedClient, std::chrono::milliseconds idle);
    Listener() = delete;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Serves `listenFd` until the idle interval has passed with no connection open; then returns.
    void run(int listenFd);

    // Connections served at once; more wait in the socket's backlog or are closed.
    static constexpr int maxConnections = 32;

  private:
    void serve(int fd, unsigned long long acceptedAt);
    void connectionEnded();

    std::optional<std::string> trustedClient_;
    std::chrono::milliseconds idle_;
    MoveRecords records_;
    std::mutex mutex_;
    int connections_ = 0;
    bool armed_ = true;
    std::chrono::steady_clock::time_point idleDeadline_;
    int wake_ = -1;
    std::atomic<int> refusing_{0};
};

} // namespace ostrilan
