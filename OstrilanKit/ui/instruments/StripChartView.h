#pragma once
// The scrolling time chart: series of per-second readings right-aligned on a grid with a fixed
// five-minute axis, limit lines, a header with the title and a live legend, and a hover scrub
// shared by every chart of the window (see ChartScrub).
#include <optional>
#include <string>
#include <vector>

#include <QPixmap>
#include <QPointer>
#include <QRectF>

#include "foundation/Instruments.h"
#include "ui/components/ThemedWidget.h"
#include "ui/instruments/ChartScrub.h"

namespace ostrilan::ui {

// The chart's arithmetic, without a display.
namespace StripChartMath {

// The largest number of values among the series (0 without any).
size_t sampleCount(const StripChart& chart);
// Inside a canvas of `canvas`: a 12-point band on top for the time label, 4 points below.
QRectF plotRect(QSizeF canvas);
// The distance between two samples: the plot's width over capacity − 1 (at least 1).
double step(const QRectF& plot, int capacity);
// The x of sample `k` of a series of `n` values; the newest sits on the right edge.
inline double xOf(const QRectF& plot, double step, size_t n, size_t k) {
    return plot.right() - step * double(n - 1 - k);
}
// The scale's top: `maxValue`, else a round number above 1.1 × the data and every limit.
double scaleTop(const StripChart& chart);
// A value's y, clamped into the plot (negative or not a number on the baseline).
double yOf(const QRectF& plot, double top, double value);
// The baseline of a limit's label for its line at `y`: just above the line, or just below it where
// the label would reach the plot's top edge (the full scale, where a trace at 100 % runs).
double limitLabelBaseline(const QRectF& plot, double y, double ascent, double descent);
// The samples before the newest that the pointer at `x` stands on, clamped to the data.
int samplesAgoAt(double x, QSizeF canvas, const StripChart& chart);
// The index into `values` that a scrub of `samplesAgo` reads; none when the series is shorter.
std::optional<size_t> scrubbedIndex(size_t count, std::optional<int> samplesAgo);
// "NOW", or "T−m:ss".
std::string timeLabel(int samplesAgo);
// The legend under the title: as asked, else when there are more than two series.
bool stacked(const StripChart& chart);

} // namespace StripChartMath

class StripChartView : public ThemedWidget {
    Q_OBJECT
  public:
    explicit StripChartView(StripChart chart, QWidget* parent = nullptr);
    void setChart(StripChart chart);
    const StripChart& chart() const { return chart_; }

    // The window's scrub when one is placed above this chart, else the chart's own.
    ChartScrub* scrub() const;
    // The header's natural height at this width; charts side by side align their plots by taking
    // the largest as `headerHeight`.
    double naturalHeaderHeight(double width) const;
    // The plot canvas inside the widget, at the current size.
    QRectF canvasRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void follow(ChartScrub* scrub);
    void hover(QPointF position);
    double headerHeight(double innerWidth) const;
    double axisHeight() const;
    // The tile, the grid with its labels, the limits and the time axis.
    void paintBackdrop(QPainter& p, const QRectF& canvas, const QRectF& plot, double step, double top) const;
    void paintBackdropCached(QPainter& p, const QRectF& canvas, const QRectF& plot, double step, double top);
    void paintSeries(QPainter& p, const QRectF& plot, double step, double top, bool dots);
    void drawSeries(QPainter& p, const QRectF& plot, double step, double top, bool dots) const;

    // What the series layer was drawn from: redrawn only when any of it changes.
    struct SeriesKey {
        struct Line {
            std::vector<double> values;
            QRgb colour = 0;
            bool fill = false;
            bool operator==(const Line&) const = default;
        };
        QRectF plot;
        double step = 0, top = 0;
        bool dots = false;
        double ratio = 0;
        std::vector<Line> series;
        bool operator==(const SeriesKey&) const = default;
    };
    // What the backdrop layer was drawn from: redrawn only when any of it changes.
    struct BackdropKey {
        QSize size;
        double ratio = 0;
        QRectF canvas, plot;
        double step = 0, top = 0;
        std::vector<std::string> labels; // the grid's, then the limits'
        std::vector<std::pair<double, QRgb>> limits;
        std::vector<QRgb> colours;
        bool operator==(const BackdropKey&) const = default;
    };
    static constexpr double margin = 4;

    StripChart chart_;
    ChartScrub own_;
    QPointer<ChartScrub> followed_;
    QSizeF canvasSize_; // the last measured plot canvas, zero until laid out
    SeriesKey seriesKey_;
    // The stacked header's height, measured once per chart, width and scrub position.
    struct HeaderMeasure {
        uint64_t chart = 0;
        double width = -1;
        std::optional<int> samplesAgo;
        double height = 0;
    };
    uint64_t chartsSet_ = 0;
    mutable std::optional<HeaderMeasure> header_;
    QPixmap layer_;
    BackdropKey backdropKey_;
    QPixmap backdrop_;
    QPointF layerOffset_;
};

} // namespace ostrilan::ui
