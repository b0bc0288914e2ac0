/*
 * Turns a listing of Time Machine snapshots into a finding with one item per snapshot line. A line
 * whose date PrivilegedRules recognizes gets a delete command that needs an administrator; another
 * line with the marker is still shown, but blocked. Items get no size, since the system does not
 * report one, and the purgeable figure only appears in the explanation.
 */
#include "tools/LocalSnapshots.h"

#include "OstrilanPrivileged/PrivilegedRules.h"
#include "foundation/Fmt.h"
#include "tools/ProviderText.h"

namespace ostrilan::Providers {

int64_t purgeableSpace() {
    // Linux volumes have no "available for important use" figure, the first of the two values
    // the difference needs; an unreadable value gives 0.
    return 0;
}

std::optional<Finding> localSnapshots(const Shell::Result& listing, int64_t purgeable) {
    static constexpr std::string_view marker = "com.apple.TimeMachine.";
    std::vector<FindingItem> items;
    for (const auto& line : text::lines(listing.stdoutText)) {
        // Headings and other lines without the marker are passed over.
        if (line.find(marker) == std::string::npos) continue;
        auto date = PrivilegedRules::snapshotDate(line);
        FindingItem item;
        item.id = line;
        // Without a recognized date the title is what remains of the line:
        // "com.apple.TimeMachine.abc.local" shows as "abc".
        item.title = date ? *date : text::replacingAll(text::replacingAll(line, marker, ""), ".local", "");
        item.detail = "Local snapshot";
        item.safety = SafetyLevel::review;
        // The command receives the date that snapshotDate extracted, never the raw line.
        if (date) {
            // Run as root, so named by absolute path: a search path must never pick the program.
            item.command = CommandSpec{"Delete the snapshot of " + *date,
                                       "/usr/bin/tmutil",
                                       {"deletelocalsnapshots", *date},
                                       {},
                                       true,
                                       std::nullopt};
        } else {
            item.blockedReason = "Not a snapshot name Ostrilan recognizes.";
        }
        items.push_back(std::move(item));
    }
    if (items.empty()) return std::nullopt;

    Finding finding;
    finding.id = "tm-snapshots";
    finding.title = "Time Machine local snapshots";
    finding.explanation =
        "Snapshots Time Machine keeps on this disk while your backup drive isn't connected. "
        "macOS deletes them on its own when space runs low, so they count as purgeable space, "
        "and it doesn't say how much each one holds.";
    // With 0, which purgeableSpace returns here, the sentence is left out.
    if (purgeable > 0)
        finding.explanation +=
            " Right now " + Fmt::bytes(purgeable) + " on this disk is purgeable, most of it these snapshots.";
    finding.explanation += " Deleting one needs an administrator: Ostrilan's helper does it when installed.";
    finding.category = StorageCategory::systemManaged;
    finding.safety = SafetyLevel::review;
    finding.items = std::move(items);
    finding.source = "Time Machine";
    return finding;
}

} // namespace ostrilan::Providers
