#pragma once
// One step of the relief plan: its icon, what it touches with its "SUGGESTED" and caution tags,
// its facts, what it gives back and the button that asks to carry it out (it never acts itself).
// Changed in place when the plan is worked out again, so the row keeps its place and focus.
#include <functional>
#include <string>

#include "actions/ReliefStep.h"
#include "ui/components/ThemedWidget.h"

namespace ostrilan::ui {

class ElidedLabel;
class EntryIcon;
class HButton;

class StepActionRow : public ThemedWidget {
    Q_OBJECT
  public:
    StepActionRow(const ReliefStep& step, std::function<void(const ReliefStep&)> action,
                  QWidget* parent = nullptr);

    // "Unload", "Stop", "Quit" or "Relaunch".
    static std::string verb(const ReliefStep::Action& action);
    // The tags after the subject, in order: "SUGGESTED", then the caution in capitals.
    static std::vector<std::string> tags(const ReliefStep& step);

    void setStep(const ReliefStep& step);
    const ReliefStep& step() const { return step_; }
    const std::string& key() const { return step_.id; }
    void setRuleAbove(bool rule);
    HButton* button() const { return button_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ReliefStep step_;
    bool ruleAbove_ = false;
    EntryIcon* icon_;
    ElidedLabel* subject_;
    ThemedLabel* suggested_;
    ThemedLabel* caution_;
    ElidedLabel* detail_;
    ThemedLabel* gain_;
    HButton* button_;
};

} // namespace ostrilan::ui
