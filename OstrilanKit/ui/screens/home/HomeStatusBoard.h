#pragma once
// The home screen's status board: one cell per briefing of the six board topics, each with its
// level dot, the system's short name and the summary, a button into the section about it. Until
// the first sample it shows six waiting cells. The cells always fill whole rows.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "briefings/SystemBriefing.h"
#include "ui/components/Buttons.h"
#include "ui/components/ThemedWidget.h"

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

// The topics the board shows: memory, swap, storage, thermals, power and local AI.
const std::set<SystemTopic>& homeBoardTopics();
// The section a topic's cell opens.
AppSection homeTopicSection(SystemTopic topic);
// The columns for `count` systems (none: the six waiting cells) on a board `width` wide.
int homeBoardColumns(size_t count, double width);

// What one cell shows; `section` is none for a waiting cell, which is no button.
struct HomeBoardCell {
    std::string name; // upper-cased when drawn
    std::string summary;
    StatusLevel level = StatusLevel::off;
    std::optional<AppSection> section;
    std::string tooltip;
    bool operator==(const HomeBoardCell&) const = default;
};
std::vector<HomeBoardCell> homeBoardCells(const std::vector<SystemBriefing>& systems);
// The dot's colour; the summary's: orange and red for attention and critical, else the ordinary
// ink. Both of the current theme.
Color homeDotColor(StatusLevel level);
Color homeSummaryColor(StatusLevel level);

class HomeStatusCell : public PointerButton {
    Q_OBJECT
  public:
    explicit HomeStatusCell(HomeBoardCell cell, QWidget* parent = nullptr);
    const HomeBoardCell& cell() const { return cell_; }
    // Shows another reading of the same system.
    void setCell(HomeBoardCell cell);
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;

  protected:
    void paintContent(QPainter& painter) override;

  private:
    void apply();
    // The summary's wrapped height at `width`, shaped once per summary and width.
    double summaryHeightAt(double width) const;
    HomeBoardCell cell_;
    struct SummaryMeasure {
        std::string summary;
        double width = -1;
        double height = 0;
    };
    mutable SummaryMeasure measure_;
};

class HomeStatusBoard : public ThemedWidget {
    Q_OBJECT
  public:
    explicit HomeStatusBoard(AppModel& model, QWidget* parent = nullptr);
    void setSystems(const std::vector<SystemBriefing>& systems);
    int columns() const;
    const std::vector<HomeStatusCell*>& cells() const { return cells_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Each cell's rectangle at `width`.
    std::vector<QRect> placement(int width) const;
    void place();

    AppModel& model_;
    std::vector<HomeBoardCell> shown_;
    std::vector<HomeStatusCell*> cells_;
    QWidget* frame_; // the border, over the cells
};

} // namespace ostrilan::ui
