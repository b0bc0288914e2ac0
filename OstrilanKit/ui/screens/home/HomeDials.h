#pragma once
// The home screen's four dials: disk fill, memory in use, processor load and swap on disk, each a
// button into its section with the readout glossary's sentence as tooltip, stretched across its
// quarter of the row with the gauge in the middle.
#include <optional>
#include <string>
#include <vector>

#include "foundation/AppSection.h"
#include "readings/VolumeInfo.h"
#include "telemetry/TelemetrySample.h"
#include "ui/components/Buttons.h"
#include "ui/instruments/ArcGauge.h"

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

struct HomeDial {
    ArcGaugeModel gauge;
    AppSection section = AppSection::overview;
    std::optional<std::string> tooltip;
};
// The startup container's used fraction: max(total − free, 0) ÷ total, 0 when the total is below 1.
double homeUsedFraction(const VolumeInfo& volume);
// Disk, memory, processor and swap, in that order, for the model and its latest sample.
std::vector<HomeDial> homeDials(const AppModel& model, const std::optional<TelemetrySample>& sample);

class HomeDialButton : public PointerButton {
    Q_OBJECT
  public:
    explicit HomeDialButton(QWidget* parent = nullptr);
    void setDial(const HomeDial& dial);
    ArcGauge* gauge() const { return gauge_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QRectF focusRect() const override;
    double focusRadius() const override;

  protected:
    void paintContent(QPainter&) override {}

  private:
    ArcGauge* gauge_;
};

class HomeDials : public QWidget {
    Q_OBJECT
  public:
    explicit HomeDials(AppModel& model, QWidget* parent = nullptr);
    void setSample(const std::optional<TelemetrySample>& sample);
    const std::vector<HomeDialButton*>& buttons() const { return buttons_; }

  private:
    AppModel& model_;
    std::vector<HomeDialButton*> buttons_;
    std::vector<AppSection> sections_;
};

} // namespace ostrilan::ui
