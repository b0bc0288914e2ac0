/*
 * Runs PrivilegedRules::snapshotDate over a list of names, each as a parameterized test of its own
 * that pairs the name with the date it must yield, or with none.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "OstrilanPrivileged/PrivilegedRules.h"

namespace ostrilan {
namespace {

struct SnapshotCase {
    std::string name;
    std::optional<std::string> date;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in SnapshotCase's
// namespace. The quotes make a trailing space visible.
void PrintTo(const SnapshotCase& c, std::ostream* out) {
    *out << '"' << c.name << '"';
}

class SnapshotDate : public testing::TestWithParam<SnapshotCase> {};

TEST_P(SnapshotDate, OnlyAWholeLocalSnapshotNameHasADate) {
    EXPECT_EQ(PrivilegedRules::snapshotDate(GetParam().name), GetParam().date) << GetParam().name;
}

// Near misses on both ends, such as a space or newline, must yield nothing, and so must "-rf" in
// the date's place, which a command could read as an option.
INSTANTIATE_TEST_SUITE_P(
    Names, SnapshotDate,
    testing::Values(SnapshotCase{"com.apple.TimeMachine.2024-05-30-101500.local", "2024-05-30-101500"},
                    SnapshotCase{"com.apple.TimeMachine.2024-05-30-101500", std::nullopt},
                    SnapshotCase{"com.apple.TimeMachine.2024-05-30-101500.local ", std::nullopt},
                    SnapshotCase{" com.apple.TimeMachine.2024-05-30-101500.local", std::nullopt},
                    SnapshotCase{"com.apple.TimeMachine.2024-05-30-101500.local\n", std::nullopt},
                    SnapshotCase{"com.apple.TimeMachine.2024-5-30-101500.local", std::nullopt},
                    SnapshotCase{"com.apple.TimeMachine.2024-05-30-1015.local", std::nullopt},
                    SnapshotCase{"com.apple.TimeMachine.2024-05-30-101500.localx", std::nullopt},
                    SnapshotCase{"comXappleXTimeMachineX2024-05-30-101500.local", std::nullopt},
                    SnapshotCase{"com.apple.TimeMachine.-rf.local", std::nullopt},
                    SnapshotCase{"2024-05-30-101500", std::nullopt}, SnapshotCase{"", std::nullopt}));

} // namespace
} // namespace ostrilan
