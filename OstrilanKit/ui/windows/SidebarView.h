#pragma once
// The main window's left column: the computer's tile, the sections in five groups as rows with
// their badges, and the footer. Two forms: the full one (214 wide, titles) and the rail (60 wide,
// icons with tooltips), by `AppModel::sidebarCollapsed`. The logic (groups, selection, badges,
// tooltips, the tile's texts) is static and needs no display; the rows follow the model in place,
// and only a change of form builds the column anew.
#include <optional>
#include <string>
#include <vector>

#include "foundation/AppSection.h"
#include "readings/MachineInfo.h"
#include "ui/components/Buttons.h"
#include "ui/components/Coalesced.h"
#include "ui/components/ThemedWidget.h"

class QVBoxLayout;

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

struct SidebarGroup {
    std::optional<std::string> title;
    std::vector<AppSection> sections;
};

// What a row shows beside or over its icon.
struct SidebarBadge {
    enum class Kind { count, text, dot };
    Kind kind = Kind::dot;
    int count = 0;
    std::string text;
    Color ThemeColors::*colour = nullptr; // of a dot
    bool operator==(const SidebarBadge&) const = default;
};

struct SidebarRowState {
    AppSection section = AppSection::overview;
    bool selected = false;
    std::optional<SidebarBadge> badge;
    bool compact = false;
    bool operator==(const SidebarRowState&) const = default;
};

namespace Sidebar {

inline constexpr int fullWidth = 214;
inline constexpr int railWidth = 60;

const std::vector<SidebarGroup>& groups();
// The section whose row (or tab strip) stands for `section`.
AppSection headSection(AppSection section);
std::optional<SidebarBadge> badge(const AppModel& model, AppSection section);
SidebarRowState row(const AppModel& model, AppSection section, bool compact);
// Where a click on the row of `row` goes from `current`; nothing when it stays.
std::optional<AppSection> rowTarget(AppSection current, AppSection row);
// The row's help and accessibility text.
std::string tooltip(AppSection section, const std::optional<SidebarBadge>& badge);
// The chip without "Apple ", " · ", whole gibibytes and " GB".
std::string deviceDetail(const MachineInfo& machine);
// The rail tile's help: the name, " · " and the detail.
std::string deviceTooltip(const MachineInfo& machine);

} // namespace Sidebar

// One section row; a click sets the section by `Sidebar::rowTarget`.
class SidebarRow : public PointerButton {
    Q_OBJECT
  public:
    SidebarRow(AppModel& model, SidebarRowState state, QWidget* parent = nullptr);
    const SidebarRowState& state() const { return state_; }
    // Shows another state of the same row (selection, badge) without building it anew.
    void setState(SidebarRowState state);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QRectF focusRect() const override;
    double focusRadius() const override;

  protected:
    void paintContent(QPainter& painter) override;

  private:
    void applyNames();
    AppModel& model_;
    SidebarRowState state_;
};

// The computer's tile at the top of the column.
class DeviceHeader : public ThemedWidget {
    Q_OBJECT
  public:
    DeviceHeader(AppModel& model, bool compact, QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    AppModel& model_;
    bool compact_;
};

class SidebarView : public ThemedWidget {
    Q_OBJECT
  public:
    explicit SidebarView(AppModel& model, QWidget* parent = nullptr);
    bool compact() const { return compact_; }
    // The rows on show, in order.
    std::vector<SidebarRow*> rows() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void rebuild();
    AppModel& model_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    bool compact_ = false;
    Coalesced refresh_{this, [this] { rebuild(); }};
};

} // namespace ostrilan::ui
