// The real program under a virtual X server speaks of this computer: on Developer, Settings ›
// General, Local AI, Telemetry and Memory no visible text names another system's tools, places or
// parts, in any case (a dial draws its title in capitals).
#include <gtest/gtest.h>

#include <string>

#include "DesktopTestSupport.h"

namespace ostrilan::testing {
namespace {


} // namespace
} // namespace ostrilan::testing
