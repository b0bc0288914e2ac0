#pragma once
// One entry of "Everything using memory": its icon, name and detail (how many processes; for a
// developer job what it is and who started it), its processor use, a bar of its memory against
// the largest entry, its memory, and the button of its first action, shown while the row is
// hovered or the button has the keyboard focus. A secondary click (or the menu key) opens the
// entry's actions. Changed in place between samples, so hover and focus stay with the entry.
#include <functional>
#include <optional>
#include <string>

#include "readings/AppMemoryUsage.h"
#include "ui/components/ThemedWidget.h"
#include "ui/screens/memory/EntryActions.h"

class QHBoxLayout;

namespace ostrilan::ui {

class ElidedLabel;
class EntryIcon;
class HButton;
class SizeBar;

class AppMemoryRow : public ThemedWidget {
    Q_OBJECT
  public:
    using Act = std::function<void(EntryActions::Item, const AppMemoryUsage&)>;
    // Opens the entry's menu at a global position; the section opens it once this event is over,
    // so that a row replaced meanwhile is never on the stack of its own menu.
    using Menu = std::function<void(const AppMemoryUsage&, const EntryActions::Offer&, const QPoint&)>;
    AppMemoryRow(Act act, Menu menu, QWidget* parent = nullptr);

    static std::string detail(const AppMemoryUsage& entry);
    static std::string cpuText(double cpu);
    // Above 80 %, on the unrounded figure.
    static bool cpuWarns(double cpu) { return cpu > 80; }

    void setEntry(const AppMemoryUsage& entry, double fraction, const EntryActions::Offer& offer);
    const AppMemoryUsage& entry() const { return entry_; }
    const std::string& key() const { return entry_.id; }
    const EntryActions::Offer& offer() const { return offer_; }
    void setRuleAbove(bool rule);
    bool hovering() const { return hovering_; }
    void setHovering(bool hovering);
    HButton* button() const { return button_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showButton();
    Act act_;
    Menu menu_;
    AppMemoryUsage entry_;
    EntryActions::Offer offer_;
    bool warns_ = false;
    bool ruleAbove_ = false;
    bool hovering_ = false;
    EntryIcon* icon_;
    ElidedLabel* name_;
    ElidedLabel* detail_;
    ThemedLabel* cpu_;
    SizeBar* bar_ = nullptr;
    ThemedLabel* memory_;
    QWidget* buttonSlot_;
    HButton* button_ = nullptr;
};

} // namespace ostrilan::ui
