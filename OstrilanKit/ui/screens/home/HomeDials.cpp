/*
 * Turns the model's readings and an optional live sample into four gauge models, then shows them
 * in a row of clickable buttons. homeDials builds the list afresh on each call, and
 * HomeDials::setSample hands entry i to button i and stores its section at the same index. A click
 * looks its section up by that index, so the order of the list decides both what a button shows
 * and where it leads.
 */
#include "ui/screens/home/HomeDials.h"

#include <algorithm>

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "foundation/Fmt.h"
#include "readings/PressureWord.h"
#include "telemetry/TelemetryGlossary.h"
#include "ui/components/Accessibility.h"
#include "ui/components/Painting.h"
#include "ui/screens/home/OverviewView.h"

namespace ostrilan::ui {

namespace {

constexpr double gibibyte = 1'073'741'824.0;

// "%.1f".
std::string oneDecimal(double value) {
    return fmt::format("{:.1f}", value);
}

// The three counts are added as bytes before the division, so 6 GiB of app memory, 2 wired and 1
// compressed give 9.0.
double usedGiB(const MemorySnapshot& m) {
    return double(m.appMemory + m.wired + m.compressed) / gibibyte;
}

GaugeZone zone(double from, double to, MissionTone tone) {
    return {from, to, InstrumentColor::of(tone)};
}

} // namespace

double homeUsedFraction(const VolumeInfo& volume) {
    // An unread or empty container gives an empty dial, and the figures are never asked for a
    // share of zero.
    if (volume.containerTotal < 1) return 0;
    return volume.diskFigures().usedFraction(); // df's Use%: reserved blocks are not used
}

std::vector<HomeDial> homeDials(const AppModel& model, const std::optional<TelemetrySample>& sample) {
    // Without a sample the memory and swap dials still have figures, from the model's own
    // snapshot; the processor dial has no such fallback and keeps its default value.
    const MemorySnapshot& memory = sample ? sample->memory : model.memory().snapshot();
    const auto& history = model.telemetry().history();
    // The history is converted to the dials' own units, percent and GiB, so that a peak can be set
    // on a gauge as it is.
    std::vector<double> cpu, used;
    for (const auto& s : history) {
        cpu.push_back(s.cpu * 100);
        used.push_back(usedGiB(s.memory));
    }
    const auto cpuRange = TelemetryRange::of(cpu);
    const auto memoryRange = TelemetryRange::of(used);
    const InstrumentColor ink = InstrumentColor::of(MissionTone::ink);

    ArcGaugeModel disk;
    disk.title = "Disk";
    disk.unit = "% full";
    disk.zones = {zone(0.85, 0.95, MissionTone::yellow), zone(0.95, 1.0, MissionTone::red)};
    disk.tint = ink;
    if (const auto& volume = model.volume()) {
        disk.value = homeUsedFraction(*volume) * 100;
        disk.caption = Fmt::bytes(volume->containerFree) + " free";
    }

    ArcGaugeModel mem;
    mem.title = "Memory";
    mem.value = usedGiB(memory);
    // The full scale is the installed memory while the zones are fractions of it: with 16 GiB,
    // yellow starts at 12.8 and red at 14.72.
    mem.maxValue = double(model.machine().memory) / gibibyte;
    mem.unit = "GB used";
    mem.format = oneDecimal;
    mem.zones = {zone(0.8, 0.92, MissionTone::yellow), zone(0.92, 1.0, MissionTone::red)};
    mem.tint = ink;
    if (memoryRange) mem.peak = memoryRange->peak;
    mem.caption = "pressure " + lowerPressureWord(memory.pressure);

    ArcGaugeModel processor;
    processor.title = "CPU";
    if (sample) processor.value = sample->cpu * 100;
    processor.unit = "%";
    processor.zones = {zone(0.7, 0.9, MissionTone::yellow), zone(0.9, 1.0, MissionTone::red)};
    processor.tint = ink;
    // Without a range both the peak and the caption stay unset. An average of 12.4 and a peak of
    // 80.6 read "avg 12 · peak 81".
    if (cpuRange) {
        processor.peak = cpuRange->peak;
        processor.caption = fmt::format("avg {:.0f} · peak {:.0f}", cpuRange->average, cpuRange->peak);
    }

    ArcGaugeModel swap;
    swap.title = "Swap";
    swap.value = double(memory.swapUsed) / gibibyte;
    // The scale is at least 8 GiB, so a little swap doesn't look alarming: 1 GiB used of a 2 GiB
    // total fills an eighth of the dial, not half.
    swap.maxValue = std::max(double(memory.swapTotal) / gibibyte, 8.0);
    swap.unit = "GB on disk";
    swap.format = oneDecimal;
    swap.zones = {zone(0.35, 0.7, MissionTone::yellow), zone(0.7, 1.0, MissionTone::red)};
    swap.tint = InstrumentColor::of(MissionTone::blue);
    swap.caption = "memory moved to disk";

    std::vector<HomeDial> dials;
    for (auto& [gauge, section] :
         {std::pair{disk, AppSection::storage}, std::pair{mem, AppSection::memory},
          std::pair{processor, AppSection::telemetry}, std::pair{swap, AppSection::memory}}) {
        // The tooltip is looked up by the gauge's title, so rewording a title also changes which
        // glossary entry is asked for.
        HomeDial dial{gauge, section, TelemetryGlossary::text(gauge.title)};
        dial.gauge.size = 120;
        dials.push_back(std::move(dial));
    }
    return dials;
}

HomeDialButton::HomeDialButton(QWidget* parent) : PointerButton(parent), gauge_(new ArcGauge({}, this)) {
    // The gauge covers part of the button, so it lets the mouse through; otherwise it would take
    // the clicks meant for its parent.
    gauge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(gauge_, 0, Qt::AlignHCenter | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QRectF HomeDialButton::focusRect() const {
    // The focus ring follows the gauge, since the button itself is stretched wider than what it
    // draws.
    return QRectF(gauge_->geometry());
}

double HomeDialButton::focusRadius() const {
    return Painting::cornerRadius(12, 3);
}

void HomeDialButton::setDial(const HomeDial& dial) {
    // The gauge asks for a new layout itself when its size changes; a new reading only repaints it.
    gauge_->setModel(dial.gauge);
    const QString tip = dial.tooltip ? QString::fromStdString(*dial.tooltip) : QString();
    // Samples arrive repeatedly while these texts rarely change, so each is compared first to
    // spare Qt needless change events. The spoken figure below is passed on every time.
    if (tip != toolTip()) setToolTip(tip);
    const QString name = QString::fromStdString(dial.gauge.title);
    if (name != accessibleName()) setAccessibleName(name);
    if (tip != accessibleDescription()) setAccessibleDescription(tip);
    Accessibility::setFigure(this, QString::fromStdString(ArcGauge::figure(dial.gauge)));
}

QSize HomeDialButton::sizeHint() const {
    return gauge_->sizeHint();
}

HomeDials::HomeDials(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
        auto* button = new HomeDialButton(this);
        layout->addWidget(button, 1, Qt::AlignTop);
        buttons_.push_back(button);
        // A placeholder that keeps both lists the same length; the setSample call at the end of
        // the constructor replaces it. The click handler captures the index, not the section, so
        // it follows later changes.
        sections_.push_back(AppSection::overview);
        connect(button, &QAbstractButton::clicked, this,
                [this, i] { selectSection(model_, sections_[size_t(i)]); });
    }
    setSample(std::nullopt);
}

void HomeDials::setSample(const std::optional<TelemetrySample>& sample) {
    const auto dials = homeDials(model_, sample);
    for (size_t i = 0; i < buttons_.size() && i < dials.size(); ++i) {
        buttons_[i]->setDial(dials[i]);
        sections_[i] = dials[i].section;
    }
}

} // namespace ostrilan::ui
