#pragma once
// "Can I load it right now?": every installed model, largest first, as a fit row; while the server
// doesn't answer, the models found in its folder on disk, without verdicts. Nothing here deletes:
// "Remove…" queues "ollama rm" into Review, where the user confirms it. A row's open state follows
// its model's name across redraws.
#include <set>
#include <string>
#include <vector>

#include "ui/components/ThemedWidget.h"
#include "ui/screens/localai/LocalAIActions.h"
#include "ui/screens/localai/LocalAIText.h"

class QVBoxLayout;

namespace ostrilan::ui {

class Card;
class ModelFitRow;

class InstalledModels : public ThemedWidget {
    Q_OBJECT
  public:
    explicit InstalledModels(LocalAIActions actions, QWidget* parent = nullptr);
    void setState(const LocalAIState& state);
    const LocalAIText::InstalledLook& shown() const { return look_; }
    const std::vector<ModelFitRow*>& rows() const { return rows_; }

  private:
    LocalAIActions actions_;
    LocalAIText::InstalledLook look_;
    std::vector<OllamaModel> models_;
    bool drawn_ = false;
    std::set<std::string> expanded_;
    ThemedLabel* context_;
    QVBoxLayout* list_;
    QWidget* none_;
    QWidget* disk_ = nullptr; // the note and the models on disk, made again when they change
    std::vector<ModelFitRow*> rows_;
};

} // namespace ostrilan::ui
