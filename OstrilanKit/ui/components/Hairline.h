#pragma once
// A 1-point rule in `line`, the full width offered, between the rows of a list card.
#include "ui/components/ThemedWidget.h"

namespace ostrilan::ui {

class Hairline : public ThemedWidget {
    Q_OBJECT
  public:
    explicit Hairline(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ostrilan::ui
