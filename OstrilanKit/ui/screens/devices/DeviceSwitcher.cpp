/*
 * Draws the device chooser as a strip of custom-painted buttons. The static pills() reduces the
 * screen state to plain values, and the constructor makes one button from each and wires its click
 * to the caller's callback with the device's id. The switcher keeps no selection of its own: a
 * click only reports the id, and the marked pill changes when a new switcher is built from a new
 * state.
 */
#include "ui/screens/devices/DeviceSwitcher.h"

#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include "foundation/Fmt.h"
#include "ui/components/Accessibility.h"
#include "ui/components/Buttons.h"
#include "ui/components/Labels.h"
#include "ui/components/Painting.h"
#include "ui/screens/devices/ConsoleWidgets.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// Shared by measuring and painting. With different fonts the text would no longer fit the size the
// button asks for.
QFont pillFont() {
    return UiFont::tracked(11, QFont::Medium, 1.6);
}

// A button that paints its own dot and name from a copy of its pill, which stays fixed after
// construction.
class PillButton : public PointerButton {
  public:
    PillButton(DeviceSwitcher::Pill pill, QWidget* parent) : PointerButton(parent), pill_(std::move(pill)) {
        setText(QString::fromStdString(pill_.name));
        setAccessibleName(QString::fromStdString(pill_.name));
        setToolTip(QString::fromStdString(pill_.help));
        // Not checkable, so a click can't toggle the button by itself; the marking comes from the
        // state.
        setCheckable(false);
        setChoice(pill_.selected);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetricsF m(pillFont());
        // 5 for the dot, 7 for the gap and 28 for a margin of 14 on either side. paintContent()
        // places the dot and text with the same numbers, so a change here needs one there.
        return QSize(int(std::ceil(5 + 7 + m.horizontalAdvance(capitals(text())) + 28)),
                     int(std::ceil(m.height() + 18)));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintContent(QPainter& p) override {
        const MissionColors& m = ThemeRuntime::mission();
        p.setRenderHint(QPainter::Antialiasing);
        if (pill_.selected)
            p.fillPath(Painting::roundedRect(QRectF(rect()), 2), ThemeRuntime::resolve(m.ink));
        p.setPen(Qt::NoPen);
        p.setBrush(consoleColor(pill_.dot));
        p.drawEllipse(QRectF(14, (height() - 5) / 2.0, 5, 5));
        p.setFont(pillFont());
        p.setPen(ThemeRuntime::resolve(pill_.selected ? m.top : m.dull));
        // The text starts at 14 + 5 + 7 = 26, and the rectangle runs to the right edge.
        p.drawText(QRectF(14 + 5 + 7, 0, width() - 26, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   capitals(text()));
    }

  private:
    DeviceSwitcher::Pill pill_;
};

} // namespace

// The problem test comes first, so a detached device with a reading problem is orange, not faint.
MissionTone DeviceSwitcher::color(const DevicesState& state, const MobileDevice& device) {
    if (state.problem(device.id)) return MissionTone::orange;
    if (!device.connection) return MissionTone::faint;
    return MissionTone::green;
}

std::string DeviceSwitcher::help(const MobileDevice& device, Date now) {
    if (device.connection)
        return std::string("Connected over ") +
               (*device.connection == MobileDevice::Connection::usb ? "USB" : "Wi\u2011Fi");
    return "Seen " + Fmt::ago(device.lastSeen, now);
}

std::vector<DeviceSwitcher::Pill> DeviceSwitcher::pills(const DevicesState& state) {
    std::vector<Pill> out;
    // selected() falls back to the first device, so a pill is marked even when no id was chosen.
    const auto selected = state.selected();
    for (const auto& d : state.devices)
        out.push_back({d.id, d.name, selected && selected->id == d.id, color(state, d), help(d, state.now)});
    return out;
}

DeviceSwitcher::DeviceSwitcher(const DevicesState& state, std::function<void(const std::string&)> select,
                               QWidget* parent)
    : QWidget(parent) {
    setObjectName("deviceSwitcher");
    Accessibility::setRole(this, QAccessible::PageTabList);
    auto* row = new QHBoxLayout(this);
    // The margin keeps the pills off the outline that paintEvent() strokes along the edge.
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);
    for (auto& pill : pills(state)) {
        // Copied before the pill is moved into the button on the next line. The click handler then
        // holds its own copy, and it tolerates an empty callback.
        const std::string id = pill.id;
        auto* button = new PillButton(std::move(pill), this);
        connect(button, &QAbstractButton::clicked, this, [select, id] {
            if (select) select(id);
        });
        row->addWidget(button);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DeviceSwitcher::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Painting::strokeInside(p, QRectF(rect()), 3, ThemeRuntime::resolve(ThemeRuntime::mission().tileBorder),
                           1);
}

} // namespace ostrilan::ui
