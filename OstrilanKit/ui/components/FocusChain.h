#pragma once
// Keyboard focus in layout order: the controls Tab walks through, in the order a reader meets them
// (each widget's layout from its first item to its last, children outside a layout by their place,
// top to bottom, then left to right), whatever order they were created in. A window asks it on
// every Tab, so parts rebuilt later still take their place in the order.
#include <vector>

#include <QString>

class QWidget;

namespace ostrilan::ui::FocusChain {

// Whether Tab can reach `widget` now: shown under `root`, enabled, taking Tab focus, no proxy.
bool reachable(const QWidget* widget, const QWidget* root);

// Every control under `root` that Tab can reach now, in layout order.
std::vector<QWidget*> ordered(QWidget* root);

// The control after (or before) `from` in that order, wrapping around. `from` need not be reachable
// itself: a control being hidden counts from where it sits in the layout. Null when no control
// under `root` is reachable.
QWidget* next(QWidget* root, QWidget* from, bool forward);

// Moves focus from the window's focused control to the next (or previous) one and scrolls it into
// view; false when nothing is reachable.
bool move(QWidget* root, bool forward);

// Scrolls every scroll area around `widget` so that it is in view.
void reveal(QWidget* widget);

// What a screen reader says for the control: its accessible name, else a button's or a label's
// text, else its tooltip.
QString name(const QWidget* widget);

} // namespace ostrilan::ui::FocusChain
