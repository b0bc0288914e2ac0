#pragma once
// The three pieces every settings tab is drawn from:
//  - `SettingsGroup`: a caps title over a `card` rounded card (radius 12, 3 under square corners)
//    with a 1-point `line` border, holding rows and notes stacked without spacing;
//  - `SettingsRow`: a title (12 medium, `ink`) with an optional wrapping caption (11, `inkFaint`)
//    and a control on the right, at least 12 apart, padded 14 by 11;
//  - `SettingsNote`: a wrapping line of 11-point text in a tint, padded 14 by 10.
// Every row and note after the first of its card has a 1-point `line` rule along its top edge.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/components/Buttons.h"
#include "ui/components/ThemedWidget.h"
#include "ui/theme/Tint.h"

class QHBoxLayout;
class QVBoxLayout;

namespace ostrilan::ui {

class SwitchButton;

// A row or note: draws its top rule unless it is its card's first line.
class SettingsLine : public ThemedWidget {
    Q_OBJECT
  public:
    explicit SettingsLine(QWidget* parent = nullptr);
    void setFirst(bool first);
    bool first() const { return first_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool first_ = false;
};

class SettingsRow : public SettingsLine {
    Q_OBJECT
  public:
    SettingsRow(const std::string& title, std::optional<std::string> caption, QWidget* control,
                QWidget* parent = nullptr);
    ThemedLabel* titleLabel() const { return title_; }
    ThemedLabel* captionLabel() const { return caption_; } // null without a caption
    void setCaption(const std::string& caption);
    QWidget* control() const { return control_; }
    // Puts `control` in the old one's place (the old one is deleted, focus moving to its match).
    void setControl(QWidget* control);

  private:
    QHBoxLayout* row_;
    ThemedLabel* title_;
    ThemedLabel* caption_ = nullptr;
    QWidget* control_;
};

class SettingsNote : public SettingsLine {
    Q_OBJECT
  public:
    SettingsNote(const std::string& text, Tint tint, QWidget* parent = nullptr);
    ThemedLabel* label() const { return label_; }

  private:
    ThemedLabel* label_;
};

class SettingsGroup : public ThemedWidget {
    Q_OBJECT
  public:
    explicit SettingsGroup(const std::string& title, QWidget* parent = nullptr);
    // Appends a row or note to the card.
    void add(SettingsLine* line);
    // Replaces the lines from position `from` on (later notes that come and go).
    void truncate(size_t from);
    size_t count() const { return lines_.size(); }
    SettingsLine* line(size_t index) const { return lines_[index]; }
    static double radius();

  private:
    class Card;
    Card* card_;
    QVBoxLayout* lines_layout_;
    std::vector<SettingsLine*> lines_;
};

// A button of a status control, as the tab wires it.
struct SettingsAction {
    std::string title;
    HButton::Kind kind;
    std::function<void()> run;
    bool enabled = true;
};

// A status text (12 points, in its tint) followed by small buttons, 8 apart, at its natural size.
QWidget* settingsStatus(const std::string& text, Tint tint, const std::vector<SettingsAction>& buttons);

// A switch whose accessible name is `name`, checked as given; `changed` runs on each toggle.
SwitchButton* settingsSwitch(const std::string& name, bool on, std::function<void(bool)> changed);

} // namespace ostrilan::ui
