#pragma once
// What went wrong on the selected device in 30 days: the number of reports, the day-by-day
// timeline, a tally per kind of report and the apps behind most of them.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Instruments.h"
#include "ui/instruments/MissionTile.h"
#include "ui/screens/devices/DevicesState.h"

namespace ostrilan::ui {

class ProblemsTile : public MissionTile {
    Q_OBJECT
  public:
    struct Cell {
        DeviceReport::Kind kind;
        std::string title, help;
        int count = 0;
        MissionTone color = MissionTone::orange;
        bool operator==(const Cell&) const = default;
    };
    struct Group {
        std::string name, kinds, ago;
        int count = 0;
        bool operator==(const Group&) const = default;
    };
    enum class Body { message, clean, reports };
    struct Look {
        std::optional<std::string> detail;
        bool loading = false;
        bool showReports = false;
        Body body = Body::message;
        std::string message;
        std::vector<DeviceReport> recent;
        std::vector<Cell> cells;
        std::vector<Group> groups; // at most 5
    };
    static constexpr size_t appsListed = 5;
    static Look look(const DevicesState& state, const MobileDevice& device);
    static std::vector<Cell> kinds(const std::vector<DeviceReport>& recent);
    static std::vector<Group> apps(const std::vector<DeviceReport>& recent, Date now);
    static constexpr const char* showReportsHelp =
        "Open the copies Ostrilan made. They stay on the device too.";

    ProblemsTile(const DevicesState& state, const MobileDevice& device, std::function<void()> reveal,
                 QWidget* parent = nullptr);
};

} // namespace ostrilan::ui
