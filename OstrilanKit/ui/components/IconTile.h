#pragma once
// The gradient icon tile: a rounded square (radius 0.3 × size) filled from the tint at 0.95 to the
// tint at 0.62, a glass rim, the symbol in white at 0.46 × size, and a soft shadow of the tint.
// Every length is a fraction of `size`. The widget keeps room around the tile for its shadow
// (`shadowMargin`), since a widget cannot paint outside its own box.
#include <string>

#include "ui/components/ThemedWidget.h"

namespace ostrilan::ui {

class IconTile : public ThemedWidget {
    Q_OBJECT
  public:
    IconTile(std::string symbol, Tint tint, double size, QWidget* parent = nullptr);

    struct Geometry {
        double radius, symbolSize, shadowRadius, shadowOffset;
    };
    static Geometry geometry(double size);
    static double shadowMargin(double size);

    QRectF tileRect() const; // the size × size tile inside the widget
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string symbol_;
    Tint tint_;
    double size_;
};

// One symbol in a colour, `size` points, centred in its box.
class SymbolView : public ThemedWidget {
    Q_OBJECT
  public:
    SymbolView(std::string symbol, Tint tint, double size, QWidget* parent = nullptr);
    void setSymbol(std::string symbol);
    void setTint(Tint tint);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string symbol_;
    Tint tint_;
    double size_;
};

} // namespace ostrilan::ui
