#pragma once
// The telemetry window: the live dashboard popped out into a window of its own, at least
// 1280 × 820, opening on a given tab and briefing. A theme change builds its dashboard afresh. It
// starts the application model when first shown (only the first start acts).
#include <optional>
#include <string>

#include <QWidget>

#include "briefings/SystemBriefing.h"
#include "ui/screens/telemetry/TelemetryTab.h"

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

class TelemetryDashboard;

class TelemetryWindow : public QWidget {
    Q_OBJECT
  public:
    explicit TelemetryWindow(AppModel& model, TelemetryTab initialTab = TelemetryTab::overview,
                             std::optional<SystemTopic> initialBriefing = std::nullopt,
                             QWidget* parent = nullptr);

    static constexpr int minimumWidth = 1280;
    static constexpr int minimumHeight = 820;
    static constexpr const char* title = "Ostrilan Telemetry";

    TelemetryDashboard* dashboard() const { return dashboard_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void build();
    AppModel& model_;
    TelemetryTab initialTab_;
    std::optional<SystemTopic> initialBriefing_;
    TelemetryDashboard* dashboard_ = nullptr;
};

// Opens one of the app's windows by identifier: "main" brings the main window forward, "telemetry"
// brings the telemetry window forward or opens one. Any other identifier does nothing.
void openAppWindow(const std::string& id, AppModel& model);

} // namespace ostrilan::ui
