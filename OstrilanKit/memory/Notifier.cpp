/*
 * Puts desktop notifications behind two conditions, a process-wide declaration and the manifest of
 * the running install tree, and forwards to the desktop service when both hold. Posting and the
 * status question pass through the same check.
 */
#include "memory/Notifier.h"

#include <atomic>

#include "concurrency/BlockingFuture.h"
#include "platform/DesktopNotifications.h"
#include "platform/InstallTree.h"
#include "platform/Log.h"

namespace ostrilan::Notifier {

namespace {

// A function-local static is built at first use, so it doesn't depend on the initialisation order
// of other files.
std::atomic<bool>& desktopProgram() {
    static std::atomic<bool> declared{false};
    return declared;
}

} // namespace

std::string toString(Status status) {
    switch (status) {
    case Status::unavailable:
        return "unavailable";
    case Status::notAsked:
        return "notAsked";
    case Status::allowed:
        return "allowed";
    case Status::denied:
        return "denied";
    }
    return "unavailable";
}

// Compares against `toString`, so the two directions can't drift apart; the match is exact,
// including case.
std::optional<Status> statusFromString(const std::string& text) {
    for (Status status : {Status::unavailable, Status::notAsked, Status::allowed, Status::denied})
        if (toString(status) == text) return status;
    return std::nullopt;
}

void declareDesktopProgram() {
    desktopProgram() = true;
}

bool canUseSystemNotifications(bool desktopProgram, const std::optional<std::string>& tree) {
    // `desktopProgram` is the parameter here and hides the function of the same name.
    if (!desktopProgram || !tree) return false;
    auto manifest = platform::InstallTree::manifest(*tree);
    return manifest && !manifest->appID.empty();
}

bool canUseSystemNotifications() {
    return canUseSystemNotifications(desktopProgram(), platform::InstallTree::running());
}

void requestPermission() {}

void post(const std::string& title, const std::string& body) {
    if (!canUseSystemNotifications()) return;
    if (!platform::DesktopNotifications::post(title, body))
        Log::info("notifications", "No session bus, so this notification was dropped: " + title);
}

QFuture<Status> status() {
    // With the check failed, no background work is started and the answer is ready at once.
    if (!canUseSystemNotifications()) return QtFuture::makeReadyFuture(Status::unavailable);
    return BlockingWork::future([] {
        return platform::DesktopNotifications::serviceAvailable() ? Status::allowed : Status::unavailable;
    });
}

} // namespace ostrilan::Notifier
