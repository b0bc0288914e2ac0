#pragma once
// The memory screen's four dials: in use (with its peak over the recent readings), free now,
// compressed (absent where neither zswap nor zram is set up) and swap on disk, each with the
// sentence that says what it measures as its tooltip.
#include <string>
#include <vector>

#include <QWidget>

#include "ui/instruments/ArcGauge.h"
#include "ui/screens/memory/MemoryState.h"

namespace ostrilan::ui {

class MemoryDials : public QWidget {
    Q_OBJECT
  public:
    explicit MemoryDials(QWidget* parent = nullptr);

    struct Dial {
        ArcGaugeModel gauge;
        std::string help;
    };
    // In use, free now, compressed, swap, in that order.
    static std::vector<Dial> dials(const MemoryState& state);
    // "moving " and the rate at 1,000,000 bytes a second or more, else "not moving".
    static std::string swapCaption(double rate);
    static constexpr double movingRate = 1'000'000;

    void setState(const MemoryState& state);
    const std::vector<ArcGauge*>& gauges() const { return gauges_; }

  private:
    std::vector<ArcGauge*> gauges_;
};

} // namespace ostrilan::ui
