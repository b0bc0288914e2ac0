#pragma once
// Rebuilding part of a screen without a frame that shows both parts or neither: the new part takes
// the old one's place in its layout and is shown, keyboard focus moves from a control of the old
// part to its match in the new one, and only then is the old part hidden and deleted (once
// control returns to the event loop, so a part may replace itself from one of its own buttons).
// Screens should prefer updating their widgets in place; this is for what must be built anew.
#include <vector>

#include <QString>

class QLayout;
class QWidget;

namespace ostrilan::ui {

// Where keyboard focus was inside some parts, to be put back on the matching control of others.
class FocusMemo {
  public:
    // Notes the focused control when it lies inside one of `parts` (or is one of them).
    explicit FocusMemo(const std::vector<QWidget*>& parts);
    bool held() const { return held_; }
    // Focuses the control of `parts` that matches: the same name at the same occurrence, else the
    // reachable control at the same position (the last one when there are fewer); true when focus
    // moved. Does nothing unless focus was held.
    bool restore(const std::vector<QWidget*>& parts) const;

  private:
    bool held_ = false;
    QString name_;
    int occurrence_ = 0; // among the controls of the same name
    int position_ = 0;   // among all reachable controls of the parts
};

namespace ContentSwap {

// Shows a widget just added to a layout now, rather than on the next turn of the event loop as
// the layout would, when its parent is on screen; a parent not yet shown shows it with itself.
void showNow(QWidget* widget);

// Puts `fresh` in the place of `old` in `layout` (at the end when `old` is null or not in it) and
// shows it; focus follows as `FocusMemo` does; then `old` is hidden and deleted later.
void replace(QLayout* layout, QWidget* old, QWidget* fresh);

// Hides `old` and deletes it later, after focus has moved to the match among `fresh` (already in
// place); for lists that replace many rows at once.
void retire(const std::vector<QWidget*>& old, const std::vector<QWidget*>& fresh);

} // namespace ContentSwap

} // namespace ostrilan::ui
