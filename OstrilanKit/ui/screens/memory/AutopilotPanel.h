#pragma once
// The autopilot's two switches (unload idle local models while memory is high; notify when memory
// starts slowing the computer), the sentence that says it only adds what is safe to undo, and the
// relief log's three newest lines. Turning a switch on while none was asks for notification
// permission once; here the desktop's notification service has no permission to ask for, so the
// ask does nothing and the switch simply takes effect.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "memory/MemoryRelief.h"
#include "ui/components/ThemedWidget.h"
#include "ui/screens/memory/MemoryState.h"

class QVBoxLayout;

namespace ostrilan::ui {

class SwitchButton;

// Asks when either switch turns on while neither was, never for the state it first sees.
class PermissionWatch {
  public:
    // True when permission should be asked now.
    bool update(bool anyOn);

  private:
    std::optional<bool> last_;
};

class AutopilotPanel : public ThemedWidget {
    Q_OBJECT
  public:
    struct Actions {
        std::function<void(bool)> setUnloadIdle;
        std::function<void(bool)> setNotifyWhenSlow;
        std::function<void()> requestPermission;
    };
    explicit AutopilotPanel(Actions actions, QWidget* parent = nullptr);

    static constexpr size_t logLines = 3;
    struct LogRow {
        std::string time, text;
        bool operator==(const LogRow&) const = default;
    };
    // The newest three lines, newest first; the time in the locale's short time style.
    static std::vector<LogRow> log(const std::vector<MemoryRelief::Event>& events);
    static constexpr const char* explanation =
        "Linux already balances memory by squeezing and swapping. Autopilot only adds what's safe to undo.";

    void setState(const MemoryState& state);
    SwitchButton* unloadSwitch() const { return unload_; }
    SwitchButton* notifySwitch() const { return notify_; }
    const std::vector<LogRow>& shownLog() const { return shownLog_; }

  private:
    Actions actions_;
    PermissionWatch watch_;
    SwitchButton* unload_;
    SwitchButton* notify_;
    QVBoxLayout* card_;
    QWidget* logBox_ = nullptr;
    std::vector<LogRow> shownLog_;
};

} // namespace ostrilan::ui
