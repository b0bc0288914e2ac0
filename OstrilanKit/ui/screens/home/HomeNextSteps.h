#pragma once
// The home screen's next steps: at most three numbered suggestions from the app model's state,
// each with the one button that does the step or opens the screen where it is done.
#include <string>
#include <vector>

#include <QWidget>

#include "app/NextSteps.h"
#include "ui/components/Buttons.h"

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

class Card;

// The steps' input, gathered from the model.
NextSteps::Input homeStepInput(AppModel& model);

// A step's button: title, look and whether it can be pressed.
struct HomeStepButton {
    std::string title;
    HButton::Kind kind = HButton::Kind::primary;
    bool enabled = true;
    bool operator==(const HomeStepButton&) const = default;
};
HomeStepButton homeStepButton(NextSteps::Kind kind, bool isScanning);
// Carries out the step's button; the tasks it starts are not waited for.
void performHomeStep(AppModel& model, NextSteps::Kind kind);
// "01", "02", …
std::string homeStepNumber(int position);

class HomeNextSteps : public QWidget {
    Q_OBJECT
  public:
    static constexpr const char* nothingText =
        "Nothing to do. Ostrilan will say so here when something needs you.";

    explicit HomeNextSteps(AppModel& model, QWidget* parent = nullptr);
    void refresh();
    const std::vector<NextSteps::Step>& steps() const { return steps_; }
    // The buttons of the rows, in order.
    std::vector<HButton*> buttons() const;

  private:
    QWidget* row(const NextSteps::Step& step, int number);

    AppModel& model_;
    Card* card_;
    std::vector<NextSteps::Step> steps_;
    bool scanning_ = false;
    bool built_ = false;
};

} // namespace ostrilan::ui
