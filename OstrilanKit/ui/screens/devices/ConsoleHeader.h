#pragma once
// The console's header: the link line (a dot and what link there is to the device), the device's
// name, its identity line and the one sentence worth reading first; on the right the device
// switcher (two devices or more), the reading status, Forget and Refresh.
#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "foundation/Instruments.h"
#include "ui/screens/devices/DevicesState.h"

namespace ostrilan::ui {

class ConsoleHeader : public QWidget {
    Q_OBJECT
  public:
    struct Look {
        MissionTone linkColor = MissionTone::faint;
        std::string linkText, title;
        std::optional<std::string> identity;
        std::string takeaway;
        bool switcher = false;
        bool reading = false;                  // "Reading…" with a spinner
        std::optional<std::string> checked;    // "Checked …"
        std::optional<std::string> forgetHelp; // the Forget button, with its tooltip
        bool refreshEnabled = true;
        bool operator==(const Look&) const = default;
    };
    static Look look(const DevicesState& state);
    static constexpr const char* takeawayHelp = "Ostrilan only reads: storage, battery, apps and crash "
                                                "reports, over the cable or Wi\u2011Fi. It never "
                                                "changes anything on the device.";
    static constexpr const char* refreshHelp = "Read every connected device and the backups again. Ostrilan "
                                               "also checks every few seconds while this screen is open.";

    struct Actions {
        std::function<void()> forget, refresh;
        std::function<void(const std::string&)> select;
    };
    ConsoleHeader(const DevicesState& state, Actions actions, QWidget* parent = nullptr);
    const Look& shown() const { return look_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Look look_;
};

} // namespace ostrilan::ui
