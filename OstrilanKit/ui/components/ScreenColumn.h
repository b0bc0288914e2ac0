#pragma once
// Small pieces the list screens share: a row of a screen's column with the standard side padding,
// a wrapping plain-text label, and putting a screen's new face in the place of its old one.
#include <string>

#include "ui/components/ThemedWidget.h"

class QVBoxLayout;

namespace ostrilan::ui::ScreenColumn {

// `content` inset 22 at the sides, `top` and `bottom` apart from its neighbours.
QWidget* padded(QWidget* content, int top, int bottom);
// A plain-text label that wraps onto as many lines as it needs.
ThemedLabel* wrapping(const std::string& text, Tint tint, const QFont& font);
// `fresh` takes `old`'s place in `layout` (the end when there is none) with all the height it is
// offered and is shown; `old` is hidden and deleted later.
void swapFace(QVBoxLayout* layout, QWidget* old, QWidget* fresh);

} // namespace ostrilan::ui::ScreenColumn
