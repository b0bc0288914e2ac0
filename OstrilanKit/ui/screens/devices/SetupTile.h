#pragma once
// The instruction tiles for when there is nothing to show yet: the setup tile (the device tools
// to install, and a word when usbmuxd isn't running) and the connect tile (three steps).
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
    static constexpr const char* muxerNote =
        "usbmuxd isn't running, and pairing with a device needs it. It starts by itself when a device is "
        "plugged in; if it doesn't, start it with \u201csudo systemctl start usbmuxd\u201d.";
    // While a core tool is missing, or while usbmuxd is known not to run and no device is attached.
    static bool shown(const DevicesState& state);
    // The note under the command: only when usbmuxd is known not to run.
    static std::optional<std::string> note(const DevicesState& state);

    SetupTile(const DevicesState& state, std::function<void()> copy, QWidget* parent = nullptr);
};

class ConnectTile : public MissionTile {
    Q_OBJECT
  public:
    static std::vector<std::string> steps();
    // "01", "02", "03".
    static std::string number(int step);

    explicit ConnectTile(QWidget* parent = nullptr);
};

} // namespace ostrilan::ui
