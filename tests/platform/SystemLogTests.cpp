#include "platform/Log.h"
#include "platform/SystemLog.h"

#include <gtest/gtest.h>

using namespace ostrilan;

// The message is data, never a format: conversions in it must not be expanded.
TEST(SystemLog, MessagesWithFormatDirectivesAreSafe) {
    Log::info("test", "%s%s%n%d 100% done");
    Log::error("test", "");
    Log::write(Log::Level::debug, "%n", "line one\nline two");
    platform::systemLog(platform::LogPriority::notice, "org.ostrilan", "test", "%x%x%x");
    SUCCEED();
}
