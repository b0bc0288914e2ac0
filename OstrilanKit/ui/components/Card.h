#pragma once
// The card panel that frames a group of content: the content padded on every edge, over a
// `card`-filled rounded rectangle with a 1-point `line` border inside its edge (radius 12, or 3
// under square corners). Takes any width offered; with `fillHeight` the height offered too,
// the content staying at the top.
#include <QPointer>

#include "ui/components/ThemedWidget.h"

class QVBoxLayout;

namespace ostrilan::ui {

class Card : public ThemedWidget {
    Q_OBJECT
  public:
    explicit Card(QWidget* content = nullptr, double padding = 16, bool fillHeight = false,
                  QWidget* parent = nullptr);

    // The card takes ownership; the old content is deleted, keyboard focus on one of its controls
    // moving to the match in the new one.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    bool fillHeight() const { return fillHeight_; }

    static double radius(); // of the current theme

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
    bool fillHeight_;
};

} // namespace ostrilan::ui
