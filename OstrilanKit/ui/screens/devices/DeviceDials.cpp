/*
 * Shows a device's storage, charge, battery health and battery temperature as four gauges in a
 * row. dials converts the readings into gauge settings and help texts without touching any widget,
 * and the constructor makes one ArcGauge from each. A missing reading leaves its gauge without a
 * value instead of dropping it, so the row keeps its four places.
 */
#include "ui/screens/devices/DeviceDials.h"

#include <cstdio>

#include <QHBoxLayout>

#include "foundation/Fmt.h"
#include "ui/screens/devices/DeviceStatus.h"

namespace ostrilan::ui {

namespace {

// Output longer than 63 characters is cut by snprintf, which still ends the text properly. The
// format must take exactly one double.
std::string printed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

InstrumentColor tone(MissionTone t) {
    return InstrumentColor::of(t);
}

} // namespace

std::vector<DeviceDials::Dial> DeviceDials::dials(const MobileDevice& device) {
    std::vector<Dial> out;
    const auto& storage = device.storage;
    const auto& battery = device.battery;

    Dial used;
    used.gauge.title = "Storage";
    used.gauge.unit = "GB used";
    // Decimal gigabytes, so 128,000,000,000 bytes give a scale ending at 128. Without storage the
    // scale ends at 1, which keeps it from being zero.
    used.gauge.maxValue = storage ? double(storage->total) / 1e9 : 1;
    if (storage) used.gauge.value = double(DeviceStatus::used(*storage)) / 1e9;
    // One decimal below 100 and none from there on: 63.27 prints as "63.3" and 128.4 as "128".
    used.gauge.format = [](double v) { return printed(v >= 100 ? "%.0f" : "%.1f", v); };
    // Zones are fractions of the scale, not gigabytes. On a 256 GB device the red starts at 230.4
    // used, which is the 10% free named in the help.
    used.gauge.zones = {{0.9, 1.0, tone(MissionTone::red)}};
    used.gauge.tint = tone(MissionTone::ink);
    if (storage) used.gauge.caption = Fmt::bytes(storage->free) + " free";
    used.help = "Used of " + (storage ? Fmt::bytes(storage->total) : std::string("the device's storage")) +
                ". iOS slows down and can't update below about 10% free.";
    out.push_back(std::move(used));

    Dial charge;
    charge.gauge.title = "Charge";
    charge.gauge.maxValue = 100;
    charge.gauge.unit = "%";
    charge.gauge.tint = tone(MissionTone::green);
    // The level is tested apart from the battery, because a battery can be reported without one.
    if (battery && battery->level) charge.gauge.value = double(*battery->level);
    if (battery)
        charge.gauge.caption = battery->isCharging    ? "charging"
                               : battery->isPluggedIn ? "plugged in"
                                                      : "on battery";
    out.push_back(std::move(charge));

    Dial health;
    health.gauge.title = "Battery health";
    health.gauge.maxValue = 100;
    health.gauge.unit = "% of new";
    // Health is a fraction: 0.79 is worn and shows as 79, while exactly 0.8 is not. Unknown health
    // also gives false here, so the help below tests for a missing value before it looks at worn.
    const bool worn = battery && battery->health && *battery->health < 0.8;
    health.gauge.tint = tone(worn ? MissionTone::yellow : MissionTone::cyan);
    if (battery && battery->health) health.gauge.value = *battery->health * 100;
    if (battery && battery->cycleCount) health.gauge.caption = Fmt::count(*battery->cycleCount) + " cycles";
    if (!battery || !battery->health)
        health.help = "This device didn't report its battery's capacity.";
    else if (worn)
        health.help =
            "Worn: it holds under 80% of its original charge, the point where Apple suggests replacing "
            "it. iOS may slow the device down at peak load to avoid shutdowns.";
    else
        health.help = "Normal wear. Apple suggests a replacement once it holds less than 80% of its original "
                      "charge.";
    out.push_back(std::move(health));

    Dial temp;
    temp.gauge.title = "Battery temp";
    temp.gauge.maxValue = 50;
    temp.gauge.unit = "\u00b0C";
    temp.gauge.format = [](double v) { return printed("%.1f", v); };
    // On the scale of 50 these fractions are 35 to 40 °C for yellow and 40 to 50 °C for red. The
    // caption turns to "warm" at the same 35, so changing maxValue means changing the fractions
    // too.
    temp.gauge.zones = {{0.7, 0.8, tone(MissionTone::yellow)}, {0.8, 1.0, tone(MissionTone::red)}};
    temp.gauge.tint = tone(MissionTone::blue);
    const std::optional<double> t = battery ? battery->temperature : std::nullopt;
    if (t) temp.gauge.value = *t;
    temp.gauge.caption = t && *t >= 35 ? "warm" : "nominal";
    temp.help =
        "Batteries wear fastest when they're warm. Above 35 \u00b0C, let it cool before heavy use or fast "
        "charging.";
    out.push_back(std::move(temp));
    return out;
}

DeviceDials::DeviceDials(const MobileDevice& device, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The loop keeps the returned vector alive until it ends. The equal stretch of 1 shares the
    // width evenly among the gauges.
    for (auto& dial : dials(device)) {
        auto* gauge = new ArcGauge(dial.gauge, this);
        // The charge dial sets no help and so gets no tooltip.
        if (dial.help) gauge->setToolTip(QString::fromStdString(*dial.help));
        gauge->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addWidget(gauge, 1, Qt::AlignTop);
    }
}

} // namespace ostrilan::ui
