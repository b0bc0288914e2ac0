// The storage briefing.
#include <algorithm>

#include <fmt/format.h>

#include "briefings/BriefingParts.h"
#include "briefings/SystemBriefings.h"
#include "scan/ScanOutcome.h"

namespace ostrilan::SystemBriefings {

using namespace parts;
using Action = SystemBriefing::Action;

SystemBriefing storage(const BriefingSource& model, const VolumeInfo& volume, const TelemetrySample& sample,
                       const std::vector<TelemetrySample>& history) {
    // df's figures, as the report gives them: reserved blocks are neither used nor free.
    const VolumeInfo::DiskFigures disk = volume.diskFigures();
    const int64_t total = disk.total;
    const int64_t free = disk.free;
    const double freeFraction = total < 1 ? 1.0 : 1.0 - disk.usedFraction();

    SystemBriefing b;
    b.topic = SystemTopic::storage;
    b.title = "Storage";
    b.summary = byteText(free) + " free";
    b.tooltip = "Free space on the startup disk.";
    if (total >= 1 && freeFraction < 0.05) {
        b.level = StatusLevel::critical;
        b.explanation =
            "The disk is nearly full. Linux can't grow swap or install updates, and apps may fail to "
            "save. Clearing space is urgent.";
    } else if (total >= 1 && freeFraction < 0.12) {
        b.level = StatusLevel::attention;
        b.explanation =
            "Space is getting low. Linux works best with at least 10–15% of the disk free, for swap, "
            "updates and caches.";
    } else {
        b.level = StatusLevel::nominal;
        b.explanation = "There's room to spare: " + std::to_string(total < 1 ? 100 : disk.freePercent()) +
                        "% of the disk is free.";
    }

    b.metrics = {
        {"Capacity", byteText(total), std::nullopt},
        {"Used", byteText(disk.used) + " (" + std::to_string(disk.usedPercent) + "%)", std::nullopt},
        {"Free", byteText(free), std::nullopt},
    };
    if (disk.reserved > 0) b.metrics.push_back({"Reserved", byteText(disk.reserved), std::nullopt});
    b.metrics.push_back({"Purgeable", byteText(disk.purgeable), std::nullopt});
    b.metrics.push_back({"Reading", rateText(sample.diskReadRate), std::nullopt});
    b.metrics.push_back({"Writing", rateText(sample.diskWriteRate), std::nullopt});

    b.chart = rateChart("SSD throughput (MB/s)", history,
                        {"Read", MissionTone::blue, &TelemetrySample::diskReadRate},
                        {"Write", MissionTone::cyan, &TelemetrySample::diskWriteRate});

    if (const ScanOutcome* outcome = model.outcome()) {
        // Declaration order among equal totals (the map's order), largest first.
        std::vector<std::pair<StorageCategory, int64_t>> categories;
        for (const auto& [category, bytes] : outcome->totals)
            if (bytes > 0 && category != StorageCategory::unmeasured)
                categories.emplace_back(category, bytes);
        std::stable_sort(categories.begin(), categories.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        if (categories.size() > 5) categories.resize(5);
        const double scale =
            !categories.empty() && categories.front().second > 1 ? double(categories.front().second) : 1.0;
        b.contributorsTitle = "What uses the space (scanned " + ageText(outcome->date) + ")";
        for (const auto& [category, bytes] : categories)
            b.contributors.push_back({std::string(toString(category)), std::string(title(category)),
                                      byteText(bytes), double(bytes) / scale, std::nullopt, color(category)});
        if (const int64_t safe = outcome->reclaimableSafe(); safe >= 1)
            b.advice.push_back(byteText(safe) + " can be removed without losing anything. Home lists it.");
    } else {
        b.contributorsTitle = "What uses the space";
        b.contributorsNote = "Scan this computer to see what's using the space.";
    }

    b.actions = {Action::open(AppSection::overview), Action::open(AppSection::storage)};
    return b;
}

} // namespace ostrilan::SystemBriefings
