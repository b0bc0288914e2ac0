#pragma once
// The server's settings: the six recommended values beside the ones in effect, "Apply once",
// "Apply and keep", "Restart Ollama" while it runs and "Undo" while the kept file exists, and the
// outcome of the last action under the list. A system service reads none of them, so for one the
// panel says what an administrator must do instead of offering to apply.
#include "ui/components/ThemedWidget.h"
#include "ui/screens/localai/LocalAIActions.h"
#include "ui/screens/localai/LocalAIText.h"

namespace ostrilan::ui {

class Card;
class CapsSlot;
class HButton;

class SettingsPanel : public ThemedWidget {
    Q_OBJECT
  public:
    explicit SettingsPanel(LocalAIActions actions, QWidget* parent = nullptr);
    void setLook(const LocalAIText::SettingsLook& look);
    const LocalAIText::SettingsLook& shown() const { return look_; }
    // The action row's buttons by label; null when not shown.
    HButton* button(const QString& label) const;

  private:
    LocalAIActions actions_;
    LocalAIText::SettingsLook look_;
    bool drawn_ = false;
    CapsSlot* heading_;
    Card* card_;
};

} // namespace ostrilan::ui
