#pragma once
// Texts that views draw again and again (a dial's figure, a chart's legend and axis), shaped once
// per font and kept: drawing or measuring one again costs a look-up, not a new shaping, which is
// most of what a live instrument's frame costs. Main thread only; at most a few thousand texts are
// kept, the oldest let go first.
#include <QPointF>
#include <QString>

class QFont;
class QPainter;

namespace ostrilan::ui::ShapedText {

// The text's advance in `font`, as QFontMetricsF::horizontalAdvance gives it.
double width(const QFont& font, const QString& text);
// Draws one line of `text` in `font` with its baseline's left end at `baseline`, in the painter's
// pen, as QPainter::drawText(QPointF, QString) does.
void draw(QPainter& painter, const QPointF& baseline, const QFont& font, const QString& text);

} // namespace ostrilan::ui::ShapedText
