#pragma once
// "In memory now": what the current reading is made of, as a bar of physical memory and a grid of
// labelled amounts (app memory, wired, compressed where zswap or zram is set up, cached files,
// free), each with a swatch and a tooltip saying what it means; a button opens the telemetry
// screen for their history.
#include <functional>
#include <string>
#include <vector>

#include "ui/components/Bars.h"
#include "ui/components/ThemedWidget.h"
#include "ui/screens/memory/MemoryState.h"

class QVBoxLayout;

namespace ostrilan::ui {

class AdaptiveGrid;
class HButton;

class InMemoryNow : public ThemedWidget {
    Q_OBJECT
  public:
    explicit InMemoryNow(std::function<void()> openTelemetry, QWidget* parent = nullptr);

    struct Row {
        std::string label;
        Tint colour;
        int64_t amount = 0;
        std::string help;
        bool operator==(const Row&) const = default;
    };
    static std::vector<Row> rows(const MemoryState& state);
    static std::string wiredHelp(const std::vector<MemoryState::LoadedModel>& loaded);
    static constexpr double minimumColumn = 180, columnSpacing = 24;

    void setState(const MemoryState& state);
    HButton* historyButton() const { return history_; }
    // The rows' (label, amount) texts as shown.
    std::vector<std::pair<QString, QString>> shownRows() const;

  private:
    HButton* history_;
    QVBoxLayout* column_;
    SegmentedBar* bar_ = nullptr;
    std::vector<BarSegment> segments_;
    int64_t total_ = -1;
    QWidget* grid_;
    AdaptiveGrid* cells_;
    std::vector<Row> shown_;
};

} // namespace ostrilan::ui
