#include "memory/Notifier.h"

#include <atomic>

#include "concurrency/BlockingFuture.h"
#include "platform/DesktopNotifications.h"
#include "platform/Log.h"
#include "platform/MainBundle.h"

namespace ostrilan::Notifier {

namespace {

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

std::optional<Status> statusFromString(const std::string& text) {
    for (Status status : {Status::unavailable, Status::notAsked, Status::allowed, Status::denied})
        if (toString(status) == text) return status;
    return std::nullopt;
}

void declareDesktopProgram() {
    desktopProgram() = true;
}

bool canUseSystemNotifications(bool desktopProgram, const std::optional<std::string>& bundle) {
    if (!desktopProgram || !bundle) return false;
    auto identifier = platform::MainBundle::infoString(*bundle, "CFBundleIdentifier");
    return identifier && !identifier->empty();
}

bool canUseSystemNotifications() {
    return canUseSystemNotifications(desktopProgram(), platform::MainBundle::path());
}

void requestPermission() {}

void post(const std::string& title, const std::string& body) {
    if (!canUseSystemNotifications()) return;
    if (!platform::DesktopNotifications::post(title, body))
        Log::info("notifications", "No session bus, so this notification was dropped: " + title);
}

QFuture<Status> status() {
    if (!canUseSystemNotifications()) return QtFuture::makeReadyFuture(Status::unavailable);
    return BlockingWork::future([] {
        return platform::DesktopNotifications::serviceAvailable() ? Status::allowed : Status::unavailable;
    });
}

} // namespace ostrilan::Notifier
