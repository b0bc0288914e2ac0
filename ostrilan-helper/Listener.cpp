/*
 * Accepts connections on a listening socket, turns away peers that may not use the daemon and
 * serves each admitted one on its own detached thread. The accepting loop does the quick checks
 * and counts the connection; the thread then examines the peer, answers a version request and
 * carries out at most one operation. The counts, the armed flag and the idle deadline are shared
 * between loop and threads under one mutex. A thread that ends gives its count back and wakes the
 * loop through an event descriptor, so that the loop can leave once the idle time has passed with
 * no connection counted.
 */
#include "Listener.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "Authorization.h"
#include "HelperLog.h"
#include "OstrilanPrivileged/HelperIdentity.h"
#include "OstrilanPrivileged/HelperMessage.h"
#include "PeerCheck.h"
#include "Service.h"

namespace ostrilan {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* notUnderstood = "The helper didn't understand the request.";

void answerNotUnderstood(int fd) {
    HelperMessage::writeFrame(fd, HelperMessage::outcomeReply(PrivilegedOutcome::failure(notUnderstood)),
                              Clock::now() + HelperMessage::frameTimeLimit);
}

// The shutdown ends the connection itself, even if another descriptor still refers to the same
// socket; close alone would only drop this one.
void finish(int fd) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// A refusal goes out at once, without waiting for the client's request, so a refused peer holds
// nothing of the daemon's. The answer stays readable for the client after the close.
void refuse(int fd, const std::string& sentence) {
    // The deadline is the present moment because admit calls this on the accepting thread, where a
    // peer that doesn't read must not hold up the others.
    HelperMessage::writeFrame(fd, HelperMessage::refusedReply(sentence), Clock::now());
    finish(fd);
}

// The reason goes to the log only; the client gets the separate sentence passed to refuse.
void logRefusal(pid_t pid, uid_t uid, const std::string& why) {
    HelperLog::error("Refusing a connection from user " + std::to_string(uid) + " (pid " +
                     std::to_string(pid) + "): " + why + ".");
}

} // namespace

