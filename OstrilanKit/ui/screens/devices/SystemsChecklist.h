#pragma once
// The column of status lines at the left of the device block: link, storage, battery, charge,
// temperature, stability and backups, each with its level and tooltip, under a summary line.
#include <string>
#include <vector>

#include <QWidget>

#include "foundation/Instruments.h"
#include "ui/screens/devices/DevicesState.h"

namespace ostrilan::ui {

class SystemsChecklist : public QWidget {
    Q_OBJECT
  public:
    struct Item {
        std::string title, detail;
        StatusLevel level = StatusLevel::nominal;
        std::string help;
        bool operator==(const Item&) const = default;
    };
    static std::vector<Item> items(const DevicesState& state, const MobileDevice& device);
    // "All systems check": its detail and level from the items.
    static Item summary(const DevicesState& state, const MobileDevice& device,
                        const std::vector<Item>& items);

    SystemsChecklist(const DevicesState& state, const MobileDevice& device, QWidget* parent = nullptr);
};

} // namespace ostrilan::ui
