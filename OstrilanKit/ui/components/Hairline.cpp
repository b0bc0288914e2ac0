/*
 * Draws a rule one unit high that stretches sideways, looking up the theme's line colour at each
 * paint.
 */
#include "ui/components/Hairline.h"

#include <QPainter>

namespace ostrilan::ui {

Hairline::Hairline(QWidget* parent) : ThemedWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hairline::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ThemeRuntime::resolve(ThemeRuntime::colors().line));
}

} // namespace ostrilan::ui
