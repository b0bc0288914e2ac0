#pragma once
// Helpers that several cleanup tests share: an executor with no privileged helper, serving the main
// thread's events until a condition holds, and a path in the home folder.
#include <chrono>
#include <functional>
#include <string>

#include <QCoreApplication>
#include <QEventLoop>

#include "cleanup/CleanupExecutor.h"
#include "platform/Paths.h"

namespace cleanuptest {

inline ostrilan::CleanupExecutor::Helper noHelper() {
    return {[] { return false; },
            [](const ostrilan::PrivilegedOperation&, double) {
                return ostrilan::PrivilegedOutcome::failure("no helper here");
            }};
}

// Serves the main thread's events until `condition` holds, for at most a minute.
inline bool waitUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

inline std::string home(const std::string& rest) {
    return ostrilan::Paths::home() + "/" + rest;
}

} // namespace cleanuptest
