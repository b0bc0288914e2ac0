/*
 * Computes the models of four gauges from one memory state and hands them to the widgets. dials()
 * does the arithmetic without touching a widget, and setState() pairs its results with the gauges
 * by position. The order and number of dials must therefore match the gauges made in the
 * constructor.
 */
#include "ui/screens/memory/MemoryDials.h"

#include <algorithm>

#include <fmt/format.h>

#include <QHBoxLayout>

#include "foundation/Mission.h"
#include "memory/MemoryRelief.h"

namespace ostrilan::ui {

namespace {

constexpr double gibibyte = 1'073'741'824.0;

std::string oneDecimal(double value) {
    return fmt::format("{:.1f}", value);
}

// Divides by 1024³, so 8,589,934,592 bytes read as 8.0 on a dial.
double gib(int64_t bytes) {
    return double(bytes) / gibibyte;
}

// Cached files are left out, as Linux can give them back when needed.
int64_t inUse(const MemorySnapshot& m) {
    return m.appMemory + m.wired + m.compressed;
}

GaugeZone zone(double from, double to, MissionTone tone) {
    return {from, to, InstrumentColor::of(tone)};
}

} // namespace

std::string MemoryDials::swapCaption(double rate) {
    return rate >= movingRate ? "moving " + Mission::rate(rate) : "not moving";
}

std::vector<MemoryDials::Dial> MemoryDials::dials(const MemoryState& state) {
    const MemorySnapshot& m = state.snapshot;
    const double physical = gib(m.physical);
    // The peaks stay empty without a history, and then the dials carry no peak mark and the first
    // dial no caption. Starting from INT64_MIN lets the first reading win even when it is 0. The
    // current snapshot is not compared here, just the readings in the history.
    std::optional<int64_t> peakUse, peakSwap;
    for (const auto& reading : state.history) {
        peakUse = std::max(peakUse.value_or(INT64_MIN), inUse(reading));
        peakSwap = std::max(peakSwap.value_or(INT64_MIN), reading.swapUsed);
    }

    Dial used;
    used.gauge.title = "In use";
    used.gauge.value = gib(inUse(m));
    used.gauge.maxValue = physical;
    used.gauge.unit = "GB used";
    // The yellow zone ends at the value where the red one starts, so the two leave no gap between
    // them.
    used.gauge.zones = {zone(0.8, 0.92, MissionTone::yellow), zone(0.92, 1.0, MissionTone::red)};
    used.gauge.tint = InstrumentColor::of(MissionTone::ink);
    if (peakUse) {
        used.gauge.peak = gib(*peakUse);
        used.gauge.caption = "peak " + oneDecimal(gib(*peakUse)) + " GB";
    }
    used.help = "Memory apps and Linux are using, out of " + MemoryRelief::memoryText(m.physical) + ".";

    Dial free;
    free.gauge.title = "Free now";
    free.gauge.value = gib(m.freeNow());
    free.gauge.maxValue = physical;
    free.gauge.unit = "GB free";
    free.gauge.tint = InstrumentColor::of(MissionTone::green);
    free.gauge.caption = "for new apps or models";
    free.help = "What Linux says a new app or model gets without anything else being squeezed: free memory "
                "plus the caches it can drop at once (MemAvailable, the \"available\" of free and the system "
                "monitor).";

    Dial compressed;
    compressed.gauge.title = "Compressed";
    compressed.gauge.maxValue = physical;
    compressed.gauge.unit = "GB";
    compressed.gauge.tint = InstrumentColor::of(MissionTone::yellow);
    compressed.help = "App memory that hadn't been used lately, packed to take less room. Unpacking it "
                      "costs a little CPU.";
    // Without zswap or zram nothing is compressed: no reading, rather than a 0 that looks like one.
    if (m.compressedStore) {
        // The value is set in this branch alone; the other one leaves the gauge without a reading
        // and explains why in the caption. The caption gives the size before compression, the
        // value the room taken now.
        compressed.gauge.value = gib(m.compressed);
        compressed.gauge.caption = MemoryRelief::memoryText(m.compressedOriginal) + " squeezed";
    } else {
        compressed.gauge.caption = "no zswap or zram here";
    }

    Dial swap;
    swap.gauge.title = "Swap";
    swap.gauge.value = gib(m.swapUsed);
    // The scale is at least 8 GB: a 2 GB swap is drawn on a scale of 8, a 16 GB one on 16. A
    // computer without swap also gets 8, so the scale is not zero.
    swap.gauge.maxValue = std::max(gib(m.swapTotal), 8.0);
    swap.gauge.unit = "GB on disk";
    swap.gauge.zones = {zone(0.35, 0.7, MissionTone::yellow), zone(0.7, 1.0, MissionTone::red)};
    swap.gauge.tint = InstrumentColor::of(MissionTone::blue);
    if (peakSwap) swap.gauge.peak = gib(*peakSwap);
    swap.gauge.caption = swapCaption(state.swapRate());
    swap.help = "Memory Linux moved to disk. It only costs speed while it moves back and forth.";

    std::vector<Dial> all{used, free, compressed, swap};
    // What the dials share is set last, on the copies in the list. With one decimal, 12.34 is
    // shown as 12.3.
    for (auto& dial : all) {
        dial.gauge.size = 120;
        dial.gauge.format = oneDecimal;
    }
    return all;
}

MemoryDials::MemoryDials(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // One gauge for each dial that dials() returns. They start with an empty model and stay so
    // until the first setState().
    for (int i = 0; i < 4; ++i) {
        auto* gauge = new ArcGauge({}, this);
        row->addWidget(gauge, 1, Qt::AlignTop | Qt::AlignHCenter);
        gauges_.push_back(gauge);
    }
}

void MemoryDials::setState(const MemoryState& state) {
    const auto all = dials(state);
    // Gauge i takes dial i. The loop runs over the gauges and indexes the dials, so dials() must
    // return at least as many.
    for (size_t i = 0; i < gauges_.size(); ++i) {
        gauges_[i]->setModel(all[i].gauge);
        const QString help = QString::fromStdString(all[i].help);
        gauges_[i]->setToolTip(help);
        gauges_[i]->setAccessibleName(QString::fromStdString(all[i].gauge.title));
        gauges_[i]->setAccessibleDescription(help);
    }
}

} // namespace ostrilan::ui
