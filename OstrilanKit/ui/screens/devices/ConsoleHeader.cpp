/*
 * Shows the state of the link to the selected device, its name and one sentence about it, with the
 * controls on the right. look turns a DevicesState into a Look, testing the possible situations
 * from the most to the least blocking. The constructor stores that Look and builds the widgets
 * from it; an absent optional field means the widget is not created. Nothing here updates those
 * widgets later, so a changed state needs a new header.
 */
#include "ui/screens/devices/ConsoleHeader.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "foundation/Fmt.h"
#include "ui/components/Labels.h"
#include "ui/components/Spinner.h"
#include "ui/instruments/MissionTile.h"
#include "ui/screens/devices/ConsoleWidgets.h"
#include "ui/screens/devices/DeviceStatus.h"
#include "ui/screens/devices/DeviceSwitcher.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

// The link text and the takeaway go through the same order: missing tool, no device, device that
// can't be read, device not connected, connected. Keep the chains in step, or the dot, the link
// line and the sentence will contradict one another.
ConsoleHeader::Look ConsoleHeader::look(const DevicesState& s) {
    Look l;
    const auto device = s.selected();
    const bool core = s.coreToolMissing();
    // Null both when no device is selected and when the device has no problem. The chains below
    // test for the missing device first, so a null here means a readable device by the time it is
    // tested.
    const std::string* problem = device ? s.problem(device->id) : nullptr;
    if (!device || core)
        l.linkColor = MissionTone::faint;
    else if (problem)
        l.linkColor = MissionTone::orange;
    else
        l.linkColor = device->connection ? MissionTone::green : MissionTone::faint;

    // Later branches use device without testing it, which is sound because the second branch has
    // already caught the missing device.
    if (core)
        l.linkText = "No link \u00b7 setup needed";
    else if (!device)
        l.linkText = "No link \u00b7 no device paired";
    else if (problem)
        l.linkText = "Link \u00b7 can't read";
    else if (!device->connection)
        l.linkText = "Last contact \u00b7 " + Fmt::ago(device->lastSeen, s.now);
    else
        l.linkText = std::string("Link \u00b7 ") +
                     (*device->connection == MobileDevice::Connection::usb ? "USB" : "Wi\u2011Fi");

    // Name and identity depend on the device alone, so a remembered device is still named while
    // the core tool is missing.
    l.title = device ? device->name : "iPhone & iPad";
    if (device)
        l.identity = device->deviceClass + " \u00b7 " + systemWord(device->deviceClass) + " " +
                     device->osVersion + " \u00b7 " + device->productType;

    // A worry is looked for after the device proved connected and readable, and it replaces the
    // "is healthy" sentence. The free space is mentioned if storage was reported; otherwise the
    // sentence stops at "healthy".
    if (core)
        l.takeaway = "Install two free tools to reach your iPhone and iPad.";
    else if (!device)
        l.takeaway = "Connect an iPhone or iPad to see inside it.";
    else if (problem)
        l.takeaway = "Ostrilan can't read " + device->name + " right now. " + *problem;
    else if (!device->connection)
        l.takeaway = device->name + " isn't connected. This is what Ostrilan saw " +
                     Fmt::ago(device->lastSeen, s.now) +
                     "; connect it with a cable, or on the same Wi\u2011Fi, to see it now.";
    else if (auto worry = DeviceStatus::worry(*device, s.now))
        l.takeaway = *worry;
    else if (!device->storage)
        l.takeaway = device->name + " is healthy.";
    else
        l.takeaway = device->name + " is healthy, with " + Fmt::bytes(device->storage->free) + " free.";

    l.switcher = s.devices.size() >= 2;
    l.reading = s.isRefreshing;
    // Left empty during a refresh and before the first one has finished, so "Reading…" and
    // "Checked …" don't appear together.
    if (!s.isRefreshing && s.refreshedAt) l.checked = "Checked " + Fmt::ago(*s.refreshedAt, s.now);
    // Offered for a device that is out of reach without a reported problem. The text doubles as
    // the switch: the constructor creates the Forget button if it is set.
    if (device && !device->connection && !problem)
        l.forgetHelp = "Stop remembering " + device->name + ". Its backups stay.";
    // Keeps the user from starting another refresh from this button while one is running.
    l.refreshEnabled = !s.isRefreshing;
    return l;
}

