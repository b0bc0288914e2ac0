#pragma once
// The home screen: how this computer is doing on one page. A header with the machine line and the
// verdict, the status board, four dials, the next steps and the links into other sections. It
// owns no data: every panel is refreshed from the app model whenever an observed value changes.
// While it is shown it keeps the telemetry monitor's sampler running.
#include <optional>
#include <string_view>
#include <vector>

#include <QWidget>

#include "ui/components/Coalesced.h"

#include "briefings/SystemBriefing.h"
#include "foundation/AppSection.h"
#include "telemetry/TelemetrySample.h"

namespace ostrilan {
class AppModel;
class BriefingSource;
} // namespace ostrilan

namespace ostrilan::ui {

class HomeHeader;
class HomeStatusBoard;
class HomeDials;
class HomeNextSteps;

// The fixed short name of a topic, independent of the briefing's own title.
std::string_view homeShortName(SystemTopic topic);

// Selects `section` unless it is already the model's section.
void selectSection(AppModel& model, AppSection section);

// What the screen shows of the briefings.
struct HomeBriefings {
    std::vector<SystemBriefing> systems;  // the board's topics, in the briefing list's order
    std::vector<SystemBriefing> problems; // the systems at attention or critical
    bool ready = false;                   // once the monitor has a sample
};
// No sample: nothing and not ready. Otherwise the briefings of the sample and history.
HomeBriefings homeBriefings(const BriefingSource& model, const std::optional<TelemetrySample>& latest,
                            const std::vector<TelemetrySample>& history);

class OverviewView : public QWidget {
    Q_OBJECT
  public:
    explicit OverviewView(AppModel& model, QWidget* parent = nullptr);
    ~OverviewView() override;

    // Reads the model again into every panel (what the change signals lead to).
    void refresh();

    HomeHeader* header() const { return header_; }
    HomeStatusBoard* board() const { return board_; }
    HomeDials* dials() const { return dials_; }
    HomeNextSteps* nextSteps() const { return nextSteps_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    AppModel& model_;
    HomeHeader* header_;
    HomeStatusBoard* board_;
    HomeDials* dials_;
    HomeNextSteps* nextSteps_;
    bool attached_ = false;
    Coalesced refresh_{this, [this] { refresh(); }};
};

} // namespace ostrilan::ui
