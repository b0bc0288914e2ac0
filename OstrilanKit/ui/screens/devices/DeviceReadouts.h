#pragma once
// The selected device's readouts in a grid of 1 or 3 columns: free space, each storage part,
// battery capacity and cycles, and the crash, out-of-memory and restart counts of 30 days.
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "foundation/Instruments.h"
#include "ui/screens/devices/DevicesState.h"

namespace ostrilan::ui {

class DeviceReadouts : public QWidget {
    Q_OBJECT
  public:
    struct Row {
        std::string label, value;
        double fraction = 0;
        MissionTone color = MissionTone::ink;
        std::optional<std::string> help;
        bool operator==(const Row&) const = default;
    };
    static std::vector<Row> rows(const MobileDevice& device, Date now);
    // The "Holds" text: the full-charge capacity in mAh, "—" unless both capacities are reported.
    static std::string capacity(const MobileDevice& device);

    DeviceReadouts(const MobileDevice& device, int columns, Date now, QWidget* parent = nullptr);
};

} // namespace ostrilan::ui
