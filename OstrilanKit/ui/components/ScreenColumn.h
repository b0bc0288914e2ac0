#pragma once
// Small pieces the screens share: a screen's scrolling column and its stack of sections, a row of
// a screen's column with the standard side padding, a wrapping plain-text label, and putting a
// screen's new face in the place of its old one.
#include <string>

#include "ui/components/ThemedWidget.h"

class QScrollArea;
class QVBoxLayout;

namespace ostrilan::ui::ScreenColumn {

// A scroll area filling `screen` (given a layout without margins): no frame, no horizontal scroll
// bar, no focus of its own (Tab goes to the controls, which scroll into view), and the window's
// colour showing through.
QScrollArea* scrolling(QWidget* screen);
// The stack of a screen's sections in `content`: 22 at the sides, 18 above and below, 30 apart.
QVBoxLayout* sections(QWidget* content);
// `content` goes into `scroll`, drawing on the window's own background whatever the palette.
void setContent(QScrollArea* scroll, QWidget* content);

// `content` inset 22 at the sides, `top` and `bottom` apart from its neighbours.
QWidget* padded(QWidget* content, int top, int bottom);
// A plain-text label that wraps onto as many lines as it needs.
ThemedLabel* wrapping(const std::string& text, Tint tint, const QFont& font);
// `fresh` takes `old`'s place in `layout` (the end when there is none) with all the height it is
// offered and is shown; `old` is hidden and deleted later.
void swapFace(QVBoxLayout* layout, QWidget* old, QWidget* fresh);
// The face a screen shows now, its `face` or else its `column`, both cleared for the next one.
template <typename Column> QWidget* takeFace(QWidget*& face, Column*& column) {
    QWidget* old = face ? face : static_cast<QWidget*>(column);
    face = nullptr;
    column = nullptr;
    return old;
}

} // namespace ostrilan::ui::ScreenColumn
