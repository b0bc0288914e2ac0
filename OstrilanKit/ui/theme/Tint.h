#pragma once
// A colour a widget is given: a token of the current theme (looked up each time it is drawn, so a
// theme change shows at the next paint) or a fixed colour; either at an opacity.
#include "ui/theme/ThemeRuntime.h"

namespace ostrilan::ui {

class Tint {
  public:
    Tint() = default;
    Tint(Color ThemeColors::*token) : token_(token) {} // NOLINT: a token stands for its colour
    Tint(Color fixed) : fixed_(fixed) {}               // NOLINT

    Color color() const { return token_ ? ThemeRuntime::colors().*token_ : fixed_; }
    QColor resolve(double opacity = 1.0) const {
        const Color c = color();
        return ThemeRuntime::resolve(c.opacity(c.alpha() * opacity));
    }
    bool operator==(const Tint&) const = default;

  private:
    Color ThemeColors::*token_ = nullptr;
    Color fixed_;
};

} // namespace ostrilan::ui