// look_ is filled before the body runs. The body reads its texts and switches from there, and
// state itself is just passed on to the DeviceSwitcher.
ConsoleHeader::ConsoleHeader(const DevicesState& state, Actions actions, QWidget* parent)
    : QWidget(parent), look_(look(state)) {
    auto* row = new QHBoxLayout(this);
    // The 14 below the content keeps it clear of the line that paintEvent draws along the bottom
    // edge.
    row->setContentsMargins(0, 0, 0, 14);
    row->setSpacing(24);

    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    auto* link = new QHBoxLayout;
    link->setSpacing(7);
    link->addWidget(new ConsoleDot(look_.linkColor, 6, this), 0, Qt::AlignVCenter);
    auto* linkLabel = new MissionLabel(QString::fromStdString(look_.linkText), 10,
                                       InstrumentColor::of(MissionTone::dull), this);
    linkLabel->setAccessibleName(QString::fromStdString(look_.linkText));
    link->addWidget(linkLabel, 0, Qt::AlignVCenter);
    link->addStretch(1);
    left->addLayout(link);
    auto* title = new ConsoleText(capitals(QString::fromStdString(look_.title)), MissionTone::ink,
                                  UiFont::tracked(30, QFont::Light, 4.5), this);
    title->setObjectName("consoleTitle");
    title->setSizePolicy(QSizePolicy::Ignored,
                         QSizePolicy::Preferred); // a long name is cut, not widening the screen
    left->addWidget(title);
    if (look_.identity) {
        auto* identity = new MissionLabel(QString::fromStdString(*look_.identity), 10.5,
                                          InstrumentColor::of(MissionTone::dull), this);
        identity->setAccessibleName(QString::fromStdString(*look_.identity));
        left->addWidget(identity);
    }
    auto* takeaway = new ConsoleText(QString::fromStdString(look_.takeaway), MissionTone::ink,
                                     UiFont::font(17, QFont::Light), this);
    // The sentence can carry a device name and a whole problem text, so it has to wrap.
    takeaway->setWordWrap(true);
    takeaway->setContentsMargins(0, 6, 0, 0);
    takeaway->setToolTip(takeawayHelp);
    takeaway->setObjectName("takeaway");
    left->addWidget(takeaway);
    // The left column takes the stretch and the right one, added with 0 below, stays near its
    // natural width.
    row->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(10);
    // Pushes the switcher and the status line to the bottom of the header.
    right->addStretch(1);
    if (look_.switcher) {
        auto* switcher = new DeviceSwitcher(state, actions.select, this);
        right->addWidget(switcher, 0, Qt::AlignRight);
    }
    auto* status = new QHBoxLayout;
    status->setSpacing(10);
    status->addStretch(1);
    if (look_.reading) {
        status->addWidget(new Spinner(12, Tint(ThemeRuntime::mission().dull), this), 0, Qt::AlignVCenter);
        auto* reading = new MissionLabel("Reading\u2026", 10, InstrumentColor::of(MissionTone::dull), this);
        reading->setAccessibleName("Reading\u2026");
        status->addWidget(reading, 0, Qt::AlignVCenter);
    } else if (look_.checked) {
        auto* checked = new MissionLabel(QString::fromStdString(*look_.checked), 10,
                                         InstrumentColor::of(MissionTone::faint), this);
        checked->setAccessibleName(QString::fromStdString(*look_.checked));
        // Pinned to the width of its text, so a tight row can't cut the label.
        checked->setMinimumWidth(checked->sizeHint().width());
        status->addWidget(checked, 0, Qt::AlignVCenter);
    }
    if (look_.forgetHelp) {
        // ConsoleButton accepts an empty callback: the button is then shown but does nothing when
        // clicked. The same holds for Refresh.
        auto* forget = new ConsoleButton("Forget", std::nullopt, false, true, actions.forget, this);
        forget->setToolTip(QString::fromStdString(*look_.forgetHelp));
        status->addWidget(forget, 0, Qt::AlignVCenter);
    }
    auto* refresh = new ConsoleButton("Refresh", "arrow.clockwise", false, true, actions.refresh, this);
    refresh->setToolTip(refreshHelp);
    refresh->setEnabled(look_.refreshEnabled);
    status->addWidget(refresh, 0, Qt::AlignVCenter);
    right->addLayout(status);
    row->addLayout(right, 0);
}

void ConsoleHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A line one point high on the last row, at y 119 for a height of 120. The colour is resolved
    // at each paint.
    p.fillRect(QRectF(0, height() - 1, width(), 1),
               ThemeRuntime::resolve(ThemeRuntime::mission().tileBorder));
}

} // namespace ostrilan::ui
