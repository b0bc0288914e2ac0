/*
 * Builds a report of swapped-out memory per app from a /proc folder. rowsFromProc picks the
 * processes above the threshold, holders adds their bytes up under the group that groupOf finds
 * for each pid, and report joins the result with the system's swap figures. rowsFromListing makes
 * the same kind of rows from recorded text, with parseSize reading its size column, so holders can
 * take rows from either source.
 */
#include "memory/SwapInspector.h"

#include "foundation/Checked.h"
#include "memory/ProcessSampler.h"
#include "readings/MemorySnapshot.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

namespace ostrilan::SwapInspector {

namespace {

// The caller's groups win, so the report uses the same ids and names as the list they came from.
// Other pids are grouped by executable path; if that can't be read, the process gets an entry of
// its own, such as "pid-42" with the name "Process 42".
Group groupOf(int32_t pid, const Groups& groups, const ProcFs& proc) {
    if (auto found = groups.find(pid); found != groups.end()) return found->second;
    auto path = proc.executable(pid);
    if (!path) return {"pid-" + std::to_string(pid), "Process " + std::to_string(pid), std::nullopt};
    if (ProcessSampler::isFrameworkPython(*path)) return {"Python", ProcFs::baseName(*path), std::nullopt};
    auto grouping = ProcessSampler::grouping(*path);
    if (grouping.bundle) return {grouping.key, ProcessSampler::bundleName(*grouping.bundle), grouping.bundle};
    return {grouping.key, grouping.key, std::nullopt};
}

} // namespace

std::optional<int64_t> parseSize(std::string_view text) {
    // Signs at either end are dropped and don't affect the value, so "340M-" reads as 340M.
    while (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == '+' || text.back() == '-'))
        text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    auto readNumber = [](std::string_view digits) -> std::optional<double> {
        if (digits.empty()) return std::nullopt;
        std::string copy(digits);
        char* end = nullptr;
        double value = std::strtod(copy.c_str(), &end);
        if (end != copy.c_str() + copy.size()) return std::nullopt;
        if (!std::isfinite(value)) return std::nullopt;
        return value;
    };
    // A text ending in a digit is a plain number ("77" is 77, not 7 with a unit "7").
    const bool unit = !std::isdigit(static_cast<unsigned char>(text.back())) && text.back() != '.';
    // The last character is first taken as a unit: "1.5G" gives 1.5, then 1.5 × 1073741824 =
    // 1610612736. If the rest is no number, the whole text is tried.
    auto value = unit ? readNumber(text.substr(0, text.size() - 1)) : std::nullopt;
    if (!value) value = readNumber(text);
    if (!value) return std::nullopt;
    switch (text.back()) {
    case 'B':
        break;
    case 'K':
        *value *= 1024.0;
        break;
    case 'M':
        *value *= 1048576.0;
        break;
    case 'G':
        *value *= 1073741824.0;
        break;
    default:
        break;
    }
    // A size beyond what 64 bits hold is not a real size.
    if (*value >= 9.2e18 || *value <= -9.2e18) return std::nullopt;
    // The cast drops any fraction. The range check must come first, since converting a double that
    // doesn't fit is undefined in C++.
    return int64_t(*value);
}

std::vector<Row> rowsFromListing(std::string_view output) {
    std::vector<Row> rows;
    bool header = false;
    ProcFs::forEachLine(output, [&](std::string_view line) {
        auto words = ProcFs::words(line);
        if (words.empty()) return;
        if (!header) {
            // Lines up to and including the header are consumed here, so a summary above the table
            // can't be read as a row.
            header = words[0] == "PID";
            return;
        }
        if (words.size() < 2) return;
        int32_t pid = 0;
        auto [next, error] = std::from_chars(words[0].data(), words[0].data() + words[0].size(), pid);
        // The whole word must be a number; "123*" stops at the star and the line is skipped.
        if (error != std::errc() || next != words[0].data() + words[0].size()) return;
        auto size = parseSize(words[1]);
        // "512K" is 524288 bytes and is dropped, while "1M" is 1048576 and stays.
        if (!size || *size <= threshold) return;
        rows.push_back({pid, *size});
    });
    return rows;
}

std::optional<std::vector<Row>> rowsFromProc(const ProcFs& proc) {
    const auto pids = proc.pids();
    // No pids means the folder could not be listed, which differs from an empty result, where
    // processes exist but none is above the threshold.
    if (pids.empty()) return std::nullopt;
    std::vector<Row> rows;
    for (int32_t pid : pids)
        if (auto status = proc.status(pid); status && status->vmSwap > threshold)
            rows.push_back({pid, status->vmSwap});
    return rows;
}

std::vector<SwapHolder> holders(const std::vector<Row>& rows, const Groups& groups, const ProcFs& proc) {
    std::vector<SwapHolder> list;
    // Maps a group id to its position in the list; positions stay valid when the vector grows, as
    // pointers would not.
    std::unordered_map<std::string, size_t> index;
    for (const auto& row : rows) {
        Group group = groupOf(row.pid, groups, proc);
        auto [at, added] = index.emplace(group.id, list.size());
        if (added) list.push_back({group.id, group.name, group.bundlePath, 0, 0});
        list[at->second].compressed += row.bytes;
        list[at->second].processes += 1;
    }
    // Stable, so groups with equal bytes keep the order in which their first rows came.
    std::stable_sort(list.begin(), list.end(),
                     [](const SwapHolder& a, const SwapHolder& b) { return a.compressed > b.compressed; });
    return list;
}

std::optional<SwapReport> report(const Groups& groups) {
    return report(groups, "/proc", "/sys");
}

std::optional<SwapReport> report(const Groups& groups, const std::string& procRoot,
                                 const std::string& sysRoot) {
    const ProcFs proc(procRoot);
    auto rows = rowsFromProc(proc);
    if (!rows) return std::nullopt;
    SwapReport result;
    result.holders = holders(*rows, groups, proc);
    const auto reading = MemorySnapshot::read(procRoot, sysRoot);
    result.date = std::chrono::system_clock::now();
    result.swapUsed = reading.swapUsed;
    result.swapTotal = reading.swapTotal;
    // The kernel counts swap traffic in pages, so both totals are multiplied by the page size.
    auto bytes = [&](uint64_t pages) {
        return Checked::saturatedProduct(Checked::saturatedCast<int64_t>(pages), reading.pageSize);
    };
    result.writtenSinceBoot = bytes(reading.swapOuts);
    result.readSinceBoot = bytes(reading.swapIns);
    return result;
}

} // namespace ostrilan::SwapInspector
