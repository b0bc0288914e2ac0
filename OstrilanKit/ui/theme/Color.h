#pragma once
// A colour as the widgets hold it: one sRGB value for dark appearance and one for light, with an
// opacity. It is resolved against the appearance it is drawn in, at paint time, so a change of
// appearance needs no rebuild. A plain colour has the same value in both.
#include <cstdint>

#include <QColor>

namespace ostrilan::ui {

enum class Appearance { dark, light };

class Color {
  public:
    Color() = default; // clear
    static Color rgb(uint32_t value) { return Color(value, value, 1.0, false); }
    static Color dynamic(uint32_t dark, uint32_t light) { return Color(dark, light, 1.0, true); }
    static Color white() { return rgb(0xFFFFFF); }
    static Color black() { return rgb(0x000000); }
    static Color clear() { return Color(0, 0, 0.0, false); }

    // The same colour at `opacity` (0…1) of full strength.
    Color opacity(double opacity) const { return Color(dark_, light_, opacity, dynamic_); }

    QColor resolve(Appearance appearance) const {
        QColor c = QColor::fromRgb(appearance == Appearance::dark ? dark_ : light_);
        c.setAlphaF(float(alpha_));
        return c;
    }

    uint32_t dark() const { return dark_; }
    uint32_t light() const { return light_; }
    double alpha() const { return alpha_; }
    bool isDynamic() const { return dynamic_; }
    bool operator==(const Color&) const = default;

  private:
    Color(uint32_t dark, uint32_t light, double alpha, bool dynamic)
        : dark_(dark), light_(light), alpha_(alpha), dynamic_(dynamic) {}
    uint32_t dark_ = 0;
    uint32_t light_ = 0;
    double alpha_ = 0.0;
    bool dynamic_ = false;
};

} // namespace ostrilan::ui
