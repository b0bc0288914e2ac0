#pragma once
// "What to free": the relief plan for the current reading, one row per step (the first six, with
// a toggle for the rest), a sentence on whether memory is tight and the suggested steps enough,
// and a button that asks to carry out every suggested step at once. While a relief run is on
// screen the rows give way to the run's list. It never runs a step: rows and the button hand their
// request to the screen, which asks first.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "memory/ReliefPlan.h"
#include "ui/components/ThemedWidget.h"
#include "ui/components/WrappedText.h"
#include "ui/screens/memory/KeyedRows.h"
#include "ui/screens/memory/MemoryState.h"

class QVBoxLayout;

namespace ostrilan::ui {

class HButton;
class RunList;
class StepActionRow;

class WhatToFree : public ThemedWidget {
    Q_OBJECT
  public:
    struct Requests {
        std::function<void(std::vector<ReliefStep>)> plan; // the suggested steps, to confirm
        std::function<void(const ReliefStep&)> step;       // one step, to confirm
        std::function<void()> dismissRun;
        std::function<void(const std::string& stepID)> forceStop;
    };
    explicit WhatToFree(Requests requests, QWidget* parent = nullptr);

    static constexpr size_t shownSteps = 6;
    static std::vector<ReliefStep> suggested(const ReliefPlan& plan);
    static int64_t gain(const std::vector<ReliefStep>& steps);
    // Tight: pressure above normal, or the diagnosis at swapping or worse.
    static bool tight(const MemoryState& state);
    static std::string note(const MemoryState& state);
    // The header button's text; none while a run is on screen or nothing is suggested.
    static std::optional<std::string> suggestion(const MemoryState& state);
    // The steps shown as rows, and the toggle's title when there are more than six.
    static std::vector<ReliefStep> visible(const ReliefPlan& plan, bool showAll);
    static std::optional<std::string> toggleTitle(const ReliefPlan& plan, bool showAll);
    static constexpr const char* nothingRunning = "Nothing big is running that could be freed.";

    void setState(const MemoryState& state);
    bool showAll() const { return showAll_; }
    void setShowAll(bool showAll);

    const std::vector<StepActionRow*>& rows() const { return rows_; }
    HButton* suggestionButton() const { return suggestion_; }
    HButton* toggle() const { return toggle_.button(); }
    RunList* runList() const { return runList_; }
    WrappedText* noteLabel() const { return note_; }

  private:
    void showRows(const MemoryState& state);
    Requests requests_;
    bool showAll_ = false;
    std::optional<MemoryState> state_;
    WrappedText* note_;
    HButton* suggestion_;
    QVBoxLayout* body_;
    QWidget* empty_ = nullptr;
    RunList* runList_ = nullptr;
    QWidget* runBox_ = nullptr;
    std::vector<StepActionRow*> rows_;
    ListToggle toggle_{[this] { setShowAll(!showAll_); }};
};

} // namespace ostrilan::ui
