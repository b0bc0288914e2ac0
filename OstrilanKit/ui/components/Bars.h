#pragma once
// The small quantity displays: hatching, the capsule meter with a hatched fill, the thin size bar,
// the bar of byte-proportional segments and the sparkline. Each takes the width it is offered.
// Their geometry is computed by the static functions beside each, without a display.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QPointF>

#include "ui/components/ThemedWidget.h"

namespace ostrilan::ui {

// A fraction limited to 0…1: negative or not a number counts as 0, 1 or more as 1.
double clampFraction(double fraction);

// Diagonal lines over its whole box (see `Painting::hatch`).
class Hatch : public ThemedWidget {
    Q_OBJECT
  public:
    Hatch(Tint colour, double spacing, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Tint colour_;
    double spacing_;
};

// A `track` capsule with a tint fill hatched in white at 0.18 (spacing 5), at least `height` wide.
class MeterBar : public ThemedWidget {
    Q_OBJECT
  public:
    MeterBar(double fraction, Tint tint, double height, QWidget* parent = nullptr);
    void setFraction(double fraction);
    void setTint(Tint tint);
    static double fillWidth(double fraction, double width, double height);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double fraction_;
    Tint tint_;
    double height_;
};

// A 4-point `track` capsule with a tint capsule at least 3 wide.
class SizeBar : public ThemedWidget {
    Q_OBJECT
  public:
    SizeBar(double fraction, Tint tint, QWidget* parent = nullptr);
    void setFraction(double fraction);
    static double fillWidth(double fraction, double width);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double fraction_;
    Tint tint_;
};

struct BarSegment {
    std::string id; // unique within a bar
    Tint color;
    int64_t value = 0;
    bool hatched = false;
    std::string label;
};

class SegmentedBar : public ThemedWidget {
    Q_OBJECT
  public:
    SegmentedBar(std::vector<BarSegment> segments, std::optional<int64_t> total, double height,
                 QWidget* parent = nullptr);

    struct Placed {
        size_t index; // into the segments
        double x, width;
    };
    // The visible segments (value above 0), 1.5 apart, each at least 2 wide.
    static std::vector<Placed> layout(const std::vector<BarSegment>& segments, std::optional<int64_t> total,
                                      double width);
    // "label size", the size by `Fmt::bytes`.
    static std::string helpText(const BarSegment& segment);
    static constexpr double gap = 1.5;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    std::vector<BarSegment> segments_;
    std::optional<int64_t> total_;
    double height_;
};

class Sparkline : public ThemedWidget {
    Q_OBJECT
  public:
    Sparkline(std::vector<double> values, std::optional<double> maxValue, Tint tint,
              QWidget* parent = nullptr);
    void setValues(std::vector<double> values);
    void setTint(Tint tint);
    // Point i at (step × i, H × (1 − min(peak, vᵢ) ÷ peak)).
    static std::vector<QPointF> points(const std::vector<double>& values, std::optional<double> maxValue,
                                       double width, double height);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<double> values_;
    std::optional<double> maxValue_;
    Tint tint_;
};

} // namespace ostrilan::ui
