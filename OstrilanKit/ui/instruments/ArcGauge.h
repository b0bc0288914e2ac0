#pragma once
// The dial instrument: a 270° scale of ticks over the top, optional coloured bands, the value arc,
// an optional peak mark, the value and unit in the middle and the title and caption under it.
// No state and no animation: a new reading shows at the next paint. Assistive technology reads it
// as a label named by its title whose text is its figure ("11.8 GB used, peak 12.8 GB").
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QPixmap>

#include "foundation/Instruments.h"
#include "ui/components/ThemedWidget.h"

namespace ostrilan::ui {

// A band from `from` to `to`, fractions of the dial.
struct GaugeZone {
    double from = 0;
    double to = 0;
    InstrumentColor color;
    bool operator==(const GaugeZone&) const = default;
};

// What one gauge shows; every length is a fraction of `size`.
struct ArcGaugeModel {
    std::string title;
    std::optional<double> value; // absent: no reading yet
    double maxValue = 100;
    std::string unit;
    std::function<std::string(double)> format = defaultChartAxis; // "%.0f"
    std::vector<GaugeZone> zones;
    double size = 120;
    InstrumentColor tint = InstrumentColor::of(MissionTone::cyan);
    std::optional<double> peak;
    std::optional<std::string> caption;
};

class ArcGauge : public ThemedWidget {
    Q_OBJECT
  public:
    explicit ArcGauge(ArcGaugeModel model, QWidget* parent = nullptr);
    void setModel(ArcGaugeModel model);
    const ArcGaugeModel& model() const { return model_; }

    // The scale runs clockwise on screen from 135° (lower left) over the top to 405°.
    static constexpr double startAngle = 135;
    static constexpr double sweep = 270;
    static double angleOf(double fraction) { return startAngle + sweep * fraction; }
    // Where the value arc ends: the full scale at or above the top, at least 0.004 of it.
    static double valueEndAngle(double value, double maxValue);
    static double peakAngle(double peak, double maxValue);
    // The zone that colours the arc: the last whose `from` is at most the reading's fraction;
    // none means `tint`.
    static std::optional<size_t> arcZone(const std::vector<GaugeZone>& zones, std::optional<double> value,
                                         double maxValue);
    // The value's text: `format(value)`, or "—" without a reading.
    static std::string valueText(const ArcGaugeModel& model);
    // What a screen reader reads: the value with its unit, then the caption ("11.8 GB used, peak
    // 12.8 GB"); "no reading" in place of the value without one.
    static std::string figure(const ArcGaugeModel& model);

    // The title in capitals as drawn `width` wide: whole, shrunk to fit down to 0.8 of its size,
    // then cut with "…".
    static QString shownTitle(const ArcGaugeModel& model, double width);

    // The dial's size, and wide enough for the title where that is wider.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void speak(); // the accessible name and figure of the model
    ArcGaugeModel model_;
    // What the dial was drawn from.
    struct DialKey {
        struct Zone {
            double from = 0, to = 0;
            QRgb colour = 0;
            bool operator==(const Zone&) const = default;
        };
        double size = 0;
        int width = 0, height = 0;
        double ratio = 0;
        std::array<QRgb, 3> colours{}; // minor ticks, major ticks, track
        std::vector<Zone> zones;
        bool operator==(const DialKey&) const = default;
    };
    QPixmap dial_;
    DialKey dialKey_;
    // The last few dials drawn by any gauge: a screen rebuilt on each change makes new gauges of
    // the same dials. Main thread only, as painting is.
    static std::vector<std::pair<DialKey, QPixmap>>& keptDials();
    static QPixmap sharedDial(const DialKey& key);
    static void keepDial(DialKey key, const QPixmap& dial);
};

} // namespace ostrilan::ui
