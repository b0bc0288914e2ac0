#pragma once
// One row's share of a card that runs over several rows of a list (such as a `LazyColumn`'s):
// the `card` fill and the 1-point `line` border at its sides, the rounded top of the card on the
// first slice, its rounded bottom on the last, and a hairline above the slice when asked for.
// The content fills the slice.
#include "ui/components/ThemedWidget.h"

namespace ostrilan::ui {

class CardSlice : public ThemedWidget {
    Q_OBJECT
  public:
    enum class Place { top, middle, bottom, whole };
    CardSlice(QWidget* content, Place place, bool ruleAbove, QWidget* parent = nullptr);
    Place place() const { return place_; }
    QWidget* content() const { return content_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QWidget* content_;
    Place place_;
    bool ruleAbove_;
};

} // namespace ostrilan::ui
