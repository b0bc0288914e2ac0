#pragma once
// Accepts connections on the daemon's socket, gives each admitted client its own service on its
// own thread, and ends the process after the idle interval without any connection.
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

#include "MoveRecords.h"
#include "PeerCheck.h"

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

    // Connections served at once, counted only once their user is known to be an administrator;
    // one user holds at most maxPerUser of them. Others are answered and closed at once.
    static constexpr int maxConnections = 32;
    static constexpr int maxPerUser = 8;

  private:
    void admit(int fd, unsigned long long acceptedAt);
    void serve(int fd, PeerCheck::Credentials credentials, unsigned long long acceptedAt);
    void connectionEnded(uid_t uid);

    std::optional<std::string> trustedClient_;
    std::chrono::milliseconds idle_;
    MoveRecords records_;
    std::mutex mutex_;
    int connections_ = 0;
    std::map<uid_t, int> perUser_;
    bool armed_ = true;
    std::chrono::steady_clock::time_point idleDeadline_;
    int wake_ = -1;
};

} // namespace ostrilan
