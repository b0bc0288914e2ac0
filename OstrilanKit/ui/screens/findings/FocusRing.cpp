/*
 * Strokes a 2-point accent outline just inside a rounded shape, then gives the painter back in its
 * earlier state.
 */
#include "ui/screens/findings/FocusRing.h"

#include <QPainter>

#include "ui/components/Painting.h"
#include "ui/theme/ThemeRuntime.h"

namespace ostrilan::ui {

void paintFocusRing(QPainter& painter, const QRectF& rect, double radius) {
    painter.save();
    // The ring stays at full strength even where the caller has dimmed the painter.
    painter.setOpacity(1);
    painter.setRenderHint(QPainter::Antialiasing);
    Painting::strokeInside(painter, rect, radius, ThemeRuntime::resolve(ThemeRuntime::colors().accent), 2);
    painter.restore();
}

} // namespace ostrilan::ui
