/*
 * Turns one device reading into labelled rows with a value text, a bar fraction and a colour, then
 * lays them out in a grid. The constructor goes through the static rows(), so the whole content
 * can be computed and compared without building a widget. Storage shares, report counts and help
 * texts come from DeviceStatus. An unknown value shows as a dash with a fraction of 0, so the row
 * stays in its place.
 */
#include "ui/screens/devices/DeviceReadouts.h"

#include <QGridLayout>

#include "foundation/Fmt.h"
#include "ui/instruments/InstrumentRows.h"
#include "ui/screens/devices/DeviceStatus.h"

namespace ostrilan::ui {

using Kind = DeviceReport::Kind;

std::string DeviceReadouts::capacity(const MobileDevice& d) {
    if (!d.battery || !d.battery->fullChargeCapacity || !d.battery->designCapacity) return "\u2014";
    return Fmt::count(*d.battery->fullChargeCapacity) + " mAh";
}

std::vector<DeviceReadouts::Row> DeviceReadouts::rows(const MobileDevice& d, Date now) {
    std::vector<Row> out;
    // The divisor is at least 1, so a reported total of 0 can't divide by zero in the free-space
    // row or the part rows.
    const double n = d.storage ? double(std::max<int64_t>(d.storage->total, 1)) : 1.0;
    if (d.storage) {
        // Strictly above 0.9: a device exactly 90% full stays green. DeviceStatus::worry uses the
        // same limit, so the two must change together.
        const bool full = d.storage->total >= 1 && DeviceStatus::usedShare(*d.storage) > 0.9;
        out.push_back({"Free space", Fmt::bytes(d.storage->free), double(d.storage->free) / n,
                       full ? MissionTone::red : MissionTone::green, std::nullopt});
        for (const auto& part : DeviceStatus::breakdown(d, *d.storage))
            out.push_back({part.name, Fmt::bytes(part.size), double(part.size) / n, part.color, part.help});
    } else {
        out.push_back({"Free space", "\u2014", 0, MissionTone::green, std::nullopt});
    }

    const auto& b = d.battery;
    // Without a design capacity there is nothing to hold the charge against: no fraction at all.
    double holds = 0;
    // A full-charge capacity of 2,700 against a design of 3,000 gives 0.9. A missing full charge
    // counts as 0, and a design capacity of 0 is divided by as 1.
    if (b && b->designCapacity)
        holds = double(b->fullChargeCapacity.value_or(0)) / double(std::max<int64_t>(*b->designCapacity, 1));
    std::string holdsHelp = "How much charge the battery holds now";
    if (b && b->designCapacity) holdsHelp += ", of " + Fmt::count(*b->designCapacity) + " mAh when new";
    holdsHelp += ".";
    const bool worn = b && b->health && *b->health < 0.8;
    out.push_back({"Holds", capacity(d), holds, worn ? MissionTone::yellow : MissionTone::cyan, holdsHelp});

    const std::optional<int64_t> cycles = b ? b->cycleCount : std::nullopt;
    // The bar is full at 1,000 cycles, so 250 cycles fill a quarter. A higher count passes a
    // fraction above 1 to the row.
    out.push_back({"Charge cycles", cycles ? Fmt::count(*cycles) : "\u2014",
                   cycles ? double(*cycles) / 1000 : 0, MissionTone::blue,
                   "Apple designs iPhone batteries to keep 80% of their capacity for about 1,000 cycles."});

    const auto recent = DeviceStatus::recent(d.reports.value_or(std::vector<DeviceReport>{}), now);
    // The scale is the count that fills the bar: 5 crashes on a scale of 20 give 0.25. Unknown
    // reports became an empty list above, so their count is 0, and the dash tells them apart from
    // a real zero.
    auto counted = [&](const std::string& label, Kind kind, double scale, MissionTone tone) {
        const int c = DeviceStatus::count(recent, kind);
        out.push_back({label, d.reports ? std::to_string(c) : "\u2014", c / scale, tone,
                       DeviceStatus::explanation(kind)});
    };
    counted("App crashes \u00b7 30 d", Kind::crash, 20, MissionTone::orange);
    counted("Out of memory \u00b7 30 d", Kind::memory, 40, MissionTone::yellow);
    counted("Restarts \u00b7 30 d", Kind::restart, 5, MissionTone::red);
    return out;
}

DeviceReadouts::DeviceReadouts(const MobileDevice& device, int columns, Date now, QWidget* parent)
    : QWidget(parent) {
    setObjectName("deviceReadouts");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, columns == 1 ? 6 : 0, 0, 0);
    grid->setHorizontalSpacing(34);
    grid->setVerticalSpacing(columns == 1 ? 17 : 14);
    // Must come before the loop, which divides by the column count.
    columns = std::max(columns, 1);
    int i = 0;
    for (const auto& row : rows(device, now)) {
        auto* widget =
            new ReadoutRow(row.label, row.value, row.fraction, InstrumentColor::of(row.color), this);
        widget->setToolTip(row.help ? QString::fromStdString(*row.help) : QString());
        widget->setAccessibleName(QString::fromStdString(row.label + ", " + row.value));
        // Fills row by row: with 3 columns, the fifth widget (i = 4) goes to row 1, column 1.
        grid->addWidget(widget, i / columns, i % columns, Qt::AlignLeft);
        ++i;
    }
    for (int c = 0; c < columns; ++c)
        grid->setColumnStretch(c, 1);
}

} // namespace ostrilan::ui
