#pragma once
// A QCoreApplication for the whole test program: the clock, the network thread and the main-thread
// hand-over need one whose thread is the main thread.
#include <memory>

#include <QCoreApplication>
#include <gtest/gtest.h>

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

} // namespace ostrilan::testapp
