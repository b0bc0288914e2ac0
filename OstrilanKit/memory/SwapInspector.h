#pragma once
// Which processes hold memory out in swap, added up per app or program. The kernel gives each
// process's swapped-out amount (VmSwap), so one pass over the process list makes the report; the
// rows of a recorded process-listing tool output are read the same way.
#include "memory/SwapReport.h"
#include "platform/ProcFs.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrilan::SwapInspector {

// The app entry a pid belongs to, as the memory list names it.
struct Group {
    std::string id;
    std::string name;
    std::optional<std::string> bundlePath{};
    bool operator==(const Group&) const = default;
};
using Groups = std::map<int32_t, Group>;

// One process and the bytes it holds.
struct Row {
    int32_t pid = 0;
    int64_t bytes = 0;
    bool operator==(const Row&) const = default;
};

// Only holders of more than this many bytes count.
inline constexpr int64_t threshold = 1'000'000;

// Reads every process once and a memory reading; absent when no process can be listed.
// Blocks while it reads; callers run it off the main thread.
std::optional<SwapReport> report(const Groups& groups);
std::optional<SwapReport> report(const Groups& groups, const std::string& procRoot,
                                 const std::string& sysRoot);

// The processes of a /proc folder holding more than the threshold in swap, in pid order;
// absent when the folder lists no process.
std::optional<std::vector<Row>> rowsFromProc(const ProcFs& proc);
// The rows of a recorded listing with a pid and a size column: lines after the one whose first
// word is "PID", with a decimal pid and a size above the threshold.
std::vector<Row> rowsFromListing(std::string_view output);
// Rows added up per group (or per executable when the pid has none), largest first.
std::vector<SwapHolder> holders(const std::vector<Row>& rows, const Groups& groups, const ProcFs& proc);

// A size as the listing prints it ("512K+", "1.5G", "340M-", "77"): absent for an empty text
// or one that is not a number; an unknown unit letter leaves the number unscaled.
std::optional<int64_t> parseSize(std::string_view text);

} // namespace ostrilan::SwapInspector
