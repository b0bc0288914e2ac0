#pragma once
// The instruction tiles for when there is nothing to show yet: the setup tile (the device tools
// to install) and the connect tile (three steps, and a word when usbmuxd isn't running).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/instruments/MissionTile.h"
#include "ui/screens/devices/DevicesState.h"

namespace ostrilan::ui {

class SetupTile : public MissionTile {
    Q_OBJECT
  public:
    static constexpr const char* text =
        "Ostrilan reads devices with libimobiledevice, the free tools that speak "
        "the devices' own protocol. Install them with apt:";
    // Only while a core tool is missing: usbmuxd not running is its normal state with no device.
    static bool shown(const DevicesState& state);

    SetupTile(const DevicesState& state, std::function<void()> copy, QWidget* parent = nullptr);
};

class ConnectTile : public MissionTile {
    Q_OBJECT
  public:
    static constexpr const char* muxerNote =
        "usbmuxd isn't running, and pairing with a device needs it. It starts by itself when a device is "
        "plugged in; if it doesn't, start it with \u201csudo systemctl start usbmuxd\u201d.";
    // The same where systemd doesn't run the machine: usbmuxd is started by hand.
    static constexpr const char* muxerNoteWithoutSystemd =
        "usbmuxd isn't running, and pairing with a device needs it. It starts by itself when a device is "
        "plugged in; if it doesn't, start it with \u201csudo usbmuxd\u201d.";
    static std::vector<std::string> steps();
    // "01", "02", "03".
    static std::string number(int step);
    // The note under the steps: only when usbmuxd is known not to run.
    static std::optional<std::string> note(const DevicesState& state);

    explicit ConnectTile(const DevicesState& state, QWidget* parent = nullptr);
};

} // namespace ostrilan::ui
