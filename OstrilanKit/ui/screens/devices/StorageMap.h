#pragma once
// The selected device's storage map: a header with the used-of-total text, a thin bar of the
// storage's parts (free space at the right in the grid colour) and a legend under it.
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "ui/screens/devices/DeviceStatus.h"
#include "ui/screens/devices/DevicesState.h"

namespace ostrilan::ui {

class StorageMap : public QWidget {
    Q_OBJECT
  public:
    struct Legend {
        std::string name;
        MissionTone color = MissionTone::grid;
        std::string size;
        std::optional<std::string> help;
        bool operator==(const Legend&) const = default;
    };
    struct Look {
        std::optional<std::string> usedOfTotal;
        bool spinner = false;
        std::optional<std::string> message; // without a storage reading
        std::vector<DeviceStatus::Part> parts;
        std::vector<Legend> legend;
        int64_t total = 0;
    };
    static Look look(const DevicesState& state, const MobileDevice& device);
    // A part's block: max(1, width × size ÷ max(total, 1)).
    static double blockWidth(double width, int64_t size, int64_t total);
    static Legend legend(const std::string& name, MissionTone color, int64_t bytes);

    StorageMap(const DevicesState& state, const MobileDevice& device, QWidget* parent = nullptr);
};

} // namespace ostrilan::ui
