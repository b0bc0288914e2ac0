#include "Listener.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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

void finish(int fd) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// The refusal answers the client's first request; reading that first means the connection
// ends in order rather than being reset under the answer.
void refuse(int fd, const std::string& sentence) {
    HelperMessage::readFrame(fd, Clock::now() + std::chrono::seconds(1));
    HelperMessage::writeFrame(fd, HelperMessage::refusedReply(sentence),
                              Clock::now() + std::chrono::seconds(2));
    finish(fd);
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
            if (armed_) {
                auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(idleDeadline_ - Clock::now());
                if (left.count() <= 0) break;
                timeout = int(std::min<long long>(left.count() + 1, 1'000'000'000));
            }
        }
        pollfd entries[2] = {{listenFd, POLLIN, 0}, {wake_, POLLIN, 0}};
        // Without the wake-up descriptor a closing connection is noticed within a second.
        int wait = wake_ >= 0 ? timeout : (timeout < 0 ? 1000 : std::min(timeout, 1000));
        int ready = ::poll(entries, wake_ >= 0 ? 2 : 1, wait);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        if (entries[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] auto ignored = ::read(wake_, &count, sizeof count);
        }
        if (!(entries[0].revents & POLLIN)) continue;
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        unsigned long long acceptedAt = PeerCheck::bootTicks();

        if (!trustedClient_) {
            // Never counted, so a refused client cannot keep the daemon alive.
            HelperLog::error(
                "Refusing a connection: no program is configured as this helper's trusted client, so it "
                "can't tell Ostrilan from anything else.");
            if (refusing_ >= maxConnections) {
                ::close(fd);
                continue;
            }
            ++refusing_;
            try {
                std::thread([this, fd] {
                    refuse(fd, PeerCheck::noTrust);
                    --refusing_;
                }).detach();
            } catch (const std::system_error&) {
                ::close(fd);
                --refusing_;
            }
            continue;
        }
        {
            std::lock_guard guard(mutex_);
            if (connections_ >= maxConnections) {
                ::close(fd);
                continue;
            }
            ++connections_;
            armed_ = false;
        }
        try {
            std::thread([this, fd, acceptedAt] { serve(fd, acceptedAt); }).detach();
        } catch (const std::system_error&) {
            ::close(fd);
            connectionEnded();
        }
    }
    HelperLog::info("Idle; exiting.");
}

void Listener::connectionEnded() {
    std::lock_guard guard(mutex_);
    if (--connections_ <= 0) {
        connections_ = 0;
        armed_ = true;
        idleDeadline_ = Clock::now() + idle_;
    }
    uint64_t one = 1;
    if (wake_ >= 0) [[maybe_unused]]
        auto ignored = ::write(wake_, &one, sizeof one);
}

void Listener::serve(int fd, unsigned long long acceptedAt) {
    auto verdict = PeerCheck::examine(fd, *trustedClient_, acceptedAt);
    if (!verdict.peer) {
        HelperLog::error("Refusing a connection from user " + std::to_string(verdict.uid) + " (pid " +
                         std::to_string(verdict.pid) + "): " + verdict.why + ".");
        refuse(fd, verdict.sentence);
        connectionEnded();
        return;
    }
    HelperLog::info("Accepted a connection from user " + std::to_string(verdict.peer->uid) + " (pid " +
                    std::to_string(verdict.peer->pid) + ").");
    Service service(verdict.peer->uid, records_);

    // Version first, then one operation; anything else ends the connection.
    auto first = HelperMessage::readFrame(fd, Clock::now() + HelperMessage::frameTimeLimit);
    std::optional<HelperMessage::Request> request;
    if (first.status == HelperMessage::ReadStatus::ok) request = HelperMessage::parseRequest(first.payload);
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
            std::string reply = service.perform(perform->operation);
            // The outcome's own bytes, or empty bytes when it couldn't be written.
            HelperMessage::writeFrame(fd, reply, Clock::now() + HelperMessage::frameTimeLimit);
        } else if (second.status == HelperMessage::ReadStatus::ok ||
                   second.status == HelperMessage::ReadStatus::tooLarge) {
            answerNotUnderstood(fd);
        }
    }
    finish(fd);
    connectionEnded();
}

} // namespace ostrilan
