/*
 * Asks polkit over the system bus whether a connected peer may carry out one privileged operation.
 * check gets the action's name from actionFor, sends a single CheckAuthorization call, waits for
 * the reply and reads two booleans from it. The operation is allowed when the first is true; the
 * other ways out go through refused, which logs the reason and hands back a sentence for the user.
 */
#include "Authorization.h"

#include <cstdint>
#include <systemd/sd-bus.h>

#include "HelperLog.h"
#include "OstrilanPrivileged/HelperIdentity.h"

namespace ostrilan::Authorization {

namespace {

// A password prompt may take a while; the service answers on its own once its agent is done.
constexpr uint64_t answerTimeLimit = 300ull * 1000 * 1000;
// Let the service ask the user (through an authentication agent) when the action needs it.
constexpr uint32_t allowUserInteraction = 1;

// Starts with null pointers, which sd-bus's release functions accept, so check can return at any
// step and still free just what it had made. The messages are released before their connection.
struct Bus {
    sd_bus* bus = nullptr;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~Bus() {
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
        sd_bus_flush_close_unref(bus);
    }
};

// The detailed reason goes to the log, the plain sentence to the user. The result holds a value on
// each call, which means a refusal to check's caller.
std::optional<std::string> refused(const PeerCheck::Peer& peer, const std::string& action,
                                   const char* sentence, const std::string& why) {
    HelperLog::error("Not authorized for user " + std::to_string(peer.uid) + " (pid " +
                     std::to_string(peer.pid) + "), " + action + ": " + why + ".");
    return std::string(sentence);
}

} // namespace

std::string actionFor(PrivilegedOperation::Kind kind) {
    std::string prefix = std::string(HelperIdentity::machService) + ".";
    switch (kind) {
    case PrivilegedOperation::Kind::trash:
        return prefix + "trash";
    case PrivilegedOperation::Kind::restore:
        return prefix + "restore";
    case PrivilegedOperation::Kind::bootout:
        return prefix + "forget-job";
    case PrivilegedOperation::Kind::deleteSnapshot:
        return prefix + "delete-snapshot";
    }
    // The switch has no default, so a compiler can warn when a new kind lacks a case; a value
    // outside the four ends up here.
    return prefix + "unknown";
}

std::optional<std::string> check(const PeerCheck::Peer& peer, const PrivilegedOperation& operation) {
    std::string action = actionFor(operation.kind());
    Bus b;
    int r = sd_bus_open_system(&b.bus);
    if (r < 0) return refused(peer, action, noAnswer, "the system bus can't be reached");
    r = sd_bus_message_new_method_call(b.bus, &b.call, "org.freedesktop.PolicyKit1",
                                       "/org/freedesktop/PolicyKit1/Authority",
                                       "org.freedesktop.PolicyKit1.Authority", "CheckAuthorization");
    // The subject is the process that connected, named so that a reused number can't pass.
    if (r >= 0)
        r = sd_bus_message_append(b.call, "(sa{sv})", "unix-process", 3, "pid", "u", uint32_t(peer.pid),
                                  "start-time", "t", uint64_t(peer.startTime), "uid", "i", int32_t(peer.uid));
    if (r >= 0) r = sd_bus_message_append(b.call, "sa{ss}us", action.c_str(), 0, allowUserInteraction, "");
    if (r < 0) return refused(peer, action, noAnswer, "the question couldn't be put together");
    // sd-bus counts the limit in microseconds, so 300 * 1000 * 1000 is five minutes.
    r = sd_bus_call(b.bus, b.call, answerTimeLimit, &b.error, &b.reply);
    if (r < 0)
        return refused(peer, action, noAnswer,
                       std::string("polkit didn't answer (") +
                           (b.error.message ? b.error.message : "no reason") + ")");
    // sd-bus stores a boolean as an int, so these can't be declared bool.
    int authorized = 0, challenge = 0;
    r = sd_bus_message_enter_container(b.reply, 'r', "bba{ss}");
    if (r >= 0) r = sd_bus_message_read(b.reply, "bb", &authorized, &challenge);
    if (r < 0) return refused(peer, action, noAnswer, "polkit's answer couldn't be read");
    if (authorized) return std::nullopt;
    if (challenge)
        return refused(peer, action, passwordNeeded, "an administrator's password was needed and not given");
    return refused(peer, action, notAllowed, "polkit doesn't allow it");
}

} // namespace ostrilan::Authorization
