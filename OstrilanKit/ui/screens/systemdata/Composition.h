#pragma once
// What System Data is made of: one bar with a segment per category (the unmeasured share hatched),
// a legend grid with each category's size in as many columns of at least 190 points as fit, and,
// when more than 1 GB went unmeasured, a line that says so and what would reveal it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scan/ScanNode.h"
#include "scan/StorageCategory.h"
#include "ui/components/Bars.h"
#include "ui/components/ThemedWidget.h"

namespace ostrilan {
class AppModel;
class ScanOutcome;
} // namespace ostrilan

namespace ostrilan::ui {

class Composition : public ThemedWidget {
    Q_OBJECT
  public:
    Composition(AppModel& model, const ScanOutcome& outcome, QWidget* parent = nullptr);

    struct Part {
        StorageCategory category;
        int64_t bytes;
        bool operator==(const Part&) const = default;
    };
    // The System Data categories above 0 bytes, largest first (equal sizes in category order).
    static std::vector<Part> parts(const ScanOutcome& outcome);
    static std::vector<BarSegment> segments(const std::vector<Part>& parts);

    struct Unmeasured {
        std::string amount;  // "<bytes> couldn't be measured."
        std::string rest;    // what would reveal it, beginning with a space
        bool button = false; // the settings button, only without access
        std::string help;    // "Hidden from Ostrilan: " and the first six notable folders
        bool operator==(const Unmeasured&) const = default;
    };
    static constexpr int64_t unmeasuredThreshold = 1'000'000'000; // shown only above it
    static std::optional<Unmeasured> unmeasured(const ScanOutcome& outcome, bool hasAccess,
                                                const std::string& home);
    // The unreadable folders, those inside the home folder first, then the shallower first.
    static std::vector<ScanNode::Ptr> notableUnreadable(const ScanOutcome& outcome, const std::string& home);
    // `path` is `folder` or lies below it (a folder boundary, not a text prefix).
    static bool isInside(const std::string& path, const std::string& folder);

    static constexpr const char* settingsTitle = "Open Settings";

    QWidget* unmeasuredLine() const { return line_; }
    QWidget* grid() const { return grid_; }

  protected:
    void themeChanged() override;

  private:
    QWidget* line_ = nullptr;
    QWidget* grid_ = nullptr;
    ThemedLabel* lineText_ = nullptr;
    std::pair<QString, QString> lineRuns_;
};

// The legend: cells in as many columns of at least `minColumn` as fit, `columnGap` apart.
class LegendGrid : public QWidget {
    Q_OBJECT
  public:
    explicit LegendGrid(std::vector<QWidget*> cells, QWidget* parent = nullptr);
    static constexpr int minColumn = 190, columnGap = 24, rowGap = 8;
    static int columns(int width);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    std::vector<QWidget*> cells_;
};

} // namespace ostrilan::ui
