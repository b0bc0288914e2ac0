#pragma once
// A QCoreApplication for the whole test program: the clock, the network thread and the main-thread
// hand-over need one whose thread is the main thread.
#include <cmath>
#include <memory>

#include <QCoreApplication>
#include <QFuture>
#include <gtest/gtest.h>

#include "concurrency/MainClock.h"

namespace ostrilan::testapp {

class ApplicationEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) app_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

  private:
    std::unique_ptr<QCoreApplication> app_;
};

// Serves the main event loop, a `step` at a time, until `done` holds or `seconds` pass.
template <typename Predicate> bool serveUntil(Predicate done, double seconds = 10, double step = 0.01) {
    const long steps = std::lround(seconds / step);
    for (long i = 0; i < steps && !done(); ++i)
        MainClock::sleep(step);
    return done();
}

// Serves the main event loop until `future` finishes; the test fails when `seconds` pass first.
template <typename T> void await(const QFuture<T>& future, double seconds = 10) {
    ASSERT_TRUE(serveUntil([&] { return future.isFinished(); }, seconds));
}

} // namespace ostrilan::testapp
