// The helper tests' own entry: a probe child does its one exchange; otherwise the tests enter
// their sandbox (unless only listed) and run.
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "Sandbox.h"

int main(int argc, char** argv) {
    if (std::getenv("OSTRILAN_HELPER_TEST_PROBE")) return sandbox::probeMain();
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
    if (!listing) sandbox::enter(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
