#pragma once
// The selected device's apps, biggest first: each with a two-colour bar (the app and its data)
// relative to the biggest app and its total size; the first eight, or all of them on request; at
// the foot a hint on offloading in the device's own settings. It only reads. "Show all" and "Show
// fewer" change the tile in place: only the rows that appear or go are made or removed.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/instruments/MissionTile.h"
#include "ui/screens/devices/DevicesState.h"

namespace ostrilan::ui {

class ConsoleButton;

class AppsTile : public MissionTile {
    Q_OBJECT
  public:
    struct Row {
        std::string id, name, detail, total, help;
        double blue = 0, cyan = 0; // widths of the bar's two blocks, for a bar `barWidth` wide
        bool operator==(const Row&) const = default;
    };
    struct Look {
        std::optional<std::string> detail;
        bool loading = false;
        bool listed = false; // the device's apps are known
        std::vector<Row> rows;
        std::string foot, footHelp;
        std::optional<std::string> button; // "Show all …" / "Show fewer"
        std::string message;               // without a list
        bool operator==(const Look&) const = default;
    };
    static constexpr double barWidth = 110;
    static constexpr size_t shortList = 8;
    static Look look(const DevicesState& state, const MobileDevice& device, bool showAll);
    static Row row(const DeviceApp& app, double biggest);
    // The filled lengths of the app and data blocks in a bar `width` wide.
    static std::pair<double, double> bar(const DeviceApp& app, double biggest, double width);

    // Whether a tile showing `from` can show `to` in place: the same tile with only rows that
    // appear or go at the list's end and the button's title changed (as "Show all" does).
    static bool changesInPlace(const Look& from, const Look& to);

    AppsTile(const DevicesState& state, const MobileDevice& device, bool showAll,
             std::function<void()> toggle, QWidget* parent = nullptr);

    // Shows `look` in place when `changesInPlace` allows it: the rows that stay keep their widgets,
    // only the rows that differ are made or removed, and the button keeps its place and focus.
    // False (nothing changed) otherwise: the tile is to be made again.
    bool update(const Look& look);
    const Look& shown() const { return look_; }

  private:
    Look look_;
    QWidget* list_ = nullptr; // the rows, one under another

    ConsoleButton* button_ = nullptr;
    std::vector<QWidget*> rows_;
};

} // namespace ostrilan::ui
