#pragma once
// An on/off switch (not a check box), at the small control size: a capsule track in `track`, the
// accent when on, with a white knob at the end that is on; the drawn buttons' focus ring around the
// track while it has the keyboard focus. Space toggles it as any checkable button.
#include "ui/components/Buttons.h"

namespace ostrilan::ui {

class SwitchButton : public PointerButton {
    Q_OBJECT
  public:
    explicit SwitchButton(const QString& accessibleName, QWidget* parent = nullptr);
    static constexpr double trackWidth = 26, trackHeight = 15, ring = 2;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    QRectF focusRect() const override;
    double focusRadius() const override { return focusRect().height() / 2; }

  protected:
    void paintContent(QPainter& painter) override;
};

} // namespace ostrilan::ui
