#pragma once
// One installed model: a clickable heading (chevron, name, the verdict in its colour, the detail
// line, what it needs, the safety badge and "Remove…") and, while open, the fit's sentence and the
// apps whose quitting would make room. A model that won't fit is always open. A row keeps its
// widgets while its model stays listed; a new reading only changes their texts.
#include <functional>

#include <QWidget>

#include "ui/screens/localai/LocalAIText.h"

namespace ostrilan::ui {

class WrappedText;

class FindingRowHeader;
class Hairline;
class HButton;
class ThemedLabel;

class ModelFitRow : public QWidget {
    Q_OBJECT
  public:
    ModelFitRow(LocalAIText::FitRow look, bool expanded, std::function<void(bool expanded)> toggled,
                std::function<void()> remove, QWidget* parent = nullptr);
    // The row's texts for a new reading; `first` hides the rule above it.
    void setLook(const LocalAIText::FitRow& look, bool first);
    const LocalAIText::FitRow& look() const { return look_; }
    const std::string& key() const { return look_.name; }
    bool open() const { return expanded_ || look_.alwaysOpen; }
    FindingRowHeader* heading() const { return heading_; }
    HButton* removeButton() const { return remove_; }
    QWidget* details() const { return details_; }

  private:
    void apply();
    LocalAIText::FitRow look_;
    bool expanded_;
    std::function<void(bool)> toggled_;
    Hairline* rule_;
    FindingRowHeader* heading_;
    QWidget* verdict_;
    ThemedLabel* detail_;
    ThemedLabel* needs_;
    HButton* remove_;
    QWidget* details_;
    WrappedText* message_;
    WrappedText* quitting_;
};

} // namespace ostrilan::ui
