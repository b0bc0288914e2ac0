#pragma once
// The device backups on this computer, newest first, with their size, age and system version; each
// can go to Review (and from there to the Trash), and all older ones at once from the header.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devices/DeviceBackups.h"
#include "ui/instruments/MissionTile.h"
#include "ui/screens/devices/DevicesState.h"

namespace ostrilan::ui {

class BackupsTile : public MissionTile {
    Q_OBJECT
  public:
    struct Row {
        std::string path, deviceName, symbol; // "ipad" or "iphone"
        bool latest = false, encrypted = false, queued = false, showInFileManager = true;
        std::string detail, dateHelp, size, buttonTitle, buttonSymbol, buttonHelp;
        bool operator==(const Row&) const = default;
    };
    enum class Button { none, older };
    struct Look {
        std::optional<std::string> detail;
        bool progress = false;
        Button button = Button::none;
        std::string buttonTitle;
        bool buttonPrimary = true;
        std::string note;
        std::vector<Row> rows;
        std::vector<DeviceBackup> older; // what the header's button queues
        bool operator==(const Look&) const = default;
    };
    static Look look(const DevicesState& state);
    static std::string note(const DevicesState& state);
    static Row row(const DeviceBackup& backup, bool queued, bool sample, Date now);
    static constexpr const char* noteHelp =
        "Backups go to the Trash from Review, so History can put them back until the Trash is emptied.";

    struct Actions {
        std::function<void(const std::vector<DeviceBackup>&)> queue;
        std::function<void(const std::string& path)> show;
    };
    BackupsTile(const DevicesState& state, Actions actions, QWidget* parent = nullptr);
};

} // namespace ostrilan::ui
