#pragma once
// The local-AI screen's dials: what the loaded models take against what the GPU may use, what a
// new model could get now, and three readouts of the server's context, cache and settings.
#include <vector>

#include <QWidget>

#include "ui/instruments/ArcGauge.h"
#include "ui/screens/localai/LocalAIText.h"

namespace ostrilan::ui {

class CapsSlot;
class ThemedLabel;

class LocalAIDials : public QWidget {
    Q_OBJECT
  public:
    explicit LocalAIDials(QWidget* parent = nullptr);
    void setLook(const LocalAIText::DialsLook& look);
    ArcGauge* loadedGauge() const { return loaded_; }
    ArcGauge* freeGauge() const { return free_; }
    const std::vector<ThemedLabel*>& values() const { return values_; }

  private:
    ArcGauge* loaded_;
    ArcGauge* free_;
    std::vector<QWidget*> readouts_;
    std::vector<CapsSlot*> labels_;
    std::vector<ThemedLabel*> values_;
};

} // namespace ostrilan::ui
