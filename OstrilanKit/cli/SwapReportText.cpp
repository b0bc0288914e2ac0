/*
 * Formats an optional swap report as text lines and prints the one made for this machine. Reading
 * and wording are kept apart: `swapReport` fetches the report, and `lines` depends on nothing but
 * its argument.
 */
#include "cli/SwapReportText.h"

#include "cli/DiskReport.h"
#include "foundation/Fmt.h"
#include "foundation/Text.h"
#include "memory/SwapInspector.h"

#include <algorithm>
#include <cstdio>

namespace ostrilan {

std::vector<std::string> SwapReportText::lines(const std::optional<SwapReport>& report) {
    if (!report) return {"Couldn't read compressed memory."};
    std::vector<std::string> out;
    // Both conditions count: with a total of 0 but some holders, the normal report is still given.
    if (report->swapTotal == 0 && report->holders.empty())
        return {
            "Swap: none configured",
            "No swap is configured on this computer, so no memory is compressed for it or moved to disk."};
    out.push_back("Swap: " + Fmt::memory(report->swapUsed) + " of " + Fmt::memory(report->swapTotal) +
                  " \u00b7 written since startup " + Fmt::bytes(report->writtenSinceBoot) +
                  " \u00b7 read back " + Fmt::bytes(report->readSinceBoot));
    out.push_back("Compressed memory by app (what ends up in swap):");
    // At most 12 holders are shown, in the order the report lists them; nothing is sorted here.
    // With none, the heading stands alone.
    const size_t shown = std::min<size_t>(report->holders.size(), 12);
    for (size_t i = 0; i < shown; ++i) {
        const auto& holder = report->holders[i];
        out.push_back("  " + DiskReport::pad(Fmt::memory(holder.compressed), 10) + " " +
                      Text::lineSafe(holder.name) + " (" + std::to_string(holder.processes) + " process" +
                      (holder.processes == 1 ? "" : "es") + ")");
    }
    return out;
}

void OstrilanCLI::swapReport() {
    for (const auto& line : SwapReportText::lines(SwapInspector::report({})))
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace ostrilan
