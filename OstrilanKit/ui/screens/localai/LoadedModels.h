#pragma once
// The models in the server's memory, one row each: name, facts, how much runs on the CPU, when the
// server drops it, its size and "Unload" (disabled while its unload runs); "Unload all" in the
// heading while two or more are loaded. Present only while at least one model is loaded.
#include <vector>

#include "ui/components/ThemedWidget.h"
#include "ui/screens/localai/LocalAIActions.h"
#include "ui/screens/localai/LocalAIText.h"

namespace ostrilan::ui {

class Card;
class CapsSlot;
class HButton;

class LoadedModels : public ThemedWidget {
    Q_OBJECT
  public:
    explicit LoadedModels(LocalAIActions actions, QWidget* parent = nullptr);
    void setLook(const LocalAIText::LoadedLook& look);
    const LocalAIText::LoadedLook& shown() const { return look_; }
    HButton* unloadAllButton() const { return unloadAll_; }
    const std::vector<HButton*>& unloadButtons() const { return unloads_; }

  private:
    QWidget* makeRow(const LocalAIText::LoadedRow& row, QWidget* parent);
    LocalAIActions actions_;
    LocalAIText::LoadedLook look_;
    bool drawn_ = false;
    CapsSlot* heading_;
    HButton* unloadAll_;
    Card* card_;
    std::vector<HButton*> unloads_;
};

} // namespace ostrilan::ui
