#pragma once
// The problems tile's chart: 30 day columns (29 days before today, and today) of stacked segments,
// one colour per kind of report, over a baseline and the axis "−30 D", "−20", "−10", "Today".
#include <map>
#include <string>
#include <vector>

#include "devices/MobileDevice.h"
#include "ui/components/ThemedWidget.h"

namespace ostrilan::ui {

class Timeline : public ThemedWidget {
    Q_OBJECT
  public:
    using Counts = std::map<DeviceReport::Kind, int>;
    static constexpr int days = 30;
    static constexpr double barsHeight = 64;
    // Each column's counts, column 0 being 29 calendar days before the day of `now`.
    static std::vector<Counts> columns(const std::vector<DeviceReport>& reports, Date now);
    // The largest column total, at least 1.
    static int peak(const std::vector<Counts>& columns);
    static double segmentHeight(int count, int peak);
    static std::string help(const Counts& counts, int daysAgo);

    Timeline(const std::vector<DeviceReport>& reports, Date now, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    int columnAt(double x) const;
    std::vector<Counts> columns_;
    int peak_;
};

} // namespace ostrilan::ui
