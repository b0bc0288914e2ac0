#pragma once
// The freeze guard: whether it is armed, its three switches (warn, unload when memory is critical,
// unload models that sit idle; the last is the memory screen's autopilot switch) and the guard's
// five newest log lines. A flip writes the setting at once.
#include <vector>

#include "ui/components/ThemedWidget.h"
#include "ui/screens/localai/LocalAIActions.h"
#include "ui/screens/localai/LocalAIText.h"

class QVBoxLayout;

namespace ostrilan::ui {

class CapsSlot;
class SwitchButton;

class GuardPanel : public ThemedWidget {
    Q_OBJECT
  public:
    explicit GuardPanel(LocalAIActions actions, QWidget* parent = nullptr);
    void setLook(const LocalAIText::GuardLook& look);
    const LocalAIText::GuardLook& shown() const { return look_; }
    SwitchButton* guardSwitch() const { return guard_; }
    SwitchButton* autoUnloadSwitch() const { return autoUnload_; }
    SwitchButton* idleSwitch() const { return idle_; }
    QWidget* autoUnloadRow() const { return autoUnloadRow_; }

  private:
    LocalAIActions actions_;
    LocalAIText::GuardLook look_;
    CapsSlot* heading_;
    SwitchButton* guard_;
    SwitchButton* autoUnload_;
    SwitchButton* idle_;
    QWidget* autoUnloadRow_;
    QVBoxLayout* card_;
    QWidget* logBox_ = nullptr;
    bool drawn_ = false;
};

} // namespace ostrilan::ui