Listener::Listener(std::optional<std::string> trustedClient, std::chrono::milliseconds idle)
    : trustedClient_(std::move(trustedClient)), idle_(idle), records_(HelperIdentity::stateFolder),
      idleDeadline_(Clock::now() + idle), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void Listener::run(int listenFd) {
    while (true) {
        int timeout = -1;
        {
            std::lock_guard guard(mutex_);
            // The deadline counts only while armed. With a connection open the timeout stays -1,
            // and connectionEnded has to wake the poll.
            if (armed_) {
                auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(idleDeadline_ - Clock::now());
                if (left.count() <= 0) break;
                // The cast drops fractions, so one millisecond is added to wake after the deadline
                // and not just before it: 250.7 ms left becomes 250, and the poll waits 251. The
                // cap keeps the value within an int; a longer wait simply goes round the loop
                // again.
                timeout = int(std::min<long long>(left.count() + 1, 1'000'000'000));
            }
        }
        pollfd entries[2] = {{listenFd, POLLIN, 0}, {wake_, POLLIN, 0}};
        // Without the wake-up descriptor a closing connection is noticed within a second.
        int wait = wake_ >= 0 ? timeout : (timeout < 0 ? 1000 : std::min(timeout, 1000));
        int ready = ::poll(entries, wake_ >= 0 ? 2 : 1, wait);
        if (ready < 0 && errno != EINTR) break;
        // A timeout or an interrupted call goes back to the top, where the time left is worked out
        // anew.
        if (ready <= 0) continue;
        // One read resets the counter to zero, however many connections ended since the last one.
        // Left unread, it would make every later poll return at once.
        if (entries[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] auto ignored = ::read(wake_, &count, sizeof count);
        }
        if (!(entries[0].revents & POLLIN)) continue;
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) admit(fd, PeerCheck::bootTicks());
    }
    HelperLog::info("Idle; exiting.");
}

// Runs on the accepting thread and never waits for the client: whom to refuse is known from the
// socket's credentials and the user database alone.
void Listener::admit(int fd, unsigned long long acceptedAt) {
    if (!trustedClient_) {
        // Never counted, so a refused client cannot keep the daemon alive.
        HelperLog::error(
            "Refusing a connection: no program is configured as this helper's trusted client, so it "
            "can't tell Ostrilan from anything else.");
        refuse(fd, PeerCheck::noTrust);
        return;
    }
    auto credentials = PeerCheck::credentials(fd);
    if (!credentials) {
        // No credentials are known here, so the zeros only fill the log line's user and pid.
        logRefusal(0, 0, "its credentials can't be read");
        refuse(fd, PeerCheck::notTrusted);
        return;
    }
    if (!PeerCheck::isAdministrator(credentials->uid)) {
        logRefusal(credentials->pid, credentials->uid, "its user isn't an administrator");
        refuse(fd, PeerCheck::notAdministrator);
        return;
    }
    {
        std::lock_guard guard(mutex_);
        // Looking up a user who has no entry creates one with zero, which is why the refusal below
        // erases it again when the overall limit was the reason.
        int& mine = perUser_[credentials->uid];
        if (connections_ >= maxConnections || mine >= maxPerUser) {
            if (mine == 0) perUser_.erase(credentials->uid);
            logRefusal(credentials->pid, credentials->uid, "too many of its connections are open");
            refuse(fd, PeerCheck::busy);
            return;
        }
        // Counted under the same lock as the check and before the thread exists, so the limits
        // hold and connectionEnded always has a count to take back.
        ++mine;
        ++connections_;
        armed_ = false;
    }
    try {
        // The thread is detached and outlives this call, so it takes its values by copy. It keeps
        // using this Listener, which must therefore outlive it.
        std::thread([this, fd, credentials = *credentials, acceptedAt] {
            serve(fd, credentials, acceptedAt);
        }).detach();
    } catch (const std::system_error&) {
        finish(fd);
        connectionEnded(credentials->uid);
    }
}

// Called exactly once for each counted connection. When the last one ends, a full new idle period
// begins.
void Listener::connectionEnded(uid_t uid) {
    std::lock_guard guard(mutex_);
    if (auto mine = perUser_.find(uid); mine != perUser_.end() && --mine->second <= 0) perUser_.erase(mine);
    if (--connections_ <= 0) {
        connections_ = 0;
        armed_ = true;
        idleDeadline_ = Clock::now() + idle_;
    }
    uint64_t one = 1;
    // The loop may be in a poll without a timeout, begun while connections were open; this makes
    // it see the new deadline.
    if (wake_ >= 0) [[maybe_unused]]
        auto ignored = ::write(wake_, &one, sizeof one);
}

void Listener::serve(int fd, PeerCheck::Credentials credentials, unsigned long long acceptedAt) {
    auto verdict = PeerCheck::examine(fd, credentials, *trustedClient_, acceptedAt);
    if (!verdict.peer) {
        logRefusal(verdict.pid, verdict.uid, verdict.why);
        refuse(fd, verdict.sentence);
        // This peer was already counted by admit, unlike those refused there, so its count has to
        // be given back.
        connectionEnded(credentials.uid);
        return;
    }
    const PeerCheck::Peer& peer = *verdict.peer;
    HelperLog::info("Accepted a connection from user " + std::to_string(peer.uid) + " (pid " +
                    std::to_string(peer.pid) + ").");
    Service service(peer.uid, records_);

    // Version first, then one operation; anything else ends the connection.
    auto first = HelperMessage::readFrame(fd, Clock::now() + HelperMessage::frameTimeLimit);
    std::optional<HelperMessage::Request> request;
    if (first.status == HelperMessage::ReadStatus::ok) request = HelperMessage::parseRequest(first.payload);
    // A first frame that is too large, can't be parsed or isn't a version request gets an answer.
    // Other read failures match neither branch and end the connection without one.
    if (first.status == HelperMessage::ReadStatus::tooLarge ||
        (first.status == HelperMessage::ReadStatus::ok &&
         (!request || request->kind != HelperMessage::Request::Kind::version))) {
        answerNotUnderstood(fd);
    } else if (request) {
        bool answered = HelperMessage::writeFrame(fd, HelperMessage::versionReply(Service::version()),
                                                  Clock::now() + HelperMessage::frameTimeLimit);
        auto second = answered ? HelperMessage::readFrame(fd, Clock::now() + HelperMessage::frameTimeLimit)
                               : HelperMessage::ReadResult{};
        std::optional<HelperMessage::Request> perform;
        if (second.status == HelperMessage::ReadStatus::ok)
            perform = HelperMessage::parseRequest(second.payload);
        if (perform && perform->kind == HelperMessage::Request::Kind::perform) {
            // Served only while the process that connected is the one writing, still unaltered,
            // and the authorization service allows its user this operation now.
            auto gate = [&](const PrivilegedOperation& operation) -> std::optional<std::string> {
                std::optional<PeerCheck::Problem> problem;
                // A connected socket can be handed to another process, so the sender of both
                // frames is compared with the peer that was examined.
                if (first.sender != peer.pid || second.sender != peer.pid)
                    problem = PeerCheck::Problem{
                        "its request was written by another process than the one that connected",
                        PeerCheck::notTrusted};
                else
                    problem = PeerCheck::recheck(peer, *trustedClient_);
                if (problem) {
                    logRefusal(peer.pid, peer.uid, problem->why);
                    return problem->sentence;
                }
                // Asked last, only for a peer that passed the checks above.
                return Authorization::check(peer, operation);
            };
            std::string reply = service.perform(perform->operation, gate);
            // The outcome's own bytes, or empty bytes when it couldn't be written.
            HelperMessage::writeFrame(fd, reply, Clock::now() + HelperMessage::frameTimeLimit);
        } else if (second.status == HelperMessage::ReadStatus::ok ||
                   second.status == HelperMessage::ReadStatus::tooLarge) {
            answerNotUnderstood(fd);
        }
    }
    finish(fd);
    connectionEnded(credentials.uid);
}

} // namespace ostrilan
