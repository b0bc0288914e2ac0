#pragma once
// A row of touching pills, one per remembered device, that chooses the device the console shows.
#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "foundation/Instruments.h"
#include "ui/screens/devices/DevicesState.h"

namespace ostrilan::ui {

class DeviceSwitcher : public QWidget {
    Q_OBJECT
  public:
    struct Pill {
        std::string id, name;
        bool selected = false;
        MissionTone dot = MissionTone::faint;
        std::string help;
        bool operator==(const Pill&) const = default;
    };
    static std::vector<Pill> pills(const DevicesState& state);
    // Orange with a reading problem, faint while detached, green otherwise.
    static MissionTone color(const DevicesState& state, const MobileDevice& device);
    static std::string help(const MobileDevice& device, Date now);

    DeviceSwitcher(const DevicesState& state, std::function<void(const std::string&)> select,
                   QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ostrilan::ui
