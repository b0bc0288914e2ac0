#pragma once
// A relief run on screen, in place of the plan's rows: one line per step with its live status and,
// once the run has finished, a banner that says how much memory came back and how pressure, free
// memory and swap moved since it started, with "Done" to take it away. A step that did not stop
// when asked offers "Force stop" on its line; nothing is ever forced without that press.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "memory/MemoryRelief.h"
#include "ui/components/ThemedWidget.h"

namespace ostrilan::ui {

class RunList : public ThemedWidget {
    Q_OBJECT
  public:
    struct Actions {
        std::function<void()> done;
        std::function<void(const std::string& stepID)> forceStop;
    };
    RunList(Actions actions, QWidget* parent = nullptr);

    struct Banner {
        std::string symbol;
        Color ThemeColors::*tint = &ThemeColors::success;
        std::string title, message;
        bool operator==(const Banner&) const = default;
    };
    // Present once the run has finished; `now` is the current reading.
    static std::optional<Banner> banner(const MemoryRelief::Run& run, const MemorySnapshot& now);

    struct Status {
        std::optional<std::string> symbol; // none: the progress indicator
        double symbolSize = 13;
        std::string text;
        Color ThemeColors::*tint = &ThemeColors::inkFaint;
        bool forceStop = false;
        bool operator==(const Status&) const = default;
    };
    static Status status(const MemoryRelief::Run::Status& status);

    void setRun(const MemoryRelief::Run& run, const MemorySnapshot& now);
    // The lines as shown: (title, status text) in run order.
    std::vector<std::pair<QString, QString>> shownLines() const;
    QWidget* bannerWidget() const { return banner_; }

  private:
    Actions actions_;
    std::optional<MemoryRelief::Run> shown_;
    std::optional<Banner> shownBanner_;
    QWidget* banner_ = nullptr;
    QWidget* lines_ = nullptr;
    std::vector<std::pair<QString, QString>> texts_;
};

} // namespace ostrilan::ui
