#pragma once
// One installed model: a clickable heading (chevron, name, the verdict in its colour, the detail
// line, what it needs, the safety badge and "Remove…") and, while open, the fit's sentence and the
// apps whose quitting would make room. A model that won't fit is always open.
#include <functional>

#include <QWidget>

#include "ui/screens/localai/LocalAIText.h"

namespace ostrilan::ui {

class FindingRowHeader;
class HButton;

class ModelFitRow : public QWidget {
    Q_OBJECT
  public:
    ModelFitRow(LocalAIText::FitRow look, bool expanded, std::function<void(bool expanded)> toggled,
                std::function<void()> remove, QWidget* parent = nullptr);
    const LocalAIText::FitRow& look() const { return look_; }
    bool open() const { return expanded_ || look_.alwaysOpen; }
    FindingRowHeader* heading() const { return heading_; }
    HButton* removeButton() const { return remove_; }
    QWidget* details() const { return details_; }

  private:
    void apply();
    LocalAIText::FitRow look_;
    bool expanded_;
    std::function<void(bool)> toggled_;
    FindingRowHeader* heading_;
    HButton* remove_;
    QWidget* details_;
};

} // namespace ostrilan::ui
